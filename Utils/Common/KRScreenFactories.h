#pragma once
// Screens of the feature folders made by kind. Utils sits below the features,
// so the shared code (the link router, the navigation) names a screen by its
// kind and asks the factory that the feature registered for it. Until a
// feature registers, a placeholder screen of that class name is made that
// keeps the arguments it was made with (and what is set on them later), so
// routing works and can be checked.
//
// Each kind carries its own argument struct, declared beside it: a screen
// takes only what it reads, and an opener can only hand a screen what that
// screen knows. An opener that adds to the arguments of a screen someone
// else chooses (a link's target) says so with KRScreenArgsEdits before the
// screen is made, never by changing the screen afterwards.
//
// Registration and use happen on the main thread.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/Data.h"
#include "platform/ui/ViewController.h"

namespace parlix::ui {
class NavigationBar;
class NavigationController;
class Image;
}  // namespace parlix::ui

namespace parlix {

class KRGroupInfo;
class KRFeedInfo;
class KRFeedCommentInfo;
class KRGroupMemberInfo;
class KRUserInfo;
class KRContactSelectDelegate;
class ChatSetDelegate;
class KRGroupSelectDelegate;
class GroupMembersManDelegate;
class UnionMemberSearchDelegate;
class PersonalProfileVcDelegate;
class ConversationsSearchVCDelegate;
class MyCurrencyViewControllerDelegate;
class FeedDetailViewControllerDelegate;
class NearByPeopleViewControllerDelegate;

// A screen kind: the screen's class name, typed by the arguments it takes.
template <class Args>
struct KRScreenKind {
  using Arguments = Args;
  std::string_view name;
  constexpr operator std::string_view() const { return name; }
  friend bool operator==(const KRScreenKind& kind, std::string_view other) { return kind.name == other; }
  friend std::ostream& operator<<(std::ostream& out, const KRScreenKind& kind) { return out << kind.name; }
};

// What an opener adds to the arguments of the screen a link turns out to
// name: one edit per kind it cares about, applied before the screen is made.
class KRScreenArgsEdits {
 public:
  template <class Args>
  KRScreenArgsEdits& add(KRScreenKind<Args> kind, std::type_identity_t<std::function<void(Args&)>> edit) {
    edits_[std::string(kind.name)] = [edit = std::move(edit)](std::any& args) {
      if (auto* typed = std::any_cast<Args>(&args)) edit(*typed);
    };
    return *this;
  }
  void apply(std::string_view kind, std::any& args) const {
    if (auto it = edits_.find(kind); it != edits_.end()) it->second(args);
  }

 private:
  std::map<std::string, std::function<void(std::any&)>, std::less<>> edits_;
};

// The screen made while no factory is registered for its kind: a plain page
// with a bar of its own (the application hides the stack's bar, its screens
// draw their own), titled with the kind, whose back button pops it or, when
// it is presented, dismisses it. A person who lands on it can always leave.
class KRPlaceholderScreen : public ui::ViewController {
 public:
  static constexpr std::string_view kBackTitle = "返回";

  KRPlaceholderScreen(std::string kind, std::any args) : kind_(std::move(kind)), args_(std::move(args)) {}
  std::string className() const override { return kind_; }
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // Pops the screen, or dismisses it (or the stack it is the root of) when presented.
  void goBack();
  // The arguments it was made with; null when asked for another kind's.
  template <class Args>
  const Args* args() const { return std::any_cast<Args>(&args_); }
  template <class Args>
  Args* args() { return std::any_cast<Args>(&args_); }
  template <class Args>
  const Args* args(KRScreenKind<Args>) const { return args<Args>(); }
  template <class Args>
  Args* args(KRScreenKind<Args>) { return args<Args>(); }

 private:
  // Where back leads: shows the back button only when there is somewhere to go.
  bool canGoBack() const;
  void layoutBar();

  std::string kind_;
  std::any args_;
  std::shared_ptr<ui::NavigationBar> bar_;
};

class KRScreenFactories {
 public:
  // A kind whose screen takes nothing.
  struct NoArgs {};

  // ---- Profiles and the sign-in flow ----
  struct ProfileArgs {
    std::optional<std::string> uid;          // getProfileInstanceBy
    std::optional<std::string> msgFromID;    // setMsgFromID: the system peer it was opened from
    std::optional<bool> isSponsor;           // setIsSponsor
    std::optional<int32_t> sourceComing;     // setSourceComing
    std::optional<std::string> sourceType;   // setSourceType ("group", "uni_group")
    std::optional<std::string> sourceValue;  // setSourceValue (the group id)
    // setDeleteFollowingBlock: runs with the record after the user left the followings
    std::function<void(std::shared_ptr<KRUserInfo>)> deleteFollowingBlock;
    std::weak_ptr<ChatSetDelegate> chatDelegate;  // setChatDelegate, when the page is a single chat's settings
    std::shared_ptr<KRUserInfo> userInfo;    // setUserInfo: the record to show (else loaded by uid)
    std::weak_ptr<PersonalProfileVcDelegate> delegate;  // setDelagte: told when the following changes
    bool bforceVerify = false;               // setBforceVerify: following forces verification (a greeting)
    std::shared_ptr<KRGroupInfo> groupInfo;  // setGroupInfo: the group the page was opened in
    bool bfromInvite = false;                // setBfromInvite: the footer invites the user into groupInfo
  };
  static constexpr KRScreenKind<ProfileArgs> kProfile{"PersonalProfileViewController"};

