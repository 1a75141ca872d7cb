#pragma once
// The greetings panel of a person's profile (layout "KRProfileGreetView"):
// the last few greetings exchanged with the person, one row each ("name:",
// three spaces, the text), and a reply button. A reply is typed in a
// KRGreetAlertView, sent with "/graph/following/add_reply", stored as a local
// greeting (without telling the message listeners) and shown at once; new
// greetings of the person arriving in conversation "6" or "4" are shown too.
//
// The panel never resizes itself: when the height its rows need changes it
// tells the owner the difference through the state-change callback, and the
// owner resizes the panel (the list follows by its autoresizing).
//
// The owner (the profile page) creates it with initWithOwner(view, kind),
// calls setShowCount(3), setShowUserId(uid), setStateChangeBlcok(...), puts
// it in its page and hands it the person's greetings, oldest first, with
// setOriginalDataArray. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/KRMessageListener.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

namespace parlix {

class KRGreetAlertView;
class KRMsgItemInfo;

namespace ui {
class AttributedString;
class Button;
class ImageView;
}  // namespace ui

class KRProfileGreetView : public ui::View,
                           public ui::TableViewDataSource,
                           public ui::TableViewDelegate,
                           public KRMessageListener {
 public:
  using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
  // Told how much taller (positive) or shorter (negative) the list must become.
  using StateChangeBlock = std::function<void(double difference)>;

  // Kinds: which system conversation the greetings come from; also sent as
  // the reply's "source".
  enum GreetType { kFriendRequest = 0, kGreeting = 1 };

  static constexpr std::string_view kInterfaceName = "KRProfileGreetView";
  static constexpr std::string_view kCellIdentifier = "cell";
  static constexpr std::string_view kBackgroundImage = "s_n_profile_greet_bg";
  static constexpr std::string_view kReplyButtonImage = "s_n_profile_greet_reply";
  static constexpr std::string_view kReplyButtonPressedImage = "s_n_profile_greet_reply_hover";
  static constexpr std::string_view kReplyButtonDisabledImage = "15_chat_face_send_disable";
  static constexpr std::string_view kReplyButtonTitle = "回复";
  static constexpr std::string_view kReplyTitleFormat = "回复%@";
  static constexpr std::string_view kReplyingFormat = "正在回复%@";
  static constexpr std::string_view kSentTip = "已发送";
  static constexpr std::string_view kEmptyReply = "和你打了个招呼";
  static constexpr std::string_view kMine = "我";
  static constexpr std::string_view kNamePrefixFormat = "%@:";
  static constexpr std::string_view kRowSeparator = "   ";
  static constexpr std::string_view kGreetingPeer = "6";
  static constexpr std::string_view kNewFriendsPeer = "4";
  static constexpr int kDefaultShowCount = 3;
  static constexpr double kRowFontSize = 15;
  static constexpr double kRowTextWidth = 280;
  static constexpr double kMinRowHeight = 26;
  static constexpr double kMinListHeight = 75;
  // The panel around the list: the list's top inset and the reply bar below it.
  static constexpr double kListTop = 8;
  static constexpr double kBottomBarHeight = 40;

  static void registerInterface();
  // The panel from its layout, registered as a message listener, showing 3.
  static std::shared_ptr<KRProfileGreetView> initWithOwner(const std::shared_ptr<ui::View>& owner, int type);
  ~KRProfileGreetView() override;
  std::string className() const override { return "KRProfileGreetView"; }

  // Every message exchanged with the person, oldest first.
  void setOriginalDataArray(std::vector<MsgPtr> messages);
  void setShowCount(int count);
  // The person; the reply button is enabled once it is known.
  void setShowUserId(std::optional<std::string> uid);
  void setStateChangeBlcok(StateChangeBlock block) { stateChangeBlcok_ = std::move(block); }

  int greetType() const { return greetType_; }
  std::shared_ptr<ui::View> ownerView() const { return ownerView_.lock(); }
  const std::vector<MsgPtr>& originalDataArray() const { return originalDataArray_; }
  int showCount() const { return showCount_; }
  // The rows shown: the last showCount of originalDataArray, oldest first.
  const std::vector<MsgPtr>& dataSource() const { return dataSource_; }
  const std::optional<std::string>& showUserId() const { return showUserId_; }
  const std::optional<std::string>& showUserName() const { return showUserName_; }
  const nlohmann::json& senderInfoDic() const { return senderInfoDic_; }
  const nlohmann::json& mineInfoDic() const { return mineInfoDic_; }
  bool isInfoInitialed() const { return isInfoInitialed_; }
  const std::shared_ptr<KRGreetAlertView>& replyAlert() const { return replyAlert_; }
  const StateChangeBlock& stateChangeBlcok() const { return stateChangeBlcok_; }

  // Outlets of the layout.
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::ImageView> bgImageView;
  std::shared_ptr<ui::Button> replyButton;
  std::shared_ptr<ui::View> buttonContainer;

  // The reply button: opens the reply alert (kind 1, "回复<name>").
  void replyAction();

  // ---- Message listener ----
  void msgsAdded(const std::vector<MsgPtr>& msgs, const ConversationPtr& conversation) override;

  // ---- List ----
  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                      const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

  // A row's text and the length (UTF-16 units) of its "name:" prefix.
  std::string getShowStringWithIndexPath(const ui::IndexPath& indexPath, int* nameLength) const;
  // The prefix (the first `location` units) black, the rest grey; all black
  // when the prefix covers the whole text.
  static std::shared_ptr<ui::AttributedString> getAttrTextWithLocation(int location, std::string_view content);
  double calculateCellHeight(const ui::IndexPath& indexPath) const;

 private:
  void initSenderInfo();
  void doReplyGreet(std::string text);
  MsgPtr comReplyMsg(const std::string& text);
  void updateGreetDataSource(const MsgPtr& msg);
  void checkTableHeight();
  void notifyParentStateNeedChange(double difference);
  void updateReplyButton();
  std::string signedInUid() const;

  int greetType_ = kGreeting;
  std::weak_ptr<ui::View> ownerView_;
  std::vector<MsgPtr> originalDataArray_;
  int showCount_ = 0;
  std::vector<MsgPtr> dataSource_;
  std::optional<std::string> showUserId_;
  std::optional<std::string> showUserName_;
  nlohmann::json senderInfoDic_;
  nlohmann::json mineInfoDic_;
  bool isInfoInitialed_ = false;
  std::shared_ptr<KRGreetAlertView> replyAlert_;
  StateChangeBlock stateChangeBlcok_;
};

}  // namespace parlix
