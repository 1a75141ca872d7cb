/*
 * Turns feed calls into HTTP-style requests: a method collects named fields in a KRApiFields, then
 * ends with get() for reads or post() for changes, passing itself as the requester that sends
 * them. Publishing goes through KRFeedPostRequest instead, and picture upload through postFile().
 * The timelines and activity lists first run through small helpers that add the fields they have
 * in common. No state is kept here between calls, so a reply is matched to its caller by `tag`
 * alone. Fields must be added before the closing get() or post(), whose bool result is returned
 * unchanged.
 */
#include "Engine/Api/KorvaleEngineFeedApi.h"

#include "Engine/Api/KRApiFields.h"
#include "Engine/Api/KRFeedPostRequest.h"

namespace parlix {

namespace korvale_engine_feed_api {

// The paging fields every timeline shares.
KRApiFields& paging(KRApiFields& fields, int32_t cmtCount, int32_t likeCount, int64_t cursor, int32_t count) {
  // Adds to the caller's object and returns a reference to it, so callers may chain on or drop the
  // result. With cmtCount 0, likeCount 5, cursor 0 and count 20 it adds like_count=5, cursor=0 and
  // count=20: a zero cursor is still sent, a zero comment count is not.
  return fields.integerIf(cmtCount > 0, "cmt_count", cmtCount)
      .integerIf(likeCount > 0, "like_count", likeCount)
      .integer("cursor", cursor)
      .integer("count", count);
}

// Add, delete and list all go through this mapping, so the same number names the same list in all
// three. Anything but 0 counts as the second kind, so 1, 2 and -1 all give "shield". The view
// stays valid because both results are string literals.
std::string_view blackListType(int32_t type) { return type != 0 ? "shield" : "not_share"; }

}  // namespace korvale_engine_feed_api

// --- Publishing ---------------------------------------------------------------------

bool KorvaleEngineFeedApi::addFeedWithGroupId(const std::optional<std::string>& gid,
                                              const std::optional<std::string>& text,
                                              const std::vector<std::string>& picIds, float lon, float lat,
                                              const std::optional<std::string>& address,
                                              const std::optional<std::string>& addressPoiid, bool istop,
                                              bool isShare, int32_t sharetofriends, int32_t tag, base::Error* error) {
  // The field rules live in KRFeedPostRequest. The std::nullopt fills an optional argument between
  // sharetofriends and tag that this operation has no value for, so keep its position when the
  // argument list changes.
  return KRFeedPostRequest::post(*this, gid, text, picIds, lon, lat, address, addressPoiid, istop, isShare,
                                 sharetofriends, std::nullopt, tag, error);
}

bool KorvaleEngineFeedApi::updateFeedPicWithGroupId(const std::optional<std::string>& gid, const base::Data& data,
                                                    int32_t tag, base::Error* error) {
  // The group travels as an ordinary form field beside the file part. The timeout is passed
  // explicitly because an upload can run far longer than the small text requests here, none of
  // which sets one.
  return KRApiFields()
      .optionalText("group_id", gid)
      .postFile(*this, "/groups/statuses/upload/pic", "pic", data, tag, error, kFeedPicUploadTimeout);
}

// All three ids are plain strings added with text(), not optionalText(), so this method does not
// filter out an empty one. The author of the chat message goes under "origin_author_uid", apart
// from the message id.
bool KorvaleEngineFeedApi::addFeedStatusFromChat(const std::string& gid, const std::string& originalUid,
                                                 const std::string& msgID, int32_t tag, base::Error* error) {
  return KRApiFields()
      .text("gid", gid)
      .text("origin_author_uid", originalUid)
      .text("msg_id", msgID)
      .post(*this, "/groups/statuses/update/chat_as_status", tag, error);
}

bool KorvaleEngineFeedApi::feedRepostWithGroupId(const std::string& gid, const std::string& feedId,
                                                 const std::optional<std::string>& text, float lon, float lat,
                                                 const std::optional<std::string>& address,
                                                 const std::optional<std::string>& addressPoiid, int32_t tag) {
  // Each coordinate is tested by itself: lon 116.4 with lat 0 sends "longitude" alone, while the
  // public timeline would send neither. There is no error parameter, so null goes to post() and
  // the caller learns of an immediate failure from the bool result or the completion block.
  return KRApiFields()
      .text("gid", gid)
      .text("id", feedId)
      .optionalText("text", text)
      .singleIf(lon != 0, "longitude", lon)
      .singleIf(lat != 0, "latitude", lat)
      .optionalText("address", address)
      .optionalText("poiid", addressPoiid)
      .post(*this, "/groups/statuses/repost", tag, nullptr);
}

bool KorvaleEngineFeedApi::feedShareWithFeedId(const std::string& feedId, int32_t tag, base::Error* /*error*/) {
  // The temporary KRApiFields lives until the end of this statement, so adding the field and
  // posting must stay in one expression. Storing a reference from the chain and posting later
  // would leave it dangling.
  return KRApiFields().text("id", feedId).post(*this, "/groups/statuses/share_by_weibo", tag, nullptr);
}

bool KorvaleEngineFeedApi::diyEmojiShareWithPic_url(const std::string& picUrl, int32_t tag,
                                                    base::Error* /*error*/) {
  // Null is passed on whatever the caller supplied, so a base::Error handed in keeps its old
  // content; test the returned bool instead.
  return KRApiFields().text("pic_url", picUrl).post(*this, "/weiboport/diy_emoji/share", tag, nullptr);
}

// --- Essence, top, delete, read -------------------------------------------------------

bool KorvaleEngineFeedApi::updateEssenceFeedWithGroupId(const std::string& gid, const std::string& feedId,
                                                        int32_t type, int32_t tag, base::Error* error) {
  // This endpoint takes the feed under "feedid", where the neighbouring operations use "id", so
  // the keys can't be unified. "type" is sent for every value, 0 included.
  return KRApiFields()
      .text("gid", gid)
      .text("feedid", feedId)
      .integer("type", type)
      .post(*this, "/groups/statuses/update_group_essence", tag, error);
}

bool KorvaleEngineFeedApi::feedSetTopWithFeedId(const std::string& feedId, int32_t tag, base::Error* error) {
  // Sends the feed id and no flag, so this call can't express the opposite, taking a feed off the
  // top.
  return KRApiFields().text("id", feedId).post(*this, "/groups/statuses/set_top", tag, error);
}

bool KorvaleEngineFeedApi::feedDestroyWithFeedId(const std::string& feedId, int32_t istop, int32_t tag,
                                                 base::Error* error) {
  // An istop of 0 leaves just the id in the request; 1 adds istop=1. The test is for not 0, so a
  // negative value would be sent too.
  return KRApiFields()
      .text("id", feedId)
      .integerIf(istop != 0, "istop", istop)
      .post(*this, "/groups/statuses/destroy", tag, error);
}

bool KorvaleEngineFeedApi::feedShowWithFeedId(const std::string& feedId, int32_t tag, base::Error* error) {
  // Reading uses get() where the operations above that change something use post(); the field is
  // the same "id".
  return KRApiFields().text("id", feedId).get(*this, "/groups/statuses/show", tag, error);
}

bool KorvaleEngineFeedApi::feedShowBatchWithFeedIds(const std::vector<std::string>& feedIds, int32_t tag,
                                                    base::Error* error) {
  // The ids go in as one list under "ids", and list() decides how they are written. An empty
  // vector is not caught here: the call still goes on to get().
  return KRApiFields().list("ids", feedIds).get(*this, "/groups/statuses/show_batch", tag, error);
}

// --- Timelines ------------------------------------------------------------------------------

bool KorvaleEngineFeedApi::feedTimelineWithGroupId(const std::optional<std::string>& gid, int32_t feature,
                                                   int32_t cmtCount, int32_t likeCount, int64_t cursor,
                                                   int32_t count, const std::optional<std::string>& sinceId,
                                                   int32_t tag, base::Error* error) {
  // A named object is needed because paging() takes a non-const reference, which a bare temporary
  // can't bind to. The calls below change it in place, so their results can be ignored and the
  // final get() still sees every field.
  KRApiFields fields;
  // The group key here is "group_id", but the essence timeline below expects "gid"; each must
  // match its own path. "feature" is sent even when it is 0 or negative.
  fields.optionalText("group_id", gid).integer("feature", feature);
  korvale_engine_feed_api::paging(fields, cmtCount, likeCount, cursor, count).optionalText("since_id", sinceId);
  return fields.get(*this, "/groups/statuses/timeline", tag, error);
}

bool KorvaleEngineFeedApi::feedEssenceTimelineWithGroupId(const std::optional<std::string>& gid, int32_t cmtCount,
                                                          int32_t likeCount, int64_t cursor, int32_t count,
                                                          int32_t tag, base::Error* error) {
  KRApiFields fields;
  // Has neither "feature" nor "since_id", so it can't use featureTimeline() and calls paging()
  // directly.
  fields.optionalText("gid", gid);
  korvale_engine_feed_api::paging(fields, cmtCount, likeCount, cursor, count);
  return fields.get(*this, "/groups/statuses/group_essence_timeline", tag, error);
}

namespace korvale_engine_feed_api {

// The own, groups-collection and friends' timelines share one form.
bool featureTimeline(KREngineRequester& engine, std::string_view path, int32_t feature, int32_t cmtCount,
                     int32_t likeCount, int64_t cursor, int32_t count, const std::optional<std::string>& sinceId,
                     int32_t tag, base::Error* error) {
  // Takes the requester as a parameter because it is a free function; members pass *this. Only the
  // path differs between its callers, so a field added here reaches all three timelines.
  KRApiFields fields;
  fields.integer("feature", feature);
  paging(fields, cmtCount, likeCount, cursor, count).optionalText("since_id", sinceId);
  return fields.get(engine, path, tag, error);
}

// The profile and user timelines: even "feature" only when positive.
KRApiFields personTimeline(int32_t feature, int32_t cmtCount, int32_t likeCount, int64_t cursor, int32_t count,
                           const std::optional<std::string>& sinceId, const std::optional<std::string>& uid) {
  // Returns the filled object by value instead of sending it, which lets userTimelineWithFeature()
  // add one more field before get(). The named local is returned, not the reference that the chain
  // yields, so it can be moved out without a copy. A feature of 0 is dropped here, whereas
  // featureTimeline() would send feature=0.
  KRApiFields fields;
  fields.integerIf(feature > 0, "feature", feature);
  paging(fields, cmtCount, likeCount, cursor, count).optionalText("since_id", sinceId).optionalText("uid", uid);
  return fields;
}

}  // namespace korvale_engine_feed_api

bool KorvaleEngineFeedApi::myFeedTimelineWithFeature(int32_t feature, int32_t cmtCount, int32_t likeCount,
                                                     int64_t cursor, int32_t count,
                                                     const std::optional<std::string>& sinceId, int32_t tag,
                                                     base::Error* error) {
  // Uses the same path as userTimelineWithFeature() but sends neither "uid" nor "status_type", and
  // sends "feature" even at 0. A change to what this path expects touches both methods.
  return korvale_engine_feed_api::featureTimeline(*this, "/groups/statuses/user_timeline", feature, cmtCount, likeCount, cursor, count,
                         sinceId, tag, error);
}

bool KorvaleEngineFeedApi::groupFeedCollectionTimelineWithFeature(int32_t feature, int32_t cmtCount,
                                                                  int32_t likeCount, int64_t cursor, int32_t count,
                                                                  const std::optional<std::string>& sinceId,
                                                                  int32_t tag, base::Error* error) {
  return korvale_engine_feed_api::featureTimeline(*this, "/groups/statuses/get_group_feeds_collection", feature, cmtCount, likeCount, cursor,
                         count, sinceId, tag, error);
}

bool KorvaleEngineFeedApi::friendsTimelineWithFeature(int32_t feature, int32_t cmtCount, int32_t likeCount,
                                                      int64_t cursor, int32_t count,
                                                      const std::optional<std::string>& sinceId, int32_t tag,
                                                      base::Error* error) {
  return korvale_engine_feed_api::featureTimeline(*this, "/groups/statuses/friends_timeline", feature, cmtCount, likeCount, cursor, count,
                         sinceId, tag, error);
}

bool KorvaleEngineFeedApi::friendsTimelineCheckUnreadWithTag(int32_t tag) {
  // Sends no fields at all, not even the paging ones, and has no error parameter; the answer is
  // told apart from a timeline page by its tag.
  return KRApiFields().get(*this, "/groups/statuses/friends_timeline/unread", tag, nullptr);
}

bool KorvaleEngineFeedApi::profileTimelineWithFeature(int32_t feature, int32_t cmtCount, int32_t likeCount,
                                                      int64_t cursor, int32_t count,
                                                      const std::optional<std::string>& sinceId,
                                                      const std::optional<std::string>& uid, int32_t tag,
                                                      base::Error* error) {
  // An absent or empty uid simply drops out of the request; nothing here puts the signed-in user's
  // id in its place.
  return korvale_engine_feed_api::personTimeline(feature, cmtCount, likeCount, cursor, count, sinceId, uid)
      .get(*this, "/groups/statuses/profile_timeline", tag, error);
}

bool KorvaleEngineFeedApi::userTimelineWithFeature(int32_t feature, int32_t cmtCount, int32_t likeCount,
                                                   int64_t cursor, int32_t count,
                                                   const std::optional<std::string>& sinceId,
                                                   const std::optional<std::string>& uid, bool statusType,
                                                   int32_t tag, base::Error* error) {
  // The returned temporary lasts through the whole chain, so "status_type" can be added before
  // get() uses it. It is always present: true gives "group_status", false "personal_status".
  return korvale_engine_feed_api::personTimeline(feature, cmtCount, likeCount, cursor, count, sinceId, uid)
      .text("status_type", statusType ? "group_status" : "personal_status")
      .get(*this, "/groups/statuses/user_timeline", tag, error);
}

bool KorvaleEngineFeedApi::publicFeedTimelineWithFeature(int32_t feature, int32_t cmtCount, int32_t likeCount,
                                                         float lon, float lat, int64_t cursor, int32_t count,
                                                         const std::optional<std::string>& sinceId, int32_t tag,
                                                         base::Error* error) {
  // One flag controls both coordinates, so a lone longitude or latitude is never sent: lon 116.4
  // with lat 0 sends neither. Zero doubles as the mark for no place, so a point exactly on the
  // equator or the prime meridian also counts as none.
  const bool place = lon != 0 && lat != 0;
  KRApiFields fields;
  fields.singleIf(place, "longitude", lon).singleIf(place, "latitude", lat).integer("feature", feature);
  korvale_engine_feed_api::paging(fields, cmtCount, likeCount, cursor, count).optionalText("since_id", sinceId);
  return fields.get(*this, "/groups/statuses/public_timeline", tag, error);
}

// --- Friends' timeline black list ----------------------------------------------------------

bool KorvaleEngineFeedApi::addFriendTimeBlackList(const std::string& uid, int32_t type, int32_t tag) {
  // Without an error parameter, an immediate failure shows only in the bool result and whatever
  // reaches the completion block.
  return KRApiFields()
      .text("uid", uid)
      .text("type", korvale_engine_feed_api::blackListType(type))
      .post(*this, "/groups/statuses/friends_timeline_blacklist/add", tag, nullptr);
}

bool KorvaleEngineFeedApi::delFriendTimeBlackList(const std::string& uid, int32_t type, int32_t tag) {
  // Must keep the same fields and type mapping as the add above. An entry added with type 0 goes
  // in as "not_share", so deleting it with type 1 would name "shield" instead.
  return KRApiFields()
      .text("uid", uid)
      .text("type", korvale_engine_feed_api::blackListType(type))
      .post(*this, "/groups/statuses/friends_timeline_blacklist/delete", tag, nullptr);
}

bool KorvaleEngineFeedApi::getFriendTimeBlackList(int32_t page, int32_t count, int32_t type, int32_t tag) {
  // Here uid() is a function call, whereas add and delete send their parameter of that name.
  // Giving this method a uid parameter would hide the function and break the call. "page" and
  // "count" are sent as given, with no range check.
  return KRApiFields()
      .text("uid", uid())
      .integer("page", page)
      .integer("count", count)
      .text("type", korvale_engine_feed_api::blackListType(type))
      .get(*this, "/groups/statuses/friends_timeline_blacklist", tag, nullptr);
}

// --- Comments and likes ----------------------------------------------------------------------

bool KorvaleEngineFeedApi::feedCommentsCreateWithFeedId(const std::optional<std::string>& feedId,
                                                        const std::optional<std::string>& comment, int32_t tag,
                                                        base::Error* error) {
  // Both texts are optional, so an absent feedId or comment is left out and the request still goes
  // on to post(); callers that need either must check first.
  return KRApiFields()
      .optionalText("id", feedId)
      .optionalText("comment", comment)
      .post(*this, "/groups/comments/create", tag, error);
}

bool KorvaleEngineFeedApi::feedCommentsReplyWithFeedId(const std::string& feedId, const std::string& commentId,
                                                       const std::string& comment, int32_t tag, base::Error* error) {
  // Needs two ids: "id" names the feed and "cid" the comment being answered. Both are strings, so
  // swapping the arguments compiles without a warning.
  return KRApiFields()
      .text("id", feedId)
      .text("cid", commentId)
      .text("comment", comment)
      .post(*this, "/groups/comments/reply", tag, error);
}

bool KorvaleEngineFeedApi::feedCommentDelWithCommentId(const std::string& commentId, int32_t tag,
                                                       base::Error* error) {
  // The comment id alone is enough; the feed it belongs to is not sent.
  return KRApiFields().text("cid", commentId).post(*this, "/groups/comments/destroy", tag, error);
}

bool KorvaleEngineFeedApi::feedCommentsShowWithFeedId(const std::string& feedId, int64_t cursor, int32_t count,
                                                      const std::optional<std::string>& sinceId, int32_t sort,
                                                      int32_t tag, base::Error* error) {
  // Adds cursor and count itself, since paging() would also want comment and like counts that this
  // call doesn't have. "sort" is sent for every value, including 0.
  return KRApiFields()
      .text("id", feedId)
      .integer("cursor", cursor)
      .integer("count", count)
      .integer("sort", sort)
      .optionalText("since_id", sinceId)
      .get(*this, "/groups/comments/show", tag, error);
}

bool KorvaleEngineFeedApi::feedLikeCreateWithFeedId(const std::string& feedId, int32_t tag, base::Error* error) {
  // Create and destroy take the same single field and differ only in path, so the caller picks the
  // direction by method rather than by a flag.
  return KRApiFields().text("id", feedId).post(*this, "/groups/like/create", tag, error);
}

bool KorvaleEngineFeedApi::feedLikeDestroyWithFeedId(const std::string& feedId, int32_t tag, base::Error* error) {
  return KRApiFields().text("id", feedId).post(*this, "/groups/like/destroy", tag, error);
}

bool KorvaleEngineFeedApi::feedLikeTimeLineWithFeedId(const std::string& feedId, int64_t cursor, int32_t count,
                                                      const std::optional<std::string>& sinceId, int32_t tag,
                                                      base::Error* error) {
  return KRApiFields()
      .text("id", feedId)
      .integer("cursor", cursor)
      .integer("count", count)
      .optionalText("since_id", sinceId)
      .get(*this, "/groups/like/timeline", tag, error);
}

// --- Meal invitations ----------------------------------------------------------------------------

bool KorvaleEngineFeedApi::feedRubMealsWithFilterUserId(const std::optional<std::string>& uid, float latitude,
                                                        float longitude, int32_t range,
                                                        const std::optional<std::string>& gender, int32_t expense,
                                                        int32_t time, int32_t /*updateTime*/, int32_t page,
                                                        int32_t count, int32_t /*status*/, int32_t tag,
                                                        base::Error* error) {
  // Takes latitude first, the reverse of the other methods with coordinates. Both are floats, so
  // arguments in the wrong order compile and swap the place silently.
  const bool place = longitude != 0 && latitude != 0;
  // The -1 limits differ by field. With range -1, expense -1 and time -2, only expense_sel=-1 is
  // sent: range is dropped at exactly -1, while the other two are dropped only below it. A range
  // of 0 or -2 would be sent.
  return KRApiFields()
      .singleIf(place, "longitude", longitude)
      .singleIf(place, "latitude", latitude)
      .optionalText("uid", uid)
      .integerIf(range != -1, "range", range)
      .optionalText("gender_sel", gender)
      .integerIf(expense >= -1, "expense_sel", expense)
      .integerIf(time >= -1, "time_sel", time)
      .integer("page", page)
      .integer("count", count)
      .get(*this, "/recommend/cengfan", tag, error);
}

bool KorvaleEngineFeedApi::feedRubMealsWithAllUserId(const std::optional<std::string>& uid,
                                                     const std::optional<std::string>& activityId, int64_t cursor,
                                                     int32_t count, int32_t tag, base::Error* error) {
  // Two different ids travel here: "uid" for the user and "id" for the activity. Either may be
  // absent and is then left out, while cursor and count are sent regardless.
  return KRApiFields()
      .optionalText("uid", uid)
      .optionalText("id", activityId)
      .integer("cursor", cursor)
      .integer("count", count)
      .get(*this, "/cengfan/all", tag, error);
}

bool KorvaleEngineFeedApi::feedRubMealsWithUserCursor(int64_t cursor, int32_t count, int32_t tag,
                                                      base::Error* error) {
  // Names no user in its fields, unlike feedRubMealsWithAllUserId(), so a caller can't use it to
  // ask for somebody else's list.
  return KRApiFields().integer("cursor", cursor).integer("count", count).get(*this, "/cengfan/mycengfan", tag, error);
}

bool KorvaleEngineFeedApi::rubMealFeedShowWithFeedId(const std::optional<std::string>& feedId, int32_t tag,
                                                     base::Error* error) {
  return KRApiFields().optionalText("id", feedId).get(*this, "/cengfan/fetchbyid", tag, error);
}

bool KorvaleEngineFeedApi::rubMealFeedAgreedUsersWithFeedId(const std::optional<std::string>& feedId, int64_t cursor,
                                                            int32_t count, int32_t tag, base::Error* error) {
  // Same fields as the join list below; only the path separates agreed users from joined ones, so
  // a paging change belongs in both.
  return KRApiFields()
      .optionalText("id", feedId)
      .integer("cursor", cursor)
      .integer("count", count)
      .get(*this, "/cengfan/agreedusers", tag, error);
}

bool KorvaleEngineFeedApi::rubMealFeedJoinUsersWithFeedId(const std::optional<std::string>& feedId, int64_t cursor,
                                                          int32_t count, int32_t tag, base::Error* error) {
  return KRApiFields()
      .optionalText("id", feedId)
      .integer("cursor", cursor)
      .integer("count", count)
      .get(*this, "/cengfan/joinusers", tag, error);
}

bool KorvaleEngineFeedApi::rubMealJoinWithFeedId(const std::optional<std::string>& feedId,
                                                 const std::optional<std::string>& msg, int32_t tag,
                                                 base::Error* error) {
  // The message is optional: without one, only the id is posted.
  return KRApiFields().optionalText("id", feedId).optionalText("msg", msg).post(*this, "/cengfan/join", tag,
                                                                                     error);
}

bool KorvaleEngineFeedApi::agreeJoinRubMealWithUserId(const std::optional<std::string>& userId,
                                                      const std::optional<std::string>& feedId, int32_t tag,
                                                      base::Error* error) {
  // Both arguments have the same type, so a swapped pair compiles and would send the invitation as
  // the user.
  return KRApiFields()
      .optionalText("id", feedId)
      .optionalText("uid", userId)
      .post(*this, "/cengfan/agree", tag, error);
}

bool KorvaleEngineFeedApi::addPhotoForRubMealWithfeedId(const std::optional<std::string>& feedId,
                                                        const std::optional<std::string>& picId, int32_t tag,
                                                        base::Error* error) {
  // Carries a picture id, not image data, so the picture must already have an id before this call.
  // The path is a general update, but only these two fields are sent.
  return KRApiFields()
      .optionalText("id", feedId)
      .optionalText("pic_id", picId)
      .post(*this, "/cengfan/update", tag, error);
}

bool KorvaleEngineFeedApi::cancelRubMealWithfeedId(const std::optional<std::string>& feedId,
                                                   const std::optional<std::string>& msg, int32_t tag,
                                                   base::Error* error) {
  // Has the same fields as joining, so the path is all that separates withdrawing an invitation
  // from asking to join it.
  return KRApiFields().optionalText("id", feedId).optionalText("msg", msg).post(*this, "/cengfan/cancel", tag,
                                                                                     error);
}

bool KorvaleEngineFeedApi::rubMealEndApplyWithfeedId(const std::optional<std::string>& feedId, int32_t tag,
                                                     base::Error* error) {
  // Unlike cancelling, this takes no message; the id is the only field.
  return KRApiFields().optionalText("id", feedId).post(*this, "/cengfan/end", tag, error);
}

// --- Group activities ---------------------------------------------------------------------------------

namespace korvale_engine_feed_api {

// Takes cursor and count before the two totals, while paging() takes them after. All four are
// integers that convert silently, so a call in the wrong order would still compile; keep the
// reordering below when editing either list.
KRApiFields activityList(const std::string& uid, int64_t cursor, int32_t count, int32_t cmtCount,
                         int32_t likeCount) {
  KRApiFields fields;
  // text() returns a reference to `fields` itself, so paging() goes on filling the local that is
  // returned. The user id is required here and is not filtered when empty.
  paging(fields.text("uid", uid), cmtCount, likeCount, cursor, count);
  return fields;
}

}  // namespace korvale_engine_feed_api

bool KorvaleEngineFeedApi::groupActivityCreateListWithUid(const std::string& uid, int64_t cursor, int32_t count,
                                                          int32_t cmtCount, int32_t likeCount, int32_t /*sinceId*/,
                                                          int32_t tag, base::Error* error) {
  // The unused sinceId is a number here, not the optional text of the timelines, and passing one
  // has no effect; only the cursor moves through the list.
  return korvale_engine_feed_api::activityList(uid, cursor, count, cmtCount, likeCount)
      .get(*this, "/groups/statuses/activity/user_create", tag, error);
}

bool KorvaleEngineFeedApi::groupActivityJoinListWithUid(const std::string& uid, int64_t cursor, int32_t count,
                                                        int32_t cmtCount, int32_t likeCount, int32_t /*sinceId*/,
                                                        int32_t tag, base::Error* error) {
  return korvale_engine_feed_api::activityList(uid, cursor, count, cmtCount, likeCount)
      .get(*this, "/groups/statuses/activity/user_join", tag, error);
}

bool KorvaleEngineFeedApi::activityFeedJoinWithActivityId(const std::string& activityId, int32_t tag,
                                                          base::Error* error) {
  // Joining posts under the like paths, not under "/groups/statuses/activity" like the other
  // activity calls, so the prefix can't be shared.
  return KRApiFields().text("id", activityId).post(*this, "/groups/like/activity/join", tag, error);
}

bool KorvaleEngineFeedApi::groupActivitySendNoticeWithActivityId(const std::string& activityId,
                                                                 const std::optional<std::string>& type,
                                                                 const std::optional<std::string>& msg, int32_t tag,
                                                                 base::Error* error) {
  // "type" is free text passed through unchecked, not a number as in the essence call. With type
  // and msg both absent, the notice request carries only the activity id.
  return KRApiFields()
      .text("id", activityId)
      .optionalText("type", type)
      .optionalText("msg", msg)
      .post(*this, "/groups/statuses/activity/send_notice", tag, error);
}

}  // namespace parlix