  struct EditProfileArgs {
    bool editForWeiboRegist = false;  // setEditForWeiboRegist
    bool editFromNearBy = false;      // setEditFromNearBy: opened before people nearby could be shown
    // setProfileDlg's profileSaved: whether the user saved before leaving. The
    // opener's block holds it weakly.
    std::function<void(bool saved)> profileSaved;
  };
  static constexpr KRScreenKind<EditProfileArgs> kEditProfile{"KREditProfileVc"};

  struct InputPwdArgs {
    std::optional<std::string> numberCode;  // setNumberCode
  };
  static constexpr KRScreenKind<InputPwdArgs> kInputPwd{"KRInputPwdVc"};

  struct AuthPhoneArgs {
    std::optional<std::string> numberCode;  // setNumberCode
    bool isBindPhone = false;               // setIsBindPhone
  };
  static constexpr KRScreenKind<AuthPhoneArgs> kAuthPhone{"KRAuthPhoneVc"};

  struct RecommendArgs {
    std::function<void()> finishBlock;  // setFinishBlock
  };
  static constexpr KRScreenKind<RecommendArgs> kRecommend{"KRRecommendViewController"};

  struct BarcodeWebLoginArgs {
    std::optional<std::string> barcodestr;  // setBarcodestr (web sign-in code)
    std::optional<bool> iswebLogin;         // setIswebLogin
  };
  static constexpr KRScreenKind<BarcodeWebLoginArgs> kBarcodeWebLogin{"BarcodeWebLoginViewController"};

  // ---- Groups ----
  struct GroupHomeArgs {
    std::shared_ptr<KRGroupInfo> groupInfo;                                  // initWithGroupInfo
    std::optional<std::vector<std::shared_ptr<KRGroupMemberInfo>>> members;  // initWithGroupInfo:members:
    std::function<void(int)> cmtDlg;  // setCmtDlg: told the error code when the page is left with one
  };
  static constexpr KRScreenKind<GroupHomeArgs> kGroupHome{"GroupHomePageViewController"};

  struct GroupArgs {
    std::shared_ptr<KRGroupInfo> groupInfo;            // setGroupInfo
    std::weak_ptr<GroupMembersManDelegate> delegate;  // setDelegate (the member list)
    std::optional<bool> bFromChatSet;                 // setBFromChatSet: opened from a conversation's settings
    // The screen's delegate told it is done: a purchase confirmed (VIP), an
    // application sent (union chooser), an edit saved (group edit).
    std::function<void()> didFinish;
    std::weak_ptr<ui::ViewController> owner;  // setOwnerViewController: the page hosting it as a tab
    // setGroupMembers: the group's current members, when the opener has them
    // (the invitation screens leave them out of what they offer).
    std::optional<std::vector<std::shared_ptr<KRUserInfo>>> members;
    std::optional<bool> bfromInvite;  // setBfromInvite: a scanned person may be invited into the group
  };
  static constexpr KRScreenKind<GroupArgs> kGroupMembersMan{"GroupMembersManViewController"};
  static constexpr KRScreenKind<GroupArgs> kGroupVIP{"GroupVIPViewController"};
  static constexpr KRScreenKind<GroupArgs> kInviteFriend{"KRInviteFriendVc"};
  struct BarcodeCardArgs {
    std::shared_ptr<KRGroupInfo> groupInfo;  // setGroupInfo: a group's card; none: one's own
    bool showShareView = false;              // showShareView: the card opens with its share sheet
  };
  static constexpr KRScreenKind<BarcodeCardArgs> kBarcodeCard{"BarcodeCardViewController"};
  static constexpr KRScreenKind<GroupArgs> kUnionGroups{"UnionGroupsViewController"};
  static constexpr KRScreenKind<GroupArgs> kSelectUnion{"SelectUnionViewController"};
  static constexpr KRScreenKind<GroupArgs> kGroupEdit{"GroupHomePageEditViewController"};
  static constexpr KRScreenKind<GroupArgs> kUnionApprove{"UnionApproveViewController"};
  // Special attention on the group's members.
  static constexpr KRScreenKind<GroupArgs> kSetAttention{"SetAttentionViewController"};
  // The union's through-train menu (groupInfo: the union).
  static constexpr KRScreenKind<GroupArgs> kUnionCar{"UnionCarViewController"};
  // The through-train's feed screen (groupInfo: the union).
  static constexpr KRScreenKind<GroupArgs> kUnionNewDynamic{"UnionNewDynamicViewController"};
  // The union's composer: feeds, announcements and text messages
  // (unPublishType 4 a text message, the default; 3 a text feed; 2 the
  // announcement; given pictures make a picture feed, 0).
  struct UnionAnnouncementArgs {
    std::shared_ptr<KRGroupInfo> groupInfo;           // setUnionGroupInfo: the union
    std::optional<int> unPublishType;                 // setUnPublishType
    std::vector<std::shared_ptr<ui::Image>> images;   // initWithImages: a picture feed
  };
  static constexpr KRScreenKind<UnionAnnouncementArgs> kUnionAnnouncement{"UnionAnnouncementViewController"};

