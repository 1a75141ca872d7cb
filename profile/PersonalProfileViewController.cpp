/*
 * Drives a user's profile page from loading to redraw. The views are built once in viewDidLoad(),
 * after which loadUser() picks a first record from the given user, the contacts or a stored reply
 * and asks the service for a live one. An accepted reply passes through parseUserInfoJsonRet(),
 * which replaces user_ and calls refreshView() to redraw the page from user_ and the loaded lists.
 * Within a redraw the greetings come before the layout, because the strips and rows are placed
 * below them. Reply callbacks hold the page weakly, and a user reply is dropped once the page has
 * left the navigation stack.
 */
#include "profile/PersonalProfileViewController.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRTextFormat.h"
#include "Utils/PersonalProfileVcDelegate.h"
#include "Utils/Views/KRGreetAlertView.h"
#include "Utils/Views/KRProfileGreetView.h"
#include "data/KRContactsManager.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/KRSettingConfig.h"
#include "platform/base/Log.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Url.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextLayout.h"
#include "profile/PhotoItemInfo.h"

namespace parlix {

namespace personal_profile_view_controller {
constexpr double kAvatarSide = 70;
constexpr double kAvatarTop = 8;
// The text column starts 12 points to the right of the avatar: 10 + 70 + 12 = 92. The values are
// independent constants, so moving or resizing the avatar means changing this one as well.
constexpr double kTextX = 92;
constexpr double kCardX = 10;
// Captions start 12 points into the row, so they end at 12 + 68 = 80, where kRowTextX lets the
// value begin.
constexpr double kCaptionWidth = 68;
constexpr double kRowTextX = 80;
constexpr double kGreetGap = 5;
constexpr double kAnimation = 0.3;
// Indexed by the Row values, so the order must match the cases in rowContent(), and there must be
// an entry for each index below kRowCount.
constexpr const char* kRowCaptions[] = {"Fenro号", "地区", "个性签名", "学校", "公司", "职业", "兴趣爱好", "微博"};

std::shared_ptr<ui::Label> label(const ui::Rect& frame, double size, ui::Color color) {
  auto l = std::make_shared<ui::Label>(frame);
  l->setFont(ui::Font::systemFont(size));
  l->setTextColor(color);
  l->setBackgroundColor(ui::Color::clear());
  return l;
}
}  // namespace personal_profile_view_controller

// Chooses the screen for a user: a public account gets its chat settings, anyone else a profile
// page. The given record is preferred over the contact with that uid. The delegate is used for the
// settings screen alone.
ui::ViewControllerPtr PersonalProfileViewController::getProfileInstanceBy(const std::string& uid,
                                                                        const std::shared_ptr<KRUserInfo>& record,
                                                                        std::weak_ptr<ChatSetDelegate> settingsDelegate) {
  auto user = record;
  if (!user) user = KRContactsManager::shareInstance().getContactByUserId(uid);
  if (!user) {
    // An unknown uid gets a bare record, so the check for a public account has an object to ask.
    user = std::make_shared<KRUserInfo>();
    user->uid = uid;
  }
  if (user->isPublicAccount()) {
    KRScreenFactories::SingleChatSetArgs args;
    args.userInfo = user;
    args.csDelegate = std::move(settingsDelegate);
    return KRScreenFactories::make(KRScreenFactories::kSingleChatSet, args);
  }
  auto page = std::make_shared<PersonalProfileViewController>();
  // Only the uid is passed on; the page looks up its own data again in loadUser().
  page->setUserId(uid);
  return page;
}

// Must be called before the view loads, because loadUser() runs from viewDidLoad() and reads
// givenUser_ there. A user without a uid leaves userId_ as it was.
void PersonalProfileViewController::setUserInfo(std::shared_ptr<KRUserInfo> user) {
  givenUser_ = std::move(user);
  if (givenUser_ && givenUser_->uid) userId_ = givenUser_->uid;
}

// False whenever the engine, the record or its uid is missing. An empty engine uid is ruled out as
// well, so two empty ids do not count as a match.
bool PersonalProfileViewController::isOwnProfile() const {
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine && user_ && user_->uid && !engine->uid().empty() && *user_->uid == engine->uid();
}

// The caps of 5 keep the corners in shape while the middle stretches to the size of a button or
// card. A picture that cannot be found gives null.
std::shared_ptr<const ui::Image> PersonalProfileViewController::stretchedPicture(std::string_view name) {
  auto image = ui::Image::named(name);
  return image ? image->stretchableImage(5, 5) : nullptr;
}

// Tells parseUserInfoJsonRet() whether the page still matters. A page that is covered by another
// one still has its navigation controller and counts as in the stack.
bool PersonalProfileViewController::isInStack() const { return navigationController() != nullptr; }

// Rows are kept for the life of the view and attached or detached by layoutOptionalArea(), so
// having a superview is what "shown" means. rowViews_ must be filled, which is the case from
// buildOptionalArea() until viewDidUnload().
bool PersonalProfileViewController::isRowShown(Row row) const {
  const auto& v = rowViews_[row];
  return v && v->superview() != nullptr;
}

void PersonalProfileViewController::initNormalTitleNavBarSubviews() {
  // A starting title; applyRelation() replaces it, and the button's title, as soon as it is known
  // whose page this is.
  setTitle(std::string(kTitle));
  // The button belongs to the page, so a strong capture here would form a cycle and keep the page
  // alive.
  std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
  setRightButtonWithTitle(std::string(kEditTitle), [weak](ui::Control&) {
    if (auto s = weak.lock()) s->clickRightTopBtn();
  });
}

// ---- Views ----

void PersonalProfileViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto root = view();
  const ui::Rect b = root->bounds();
  profileTable = std::make_shared<ui::TableView>(ui::Rect(0, 0, b.width(), b.height()), ui::TableViewStyle::Plain);
  profileTable->setBackgroundColor(ui::Color::clear());
  profileTable->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  profileTable->setAutoresizingMask(ui::Autoresizing::FlexibleHeight | ui::Autoresizing::FlexibleWidth);
  auto self = sharedAs<PersonalProfileViewController>();
  profileTable->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  profileTable->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  // Index 0 puts the table beneath whatever views the root already holds.
  root->insertSubview(profileTable, 0);
  // The header goes first because the optional area is added to the container it creates.
  buildHeader();
  buildOptionalArea();
  buildFooter();
  setContentInsetForScrollView(profileTable,
                               ui::EdgeInsets{isSystem7OrLater() ? kNoBarInsetSystem7 : kNoBarInsetBefore7, 0, 10, 0});
  // Comes last: it may show a tip or reload the table, and the replies it asks for are drawn into
  // the views built above.
  loadUser();
}

