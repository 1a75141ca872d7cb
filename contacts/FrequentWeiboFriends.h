#pragma once
// The Weibo friends the user contacts most often, which the contacts tab
// offers to invite while the user follows nobody: their Weibo uids from the
// service, then their records from Weibo; inviting one or all of them
// through the service. Main thread.

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace parlix {

class WbUserInfo;

class FrequentWeiboFriends : public std::enable_shared_from_this<FrequentWeiboFriends> {
 public:
  using WbPtr = std::shared_ptr<WbUserInfo>;

  // `changed` runs whenever the list or an invited mark changed.
  explicit FrequentWeiboFriends(std::function<void()> changed) : changed_(std::move(changed)) {}

  // In pinyin order of their names.
  std::vector<WbPtr> wbRecentlyContacts;

  // A failed first request leaves the list as it was, a failed second one empties it.
  void getWbRecentlyContacts();
  // One request for all of them; they are marked invited only on success.
  void inviteWbUsers(std::vector<WbPtr> friends);

 private:
  void showBatch(const std::vector<std::string>& wbUids);
  std::function<void()> changed_;
};

}  // namespace parlix