  struct UnionMemberSearchArgs {
    std::shared_ptr<KRGroupInfo> groupInfo;              // setGroupInfo: the union
    std::weak_ptr<UnionMemberSearchDelegate> delegate;  // setDelegate
    int32_t myRole = 0;                                  // setMyRole: the viewer's role in the union
  };
  static constexpr KRScreenKind<UnionMemberSearchArgs> kUnionMemberSearch{"UnionMemberSearchViewController"};

  // A group's activities (acType 3) and other timelines of one's own.
  struct MineTimeLineArgs {
    std::optional<int32_t> acType;           // setAcType
    std::shared_ptr<KRGroupInfo> groupInfo;  // setGroupInfo
    std::weak_ptr<ui::ViewController> owner;  // setOwnerViewController: the page hosting it as a tab
    std::shared_ptr<KRUserInfo> userInfo;     // setUserInfo: whose group statuses or activities
    bool bChoose = false;                      // setBChoose: the created/joined chooser in the title bar
  };
  static constexpr KRScreenKind<MineTimeLineArgs> kMineTimeLine{"MineTimeLineViewController"};
  static constexpr KRScreenKind<GroupArgs> kUnionSetEmailVerify{"UnionSetEmailVerifyViewController"};

  struct SingleChatSetArgs {
    std::shared_ptr<KRGroupInfo> groupInfo;  // initWithUserInfos:ginfo:
    bool bVisitor = false;                   // setBVisitor
    std::vector<std::shared_ptr<KRUserInfo>> userInfos;  // initWithUserInfos:ginfo: (group chats)
    std::shared_ptr<KRUserInfo> userInfo;                // initWithUserInfo: (one-to-one chats)
    std::weak_ptr<ChatSetDelegate> csDelegate;           // setCsDelegate
  };
  static constexpr KRScreenKind<SingleChatSetArgs> kSingleChatSet{"SingleChatSetNvc"};

  struct TeamManagerArgs {
    std::shared_ptr<KRGroupInfo> groupInfo;          // setGroupInfo
    std::shared_ptr<KRGroupMemberInfo> myRoleInfo;   // setMyRoleInfo
  };
  static constexpr KRScreenKind<TeamManagerArgs> kTeamManager{"TeamManagerVc"};

  struct MineGroupArgs {
    std::optional<int32_t> groupType;  // setGroupType: 0 my groups, 1 my unions
  };
  static constexpr KRScreenKind<MineGroupArgs> kMineGroup{"MineGroupViewController"};

  struct GroupTimelineArgs {
    std::shared_ptr<KRGroupInfo> groupInfo;  // setGroupInfo
    std::optional<std::string> groupId;      // setGroupId
    std::function<void(int)> cmtDlg;         // setCmtDlg
    std::optional<int32_t> timeLineType;     // setTimeLineType
    std::weak_ptr<ui::ViewController> owner;  // setOwnerViewController: the page hosting it as a tab
    bool isCreatGroupGoIn = false;            // setIsCreatGroupGoIn: reached right after creating the group
  };
  static constexpr KRScreenKind<GroupTimelineArgs> kGroupTimeline{"GroupTimelineViewController2"};

  struct ConvenArgs {
    std::optional<std::string> groupId;        // setGroupId
    std::optional<std::string> importGroupId;  // setImportGroupId
  };
  static constexpr KRScreenKind<ConvenArgs> kConven{"KRConvenVc"};

  struct SetGroupNameArgs {
    std::optional<int32_t> highGroupType;  // setHighGroupType
    std::optional<std::string> unionId;    // setUnionId (a group inside a union)
    std::optional<int32_t> unionType;      // setUnionType: the union's cat1
  };
  static constexpr KRScreenKind<SetGroupNameArgs> kSetGroupName{"SetGroupNameVc"};