void PersonalProfileViewController::buildHeader() {
  using namespace personal_profile_view_controller;
  const double w = view()->bounds().width();
  // The container is what the table gets as its header, and it grows with the greetings, strips
  // and rows. profileHeaderView inside it keeps the fixed height.
  profileHeaderContainer = std::make_shared<ui::View>(ui::Rect(0, 0, w, kHeaderHeight));
  profileHeaderView = std::make_shared<ui::View>(ui::Rect(0, 0, w, kHeaderHeight));
  profileHeaderContainer->addSubview(profileHeaderView);
  headerBgImageView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, w, kHeaderHeight));
  headerBgImageView->setImage(ui::Image::named(kHeaderBackground));
  // Hidden, yet its frame still counts: layoutOptionalArea() uses its bottom edge as the least
  // height of the header.
  headerBgImageView->setHidden(true);
  profileHeaderView->addSubview(headerBgImageView);
  avatarView = std::make_shared<ui::ImageView>(ui::Rect(kCardX, kAvatarTop, kAvatarSide, kAvatarSide));
  avatarView->setImage(ui::Image::named(kAvatarPlaceholder));
  avatarView->setContentMode(ui::ContentMode::ScaleAspectFill);
  avatarView->setClipsToBounds(true);
  avatarView->layer().cornerRadius = 2;
  avatarView->setUserInteractionEnabled(true);
  std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
  auto tap = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
    if (auto s = weak.lock()) s->changeAvatarAction();
  });
  avatarView->addGestureRecognizer(tap);
  profileHeaderView->addSubview(avatarView);
  // Room for the two circle marks at the right.
  const double textWidth = w - kTextX - kMarkInset - kMarkSide - kMarkStep - 4;
  nameLabel = label(ui::Rect(kTextX, 8, textWidth, 24), kNameFontSize, ui::Color::black());
  nameLabel->setAdjustsFontSizeToFitWidth(true);
  nameLabel->setMinimumFontSize(kNameMinFontSize);
  nameLabel->setNumberOfLines(1);
  profileHeaderView->addSubview(nameLabel);
  const auto grey = ui::Color::rgb255(128, 128, 128);
  remarkLabel = label(ui::Rect(kTextX, 32, textWidth, 16), 13, grey);
  profileHeaderView->addSubview(remarkLabel);
  // The y positions of the gender, age, constellation and id views are starting values;
  // refreshView() moves them depending on whether there is a remark.
  genderImageView = std::make_shared<ui::ImageView>(ui::Rect(kTextX, 51, 14, 14));
  profileHeaderView->addSubview(genderImageView);
  ageLabel = label(ui::Rect(kTextX + 17, 49, 26, 18), 13, grey);
  ageLabel->setMinimumFontSize(kAgeMinFontSize);
  profileHeaderView->addSubview(ageLabel);
  constellationLabel = label(ui::Rect(kTextX + 45, 49, 70, 18), 13, grey);
  profileHeaderView->addSubview(constellationLabel);
  idLabel = label(ui::Rect(kTextX, 66, textWidth, 16), 13, grey);
  profileHeaderView->addSubview(idLabel);
  distanceLabel = label(ui::Rect(w - 130, 66, 120, 16), 12, grey);
  distanceLabel->setTextAlignment(ui::TextAlignment::Right);
  distanceLabel->setHidden(true);
  profileHeaderView->addSubview(distanceLabel);
}

