#pragma once
// Screens of the feature folders made by kind. Utils sits below the features,
// so the shared code (the link router, the navigation) names a screen by its
// class name and asks the factory that the feature registered for it. Until a
// feature registers, a placeholder screen of that class name is made that
// keeps everything set on it, so routing works and can be checked.
//
// Registration and use happen on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/ViewController.h"

namespace parlix {

class KRGroupInfo;
class KRFeedInfo;
class KRFeedCommentInfo;
class KRGroupMemberInfo;
class KRUserInfo;

// What the caller sets on a new screen; each screen reads the fields it knows.
struct KRScreenParams {
  std::optional<std::string> uid;                    // getProfileInstanceBy
  std::shared_ptr<KRGroupInfo> groupInfo;            // setGroupInfo / initWithGroupInfo
  std::optional<std::vector<std::shared_ptr<KRGroupMemberInfo>>> members;  // initWithGroupInfo:members:
  std::shared_ptr<KRFeedInfo> feedInfo;              // setFeedInfo
  bool bShowGroupEntry = false;                      // setBShowGroupEntry
  std::shared_ptr<KRFeedCommentInfo> selCommentInfo; // setSelCommentInfo
  bool bCommit = false;                              // setBCommit
  std::optional<std::string> groupId;                // setGroupId
  std::optional<std::string> importGroupId;          // setImportGroupId
  std::optional<std::string> themeid;                // setThemeid
  bool bHistory = false;                             // setBHistory
  std::optional<std::string> address;                // initWithAddress
  std::optional<int32_t> availableActions;           // setAvailableActions
  std::optional<std::string> numberCode;             // setNumberCode (sign-in screens)
  bool isBindPhone = false;                          // setIsBindPhone
  bool editForWeiboRegist = false;                   // setEditForWeiboRegist
  std::function<void()> finishBlock;                 // setFinishBlock
  std::weak_ptr<void> chatDelegate;                  // setChatDelegate
  std::optional<bool> iswebLogin;                    // setIswebLogin
  std::optional<int32_t> highGroupType;              // setHighGroupType
  // The contact picker: setBMultiSelect, setBFilteFollowMe, setBShowSelectGroupView, setMaxCount, setDelegate.
  std::optional<bool> bMultiSelect;
  std::optional<bool> bFilteFollowMe;
  std::optional<bool> bShowSelectGroupView;
  std::optional<int32_t> maxCount;
  std::weak_ptr<void> delegate;
  std::optional<std::string> barcodestr;             // setBarcodestr (web sign-in code)
  std::optional<std::string> peerId;                 // ChatViewController: peer id ("G" + group id for groups)
  std::optional<std::string> peerName;               // ChatViewController: peer name
  std::optional<std::string> avatar;                 // ChatViewController: avatar id
  std::optional<int32_t> conversationType;           // ChatViewController: conversation kind
  std::optional<int32_t> chatViewType;               // ChatViewController: view type
  std::function<void(const std::shared_ptr<KRUserInfo>&)> selectReplyMember;  // KRSelectMemberVc's delegate
  std::function<void(int)> cmtDlg;                   // setCmtDlg: told the error code when the page is left with one
  std::optional<std::string> msgFromID;              // setMsgFromID: the system peer a profile was opened from
  std::optional<bool> isSponsor;                     // setIsSponsor
  std::optional<int32_t> sourceComing;               // setSourceComing
  std::optional<std::string> sourceType;             // setSourceType (profile: "group", "uni_group")
  std::optional<std::string> sourceValue;            // setSourceValue (profile: the group id)
  std::function<void()> deleteFollowingBlock;        // setDeleteFollowingBlock
  std::optional<double> latitude;                    // setCurrentLocation:longitute:
  std::optional<double> longitude;                   // setCurrentLocation:longitute:
  std::optional<std::string> showPlaceTitle;         // setShowPlaceTitle
};

// The screen made while no factory is registered for its kind.
class KRPlaceholderScreen : public ui::ViewController {
 public:
  KRPlaceholderScreen(std::string kind, KRScreenParams params)
      : kind_(std::move(kind)), params_(std::move(params)) {}
  std::string className() const override { return kind_; }
  const KRScreenParams& params() const { return params_; }
  KRScreenParams& params() { return params_; }  // set after the link router made the screen

 private:
  std::string kind_;
  KRScreenParams params_;
};

class KRScreenFactories {
 public:
  // Kinds (the screens' class names).
  static constexpr std::string_view kProfile = "PersonalProfileViewController";
  static constexpr std::string_view kGroupHome = "GroupHomePageViewController";
  static constexpr std::string_view kFeedDetail = "FeedDetailViewController";
  static constexpr std::string_view kRubMealDetail = "RubMealDetailViewController";
  static constexpr std::string_view kConven = "KRConvenVc";
  static constexpr std::string_view kGroupMembersMan = "GroupMembersManViewController";
  static constexpr std::string_view kGroupVIP = "GroupVIPViewController";
  static constexpr std::string_view kGroupSort = "GroupSortViewController";
  static constexpr std::string_view kTheme = "KRThemeViewController";
  static constexpr std::string_view kMyCurrency = "MyCurrencyViewController";
  static constexpr std::string_view kCommonWeb = "KRCommonWebVc";
  static constexpr std::string_view kChat = "ChatViewController";
  static constexpr std::string_view kInputPwd = "KRInputPwdVc";
  static constexpr std::string_view kAuthPhone = "KRAuthPhoneVc";
  static constexpr std::string_view kEditProfile = "KREditProfileVc";
  static constexpr std::string_view kRecommend = "KRRecommendViewController";
  static constexpr std::string_view kConversationSearch = "ConversationSearchViewController";
  static constexpr std::string_view kSysNotify = "KRSysNotifyVc";
  static constexpr std::string_view kBarcodeWebLogin = "BarcodeWebLoginViewController";
  static constexpr std::string_view kContactSelect = "KRContactSelectVc";
  static constexpr std::string_view kRadarScan = "KRRadarScanVc";
  static constexpr std::string_view kSetGroupName = "SetGroupNameVc";
  static constexpr std::string_view kBarcodeScanner = "BarcodeScannerViewController";
  static constexpr std::string_view kNetWorkNote = "KRNetWorkNoteVc";
  static constexpr std::string_view kConferenceList = "ConferenceListVc";
  static constexpr std::string_view kGroupNotifySet = "KRGroupNotifySetVc";
  static constexpr std::string_view kSelectMember = "KRSelectMemberVc";
  static constexpr std::string_view kGroupTimeline = "GroupTimelineViewController2";
  static constexpr std::string_view kChatMsgSearch = "KRChatMsgSearchViewController";
  static constexpr std::string_view kChatSearchManage = "KRChatSearchManageVc";
  static constexpr std::string_view kMapChoose = "MapChooseVcViewController";

  using Factory = std::function<ui::ViewControllerPtr(const KRScreenParams& params)>;

  // Replaces the factory of the kind; a null factory removes it.
  static void registerFactory(std::string_view kind, Factory factory);
  static bool hasFactory(std::string_view kind);
  // The registered factory's screen, else a KRPlaceholderScreen of the kind.
  // Never null: a factory that gives none also falls back to the placeholder.
  static ui::ViewControllerPtr make(std::string_view kind, const KRScreenParams& params = {});
  // Forgets every factory.
  static void resetForTesting();
};

}  // namespace parlix