  struct SelectMemberArgs {
    std::optional<std::string> groupId;                                         // setGroupId
    std::function<void(const std::shared_ptr<KRUserInfo>&)> selectReplyMember;  // the delegate's answer
  };
  static constexpr KRScreenKind<SelectMemberArgs> kSelectMember{"KRSelectMemberVc"};

  // The group member picker; `sourceType` 2 is a voice whisper's shielding.
  struct GroupMemberSelectArgs {
    std::optional<int32_t> sourceType;
    std::shared_ptr<KRGroupInfo> groupInfo;
    std::optional<bool> isChatRoom;    // setIsChatRoom
    std::optional<bool> bMultiSelect;  // setBMultiSelect
    std::vector<std::shared_ptr<KRGroupMemberInfo>> selectedMembers;  // shown as already chosen
    // The delegate's answers; the opener dismisses the picker.
    std::function<void(const std::vector<std::shared_ptr<KRGroupMemberInfo>>&)> didSelectContacts;
    std::function<void()> didCancel;
  };
  static constexpr KRScreenKind<GroupMemberSelectArgs> kGroupMemberSelect{"KRGroupMemberSelectVc"};
  // A union's groups: mode 0 removes groups from the union; 1, 3, 6 and 8
  // choose the groups an item goes to (8: presented, as the whispers do).
  struct UnionGroupsManageArgs {
    std::optional<int32_t> mode;
    std::optional<std::string> unionId;
    std::shared_ptr<KRGroupInfo> unionInfo;
    // The chosen group ids, after the screen has closed itself (modes 1, 3, 8).
    std::function<void(const std::vector<std::string>&)> sendToGroups;
    // The same for pictures (mode 6).
    std::function<void(const std::vector<std::string>&)> sendPicToGroups;
    // Mode 0: the groups just removed from the union, told once per removal.
    std::function<void(const std::vector<std::shared_ptr<KRGroupInfo>>&)> deletedGroups;
  };
  static constexpr KRScreenKind<UnionGroupsManageArgs> kUnionGroupsManage{"UnionGroupsManageViewController"};

  // The categories of groups, or of unions.
  struct GroupSortArgs {
    bool bUnion = false;  // setBUnion
  };
  static constexpr KRScreenKind<GroupSortArgs> kGroupSort{"GroupSortViewController"};
  // The groups of one category, found by its name and sub-tags.
  struct GroupNearbyNewArgs {
    bool isFromSortGroup = false;  // setIsFromSortGroup
    bool bUnion = false;           // setBUnion: the category's unions
    std::string titleName;         // setTitleName: the category's name
    std::string tagString;         // setTagString: its sub-tags joined by "，"
  };
  static constexpr KRScreenKind<GroupNearbyNewArgs> kGroupNearbyNew{"GroupNearbyNewViewController"};
  // Group search, optionally within one category: its name and sub-tags.
  struct GroupSearchArgs {
    std::string titleName;               // setTitleName
    std::vector<std::string> tagArray;   // setTagArray
  };
  static constexpr KRScreenKind<GroupSearchArgs> kGroupSearch{"GroupSearchViewController"};
  // Every joined group sorted by its push mode, each row opening the mode chooser.
  static constexpr KRScreenKind<NoArgs> kGroupNotifySet{"KRGroupNotifySetVc"};

  struct ThemeArgs {
    std::optional<std::string> themeid;     // setThemeid
    bool bHistory = false;                  // setBHistory
    std::optional<std::string> themeTitle;  // setThemeTitle: shown until the topic names itself
  };
  static constexpr KRScreenKind<ThemeArgs> kTheme{"KRThemeViewController"};

  // ---- Feeds and meals ----
  struct FeedDetailArgs {
    std::shared_ptr<KRFeedInfo> feedInfo;               // setFeedInfo
    bool bShowGroupEntry = false;                       // setBShowGroupEntry
    std::shared_ptr<KRFeedCommentInfo> selCommentInfo;  // setSelCommentInfo
    bool bCommit = false;                               // setBCommit
    std::function<void(int)> cmtDlg;                    // setCmtDlg
    std::weak_ptr<FeedDetailViewControllerDelegate> delegate;  // setDelegate
  };
  static constexpr KRScreenKind<FeedDetailArgs> kFeedDetail{"FeedDetailViewController"};

  // The feed composer. publishType: 0 a picture feed with the pictures picked
  // before it opened (initWithImages:), 1 a group's text feed, 2 a group
  // notice, 3 a text feed whose group is chosen on the screen (presented
  // modally in its own navigation, bar hidden). Without a group the feed goes
  // to the author's album and the friends' timeline.
  struct FeedPublicArgs {
    std::vector<std::shared_ptr<ui::Image>> images;  // initWithImages:
    int32_t publishType = 0;                         // setPublishType
    std::shared_ptr<KRGroupInfo> groupInfo;          // setGroupInfo
    bool noNeedPublishAnimation = false;             // setNoNeedPublishAnimation
  };
  static constexpr KRScreenKind<FeedPublicArgs> kFeedPublic{"FeedPublicViewController"};