void PersonalProfileViewController::buildOptionalArea() {
  using namespace personal_profile_view_controller;
  const double w = view()->bounds().width();
  // Starts without height; layoutOptionalArea() sets both its position and its height from what is
  // shown.
  profileOptionalView = std::make_shared<ui::View>(ui::Rect(0, kOptionalTop, w, 0));
  profileHeaderContainer->addSubview(profileOptionalView);
  makeStrip(kPicGridTag, kItemSide + 22, picContainer, picBgImageView, picGridView);
  makeStrip(kGroupPicGridTag, kItemSide + 22, groupPicContainer, groupPicBgImageView, groupPicGridView);
  makeStrip(kGiftGridTag, kGiftItemHeight + 11, giftContainer, giftBgImageView, giftGridView);
  rowsBgImageView_ = std::make_shared<ui::ImageView>(ui::Rect(kCardX, 0, w - 2 * kCardX, 0));
  rowsBgImageView_->setImage(stretchedPicture(kRowsBackground));
  rowsBgImageView_->setTag(kRowsBackgroundTag);
  rowsBgImageView_->setHidden(true);
  // Added before any row, so rows attached later lie on top of it.
  profileOptionalView->addSubview(rowsBgImageView_);
  // Starting from an empty list keeps rowViews_[i] the view of row i even when the area is built
  // again.
  rowViews_.clear();
  const double rowWidth = w - 2 * kCardX;
  for (int i = 0; i < kRowCount; ++i) {
    auto row = std::make_shared<ui::View>(ui::Rect(kCardX, 0, rowWidth, kRowHeight));
    auto separator = std::make_shared<ui::View>(ui::Rect(12, 0, rowWidth - 24, 0.5));
    separator->setBackgroundColor(ui::Color::rgb255(217, 217, 217));
    // layoutOptionalArea() finds the separator and the text through their tags, so a row must
    // contain each tag once.
    separator->setTag(kRowSeparatorTag);
    row->addSubview(separator);
    auto caption = label(ui::Rect(12, (kRowHeight - kRowLabelHeight) / 2, kCaptionWidth, kRowLabelHeight), 15,
                         ui::Color::rgb255(128, 128, 128));
    caption->setText(kRowCaptions[i]);
    row->addSubview(caption);
    // Leaves 20 points free at the right. In a view 320 wide the row is 300 and the text 300 - 80
    // - 20 = 200.
    auto text = label(ui::Rect(kRowTextX, (kRowHeight - kRowLabelHeight) / 2, rowWidth - kRowTextX - 20,
                           kRowLabelHeight),
                      15, ui::Color::rgb255(51, 51, 51));
    // Zero means no limit on lines, so a long signature wraps and the layout can make its row
    // taller.
    text->setNumberOfLines(0);
    text->setTag(kRowTextTag);
    row->addSubview(text);
    if (i == kWeiboRow) {
      text->setTextColor(ui::Color::rgb255(64, 120, 192));
      auto open = ui::Button::withType(ui::ButtonType::Custom);
      open->setFrame(ui::Rect(0, 0, rowWidth, kRowHeight));
      // The layout may make the row taller than kRowHeight. The button, added last so that it lies
      // over caption and text, grows along and keeps the whole row tappable.
      open->setAutoresizingMask(ui::Autoresizing::FlexibleHeight);
      open->setTag(kRowButtonTag);
      std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
      open->addAction(
          [weak] {
            if (auto s = weak.lock()) s->openWeiboPage();
          },
          ui::ControlEvent::TouchUpInside);
      row->addSubview(open);
    }
    rowViews_.push_back(row);
  }
}

void PersonalProfileViewController::buildFooter() {
  using namespace personal_profile_view_controller;
  auto root = view();
  const ui::Rect b = root->bounds();
  profileFootview = std::make_shared<ui::View>(ui::Rect(0, b.height() - kFooterHeight, b.width(), kFooterHeight));
  profileFootview->setBackgroundColor(ui::Color::rgb255(240, 240, 240));
  profileFootview->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin | ui::Autoresizing::FlexibleWidth);
  profileFootview->setHidden(true);
  auto line = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), 0.5));
  line->setBackgroundColor(ui::Color::rgb255(210, 210, 210));
  profileFootview->addSubview(line);
  std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
  // Makes a green footer button that calls the given method on the page. The button belongs to the
  // page, so the page is captured weakly and a press after its end does nothing.
  auto make = [&](const ui::Rect& frame, void (PersonalProfileViewController::*method)()) {
    auto button = ui::Button::withType(ui::ButtonType::Custom);
    button->setFrame(frame);
    button->titleLabel()->setFont(ui::Font::boldSystemFont(16));
    button->setTitleColor(ui::Color::whiteColor());
    button->setBackgroundImage(stretchedPicture(kGreenButton));
    button->addAction(
        [weak, method] {
          if (auto s = weak.lock()) ((*s).*method)();
        },
        ui::ControlEvent::TouchUpInside);
    profileFootview->addSubview(button);
    return button;
  };
  // 33 is three margins of 11: left, middle and right. At a width of 320 each half is 143.5, the
  // second starts at 22 + 143.5 = 165.5 and ends at 309. The two halves take up the place of
  // bottomBtn, which is why they start hidden.
  const double half = (b.width() - 33) / 2;
  bottomBtn = make(ui::Rect(11, 8, b.width() - 22, 42), &PersonalProfileViewController::bottomBtnAction);
  chatBtn = make(ui::Rect(11, 8, half, 42), &PersonalProfileViewController::chatAction);
  chatBtn->setTitle(std::string(kChatTitle));
  chatBtn->setHidden(true);
  addFriendBtn = make(ui::Rect(22 + half, 8, half, 42), &PersonalProfileViewController::addFriendAction);
  // Replaces the green picture that make() has just set.
  addFriendBtn->setBackgroundImage(stretchedPicture(kWhiteButton));
  addFriendBtn->setBackgroundImage(stretchedPicture(kWhiteButtonHover), ui::ControlState::Highlighted);
  const auto dark = ui::Color::rgb255(87, 87, 87);
  addFriendBtn->setTitleColor(dark);
  addFriendBtn->setTitleColor(dark, ui::ControlState::Highlighted);
  addFriendBtn->setTitle(std::string(kGreetTitle));
  addFriendBtn->setHidden(true);
  root->addSubview(profileFootview);
}

