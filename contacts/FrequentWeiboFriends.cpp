/*
 * Loads a list of Weibo friends through two chained requests and sends invitations to them. The
 * first reply yields uids, the second the records that replace the list, sorted before changed_
 * runs. A request takes a new tag from the engine, registers its reply block under that tag and
 * then sends with it. The blocks hold a weak pointer, so the object must be owned by a shared_ptr,
 * and a reply that comes after its end does nothing.
 */
#include "contacts/FrequentWeiboFriends.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRUIUtils.h"
#include "contacts/ReplyFailure.h"
#include "contacts/WeiboInvitation.h"
#include "data/WbUserInfo.h"
#include "platform/base/Json.h"

namespace parlix {

void FrequentWeiboFriends::getWbRecentlyContacts() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<FrequentWeiboFriends> weak = weak_from_this();
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto s = weak.lock();
        // On failure the chain stops here: no second request, and changed_ does not run.
        if (!s || replyFailureText(reply, error)) return;
        std::vector<std::string> uids;
        for (const auto& uid : base::json::arrayForKey(*reply, "result")) uids.push_back(base::json::toString(uid));
        s->showBatch(uids);
      },
      tag);
  engine->weiboRecentlyContactsWithTag(tag);
}

void FrequentWeiboFriends::showBatch(const std::vector<std::string>& wbUids) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<FrequentWeiboFriends> weak = weak_from_this();
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto s = weak.lock();
        if (!s) return;
        // Cleared before the reply is judged, so a failure ends with an empty list and changed_
        // still runs.
        s->wbRecentlyContacts.clear();
        if (!replyFailureText(reply, error)) {
          for (const auto& dict : base::json::arrayForKey(*reply, "users")) {
            if (!dict.is_object()) continue;
            auto friendInfo = std::make_shared<WbUserInfo>();
            friendInfo->setValueWithJsonDic(dict);
            s->wbRecentlyContacts.push_back(std::move(friendInfo));
          }
        }
        // A stable sort keeps friends with equal pinyin in the order of the reply.
        std::stable_sort(s->wbRecentlyContacts.begin(), s->wbRecentlyContacts.end(),
                         [](const WbPtr& a, const WbPtr& b) { return a->compareByPinyinOfName(*b) < 0; });
        if (s->changed_) s->changed_();
      },
      tag);
  engine->weiboUsersShowBatchWithUids(wbUids, tag);
}

void FrequentWeiboFriends::inviteWbUsers(std::vector<WbPtr> friends) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || friends.empty()) return;
  std::vector<std::string> uids;
  for (const auto& f : friends) uids.push_back(f->uid.value_or(""));
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<FrequentWeiboFriends> weak = weak_from_this();
  engine->addOnAppServiceBlock(
      [weak, friends](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto s = weak.lock();
        if (!s) return;
        // One friend is named in the alert, as in "邀请(Ann)失败," plus the reason; for several the
        // name is left out.
        if (auto failure = replyFailureText(reply, error)) {
          const std::string text = *failure;
          utils::KRUIUtils::showAlertWithMsg(
              friends.size() == 1 ? "邀请(" + friends[0]->name().value_or("") + ")失败," + text : "邀请失败," + text);
        } else {
          // The block's copy of the vector points to the same records as the list, so the marks
          // show there.
          for (const auto& f : friends) f->invited = true;
        }
        if (s->changed_) s->changed_();
      },
      tag);
  sendWeiboInvitation(*engine, uids, tag);
}

}  // namespace parlix