  // Who liked a feed, or applied to it when it is a meal invitation (fflag 6).
  struct FeedLikeMembersArgs {
    std::shared_ptr<KRFeedInfo> feedInfo;  // setFeedInfo
  };
  static constexpr KRScreenKind<FeedLikeMembersArgs> kFeedLikeMembers{"FeedLikeMembersViewController"};

  // A person's feed pictures full screen, one run through all the feeds
  // (those without pictures are left out), starting at the first picture of
  // firstShowFeedId (else the first picture). The records are the opener's
  // own: a like changes them and the delegate hears of it, with no screen.
  struct PersonAlbumPreviewArgs {
    std::vector<std::shared_ptr<KRFeedInfo>> feedInfoArray;    // setFeedInfoArray
    std::weak_ptr<FeedDetailViewControllerDelegate> delegate;  // setDelegate
    std::optional<std::string> firstShowFeedId;                // setFirstShowFeedId
  };
  static constexpr KRScreenKind<PersonAlbumPreviewArgs> kPersonAlbumPreview{"PersonAlbumPreviewViewController"};

  // One person's feed page, or (vcType 1) the signed-in user's meal invitations.
  struct PersonDynamicArgs {
    std::shared_ptr<KRUserInfo> userInfo;  // setUserInfo: the person to show
    std::optional<int32_t> vcType;         // setVcType: 0 feeds (the default), 1 meal invitations
  };
  static constexpr KRScreenKind<PersonDynamicArgs> kPersonDynamic{"PersonDynamicViewController"};

  // The friend-circle rights between the signed-in user and another; presented modally.
  struct FriendCircleSetArgs {
    std::string pid;  // setPid: the other user's uid
  };
  static constexpr KRScreenKind<FriendCircleSetArgs> kFriendCircleSet{"KRFriendCircleSet"};

  // The gifts a user received.
  struct GiftListArgs {
    std::optional<std::string> uid;  // setUid
  };
  static constexpr KRScreenKind<GiftListArgs> kGiftList{"GiftListVc"};
  // The signed-in user's own gifts, from the me tab.
  struct MyGiftArgs {
    std::shared_ptr<KRUserInfo> userInfo;  // setUserInfo
  };
  static constexpr KRScreenKind<MyGiftArgs> kMyGift{"MyGiftVc"};

  struct RubMealDetailArgs {
    std::shared_ptr<KRFeedInfo> feedInfo;               // setFeedInfo
    std::shared_ptr<KRFeedCommentInfo> selCommentInfo;  // setSelCommentInfo
    bool bCommit = false;                               // setBCommit
    bool isRubMeal = false;                             // setIsRubMeal: right after publishing
    // The meal was deleted or cancelled on the detail; the opener drops its row.
    std::function<void(const std::shared_ptr<KRFeedInfo>&)> deleteFeed;
  };
  static constexpr KRScreenKind<RubMealDetailArgs> kRubMealDetail{"RubMealDetailViewController"};
  // The meal invitations near the user and his own, opened from discovery.
  static constexpr KRScreenKind<NoArgs> kRubMealMain{"RubMealMainViewController"};
  struct RubMealPublicArgs {
    // publicFinished: the invitation was published; the opener reloads its own list.
    std::function<void()> publicFinished;
  };
  // Publishing a meal invitation.
  static constexpr KRScreenKind<RubMealPublicArgs> kRubMealPublic{"RubMealPublicViewController"};

  // The host's applicants of one meal invitation, to accept them.
  struct RubMealManageArgs {
    std::shared_ptr<KRFeedInfo> feedInfo;  // setFeedInfo
  };
  static constexpr KRScreenKind<RubMealManageArgs> kRubMealManage{"RubMealManageViewController"};

  // ---- Chat ----
  struct ChatArgs {
    std::optional<std::string> peerId;           // the peer id ("G" + group id for groups)
    std::optional<std::string> peerName;
    std::optional<std::string> avatar;           // avatar id
    std::optional<int32_t> conversationType;
    std::optional<int32_t> chatViewType;
    std::weak_ptr<ChatSetDelegate> chatDelegate;  // setChatDelegate: told of the settings' changes
    std::optional<std::string> groupId;          // the group of a group chat found by search
    std::shared_ptr<KRGroupInfo> groupInfo;
    std::weak_ptr<ui::ViewController> owner;     // setOwnerViewController: the page hosting it as a tab
    std::optional<std::string> sourceType;       // setSourceType: where a follow from the chat comes from
    std::optional<std::string> sourceValue;      // setSourceValue
  };
  static constexpr KRScreenKind<ChatArgs> kChat{"ChatViewController"};