// Drops the views but leaves the user record and the loaded lists alone. With nameLabel null,
// refreshView() returns at once, so a redraw asked for while there are no views does nothing.
void PersonalProfileViewController::viewDidUnload() {
  KRSuperViewController::viewDidUnload();
  profileTable.reset();
  profileHeaderContainer.reset();
  profileHeaderView.reset();
  profileOptionalView.reset();
  profileFootview.reset();
  avatarView.reset();
  headerBgImageView.reset();
  nameLabel.reset();
  remarkLabel.reset();
  idLabel.reset();
  ageLabel.reset();
  constellationLabel.reset();
  genderImageView.reset();
  distanceLabel.reset();
  bottomBtn.reset();
  chatBtn.reset();
  addFriendBtn.reset();
  greetView.reset();
  picContainer.reset(), groupPicContainer.reset(), giftContainer.reset();
  picGridView.reset(), groupPicGridView.reset(), giftGridView.reset();
  picBgImageView.reset(), groupPicBgImageView.reset(), giftBgImageView.reset();
  rowViews_.clear();
  circleMarks_.clear();
  rowsBgImageView_.reset();
}

void PersonalProfileViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  // For the signed-in user the engine's record replaces the page's own each time the page appears,
  // so changes made to it elsewhere show on return.
  if (isOwnProfile()) {
    if (auto engine = KorvaleEngine::shareInstancePtr(); engine && engine->userInfo()) user_ = engine->userInfo();
  }
  // While this is false, adjustGreetView() resizes just the greeting panel, without animation. The
  // redraw below places everything under the panel itself, so shifting it there too would count
  // the same difference twice. viewDidAppear() turns it on again.
  isNeedChange_ = false;
  refreshView();
}

void PersonalProfileViewController::viewDidAppear(bool animated) {
  KRSuperViewController::viewDidAppear(animated);
  isNeedChange_ = true;
}

void PersonalProfileViewController::backAction(ui::Control* sender) {
  if (hiAlert_) {
    // Moved out before hiding, so hiAlert_ is already null should hide() lead back into the page.
    auto alert = std::move(hiAlert_);
    alert->hide();
  }
  KRSuperViewController::backAction(sender);
}

// ---- Loading ----

void PersonalProfileViewController::loadUser() {
  // The given user's data is copied into a new record, so later changes to user_ do not reach the
  // caller's object. The uid and the Weibo flag are copied separately from the JSON.
  user_ = std::make_shared<KRUserInfo>();
  if (givenUser_) {
    user_->setUserInfoByJsonDic(givenUser_->userInfoByJsonDic);
    user_->uid = givenUser_->uid;
    user_->isWeiboUserInfo = givenUser_->isWeiboUserInfo;
  } else {
    user_->uid = userId_;
  }
  // Without a uid there is nothing to request: the page shows a tip and steps back after the same
  // number of seconds. If it is gone by then, the weak pointer makes the delayed step do nothing.
  if (!user_->uid || user_->uid->empty()) {
    utils::KRUIUtils::showCommonTip(kNoUser, view(), kNoUserSeconds);
    std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
    base::MainQueue::shared().after(kNoUserSeconds, [weak] {
      if (auto s = weak.lock()) s->backAction(nullptr);
    });
    return;
  }
  userId_ = user_->uid;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  bLoadingProfile_ = true;
  if (loadingIndicator) loadingIndicator->startAnimating();
  std::shared_ptr<KRUserInfo> known = KRContactsManager::shareInstance().getContactByUserId(*user_->uid);
  // The signed-in user need not be among the contacts, so the engine's own record is the second
  // choice.
  if (!known && *user_->uid == engine->uid()) known = engine->userInfo();
  // The record is copied through its JSON, so one that holds no JSON is treated as unknown and the
  // stored reply is read instead.
  if (known && known->userInfoByJsonDic.is_object() && !known->userInfoByJsonDic.empty()) {
    // Carried over to the new record because it decides which request sendUserRequest() makes and
    // whether groups are loaded.
    const bool weibo = user_->isWeiboUserInfo;
    user_ = std::make_shared<KRUserInfo>();
    user_->setUserInfoByJsonDic(known->userInfoByJsonDic);
    user_->uid = userId_;
    user_->isWeiboUserInfo = weibo;
    getPicsList();
    getGroupPicsList();
    requestLiveUser();
  } else {
    std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
    // For a user not known locally, the stored reply is drawn first and the live request follows.
    // Without a stored reply the live request goes out directly. If parseUserInfoJsonRet() turns
    // the stored one down, for example because the page has been left, nothing more is sent.
    readStoredEngineReply(
        *engine, [&](int32_t tag, base::Error*) { return sendUserRequest(tag); },
        [weak](const KREngineReply& cached) {
          auto s = weak.lock();
          if (!s) return;
          if (cached && !s->parseUserInfoJsonRet(cached, true)) return;
          s->requestLiveUser();
        });
  }
  // Groups do not wait for the user's reply, as the uid is enough to ask for them. Weibo users
  // have no groups section.
  if (!user_->isWeiboUserInfo) {
    if (profileTable) profileTable->reloadData();
    getGroupList();
  }
}

