// The shared records' parse operations on service JSON. The first byte picks
// a parse operation from the table below; the rest is the input text, handed
// to the operation both as text and as parsed JSON (null when it is not
// JSON). Each operation also reads what the screens read afterwards.
//
// To add a parse operation, append one line to the marked block of kParsers.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Engine/Model/EngineAccess.h"
#include "Engine/Model/KRActivityInfo.h"
#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRThemeItem.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRRubMealInfo.h"
#include "Engine/Model/KRShareLinkInfo.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"

namespace {

using namespace parlix;
using Json = nlohmann::json;

// Running total that the read results are added to. Nothing compares it, and being unsigned it
// wraps instead of overflowing, so negative numbers cast to size_t may be added as well.
size_t gSink = 0;

// The extra one keeps a missing text apart from an empty one: absent adds 0, "" adds 1, "abc" adds
// 4.
void touch(const std::optional<std::string>& s) { gSink += s ? s->size() + 1 : 0; }
void touch(const std::string& s) { gSink += s.size(); }
// Writing the value out visits every nested member, so a damaged element deep inside is reached
// too.
void touch(const Json& j) { gSink += base::json::write(j).size(); }
// By the bits: a float of any value, infinities included, reaches the sink
// without a conversion that could be undefined.
void touch(float f) { gSink += std::bit_cast<uint32_t>(f); }

// Takes the record by reference to its base, so group members and the users inside comments, likes
// and feeds go through the same reads. The record is compared with itself, and the added one turns
// a result of -1 into 0 before the cast.
void readUser(KRUserInfo& user) {
  touch(user.nickName());
  touch(user.realNickName());
  touch(user.pinyinOfNickName());
  touch(user.smallAvatarUrl());
  touch(user.originalAvatarUrl());
  touch(user.backgroudImageUrl());
  touch(user.getSmallAvatarUrl());
  touch(user.constellation());
  touch(user.briefUinfoDic());
  touch(user.jsonString);
  touch(user.distance);
  gSink += static_cast<size_t>(user.age()) + user.isPublicAccount() + user.canAccountUnfollow() +
           static_cast<size_t>(user.compareByPinyinOfNcikName(user) + 1);
}

// Fills three separate records: one from the full dictionary, one from the text the first kept,
// and one through the brief setter.
void parseUser(const Json& value, std::string_view) {
  KRUserInfo user;
  user.setUserInfoByJsonDic(value);
  readUser(user);
  // What was kept must rebuild a record.
  if (user.jsonString) {
    // Text that fails to parse becomes JSON null, so the setter still runs and has to accept null.
    KRUserInfo again;
    again.setUserInfoByJsonDic(base::json::parse(*user.jsonString).value_or(Json()));
    readUser(again);
  }
  // A fresh record, so that what the brief setter leaves unset reads as empty and not as values
  // from the full parse above.
  KRUserInfo brief;
  brief.setBriefUinfoDic(value);
  readUser(brief);
}

void readGroup(KRGroupInfo& group) {
  touch(group.avatarUrl());
  touch(group.smallAvatarUrl());
  touch(group.LargeAvatarUrl());
  touch(group.bgAvatarUrl());
  touch(group.groupChatId());
  touch(group.groupInUnionId());
  touch(group.chatroomRelatedId());
  touch(group.contectDic());
  for (float f : {group.latitude, group.longitude, group.distance}) touch(f);
  gSink += static_cast<size_t>(group.chatRoomType() + 1) + group.recentMembers().size() +
           group.groupInfos.size() +
           static_cast<size_t>(group.compareByTypeAndPinyinOfName(group) + 1);
  // Only the related group's id is read. Calling readGroup here instead could recurse without end
  // if groups related back to each other.
  if (auto related = group.chatRelatedGroupInfo()) touch(related->groupId());
}

// The second record is built from the dictionary the first one hands back, so contectDic() has to
// be acceptable input for setGroupInfoByDic even when the first value was null or of the wrong
// shape.
void parseGroup(const Json& value, std::string_view) {
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupInfoByDic(value);
  readGroup(*group);
  auto again = std::make_shared<KRGroupInfo>();
  again->setGroupInfoByDic(group->contectDic());
  readGroup(*again);
}

void parseMember(const Json& value, std::string_view) {
  KRGroupMemberInfo member;
  member.setMemberInfoByDic(value);
  readUser(member);
  gSink += static_cast<size_t>(member.compareByRoleAndNickname(member) + 1);
}

void parseComment(const Json& value, std::string_view) {
  KRFeedCommentInfo comment;
  comment.setCommentInfoByDic(value);
  touch(comment.text);
  if (comment.userInfo) readUser(*comment.userInfo);
}

void parseLike(const Json& value, std::string_view) {
  KRFeedLikeInfo like;
  like.setLikeInfoByDic(value);
  touch(like.likeId);
  if (like.userInfo) readUser(*like.userInfo);
}

// Uses the raw text and not the parsed value, so input that is not JSON reaches the setter as it
// came and not as null.
void parseActivity(const Json&, std::string_view text) {
  KRActivityInfo activity;
  activity.setActivityByString(text);
  touch(activity.topic);
  touch(activity.text);
}

void parseThemeBanner(const Json& value, std::string_view) {
  KRThemeItem item;
  item.setThemeDicInfo(value);
  touch(item.themeImageUrl);
  gSink += static_cast<size_t>(item.themeID);
}

// Goes through a different setter of the same class than parseThemeBanner and reads the fields
// that one does not; dynamic may be absent, hence the check.
void parseThemeTopic(const Json& value, std::string_view) {
  KRThemeItem item;
  item.setThemeInfoByDic(value);
  touch(item.moduleInfos);
  if (item.dynamic) touch(*item.dynamic);
}

// --- Messages, feeds, shared links and meal invitations ---------------------

void readFeed(KRFeedInfo& feed) {
  // Also called for the feed inside a message. It relies on groupInfo() giving a non-null pointer
  // for every feed, whereas userInfo may be missing and is checked.
  touch(feed.text);
  touch(feed.jsonString());
  for (const auto& url : feed.picURLs()) touch(url);
  for (const auto& url : feed.thumbnailPicURLs()) touch(url);
  for (const auto& url : feed.detailPicURLs()) touch(url);
  for (const auto& url : feed.detailLargePicURLs()) touch(url);
  KRFeedInfo::Size pic = feed.picSize();
  KRFeedInfo::Size meal = feed.rubMealPicSize();
  for (float side : {pic.width, pic.height, meal.width, meal.height}) touch(side);
  touch(feed.latitude);
  touch(feed.longitude);
  touch(feed.groupInfo()->groupId());
  if (feed.userInfo) readUser(*feed.userInfo);
}

// Calls the accessors whatever the message's type is, so each also meets content meant for another
// kind and must answer with an empty or default value there.
void readMessage(KRMsgItemInfo& item) {
  touch(item.msgBodyDic());
  touch(item.activtyId());
  touch(item.originalImageUrl());
  gSink += item.isSystemMsgType() + item.isWhisperMsgOverdue() + item.isShieldBySender() +
           item.isWhisperMessageClicked();
  touch(item.typeOfWhisperMsg());
  touch(item.descOfWhisperMsg());
  touch(item.conversationIDOfWhisperMsg());
  touch(item.urlOfWhisperMsg());
  gSink += static_cast<size_t>(item.timeleftOfWhisperMsg()) + item.imageSizeOfWhispterMsg();
  if (auto members = item.shieldMembersOfWhispterMsg()) gSink += members->size();
  touch(item.urlOfAudioWhisperMsg());
  touch(item.typeOfAudioWhisper());
  touch(item.emojiNameOfEmojiDaubMsg());
  touch(item.diyEmojiUrl());
  touch(item.feedIDOfShareFeedMsg());
  touch(item.feedTypeNameOfShareFeedMsg());
  // One index below the range, the first two entries, and one far past the end of an ordinary
  // list.
  for (int32_t index : {-1, 0, 1, 1000}) {
    touch(item.composeRichMsgTitleAtIndex(index));
    touch(item.imageUrlWithRichMsgAtIndex(index));
  }
  touch(item.timeWithRichMsg());
  touch(item.voiceChatStatues(true));
  touch(item.voiceChatStatues(false));
  touch(item.bodyType());
  touch(item.business_id());
  touch(item.combinedDes());
  touch(item.srcAvatar());
  touch(item.objectFeedUrl());
  touch(item.targetHref());
  touch(item.actionParams());
  touch(item.extActions());
  touch(item.feedCommonIcon());
  touch(KRMsgItemInfo::defaultAvatar(item.srcDic()));
  if (auto href = item.srcHref()) touch(KRMsgItemInfo::avatarIDFrom(*href));
  touch(item.composeGiftMsgReceiverName());
  touch(item.composeGiftImageUrl());
  touch(item.composeGiftMsgDesc());
  touch(item.composeSystemMsgBody());
  touch(item.composeSpecialMsg());
  touch(item.composeSystemNotify());
  gSink += item.isFeedChatType() + item.isFeedCommentType();
  touch(item.composeFeedMsgBody());
  if (item.feedInfo) readFeed(*item.feedInfo);
}

// Runs seven rounds on one input: first with the type the content names in its own "id", then with
// six fixed types. Content with "id" 31008 is therefore read as 31008 twice, and content without a
// usable id still gets the fixed rounds.
void parseMessage(const Json& value, std::string_view text) {
  gSink += KRMsgItemInfo::isKnownMsgWhisperType(value);
  // The content read as every kind of message the accessors tell apart.
  for (int32_t type : {base::json::intForKey(value, "id"), 21005, 31008, 30001, 32001, 50001, 50003}) {
    // A new item each round, so nothing an accessor stored for one type shows up under the next.
    // The type is set before the content, so a setter that looks at it sees the right one.
    KRMsgItemInfo item;
    item.msgType = type;
    item.setMsgBody(std::string(text));
    item.setExtContent(std::string(text));
    item.setSerMsgId(std::string(text));
    item.setOrignalImageUrl(std::string(text));
    readMessage(item);
  }
}

// Supplies the envelope itself, so the input only has to be the inner body: {"a":1} becomes an
// object with "id" 50001 and "body" {"a":1}, then the same with 50003. Input that is not JSON
// gives a null body.
void parseEventBody(const Json& value, std::string_view) {
  for (int32_t type : {50001, 50003}) {
    KRMsgItemInfo item;
    item.msgType = type;
    item.setMsgBody(base::json::write(Json{{"id", type}, {"body", value}}));
    readMessage(item);
  }
}

// The same value serves as the feed, as a new like and as a new comment, so the two add calls work
// on a feed that already holds parsed data.
void parseFeed(const Json& value, std::string_view) {
  KRFeedInfo feed;
  feed.setFeedInfoByDic(value);
  feed.addNewLikeWithDic(value);
  feed.addNewCommentWithDic(value);
  readFeed(feed);
  // Drops the stored text first, so that the next jsonString() call cannot simply hand back what
  // was stored before the second feed is built from it.
  feed.setJsonString(std::nullopt);
  KRFeedInfo again;
  again.setFeedInfoByDic(base::json::parse(feed.jsonString()).value_or(Json()));
  readFeed(again);
}

void parseShareLink(const Json&, std::string_view text) {
  KRShareLinkInfo info;
  info.setShareInfoByText(text);
  touch(info.imageUrl);
  touch(info.sourceAvatar);
  touch(info.sourceImgs);
  // Parsing again into the filled record checks that the setter copes with values left by an
  // earlier call.
  info.setShareInfoByText(text);
}

void parseRubMeal(const Json& value, std::string_view text) {
  KRRubMealInfo meal;
  meal.setRubMealInfoByText(text);
  touch(meal.topic);
  touch(meal.extraDesc);
  gSink += static_cast<size_t>(meal.expense + meal.goal + meal.userScore) + static_cast<size_t>(meal.commentCount + meal.state);
  if (meal.tags)
    for (const auto& tag : *meal.tags) touch(tag);
  touch(KRRubMealInfo::poiRegion(value));
  // A separate record, because the join-user setter reads the parsed value while the one above
  // took the text; sharing one would mix the two results.
  KRRubMealInfo applicant;
  applicant.setRubMealJoinUsersInfoByDic(value);
  if (applicant.userInfo) touch(applicant.userInfo->nickName());
  touch(applicant.applyDesc);
  touch(applicant.joinTime);
}

// Treats the text as an address, so it need not be JSON. The length is carried by the view, and
// the text may hold NUL bytes.
void parseAddresses(const Json&, std::string_view text) {
  touch(KRMsgItemInfo::avatarIDFrom(text));
  touch(KRMsgItemInfo::avatarImgUrlWith(std::string(text), 140));
  touch(KRMsgItemInfo::composeEmojiDaubMsgUrl(text));
}

struct RecordParser {
  const char* name;
  void (*parse)(const Json& value, std::string_view text);
};

// The position is what the first byte selects, so moving or inserting a row changes what saved
// inputs mean. With these 14 rows byte 8 picks "message content", and so does 22, as 22 % 14 is 8.
// Appending a row keeps bytes 0 to 13 as they are but shifts larger ones: 14 now wraps to "user"
// and would then pick the new row.
const RecordParser kParsers[] = {
    {"user", parseUser},
    {"group", parseGroup},
    {"group member", parseMember},
    {"feed comment", parseComment},
    {"feed like", parseLike},
    {"activity", parseActivity},
    {"theme banner", parseThemeBanner},
    {"theme topic", parseThemeTopic},
    // ---- BEGIN appended parse operations (one line each; keep the order) ----
    {"message content", parseMessage},
    {"event body", parseEventBody},
    {"feed", parseFeed},
    {"shared link", parseShareLink},
    {"meal invitation", parseRubMeal},
    {"picture addresses", parseAddresses},
    // ---- END appended parse operations ----
};

constexpr size_t kParserCount = sizeof(kParsers) / sizeof(kParsers[0]);

// The engine as the records see it, with no SDK and no network.
class FixedEngineAccess : public record::EngineAccess {
 public:
  // Reads the bundled file once, so no input pays for it. If it cannot be read, the configuration
  // stays an empty object and not null.
  FixedEngineAccess() {
    auto bundled = base::PropertyList::readFile(base::Sandbox::pathForResource("globalDefaultConfig", ""));
    if (bundled) config_ = bundled->toJson();
  }
  std::string baseUrl() const override { return "http://img.parlix.example"; }
  std::string uid() const override { return "10086532"; }
  Json globalConfig() const override { return config_; }
  int32_t userLevel() const override { return 0; }

 private:
  Json config_ = Json::object();
};

}  // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A sandbox of its own and a fixed engine view: the records read the
  // picture host, the signed-in uid and the bundled configuration from it.
  char folder[] = "/tmp/records-fuzz-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so folder must be a writable array. The sandbox
  // has to be set up before the engine view is made, because that constructor asks it for a
  // resource path. If no folder can be made, the run goes on without this setup.
  if (::mkdtemp(folder) != nullptr) base::Sandbox::setup(folder);
  record::installEngineAccess(std::make_shared<FixedEngineAccess>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Without a first byte there is nothing to select by, and size - 1 below would wrap round.
  if (size == 0) return 0;
  const RecordParser& parser = kParsers[data[0] % kParserCount];
  // Points into the fuzzer's buffer, which is valid only during this call, so a record must copy
  // whatever it keeps.
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::optional<Json> value = base::json::parse(text);
  parser.parse(value.value_or(Json()), text);
  return 0;
}