  struct ConversationSearchArgs {
    std::weak_ptr<ConversationsSearchVCDelegate> delegate;  // setDelagte: told when the search is to close
    std::weak_ptr<ui::ViewController> containerVc;          // setContainerVc: whose stack receives the chats
  };
  static constexpr KRScreenKind<ConversationSearchArgs> kConversationSearch{"ConversationSearchViewController"};

  struct SysNotifyArgs {
    std::optional<std::string> uid;  // the system peer's id
  };
  static constexpr KRScreenKind<SysNotifyArgs> kSysNotify{"KRSysNotifyVc"};
  // The friend-recommendation settings, opened from the clear button of the
  // new-friends notices.
  struct FriendRecSetArgs {
    std::optional<std::string> fromID;  // setFromID: the system peer whose messages its clearing deletes
  };
  static constexpr KRScreenKind<FriendRecSetArgs> kFriendRecSet{"FriendRecSetVc"};

  struct ChatSearchArgs {
    std::optional<std::string> peerId;  // the conversation's peer id
    std::optional<std::string> peerName;
    std::shared_ptr<KRGroupInfo> groupInfo;  // a group's record, when known
  };
  static constexpr KRScreenKind<ChatSearchArgs> kChatMsgSearch{"KRChatMsgSearchViewController"};
  static constexpr KRScreenKind<ChatSearchArgs> kChatSearchManage{"KRChatSearchManageVc"};

  struct ContactSelectArgs {
    std::optional<bool> bMultiSelect;          // setBMultiSelect
    std::optional<bool> bFilteFollowMe;        // setBFilteFollowMe
    std::optional<bool> bShowSelectGroupView;  // setBShowSelectGroupView
    std::optional<int32_t> maxCount;           // setMaxCount
    std::weak_ptr<KRContactSelectDelegate> delegate;  // setDelegate
    std::vector<std::shared_ptr<KRUserInfo>> alreadyAddUser;  // setAlreadyAddUser
    std::optional<std::string> titleText;            // setTitleText
    std::optional<std::string> selectGroupLabelText;  // setSelectGroupLabelText
  };
  static constexpr KRScreenKind<ContactSelectArgs> kContactSelect{"KRContactSelectVc"};

  struct GroupSelectArgs {
    bool bContainPersonSelectCell = true;   // setBContainPersonSelectCell
    bool bContainTempGroup = false;         // setBContainTempGroup
    int32_t showRecentlyGroupCount = 0;     // setShowRecentlyGroupCount
    bool isForward = false;                 // setIsForward
    bool isSyncToGroup = false;             // setIsSyncToGroup: groups to publish a feed to
    bool isSelectUnion = false;             // setIsSelectUnion
    bool bContainPrivateGroup = true;       // setBContainPrivateGroup
    std::weak_ptr<KRGroupSelectDelegate> delegate;  // setDelegate
    std::optional<std::string> titleText;           // setTitleLabelText
    std::optional<std::string> personSelectLabelText;  // setPersonSelectLabelText
  };
  static constexpr KRScreenKind<GroupSelectArgs> kGroupSelect{"KRGroupSelectVc"};

  static constexpr KRScreenKind<NoArgs> kAddContactsEntry{"AddContactsEntryViewController"};
  // With a group: the friends to invite into it, its members left out.
  static constexpr KRScreenKind<GroupArgs> kMyWbFriends{"MyWbFriendsViewController"};
  static constexpr KRScreenKind<GroupArgs> kMyPbFriends{"MyPbFriendsViewController"};
  static constexpr KRScreenKind<NoArgs> kContactJoinGroup{"ContactJoinGroupViewController"};

  // ---- Activities ----
  struct CreateActivityArgs {
    std::shared_ptr<KRGroupInfo> groupInfo;  // setGroupInfo
    std::shared_ptr<KRFeedInfo> feedInfo;    // setFeedInfo: the activity to edit
    // The delegate's createActivityViewController:refreshFeeds:, with the
    // published activity as the service answered it (never null from the
    // editor; its feed id may be missing). The delegate closes the editor.
    std::function<void(ui::ViewController& creator, const std::shared_ptr<KRFeedInfo>& activity)> didCreate;
  };
  static constexpr KRScreenKind<CreateActivityArgs> kCreateActivity{"CreateActivityViewController"};