// Shared by the stored lookup and the live request, so both go by the same uid and the same choice
// of call. Returns false when there is no engine or uid, or when the engine did not send.
bool PersonalProfileViewController::sendUserRequest(int32_t tag) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !user_ || !user_->uid) return false;
  // Remembers how many relation changes there had been when the request left. If the count is 2
  // here and a follow makes it 3 before the reply comes, parseUserInfoJsonRet() sees the
  // difference and keeps the page's newer relation.
  relationChangesAtUserRequest_ = relationChanges_;
  base::Error error;
  const bool sent = user_->isWeiboUserInfo ? engine->getWeiboUserShowWtihUid(*user_->uid, tag, &error)
                                           : engine->getUserInfoWithUid(*user_->uid, tag, &error);
  if (!sent) PLX_LOG_WARN("user request not sent: {}", error.description);
  return sent;
}

void PersonalProfileViewController::requestLiveUser() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // The reply is handed on as live, which also shuts out any stored reply that is read later.
  std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        if (auto s = weak.lock()) s->parseUserInfoJsonRet(reply, false);
      },
      [this](int32_t tag, base::Error*) { return sendUserRequest(tag); }, "user request");
}

// Builds a new user_ from a reply and redraws; returns true only when the record was taken over.
// loadUser() relies on the result to decide whether a live request should follow a stored reply.
bool PersonalProfileViewController::parseUserInfoJsonRet(const std::optional<nlohmann::json>& reply, bool isCache) {
  if (!isInStack()) return false;
  // A stored reply read after the service's answer is older than what shows.
  if (isCache && liveUserReplied_) return false;
  // Set before the reply is checked for errors, so a live reply that failed shuts out later stored
  // ones as well.
  if (!isCache) liveUserReplied_ = true;
  if (loadingIndicator) loadingIndicator->stopAnimating();
  bLoadingProfile_ = false;
  auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply);
  // Either a missing reply or an error message ends here with user_ unchanged. An empty message
  // still counts as an error but raises no alert.
  if (!reply || message) {
    if (message && !message->empty()) utils::KRUIUtils::showAlertWithMsg(*message);
    return false;
  }
  // The old record is kept at hand because the reply does not carry everything the page knows,
  // starting with the Weibo flag.
  auto previous = user_;
  auto user = std::make_shared<KRUserInfo>();
  user->setUserInfoByJsonDic(reply->value("result", nlohmann::json::object()));
  user->isWeiboUserInfo = previous->isWeiboUserInfo;
  // For a Weibo user the pictures and the relation are taken from the previous record, not from
  // the reply. Its uid also becomes wbUid, which is what makes the Weibo row appear in
  // rowContent().
  if (user->isWeiboUserInfo) {
    user->avatarLarge = previous->avatarLarge;
    user->profileImageUrl = previous->profileImageUrl;
    user->following = previous->following;
    user->followMe = previous->followMe;
    user->wbUid = previous->uid;
  }
  // The page needs a uid for its later requests, so a reply without one inherits the old.
  if (!user->uid) user->uid = previous->uid;
  // A record read before a follow or unfollow answered here would undo it on screen.
  if (relationChanges_ != relationChangesAtUserRequest_ && previous->uid == user->uid) {
    user->following = previous->following;
    user->followMe = previous->followMe;
  }
  user_ = user;
  // Only a live answer is passed on to the contacts and the message manager; a stored one may be
  // older than what they hold.
  if (!isCache) {
    auto& contacts = KRContactsManager::shareInstance();
    // A followed user missing from the contacts is added first, before the update that follows.
    if (user->following && userId_ && !contacts.getContactByUserId(*userId_)) contacts.addFollowingContact(user);
    contacts.updateUserInfo(user);
    if (auto manager = KRMsgManager::shareInstancePtr()) manager->setGroupMemberToLocalGcvs(user, "-1");
  }
  // These run after an accepted stored reply and again after the live one.
  getPicsList();
  getGroupPicsList();
  getGiftList();
  refreshView();
  return true;
}

// ---- Redraw ----

