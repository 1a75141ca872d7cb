/*
 * Builds the requests that read and change a group's members, and sends them through the engine
 * the class derives from. Each operation collects its fields in a KRApiFields chain that ends in
 * get for lookups or post for changes, and returns that call's result unchanged. The class keeps
 * no state of its own here, so operations need no set order. The two reminder operations first
 * turn an index into its text, and an index outside the table ends in a local refusal instead of a
 * request.
 */
#include "Engine/Api/KorvaleEngineGroupMemberApi.h"

#include "Engine/Api/KRApiFields.h"
#include "Engine/Common/KRCommonUtils.h"
#include "platform/base/Error.h"

namespace parlix {

namespace korvale_engine_group_member_api {

using Ids = std::vector<std::string>;

// Starts the field set for requests about one member, returned by value so that callers can chain
// more fields before sending. Both parameters are plain strings, so swapped arguments compile
// without complaint; the group id comes first.
KRApiFields memberFields(const std::string& gid, const std::string& uid) {
  KRApiFields fields;
  fields.text("gid", gid).text("uid", uid);
  return fields;
}

// Looks up the text for a reminder index and returns null when there is none. With three modes, 0
// to 2 give an entry, while -1 and 3 give null. The pointer refers to the table's own entry, not
// to a copy, so callers test it for null and use it at once.
const std::string* remindTypeAt(int32_t index) {
  const auto& types = KRCommonUtils::groupMsgRemindTypes();
  if (index < 0 || static_cast<size_t>(index) >= types.size()) return nullptr;
  return &types[static_cast<size_t>(index)];
}

// Nothing is sent; the failure reaches the out-parameter and the tag's block
// as a dispatcher failure would.
bool refuseRemind(KREngineRequester& engine, int32_t remind, int32_t tag, base::Error* error) {
  // The failure is built once so that the out-parameter and the block receive equal errors. Its
  // message carries the rejected index, for example "no reminder mode 3".
  auto failure = base::Error::make(std::string(KorvaleEngineGroupMemberApi::kInvalidArgumentDomain),
                                   KorvaleEngineGroupMemberApi::kInvalidArgumentCode,
                                   "no reminder mode " + std::to_string(remind));
  // The caller may have passed a null error, so the block must be told regardless of it. The
  // constant false lets the update methods return this call directly.
  base::setError(error, failure);
  engine.deliverRequestFailure(tag, failure);
  return false;
}

}  // namespace korvale_engine_group_member_api

// The uids travel as one list in a single request. An empty list is not stopped here.
bool KorvaleEngineGroupMemberApi::groupuserAddWithGroupId(const std::string& gid, const korvale_engine_group_member_api::Ids& uids,
                                                          int32_t tag, base::Error* error) {
  return KRApiFields().text("gid", gid).list("uids", uids).post(*this, "/groupuser/add", tag,
                                                                error);
}

bool KorvaleEngineGroupMemberApi::groupuserKickWithGroupId(const std::string& gid,
                                                           const std::string& uid, int32_t tag,
                                                           base::Error* error) {
  return korvale_engine_group_member_api::memberFields(gid, uid).post(*this, "/groupuser/del", tag, error);
}

// The argument type picks the overload: a single uid goes to "/groupuser/del" under "uid", a
// vector goes to "/groupuser/del_batch" under "uids", even when it holds just one.
bool KorvaleEngineGroupMemberApi::groupuserKickWithGroupId(const std::string& gid,
                                                           const korvale_engine_group_member_api::Ids& uids, int32_t tag,
                                                           base::Error* error) {
  return KRApiFields().text("gid", gid).list("uids", uids).post(*this, "/groupuser/del_batch",
                                                                tag, error);
}

bool KorvaleEngineGroupMemberApi::groupuserAddBlacklistWithGroupId(const std::string& gid,
                                                                   const std::string& uid,
                                                                   int32_t tag,
                                                                   base::Error* error) {
  return korvale_engine_group_member_api::memberFields(gid, uid).post(*this, "/groupuser/add_blacklist", tag, error);
}

// Role and count are filters that drop out on their own when zero or negative. Role 3 with count 0
// sends the gid and the role alone.
bool KorvaleEngineGroupMemberApi::groupuserListWithGroupId(const std::string& gid, int32_t role,
                                                           int32_t count, int32_t tag,
                                                           base::Error* error) {
  return KRApiFields()
      .text("gid", gid)
      .integerIf(role > 0, "role", role)
      .integerIf(count > 0, "count", count)
      .get(*this, "/groupuser/list", tag, error);
}

bool KorvaleEngineGroupMemberApi::groupuserListWithGroupId(const std::string& gid, int32_t role,
                                                           int32_t tag, base::Error* error) {
  // The -1 fails the count > 0 test in the longer overload, so no "count" field goes out. The role
  // filter still applies.
  return groupuserListWithGroupId(gid, role, -1, tag, error);
}

// Page 0 is treated like no page at all, so 1 is the lowest page number that reaches the request.
bool KorvaleEngineGroupMemberApi::unionGroupuserListWithGroupId(const std::string& gid,
                                                                int32_t page, int32_t count,
                                                                int32_t tag,
                                                                base::Error* error) {
  return KRApiFields()
      .text("gid", gid)
      .integerIf(page > 0, "page", page)
      .integerIf(count > 0, "count", count)
      .get(*this, "/groupuser/group_union/list", tag, error);
}

// Each coordinate is tested separately, so longitude 116.5 with latitude 0 sends the longitude
// alone. The -180 that KorvaleEngineGroupApi's searches read as "no place" has no such meaning
// here and would be sent; pass 0 to leave a coordinate out.
bool KorvaleEngineGroupMemberApi::groupuserGroupsListWithGroupId(const std::string& gid,
                                                                 int32_t role, float lon,
                                                                 float lat, int32_t tag,
                                                                 base::Error* error) {
  return KRApiFields()
      .text("gid", gid)
      .integerIf(role > 0, "role", role)
      .singleIf(lon != 0, "longitude", lon)
      .singleIf(lat != 0, "latitude", lat)
      .get(*this, "/groupuser/groups_list", tag, error);
}

// The member goes under "target_uid" here, not "uid", which is why memberFields is not used.
bool KorvaleEngineGroupMemberApi::checkUserIsInGroupWithGroupId(const std::string& gid,
                                                                const std::string& uid,
                                                                int32_t tag,
                                                                base::Error* error) {
  return KRApiFields().text("gid", gid).text("target_uid", uid).get(
      *this, "/groupuser/check_user_in_group", tag, error);
}

bool KorvaleEngineGroupMemberApi::groupuserShowRoleWithGroupId(const std::string& gid,
                                                               const std::string& uid,
                                                               int32_t tag, base::Error* error) {
  return korvale_engine_group_member_api::memberFields(gid, uid).get(*this, "/groupuser/show_role", tag, error);
}

// There is no error parameter, so null is passed on and the caller sees an immediate failure only
// as a false result or through the tag's block.
bool KorvaleEngineGroupMemberApi::groupuserShowWithGroupId(const std::string& gid,
                                                           const std::string& uid, int32_t tag) {
  return korvale_engine_group_member_api::memberFields(gid, uid).get(*this, "/groupuser/show", tag, nullptr);
}

bool KorvaleEngineGroupMemberApi::groupuserBlackListWithGroupId(const std::string& gid,
                                                                const std::string& uid,
                                                                int32_t tag) {
  return korvale_engine_group_member_api::memberFields(gid, uid).get(*this, "/groupuser/is_in_blacklist", tag, nullptr);
}

bool KorvaleEngineGroupMemberApi::groupuserPropsWithGroupId(const std::string& gid,
                                                            const std::string& uid, int32_t tag,
                                                            base::Error* error) {
  return korvale_engine_group_member_api::memberFields(gid, uid).get(*this, "/groupuser/props", tag, error);
}

bool KorvaleEngineGroupMemberApi::groupuserUpdatePropsWithGroupId(const std::string& gid,
                                                                  const std::string& uid,
                                                                  const std::string& props,
                                                                  int32_t tag,
                                                                  base::Error* error) {
  return korvale_engine_group_member_api::memberFields(gid, uid).text("props", props).post(*this, "/groupuser/update_props", tag,
                                                          error);
}

// The role is sent whatever its value, without the positive test of the list calls; a value
// outside 1 to 4 is not stopped here.
bool KorvaleEngineGroupMemberApi::groupuserSetRoleWithGroupId(const std::string& gid,
                                                              const std::string& uid,
                                                              int32_t role, int32_t tag,
                                                              base::Error* error) {
  return korvale_engine_group_member_api::memberFields(gid, uid).integer("role", role).post(*this, "/groupuser/set_role", tag,
                                                           error);
}

// One role applies to the whole list. Giving members different roles takes a call for each role.
bool KorvaleEngineGroupMemberApi::groupuserSetRoleWithGroupId(const std::string& gid,
                                                              const korvale_engine_group_member_api::Ids& uids, int32_t role,
                                                              int32_t tag, base::Error* error) {
  return KRApiFields()
      .text("gid", gid)
      .list("uids", uids)
      .integer("role", role)
      .post(*this, "/groupuser/set_role_batch", tag, error);
}

// The request carries the group and the uids and nothing else: no duration and no on/off field.
bool KorvaleEngineGroupMemberApi::groupuserSetGagWithGroupId(const std::string& gid,
                                                             const korvale_engine_group_member_api::Ids& uids, int32_t tag,
                                                             base::Error* error) {
  return KRApiFields().text("gid", gid).list("uids", uids).post(*this, "/groupuser/set_gag", tag,
                                                                error);
}

// This and the next three methods post to the same path and differ only in the fields they add.
// Each names just the settings it changes, so a new setting needs its own field, not a new path.
bool KorvaleEngineGroupMemberApi::groupuserUpdateExtendInfoWithGidUidMark(const std::string& gid,
                                                                          const std::string& uid,
                                                                          const std::string& mark,
                                                                          int32_t tag,
                                                                          base::Error* error) {
  return korvale_engine_group_member_api::memberFields(gid, uid).text("mark", mark).post(*this, "/groupuser/update_extend", tag,
                                                        error);
}

bool KorvaleEngineGroupMemberApi::groupuserUpdateExtendInfoWithGidUidShowMark(
    const std::string& gid, const std::string& uid, bool showMark, int32_t tag,
    base::Error* error) {
  // False is sent as "0" rather than left out, so hiding the mark is an explicit change.
  return korvale_engine_group_member_api::memberFields(gid, uid).text("show_mark", showMark ? "1" : "0").post(
      *this, "/groupuser/update_extend", tag, error);
}

// The request carries the text found at the index, never the index itself. Reordering the table
// would therefore change what a caller's existing number means. With three modes, 3 finds no
// entry, so the caller gets false and error code 10000.
bool KorvaleEngineGroupMemberApi::groupuserUpdateExtendInfoWithGidUidRemind(
    const std::string& gid, const std::string& uid, int32_t remind, int32_t tag,
    base::Error* error) {
  const std::string* type = korvale_engine_group_member_api::remindTypeAt(remind);
  if (!type) return korvale_engine_group_member_api::refuseRemind(*this, remind, tag, error);
  return korvale_engine_group_member_api::memberFields(gid, uid).text("remind", *type).post(*this, "/groupuser/update_extend", tag,
                                                           error);
}

bool KorvaleEngineGroupMemberApi::groupuserUpdateExtendInfoWithGidUidMarkRemind(
    const std::string& gid, const std::string& uid, const std::string& mark, int32_t remind,
    int32_t tag, base::Error* error) {
  const std::string* type = korvale_engine_group_member_api::remindTypeAt(remind);
  // The check comes before any field is built, so a bad index also holds back the mark; the two
  // settings go out together or not at all.
  if (!type) return korvale_engine_group_member_api::refuseRemind(*this, remind, tag, error);
  return korvale_engine_group_member_api::memberFields(gid, uid).text("mark", mark).text("remind", *type).post(
      *this, "/groupuser/update_extend", tag, error);
}

// The ids go under "wb_uid", separate from the "uid" and "uids" fields of the member calls. An
// empty message counts as no message and its field is omitted.
bool KorvaleEngineGroupMemberApi::inviteGroupByWbs(const korvale_engine_group_member_api::Ids& wbUids,
                                                   const std::optional<std::string>& msg,
                                                   const std::string& gid, int32_t tag,
                                                   base::Error* error) {
  return KRApiFields()
      .list("wb_uid", wbUids)
      .optionalText("msg", msg)
      .text("gid", gid)
      .post(*this, "/invite/group/by_weibo", tag, error);
}

// The last flag is unnamed because nothing reads it: true and false build the same request. The
// phone numbers are passed on as given, with no format check in this method.
bool KorvaleEngineGroupMemberApi::inviteGroupByPhones(const korvale_engine_group_member_api::Ids& phones,
                                                      const std::optional<std::string>& msg,
                                                      const std::string& gid, bool /*sendSms*/,
                                                      int32_t tag, base::Error* error) {
  return KRApiFields()
      .list("phone", phones)
      .optionalText("msg", msg)
      .text("gid", gid)
      .post(*this, "/invite/group/by_phone", tag, error);
}

}  // namespace parlix