  // ---- Places ----
  struct MapChooseArgs {
    std::optional<double> latitude;             // setCurrentLocation:longitute:
    std::optional<double> longitude;
    std::optional<std::string> showPlaceTitle;  // setShowPlaceTitle
    // Picking a place: the map starts at the user's location and reports the
    // chosen place (its name and full description; none when the map found
    // no placemark) with its coordinate.
    struct Place {
      std::string name;
      std::string description;
    };
    bool showsUserLocation = false;  // setShowsUserLocation
    std::function<void(const std::optional<Place>& place, double latitude, double longitude)>
        didSelectMapLocationAt;      // the selection delegate
  };
  static constexpr KRScreenKind<MapChooseArgs> kMapChoose{"MapChooseVcViewController"};
  // The place picker; source 1 asks before it sets a group's place.
  struct LocationSelectArgs {
    std::optional<int32_t> sourceCome;  // setSourceCome
    std::shared_ptr<KRGroupInfo> comingSourceInfo;
    // locationSelectWithLong:lat:address:title:addressPoiid:
    std::function<void(double lon, double lat, const std::optional<std::string>& address,
                       const std::optional<std::string>& title, const std::optional<std::string>& addressPoiid)>
        didSelect;
    // Source 2, step 3 of public-group creation: the values of steps 1 and 2.
    std::optional<std::string> groupName;     // setGroupName
    std::optional<std::string> descripName;   // setDescripName
    std::optional<int32_t> groupType;         // setGroupType
    std::optional<int32_t> highGroupType;     // setHighGroupType
    std::optional<std::string> unionId;       // setUnionId
    // A position on the map's grid; 0/0 is none.
    struct Position {
      double latitude = 0;
      double longitude = 0;
    };
    Position location;                           // where the list and map start; 0/0: the own fix
    Position selLocation;                        // a place picked earlier; 0/0: none
    std::optional<std::string> selPlaceTitle;    // that place's title and address
    std::optional<std::string> selPlaceAddress;
    std::optional<std::string> addressType;      // category filter, sent as "wb_category"
  };
  static constexpr KRScreenKind<LocationSelectArgs> kLocationSelect{"LocationSelectViewController"};
  // Step 4 of 4 of public-group creation: the place picked in step 3 and the
  // values of steps 1 and 2. It offers its cover sheet once it is shown.
  struct SetGroupCoverArgs {
    double latitude = 0;                       // setLocation
    double longitude = 0;
    std::optional<std::string> groupAddress;   // setGroupAddress
    std::optional<std::string> addressPoiid;   // setAddressPoiid
    std::string groupName;                     // setGroupName
    std::string descripName;                   // setDescripName
    int32_t groupType = 2;                     // setGroupType
    int32_t highGroupType = 0;                 // setHighGroupType
    std::optional<std::string> unionId;        // setUnionId
  };
  static constexpr KRScreenKind<SetGroupCoverArgs> kSetGroupCover{"SetGroupCoverVc"};
  // The profile's region chooser, one level of the service's region tree a
  // screen: 0 countries, 1 provinces, 2 cities.
  struct ChooseLocationArgs {
    int32_t locationType = 0;                       // initWithLoactionType:WithCode:
    std::optional<std::string> searchLocationCode;  // the parent region's code
    // setDataArray: rows given in advance (region records); none asks the service.
    std::shared_ptr<const nlohmann::json> dataArray;
    // The delegate's didSelectLocation: with the chosen region record, and its
    // screen, shown again once a region is chosen.
    std::function<void(const nlohmann::json& region)> didSelectLocation;
    std::weak_ptr<ui::ViewController> delegateScreen;
  };
  static constexpr KRScreenKind<ChooseLocationArgs> kChooseLocation{"ChooseLocationViewController"};
  static constexpr KRScreenKind<NoArgs> kRadarScan{"KRRadarScanVc"};
  // The people nearby list.
  struct NearByPeopleArgs {
    int32_t newMsgNum = 0;          // setNewMsgNum: unread greetings the opener knows of
    bool isFootprintSaved = false;  // setIsFootprintSaved: the service is known to hold the position
    std::weak_ptr<NearByPeopleViewControllerDelegate> delegate;  // setDelegate
  };
  static constexpr KRScreenKind<NearByPeopleArgs> kNearByPeople{"NearByPeopleViewController"};