void PersonalProfileViewController::refreshView() {
  // Needs both a record and built views; nameLabel stands for all of them, as they are created and
  // released together.
  if (!user_ || !nameLabel) return;
  resetFooterView();
  applyRelation();
  nameLabel->setFont(ui::Font::systemFont(kNameFontSize));
  nameLabel->setText(user_->realNickName().value_or(""));
  showCircleMarks();
  // A remark being saved shows over the stored one until the service answers.
  const auto mark = savingRemark_ ? savingRemark_ : user_->mark();
  const bool hasMark = mark && !mark->empty();
  remarkLabel->setHidden(!hasMark);
  if (hasMark) remarkLabel->setText(KRTextFormat::withText(kRemarkFormat, *mark));
  // The lines below the name close up when there is no remark.
  const double detailsTop = hasMark ? 50 : 38;
  // Example: with a remark, age and constellation stand at 50, the gender picture at 52 and the id
  // at 68; without one, at 38, 40 and 56. The extra 2 points centre the 14-point picture on the
  // 18-point lines.
  for (const auto& v : {std::shared_ptr<ui::View>(genderImageView), std::shared_ptr<ui::View>(ageLabel),
                        std::shared_ptr<ui::View>(constellationLabel)}) {
    ui::Rect f = v->frame();
    f.origin.y = detailsTop + (v == genderImageView ? 2 : 0);
    v->setFrame(f);
  }
  ui::Rect idFrame = idLabel->frame();
  idFrame.origin.y = detailsTop + 18;
  idLabel->setFrame(idFrame);
  idLabel->setText(KRTextFormat::withText(kIdFormat, user_->uid.value_or("")));
  const int32_t age = user_->age();
  // Without a birthday there is no age to show (not 0).
  ageLabel->setText(user_->birthdayDate() ? std::to_string(age) : std::string());
  // The label is 26 points wide, so the font may shrink just for ages of three digits.
  ageLabel->setAdjustsFontSizeToFitWidth(age > 99);
  constellationLabel->setText(user_->constellation().value_or(""));
  // Any value other than kMaleGender draws the female picture.
  const bool male = user_->gender == kMaleGender;
  genderImageView->setImage(ui::Image::named(male ? kMalePicture : kFemalePicture));
  distanceLabel->setHidden(true);
  KRImageLoader::shared().setImage(avatarView, user_->largeAvatarUrl().value_or(""),
                                   ui::Image::named(kAvatarPlaceholder));
  // Must run before the layout, which reads the bottom edge of greetView to place the strips and
  // rows.
  showGreetings();
  layoutOptionalArea();
  // Set again on each redraw, because the layout has just changed the container's height and a
  // table view takes over the height of its header when the header is assigned.
  profileTable->setTableHeaderView(profileHeaderContainer);
  if (picGridView) picGridView->reloadData();
  if (groupPicGridView) groupPicGridView->reloadData();
  if (giftGridView) giftGridView->reloadData();
  profileTable->reloadData();
}

void PersonalProfileViewController::resetFooterView() {
  if (!bottomBtn || !user_ || isOwnProfile()) return;
  // The first matching case wins: an invitation, then a followed user, then one who follows the
  // viewer, then a stranger. mayVerify stays false for the first two, so the verify title below
  // cannot replace an invite or chat title.
  std::string title;
  bool mayVerify = false;
  if (bfromInvite_) {
    // A missing groupInfo_ is treated like an ordinary group.
    title = groupInfo_ && groupInfo_->cat2 == 1 ? kInviteUnionTitle : kInviteGroupTitle;
  } else if (user_->following) {
    title = kChatTitle;
  } else if (user_->followMe) {
    title = KRSettingConfig::staticInstance().bAddNeedVerify() ? kVerifyTitle : kAddContactTitle;
    mayVerify = true;
  } else {
    title = bforceVerify_ ? kGreetTitle : kAddContactTitle;
    mayVerify = true;
  }
  // Example: a user who is not followed and was reached from greetings first gets the title for
  // adding a contact or greeting and ends up with kVerifyTitle, unless isSponsor_ is set.
  if (mayVerify && !isSponsor_ && (sourceComing_ == kFromGreetings || msgFromID_ == kNewFriendsPeer))
    title = kVerifyTitle;
  bottomBtn->setTitle(title);
}

// Titles, the right button and the footer follow whose page this is.
void PersonalProfileViewController::applyRelation() {
  // The title bar button may not exist yet, hence the checks. The remaining views are used without
  // any, so this may run only once they are built, which refreshView() sees to.
  const ui::Rect b = view()->bounds();
  if (isOwnProfile()) {
    setTitle(std::string(kOwnTitle));
    if (titleNavBarRightBtn) {
      titleNavBarRightBtn->setTitle(std::string(kEditTitle));
      titleNavBarRightBtn->setEnabled(true);
    }
    profileFootview->setHidden(true);
    profileTable->setFrame(ui::Rect(0, 0, b.width(), b.height()));
    return;
  }
  setTitle(std::string(kOtherTitle));
  if (titleNavBarRightBtn) {
    titleNavBarRightBtn->setTitle(std::string(kMoreTitle));
    titleNavBarRightBtn->setEnabled(!user_->isWeiboUserInfo);
  }
  profileFootview->setHidden(false);
  // Shortened by the footer's height, so the last rows can be scrolled clear of it. On the own
  // page there is no footer and the table takes the full height.
  profileTable->setFrame(ui::Rect(0, 0, b.width(), b.height() - kFooterHeight));
}

void PersonalProfileViewController::showCircleMarks() {
  // The marks are made anew at each redraw; without removing the old ones they would pile up in
  // the header.
  for (auto& m : circleMarks_) m->removeFromSuperview();
  circleMarks_.clear();
  const std::string uid = user_->uid.value_or("");
  auto& settings = KRSettingConfig::staticInstance();
  // Marks are placed from the right edge inwards. x moves only after a mark has been placed, so a
  // shield mark without a block mark takes the outermost spot.
  double x = profileHeaderView->frame().width() - kMarkInset - kMarkSide;
  for (auto [shown, picture] : {std::pair{settings.isPeerInCircleBlock(uid), kCircleBlockPicture},
                                std::pair{settings.isPeerInCircleShield(uid), kCircleShieldPicture}}) {
    if (!shown) continue;
    auto mark = std::make_shared<ui::ImageView>(ui::Rect(x, kMarkInset, kMarkSide, kMarkSide));
    mark->setImage(ui::Image::named(picture));
    mark->setTag(kMarkTag);
    profileHeaderView->addSubview(mark);
    circleMarks_.push_back(mark);
    x -= kMarkStep;
  }
}

void PersonalProfileViewController::showGreetings() {
  using namespace personal_profile_view_controller;
  // Emptied first, so a user who no longer qualifies, for instance because they are now followed,
  // ends with an empty list and loses the panel below.
  greetMessageArray_.clear();
  const bool fromSystem = msgFromID_ == kNewFriendsPeer || msgFromID_ == kGreetingsPeer;
  if (fromSystem && !user_->following && userId_) {
    if (auto manager = KRMsgManager::shareInstancePtr())
      greetMessageArray_ = manager->getGreetMsgsWithPeerid(msgFromID_, *userId_, kGreetingsLimit);
  }
  if (greetMessageArray_.empty()) {
    // The panel must be reset as well as removed: layoutOptionalArea() takes a non-null greetView
    // as a sign that it is shown and would leave room for it.
    if (greetView) greetView->removeFromSuperview();
    greetView.reset();
    return;
  }
  // The panel is made once and kept across redraws, which then just give it the new messages. Its
  // kind is therefore fixed by msgFromID_ at the first redraw that has any.
  if (!greetView) {
    greetView = KRProfileGreetView::initWithOwner(
        view(), msgFromID_ == kNewFriendsPeer ? KRProfileGreetView::kFriendRequest : KRProfileGreetView::kGreeting);
    greetView->setShowCount(kGreetingsShown);
    greetView->setShowUserId(userId_);
    std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
    // Installed before the messages are handed over, so a height change they bring about can
    // already reach adjustGreetView().
    greetView->setStateChangeBlcok([weak](double difference) {
      if (auto s = weak.lock()) s->adjustGreetView(difference);
    });
    const ui::Rect f = greetView->frame();
    // The panel draws its card 10 points inside its own frame.
    greetView->setFrame(ui::Rect(0, avatarView->frame().maxY() + kGreetGap, f.width(), f.height()));
    profileHeaderContainer->addSubview(greetView);
  }
  greetView->setOriginalDataArray(greetMessageArray_);
}

// Follows a change in the panel's height; a negative difference closes it up. With 40 on a visible
// page, the panel and the container grow by 40 and the optional area moves down by 40. During the
// redraw in viewWillAppear() just the panel's frame changes.
void PersonalProfileViewController::adjustGreetView(double difference) {
  if (!greetView) return;
  auto apply = [this, difference] {
    ui::Rect g = greetView->frame();
    g.size.height += difference;
    greetView->setFrame(g);
    if (!isNeedChange_) return;
    ui::Rect o = profileOptionalView->frame();
    o.origin.y += difference;
    profileOptionalView->setFrame(o);
    ui::Rect c = profileHeaderContainer->frame();
    c.size.height += difference;
    profileHeaderContainer->setFrame(c);
    // The header is assigned again so that the table takes its new height.
    profileTable->setTableHeaderView(profileHeaderContainer);
  };
  if (isNeedChange_) {
    ui::View::animate(personal_profile_view_controller::kAnimation, apply);
  } else {
    apply();
  }
}

// Gives the text for a row, or nothing when the row should not appear. The caller treats an empty
// string the same way.
std::optional<std::string> PersonalProfileViewController::rowContent(Row row) const {
  switch (row) {
    case kNumberRow:
      // The number shows only when the two users follow each other.
      return user_->following && user_->followMe ? user_->uid : std::nullopt;
    case kRegionRow:
      return user_->regionName;
    case kSignatureRow:
      return user_->signature;
    case kSchoolRow:
      return user_->school;
    case kCompanyRow:
      return user_->company;
    case kCareerRow:
      return user_->career;
    case kInterestRow:
      return user_->interest;
    case kWeiboRow:
      // Falls back to the Weibo uid when there is no name; without a uid the row is left out, even
      // if there is a name.
      return user_->wbUid && !user_->wbUid->empty() ? std::optional<std::string>(user_->wbName.value_or(*user_->wbUid))
                                                    : std::nullopt;
  }
  return std::nullopt;
}