  // ---- Web, store, scanning, calls ----
  struct CommonWebArgs {
    std::optional<std::string> address;        // initWithAddress
    std::optional<int32_t> availableActions;  // setAvailableActions
    // setSignedInPage: only for a service page address the opener made itself.
    bool signedInPage = false;
  };
  static constexpr KRScreenKind<CommonWebArgs> kCommonWeb{"KRCommonWebVc"};
  // A plug-in's page, with store purchases.
  static constexpr KRScreenKind<CommonWebArgs> kWebViewWithProduct{"KRWebViewWithProductVc"};
  struct MyCurrencyArgs {
    std::shared_ptr<KRUserInfo> userInfo;  // the signed-in user's record
    std::weak_ptr<MyCurrencyViewControllerDelegate> delegate;  // told of a recharge
    bool bFromChat = false;
    bool bGroupChat = false;
  };
  static constexpr KRScreenKind<MyCurrencyArgs> kMyCurrency{"MyCurrencyViewController"};
  struct PhoneCallsArgs {
    bool isCallFriend = false;
    std::optional<std::string> calledUid;
  };
  static constexpr KRScreenKind<PhoneCallsArgs> kPhoneCalls{"PhoneCallsViewController"};
  struct ConferenceArgs {
    bool isOrganizer = false;
    std::shared_ptr<KRGroupInfo> groupInfo;
    std::map<std::string, std::string> userInfo;  // "roomid", "uid", "groupid", "key"
    bool isBack = false;  // back to a conference in progress
  };
  static constexpr KRScreenKind<ConferenceArgs> kConference{"ConferenceViewController"};
  // The organizer's management of a conference: its members without the organizer.
  struct ConferenceSetArgs {
    std::shared_ptr<KRGroupInfo> groupInfo;
    std::vector<std::shared_ptr<KRUserInfo>> userInfoMuArr;
    std::string roomid;
  };
  static constexpr KRScreenKind<ConferenceSetArgs> kConferenceSet{"ConferenceSetViewController"};
  // The QR scanner; a group's invitation opens it for that group.
  struct BarcodeScannerArgs {
    std::optional<bool> bfromInvite;        // setBfromInvite: a scanned person may be invited into the group
    std::shared_ptr<KRGroupInfo> groupInfo;  // setGroupInfo
  };
  static constexpr KRScreenKind<BarcodeScannerArgs> kBarcodeScanner{"BarcodeScannerViewController"};
  static constexpr KRScreenKind<NoArgs> kNetWorkNote{"KRNetWorkNoteVc"};
  static constexpr KRScreenKind<NoArgs> kBindWeibo{"KRBindWeiboVc"};
  // Binding the phone or Weibo and switching contact matching, one screen by
  // its query tag: -1 the phone, 1 Weibo matching, 2 phone-book matching,
  // any other value binding Weibo (the share flows' and the group cover's).
  struct BindingWbArgs {
    int32_t queryTag = 0;                      // setQueryTag
    std::function<void()> finishedBoundAction;  // the delegate's: a Weibo account was bound (named) or unbound
  };
  static constexpr KRScreenKind<BindingWbArgs> kBindingWb{"BindingWbViewController"};
  // The Weibo composer of a feed share.
  struct ShareWeiboArgs {
    std::string titleName;                     // setTitleName
    std::shared_ptr<ui::Image> thumbnailImg;   // setThumbnailImg
    std::string shareDescription;              // setShareDescription
    base::Data imgData;                        // setImgData
    std::string linkString;                    // setLinkString
    std::optional<std::string> imageUrl;       // setImageUrl
  };
  static constexpr KRScreenKind<ShareWeiboArgs> kShareWeibo{"ShareWeiboViewController"};
  static constexpr KRScreenKind<NoArgs> kConferenceList{"ConferenceListVc"};

  template <class Args>
  using Factory = std::function<ui::ViewControllerPtr(const Args& args)>;

  // Replaces the factory of the kind; a null factory removes it.
  template <class Args>
  static void registerFactory(KRScreenKind<Args> kind, std::type_identity_t<Factory<Args>> factory) {
    ErasedFactory erased;
    if (factory) {
      erased = [factory = std::move(factory)](const std::any& args) -> ui::ViewControllerPtr {
        // Arguments of another kind of the same name make the placeholder.
        const auto* typed = std::any_cast<Args>(&args);
        return typed ? factory(*typed) : nullptr;
      };
    }
    registerErased(kind.name, std::move(erased));
  }
  static bool hasFactory(std::string_view kind);

  // The registered factory's screen, else a KRPlaceholderScreen of the kind
  // holding the arguments. Never null: a factory that gives none also falls
  // back to the placeholder. `edits` (may be null) change the arguments first.
  template <class Args>
  static ui::ViewControllerPtr make(KRScreenKind<Args> kind, Args args, const KRScreenArgsEdits* edits = nullptr) {
    return makeErased(kind.name, std::any(std::move(args)), edits);
  }
  template <class Args>
  static ui::ViewControllerPtr make(KRScreenKind<Args> kind) {
    return make(kind, Args{});
  }

  // Pushes the group's home page, animated, hiding the tab bar unless `keepTabBar`.
  static void pushGroupHome(ui::NavigationController& nav, std::shared_ptr<KRGroupInfo> group, bool keepTabBar = false);

  // Forgets every factory.
  static void resetForTesting();

 private:
  using ErasedFactory = std::function<ui::ViewControllerPtr(const std::any& args)>;
  static void registerErased(std::string_view kind, ErasedFactory factory);
  static ui::ViewControllerPtr makeErased(std::string_view kind, std::any args, const KRScreenArgsEdits* edits);
};

}  // namespace parlix