void PersonalProfileViewController::layoutOptionalArea() {
  // The greeting panel, when present, pushes the area down; otherwise it starts at its fixed
  // place. y below counts from the top of the area itself, not from the header's.
  const double top = greetView ? greetView->frame().maxY() + personal_profile_view_controller::kGreetGap : kOptionalTop;
  double y = 0;
  bool anyStrip = false;
  struct Strip {
    bool shown;
    std::shared_ptr<ui::View> container;
    std::shared_ptr<ui::GridView> grid;
    std::shared_ptr<ui::ImageView> bg;
    void (PersonalProfileViewController::*arrow)();
  };
  // The order here is the order on screen. The group strip is held back for Weibo users even if
  // its list has entries.
  const Strip strips[] = {
      {!picInfoItems.empty(), picContainer, picGridView, picBgImageView, &PersonalProfileViewController::showFriendCircle},
      {!groupPicInfoItems.empty() && !user_->isWeiboUserInfo, groupPicContainer, groupPicGridView, groupPicBgImageView,
       &PersonalProfileViewController::showGroupFeedAction},
      {!giftArray.empty(), giftContainer, giftGridView, giftBgImageView, &PersonalProfileViewController::showReceiveGift}};
  for (const auto& s : strips) {
    if (!s.shown) {
      s.container->removeFromSuperview();
      continue;
    }
    // The gap goes between strips, so the first one shown starts at 0 whichever it is.
    if (anyStrip) y += kStripGap;
    // A strip is set up with its grid and arrow only when it enters the view tree. One that is
    // already there just moves, so repeated redraws do not set it up again.
    if (!s.container->superview()) {
      initGridView(s.grid, s.bg, s.container, y, s.arrow);
      profileOptionalView->addSubview(s.container);
    } else {
      ui::Rect f = s.container->frame();
      f.origin.y = y;
      s.container->setFrame(f);
    }
    // Read from the frame after the setup, so whatever height the container has by then is what
    // the next strip clears.
    y = s.container->frame().maxY();
    anyStrip = true;
  }
  if (anyStrip) y += kStripGap;
  const double rowsTop = y;
  bool first = true;
  for (int i = 0; i < kRowCount; ++i) {
    auto& row = rowViews_[i];
    const auto content = rowContent(static_cast<Row>(i));
    if (!content || content->empty()) {
      row->removeFromSuperview();
      continue;
    }
    auto text = std::dynamic_pointer_cast<ui::Label>(row->viewWithTag(kRowTextTag));
    text->setText(*content);
    ui::Rect tf = text->frame();
    // Measured at the label's fixed width, with a height limit large enough for long texts.
    const double height =
        ui::TextLayout::sizeWithFont(*content, text->font(), ui::Size{tf.width(), 10000}).height + 5;
    tf.size.height = height;
    // The top margin stays that of a one-line row, so additional lines extend downwards and the
    // first line stays level with the caption.
    tf.origin.y = (kRowHeight - kRowLabelHeight) / 2;
    text->setFrame(tf);
    ui::Rect rf = row->frame();
    rf.origin.y = y;
    // A text exactly kRowLabelHeight high leaves the row at kRowHeight; one 20 points taller makes
    // it 20 points taller.
    rf.size.height = kRowHeight + height - kRowLabelHeight;
    row->setFrame(rf);
    // Which row comes first can change between redraws, so the separator is set each time and not
    // just hidden once.
    if (auto separator = row->viewWithTag(kRowSeparatorTag)) separator->setHidden(first);
    if (!row->superview()) profileOptionalView->addSubview(row);
    y = rf.maxY();
    first = false;
  }
  // If first is still true, no row had content and the card behind the rows must not show.
  rowsBgImageView_->setHidden(first);
  if (!first) {
    ui::Rect bg = rowsBgImageView_->frame();
    bg.origin.y = rowsTop;
    bg.size.height = y - rowsTop;
    rowsBgImageView_->setFrame(bg);
  }
  ui::Rect o = profileOptionalView->frame();
  o.origin.y = top;
  // Includes the gap added after the last strip, even when no row follows.
  o.size.height = y;
  profileOptionalView->setFrame(o);
  // Without strips and rows only the header's picture view sets the height,
  // unless the greetings stand below it.
  double bottom = o.maxY();
  if (y == 0 && !greetView) bottom = kHeaderHeight;
  ui::Rect c = profileHeaderContainer->frame();
  // Never less than the header picture's bottom edge, so a page with little content keeps its full
  // header.
  c.size.height = std::max(headerBgImageView->frame().maxY(), bottom);
  profileHeaderContainer->setFrame(c);
}

void PersonalProfileViewController::openWeiboPage() {
  auto engine = KorvaleEngine::shareInstancePtr();
  // The tap may come after the record has changed, so the uid is checked again here.
  if (!engine || !user_ || !user_->wbUid || user_->wbUid->empty()) return;
  // The uid comes from the service: escaped so it cannot add to the query.
  const std::string href = engine->apiBaseUrl() + std::string(kWeiboJumpPath) + "?uid=" +
                           base::percentEncode(*user_->wbUid, base::CharacterSet::urlFormValueAllowed());
  // The link handler may give back a screen, which is then pushed; without one there is nothing
  // left to do here.
  auto screen = KRMsgLinkerHandler::handleDealWithHref(href, navigationController());
  if (screen && navigationController()) navigationController()->pushViewController(screen, true);
}

}  // namespace parlix
