/*
 * Shows one feed post or activity with its header, likes and comment bar, and keeps them in step
 * with the service. The interface builder makes the views, viewDidLoad wires them and copies the
 * opener's record into feedInfo, and replies then flow through respondForFeedShow into that copy.
 * From there refeshHeaderView picks the plain or the activity layout and places its blocks from
 * top to bottom, so code that changes feedInfo or feedLikes has to redraw afterwards. Taps open
 * other screens, while answers from the action sheet adjust the same record and are passed on to
 * the delegate.
 */
#include "feeds/FeedDetailViewController.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRActivityInfo.h"
#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRShareLinkInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/FeedDetailViewControllerDelegate.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "Utils/Views/KRGrowingTextView.h"
#include "Utils/Views/PictureGridCell.h"
#include "Utils/Views/ViewBuilders.h"
#include "media/VTPhoto.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextLayout.h"

namespace parlix {
namespace feed_detail_view_controller {
using views::label;
using views::button;
using views::setY;
using views::setHeight;

// Outlets are first laid out for a width of 320. Header content starts at 60 and is 250 wide, so
// it ends at 310 and leaves 10 points free on the right.
constexpr double kWidth = 320;
constexpr double kLeft = 60;
constexpr double kContentWidth = 250;
// Offsets of the avatar grids inside their containers. The refresh code adds the result of
// avatarGridSize to them to get the container height, so moving a grid here also moves everything
// below it. The second one is also the height of the tap area above the joiners.
constexpr double kLikesTop = 28;
constexpr double kActivityJoinTop = 30;
constexpr double kJoinBarHeight = 50;
// What the link tip says for a kind of link this version does not name.
constexpr std::string_view kLinkTipLayoutText = "分享了";
// Reuse keys for gridViewCellForItemAtIndex. The likes grid and the joiners grid share one key
// because their cells are built and filled in the same way.
constexpr const char* kAvatarItem = "avatar";
constexpr const char* kPictureItem = "picture";
constexpr ui::Color kInk = ui::Color::rgb255(51, 51, 51);
constexpr ui::Color kTip = ui::Color::rgb255(140, 140, 140);
constexpr ui::Color kName = ui::Color::rgb255(62, 89, 133);
constexpr ui::Color kLine = ui::Color::rgb255(225, 225, 225);
// The alpha of 0.3 matters: the button that shows this colour lies on top of the link box, so an
// opaque colour would cover the picture and the name.
constexpr ui::Color kLinkHighlight = ui::Color::rgb255(128, 153, 187, 0.3);

// Zero lines means no line limit, which lets fittingHeight measure the whole text. A caller that
// wants a limit sets it later, as the link name does with 1 or 2.
std::shared_ptr<KRExpressionLabel> expressionLabel(const ui::Rect& frame, double size) {
  auto l = std::make_shared<KRExpressionLabel>(frame);
  l->setFont(ui::Font::systemFont(size));
  l->setTextColor(kInk);
  l->setNumberOfLines(0);
  l->setBackgroundColor(ui::Color::clear());
  return l;
}

std::shared_ptr<ui::View> line(const ui::Rect& frame) {
  auto v = std::make_shared<ui::View>(frame);
  v->setBackgroundColor(kLine);
  return v;
}

std::shared_ptr<ui::ImageView> avatar(const ui::Rect& frame) {
  auto v = std::make_shared<ui::ImageView>(frame);
  v->setContentMode(ui::ContentMode::ScaleAspectFill);
  v->setClipsToBounds(true);
  v->layer().cornerRadius = 2;
  return v;
}

// The row that loads earlier comments.
std::shared_ptr<ui::View> moreCommentsRow(std::shared_ptr<ui::Button>& tap) {
  // The new button is handed back through tap, so the caller's outlet is filled by this call. The
  // row starts hidden, and the header refresh shows it when nextCursor says that earlier comments
  // exist.
  auto row = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, 30));
  auto text = label(row->bounds(), 13, kName);
  text->setText("查看更早的评论");
  text->setTextAlignment(ui::TextAlignment::Center);
  row->addSubview(text);
  tap = button(row->bounds());
  row->addSubview(tap);
  row->setHidden(true);
  return row;
}

double textWidth(const std::string& text, const ui::Font& font) {
  return ui::TextLayout::sizeWithFont(text, font).width;
}

// Measures at the label's present width with practically unlimited height, so the width and the
// text must be set before the call. Rounding up keeps the last line from being cut: a measured
// 35.2 becomes 36.
double fittingHeight(const std::shared_ptr<KRExpressionLabel>& l) {
  return std::ceil(l->sizeThatFits({l->frame().width(), std::numeric_limits<float>::max()}).height);
}

// A missing value and an empty string count as the same here, so callers may dereference the
// optional once this has returned false.
bool isEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }

// A picture that cannot be found gives null instead of a crash on the stretch call. The two
// numbers are the left and top caps, the parts that keep their size when the picture is stretched.
std::shared_ptr<ui::Image> stretchable(std::string_view name, int left, int top) {
  auto image = ui::Image::named(name);
  return image ? image->stretchableImage(left, top) : nullptr;
}

// The link is stored inside the post's text, so it is parsed again at each use and nothing has to
// be kept in step with feedInfo. Missing text is parsed as an empty string, and the result is
// never null.
std::shared_ptr<KRShareLinkInfo> shareLinkOf(const KRFeedInfo& feed) {
  auto link = std::make_shared<KRShareLinkInfo>();
  link->setShareInfoByText(feed.text.value_or(""));
  return link;
}

// Both a missing type and a type that matches none of the four known ones fall back to layoutText,
// so the tip is not left blank for a new kind of link.
std::string linkTip(const std::optional<std::string>& type, const std::string& layoutText) {
  if (!type) return layoutText;
  if (*type == KRShareLinkInfo::kLinkStatus) return "分享了一个动态";
  if (*type == KRShareLinkInfo::kLinkWeb) return "分享了一个链接";
  if (*type == KRShareLinkInfo::kLinkActivity) return "分享了一个活动";
  if (*type == KRShareLinkInfo::kLinkRubMeal) return "分享了一个蹭饭";
  return layoutText;
}

// Prefers the uid of the loaded user record and falls back to the engine's own uid when the record
// or its uid is missing. Without an engine the result is an empty string.
std::string signedInUid() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return {};
  if (auto me = engine->userInfo(); me && me->uid) return *me->uid;
  return engine->uid();
}

// Declared ahead of its definition because registerInterface, which comes first, calls it from the
// builder.
void buildOutlets(FeedDetailViewController& screen);

}  // namespace feed_detail_view_controller

namespace fdvc = feed_detail_view_controller;

// ---- Making ------------------------------------------------------------------------------------

std::shared_ptr<FeedDetailViewController> FeedDetailViewController::init() {
  // Registration has to come before the load, since the load looks the interface up by name. If
  // loading gives nothing, a bare screen is returned and loadView builds its outlets later.
  registerInterface();
  auto screen = ui::loadInterface<FeedDetailViewController>(kInterfaceName);
  return screen ? screen : std::make_shared<FeedDetailViewController>();
}

void FeedDetailViewController::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // Makes repeated calls harmless: init runs this for each new screen, but the builder is
  // registered once.
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto s = std::make_shared<FeedDetailViewController>();
    fdvc::buildOutlets(*s);
    return s;
  });
}

namespace feed_detail_view_controller {

// The screen's interface: every outlet in its layout place.
void buildOutlets(FeedDetailViewController& screen) {
  // Subviews are added from back to front, so a button added after a picture or label lies above
  // it and receives the tap. Heights and most vertical positions are placeholders that the header
  // refresh replaces. The two header views are not added to rootView, because they are given to
  // the table as its header.
  auto* s = &screen;
  const double height = ui::Screen::mainScreen().bounds().height();
  s->rootView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, height));
  s->rootView->setBackgroundColor(ui::Color::whiteColor());
  s->bgImageView = std::make_shared<ui::ImageView>(s->rootView->bounds());
  s->bgImageView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  s->rootView->addSubview(s->bgImageView);
  s->tableView = std::make_shared<ui::TableView>(ui::Rect(0, 0, kWidth, height), ui::TableViewStyle::Plain);
  s->tableView->setBackgroundColor(ui::Color::whiteColor());
  s->tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  s->rootView->addSubview(s->tableView);

  // ---- Plain header.
  auto head = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, 200));
  head->setBackgroundColor(ui::Color::whiteColor());
  s->headContainerView = head;
  s->feedInfoContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, 60));
  head->addSubview(s->feedInfoContainerView);
  auto& info = s->feedInfoContainerView;
  s->userAvatarImageView = avatar(ui::Rect(10, 12, 40, 40));
  info->addSubview(s->userAvatarImageView);
  s->userAvatarBtn = button(ui::Rect(10, 12, 40, 40));
  info->addSubview(s->userAvatarBtn);
  s->userNameLabel = label(ui::Rect(kLeft, 12, 150, 18), 15, kName, true);
  info->addSubview(s->userNameLabel);
  s->linkTipLabel = label(ui::Rect(kLeft, 12, 90, 18), 14, kTip);
  s->linkTipLabel->setText(std::string(kLinkTipLayoutText));
  info->addSubview(s->linkTipLabel);
  s->stickFeedTipLabel = label(ui::Rect(kLeft, 13, 26, 16), 11, ui::Color::whiteColor());
  s->stickFeedTipLabel->setText("置顶");
  s->stickFeedTipLabel->setTextAlignment(ui::TextAlignment::Center);
  s->stickFeedTipLabel->setBackgroundColor(ui::Color::rgb255(255, 120, 60));
  s->stickFeedTipLabel->layer().cornerRadius = 2;
  info->addSubview(s->stickFeedTipLabel);
  s->timeLabel = label(ui::Rect(kWidth - 110, 13, 100, 16), 12, kTip);
  s->timeLabel->setTextAlignment(ui::TextAlignment::Right);
  info->addSubview(s->timeLabel);
  s->feedTextLabel = expressionLabel(ui::Rect(kLeft, 36, kContentWidth, 18), 15);
  info->addSubview(s->feedTextLabel);

  s->imageGridView = std::make_shared<ui::GridView>(ui::Rect(kLeft, 0, 233, 75));
  head->addSubview(s->imageGridView);

  s->linkContainerView = std::make_shared<ui::View>(ui::Rect(kLeft, 0, kContentWidth, 58));
  s->linkContainerView->setBackgroundColor(ui::Color::rgb255(244, 244, 244));
  s->linkImageView = std::make_shared<ui::ImageView>(ui::Rect(5, 5, 48, 48));
  s->linkImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
  s->linkImageView->setClipsToBounds(true);
  s->linkContainerView->addSubview(s->linkImageView);
  s->linkNameLabel = expressionLabel(ui::Rect(61, 8, kContentWidth - 72, 20), 14);
  s->linkContainerView->addSubview(s->linkNameLabel);
  s->linkDescLabel = label(ui::Rect(61, 32, kContentWidth - 72, 18), 12, kTip);
  s->linkContainerView->addSubview(s->linkDescLabel);
  // Covers the whole link box and is added last, so a touch on the picture or the texts also lands
  // on it. The flexible size lets it follow the box when that changes between 36 and 58 points.
  s->shareLinkButton = button(s->linkContainerView->bounds());
  s->shareLinkButton->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  s->linkContainerView->addSubview(s->shareLinkButton);
  head->addSubview(s->linkContainerView);

  s->feedGeoContainerView = std::make_shared<ui::View>(ui::Rect(kLeft, 0, kContentWidth, 24));
  s->feedGeoImageView = std::make_shared<ui::ImageView>(ui::Rect(0, 5, 14, 14));
  s->feedGeoImageView->setImage(ui::Image::named("s_chat_icon_gps_gray_32"));
  s->feedGeoContainerView->addSubview(s->feedGeoImageView);
  s->feedGeoLabel = label(ui::Rect(18, 3, kContentWidth - 18, 18), 12, kName);
  s->feedGeoContainerView->addSubview(s->feedGeoLabel);
  s->feedGeoBtn = button(s->feedGeoContainerView->bounds());
  s->feedGeoContainerView->addSubview(s->feedGeoBtn);
  head->addSubview(s->feedGeoContainerView);

  s->showGroupView = std::make_shared<ui::View>(ui::Rect(kLeft, 0, 100, 22));
  // Added before the name so that its background picture is drawn behind the text. The flexible
  // size makes it follow the entry, whose width depends on the group name.
  s->groupContainerButton = button(s->showGroupView->bounds());
  s->groupContainerButton->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  s->showGroupView->addSubview(s->groupContainerButton);
  auto groupName = label(ui::Rect(10, 3, 80, 16), 12, kName);
  // There is no outlet for this label. Both refeshHeaderView2 and updateGroupEntry find it through
  // tag 2, so the tag must stay the same in all three places.
  groupName->setTag(2);
  // The label lies above the button, so it must let touches through or a tap on the group name
  // would do nothing.
  groupName->setUserInteractionEnabled(false);
  s->showGroupView->addSubview(groupName);
  head->addSubview(s->showGroupView);

  s->likesContainerView = std::make_shared<ui::View>(ui::Rect(kLeft, 0, kContentWidth, kLikesTop));
  // likeBtn marks the count; likedBtn is what the viewer taps to like.
  s->likeBtn = button(ui::Rect(0, 5, 16, 16));
  s->likeBtn->setImage(ui::Image::named("s_n_activity_icon_praise@2x.png"));
  s->likeBtn->setUserInteractionEnabled(false);
  s->likesContainerView->addSubview(s->likeBtn);
  s->likesLabel = label(ui::Rect(20, 5, 130, 16), 12, kTip);
  s->likesContainerView->addSubview(s->likesLabel);
  // An invisible button over the count text. It ends at 150, well before likedBtn at 250 - 62 =
  // 188, so opening the list of likers and liking the post do not compete for the same touch.
  s->likesButton = button(ui::Rect(0, 0, 150, 26));
  s->likesContainerView->addSubview(s->likesButton);
  s->likeCountLabel = label(ui::Rect(150, 5, 20, 16), 12, kTip);
  s->likeCountLabel->setHidden(true);
  s->likesContainerView->addSubview(s->likeCountLabel);
  s->likedBtn = button(ui::Rect(kContentWidth - 62, 0, 62, 24));
  s->likedBtn->setImage(ui::Image::named("feed_favour"));
  s->likedBtn->setImage(ui::Image::named("feed_favour_hover"), ui::ControlState::Highlighted);
  s->likedBtn->setImage(ui::Image::named("feed_favour_cancle"), ui::ControlState::Selected);
  // The combined state needs its own picture, because a pressed button that is already selected
  // matches neither of the two single states.
  s->likedBtn->setImage(ui::Image::named("feed_favour_cancle_hover"),
                        ui::ControlState::Selected | ui::ControlState::Highlighted);
  s->likesContainerView->addSubview(s->likedBtn);
  s->likesAvatarGridView = std::make_shared<ui::GridView>(ui::Rect(0, kLikesTop, 245, 28));
  s->likesContainerView->addSubview(s->likesAvatarGridView);
  head->addSubview(s->likesContainerView);

  s->commentMoreContainerView = moreCommentsRow(s->commentMoreButton);
  head->addSubview(s->commentMoreContainerView);
  s->separateLineView = line(ui::Rect(0, 0, kWidth, 0.5));
  head->addSubview(s->separateLineView);
  s->commentSectionView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, 24));
  s->commentSectionLable = label(ui::Rect(10, 4, 200, 16), 12, kTip);
  s->commentSectionView->addSubview(s->commentSectionLable);
  s->commentSectionView->setHidden(true);
  head->addSubview(s->commentSectionView);

  // ---- Activity header.
  auto act = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, 300));
  act->setBackgroundColor(ui::Color::whiteColor());
  s->activityHeadView = act;
  s->activityUserView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, 80));
  s->activityUserAvatarImageView = avatar(ui::Rect(10, 10, 40, 40));
  s->activityUserView->addSubview(s->activityUserAvatarImageView);
  s->activityUserAvatarBtn = button(ui::Rect(10, 10, 40, 40));
  s->activityUserView->addSubview(s->activityUserAvatarBtn);
  s->activityUserNameLabel = label(ui::Rect(kLeft, 10, 200, 18), 15, kName, true);
  s->activityUserView->addSubview(s->activityUserNameLabel);
  s->activityFeedTimeLabel = label(ui::Rect(kLeft, 31, 200, 16), 12, kTip);
  s->activityUserView->addSubview(s->activityFeedTimeLabel);
  s->activityShowGroupView = std::make_shared<ui::View>(ui::Rect(kLeft, 53, 200, 20));
  s->activityLinkButton = button(s->activityShowGroupView->bounds());
  s->activityLinkButton->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  s->activityShowGroupView->addSubview(s->activityLinkButton);
  s->activityGroupTypeLabel = label(ui::Rect(5, 2, 50, 16), 12, kTip);
  s->activityGroupTypeLabel->setText("来自");
  s->activityShowGroupView->addSubview(s->activityGroupTypeLabel);
  s->activityGroupNameLabel = label(ui::Rect(60, 2, 100, 16), 12, kName);
  s->activityShowGroupView->addSubview(s->activityGroupNameLabel);
  s->activityUserView->addSubview(s->activityShowGroupView);
  act->addSubview(s->activityUserView);

  s->activityTitleView = std::make_shared<ui::View>(ui::Rect(0, 80, kWidth, 60));
  s->activityTitleLabel = label(ui::Rect(10, 6, kWidth - 20, 22), 17, kInk, true);
  s->activityTitleView->addSubview(s->activityTitleLabel);
  s->activityDesLabel = expressionLabel(ui::Rect(10, 34, kWidth - 20, 18), 14);
  s->activityTitleView->addSubview(s->activityDesLabel);
  act->addSubview(s->activityTitleView);

  s->activityTimeAndAddressView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, 56));
  s->activityTimeAndAddressView->setBackgroundColor(ui::Color::rgb255(248, 248, 248));
  s->activityTimeLabel = label(ui::Rect(10, 6, 150, 18), 13, kInk);
  s->activityTimeAndAddressView->addSubview(s->activityTimeLabel);
  s->activityStateLabel = label(ui::Rect(160, 6, 80, 18), 13, kInk);
  s->activityTimeAndAddressView->addSubview(s->activityStateLabel);
  s->activityAndressLabel = label(ui::Rect(10, 32, kWidth - 40, 18), 13, kInk);
  s->activityTimeAndAddressView->addSubview(s->activityAndressLabel);
  s->activityAndressRightImageView = std::make_shared<ui::ImageView>(ui::Rect(kWidth - 20, 35, 7, 12));
  s->activityAndressRightImageView->setImage(ui::Image::named("s_n_card_arrow@2x.png"));
  s->activityTimeAndAddressView->addSubview(s->activityAndressRightImageView);
  s->activityAddressButton = button(ui::Rect(0, 28, kWidth, 28));
  s->activityTimeAndAddressView->addSubview(s->activityAddressButton);
  act->addSubview(s->activityTimeAndAddressView);

  s->activityJoinView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, 70));
  s->activityJoinTipLabel = label(ui::Rect(10, 6, 280, 18), 13, kTip);
  s->activityJoinView->addSubview(s->activityJoinTipLabel);
  // Covers just the tip line above the joiners, from 0 to 30. Taps on the avatars below go to the
  // grid, which leads to the same likesTapAction.
  s->activityJoinButton = button(ui::Rect(0, 0, kWidth, kActivityJoinTop));
  s->activityJoinView->addSubview(s->activityJoinButton);
  s->activityJoinAvatarGridView = std::make_shared<ui::GridView>(ui::Rect(10, kActivityJoinTop, 280, 28));
  s->activityJoinView->addSubview(s->activityJoinAvatarGridView);
  act->addSubview(s->activityJoinView);

  s->activityCommentTipLabel = label(ui::Rect(10, 0, kWidth - 20, 30), 14, kInk);
  act->addSubview(s->activityCommentTipLabel);
  s->activityBottomLine = line(ui::Rect(0, 0, kWidth, 0.5));
  act->addSubview(s->activityBottomLine);
  s->activityCommentMoreView = moreCommentsRow(s->activityCommentMoreButton);
  act->addSubview(s->activityCommentMoreView);
  s->footerContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, 10));

  // Built without a parent. refeshActivityHeaderView adds it to the screen while the viewer can
  // still join and removes it for members and the owner.
  s->bottomButtonViewContainer = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, kJoinBarHeight));
  s->bottomButtonViewContainer->setBackgroundColor(ui::Color::rgb255(246, 246, 246));
  s->bottomButton = button(ui::Rect(10, 7, kWidth - 20, 36));
  s->bottomButton->setTitle("我要参加");
  s->bottomButton->setTitleColor(ui::Color::whiteColor());
  s->bottomButtonViewContainer->addSubview(s->bottomButton);
}

}  // namespace feed_detail_view_controller

// A screen made without its interface builds the same outlets here.
void FeedDetailViewController::loadView() {
  if (!rootView) fdvc::buildOutlets(*this);
  setView(rootView);
}

// ---- Setting up ----------------------------------------------------------------------------

void FeedDetailViewController::initNormalTitleNavBarSubviews() {
  // The title depends on the kind of feed known at this point. A record with just an id is not yet
  // an activity, so respondForFeedShow sets the title again when the reply says otherwise.
  setTitle(std::string(isActivity() ? kActivityTitle : kTitle));
  // The button keeps its handler, so the handler holds the screen weakly; a strong pointer would
  // form a cycle and the screen would never be freed.
  std::weak_ptr<FeedDetailViewController> weak = sharedAs<FeedDetailViewController>();
  setRightButtonWithImageName(std::string(kMoreImage), [weak](ui::Control&) {
    if (auto s = weak.lock()) s->moreAction();
  });
  moreButton = titleNavBarRightBtn;
  if (moreButton) moreButton->setImage(ui::Image::named(kMoreImageHover), ui::ControlState::Highlighted);
}

void FeedDetailViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  if (!headContainerView) return;  // no interface: nothing to set up
  auto self = sharedAs<FeedDetailViewController>();
  std::weak_ptr<FeedDetailViewController> weak = self;
  auto v = view();
  const double width = v->bounds().width();

  // The comment bar keeps its own keyboard and panel moves; the list follows
  // through the bar's delegate answers.
  commentBar = FeedCommentBar::make(width);
  commentBar->setDelegate(std::static_pointer_cast<FeedCommentBarDelegate>(self));
  maxReplyTextLength = FeedCommentBar::configuredReplyTextLength();
  commentBar->maxReplyTextLength = maxReplyTextLength;
  commentBar->placeIn(v);

  // The list ends where the comment bar begins, so the bar has to be placed before its top is
  // read.
  tableView->setFrame(ui::Rect(0, 0, width, commentBar->barTop()));
  tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));

  // These settings are shared by the picture grid and both avatar grids. Scrolling is off because
  // the header gives the grids their size and they move together with the table around them.
  for (auto* grid : {&imageGridView, &likesAvatarGridView, &activityJoinAvatarGridView}) {
    auto& g = **grid;
    g.setBackgroundColor(ui::Color::clear());
    g.setItemInsets({});
    g.setLayout(ui::GridViewLayout::Vertical);
    g.setShowsVerticalScrollIndicator(false);
    g.setShowsHorizontalScrollIndicator(false);
    g.setScrollsToTop(false);
    g.setScrollEnabled(false);
    g.setDataSource(std::static_pointer_cast<ui::GridViewDataSource>(self));
    g.setDelegate(std::static_pointer_cast<ui::GridViewDelegate>(self));
  }
  imageGridView->setItemSpacing(5);
  imageGridView->setRowSpacing(5);
  likesAvatarGridView->setItemSpacing(7);
  likesAvatarGridView->setRowSpacing(7);
  likesAvatarGridView->setItemSize({kAvatarSide, kAvatarSide});
  activityJoinAvatarGridView->setItemSpacing(7);
  activityJoinAvatarGridView->setRowSpacing(7);
  activityJoinAvatarGridView->setItemSize({kAvatarSide, kAvatarSide});

  // Turns a member function into a handler for a button. The handler holds the screen weakly and
  // does nothing once the screen is gone, so the buttons do not keep it alive.
  auto on = [weak](void (FeedDetailViewController::*method)()) {
    return [weak, method] {
      if (auto s = weak.lock()) ((*s).*method)();
    };
  };
  userAvatarBtn->addAction(on(&FeedDetailViewController::userAvatarTapAction), ui::ControlEvent::TouchUpInside);
  activityUserAvatarBtn->addAction(on(&FeedDetailViewController::userAvatarTapAction), ui::ControlEvent::TouchUpInside);
  feedGeoBtn->addAction(on(&FeedDetailViewController::geoClickAction), ui::ControlEvent::TouchUpInside);
  activityAddressButton->addAction(on(&FeedDetailViewController::geoClickAction), ui::ControlEvent::TouchUpInside);
  groupContainerButton->addAction(on(&FeedDetailViewController::showGroupTimeLine), ui::ControlEvent::TouchUpInside);
  activityLinkButton->addAction(on(&FeedDetailViewController::showGroupTimeLine), ui::ControlEvent::TouchUpInside);
  likesButton->addAction(on(&FeedDetailViewController::likesTapAction), ui::ControlEvent::TouchUpInside);
  // For an activity a like stands for joining. That is why the joiners row shares likesTapAction
  // with the likes row, and the join button at the bottom shares likeAction with the like button.
  activityJoinButton->addAction(on(&FeedDetailViewController::likesTapAction), ui::ControlEvent::TouchUpInside);
  likedBtn->addAction(on(&FeedDetailViewController::likeAction), ui::ControlEvent::TouchUpInside);
  bottomButton->addAction(on(&FeedDetailViewController::likeAction), ui::ControlEvent::TouchUpInside);
  commentMoreButton->addAction(on(&FeedDetailViewController::commentMoreClickAction), ui::ControlEvent::TouchUpInside);
  activityCommentMoreButton->addAction(on(&FeedDetailViewController::commentMoreClickAction),
                                       ui::ControlEvent::TouchUpInside);
  shareLinkButton->addAction(on(&FeedDetailViewController::shareLinkAction), ui::ControlEvent::TouchUpInside);
  // The highlight goes on when the finger is down or moves back inside, and off when it leaves or
  // the touch is cancelled. Lifting the finger inside is in neither list: shareLinkAction clears
  // the colour for that case after a short delay.
  shareLinkButton->addAction(
      [weak] {
        if (auto s = weak.lock()) s->showLinkHighlight(true);
      },
      ui::ControlEvent::TouchDown | ui::ControlEvent::TouchDragInside);
  shareLinkButton->addAction(
      [weak] {
        if (auto s = weak.lock()) s->showLinkHighlight(false);
      },
      ui::ControlEvent::TouchDragOutside | ui::ControlEvent::TouchCancel);

  mendaciousDic.clear();
  mendaciousLikedDic.clear();
  setContentInsetForScrollView(tableView);
  // Has to be set before the first drawing, because both header layouts show the row for earlier
  // comments whenever the cursor holds another value.
  nextCursor = kNoMoreComments;
  // Drawn from the opener's record first: empty when it has only an id.
  refeshHeaderView();
  imageGridView->reloadData();

  // The screen's own copy; the opener's record never changes.
  auto copy = std::make_shared<KRFeedInfo>();
  // Keeps the id even if the JSON below cannot be parsed, since the requests that follow are made
  // with it. With no record from the opener the copy stays blank but is never null.
  copy->feedId = feedInfo ? feedInfo->feedId : std::nullopt;
  if (feedInfo) {
    const std::string& text = feedInfo->jsonString();
    if (auto dict = base::json::parse(text)) copy->setFeedInfoByDic(*dict);
    // The id, the sticky mark and the group are carried over by hand, because the parsed JSON may
    // lack them. A group that came with the JSON wins over the opener's.
    copy->feedId = feedInfo->feedId;
    copy->isTop = feedInfo->isTop;
    if (auto group = feedInfo->groupInfoIfSet(); group && !copy->groupInfoIfSet()) copy->setGroupInfo(group);
  }
  feedInfo = copy;
  // The limit decides whether the counters trust the loaded list or the total in the record. It is
  // chosen after the copy is in place because isActivity and this test both read feedInfo.
  likesMaxCount = feedInfo->fflag == KRFeedInfo::kFlagActivity ? kActivityLikesMaxBeforeLoad : kFeedLikesMax;

  if (auto engine = KorvaleEngine::shareInstancePtr()) {
    const std::string feedId = feedInfo->feedId.value_or("");
    // Asks for a stored answer before the live request goes out, so the screen can have content
    // early. A missing stored answer is ignored here, because respondForFeedShow would treat it as
    // a failure and show an error.
    readStoredEngineReply(
        *engine, [&](int32_t tag, base::Error* error) { return engine->feedShowWithFeedId(feedId, tag, error); },
        [weak](const KREngineReply& stored) {
          auto s = weak.lock();
          if (s && stored) s->respondForFeedShow(stored);
        });
  }
  refreshFeedInfo();
  refreshLikes();
  refreshComments();

  // Opens the keyboard straight away when the opener asked for it, but not when a comment was
  // already selected.
  if (!selCommentInfo && bCommit) {
    commentBar->beginEditing();
    // A field outside a window takes no keyboard: ask again once shown.
    commitWhenShown_ = !commentBar->isEditing();
  }

  if (moreButton) {
    // Without a navigation controller the button is hidden, though respondForFeedShow can show it
    // again for the owner or for someone who may delete. It stays disabled until a good reply
    // arrives, so the action sheet does not open on a half-known record.
    moreButton->setHidden(!navigationController());
    setMoreButtonEnabled(false);
  }

  updateGroupEntry();
  // Both text labels get a recognizer of their own, because a later reply can change the kind of
  // feed and with it the visible header. The screen keeps the recognizers in textPresses_.
  for (auto* label : {static_cast<ui::View*>(feedTextLabel.get()), static_cast<ui::View*>(activityDesLabel.get())}) {
    auto press = std::make_shared<ui::LongPressGestureRecognizer>();
    press->addTarget([weak](ui::GestureRecognizer& g) {
      auto s = weak.lock();
      if (s) s->textLongPressAction(static_cast<ui::LongPressGestureRecognizer&>(g));
    });
    label->setUserInteractionEnabled(true);
    label->addGestureRecognizer(press);
    textPresses_.push_back(press);
  }
}

void FeedDetailViewController::viewDidAppear(bool animated) {
  KRSuperViewController::viewDidAppear(animated);
  // Second try for the keyboard when viewDidLoad could not open it. The flag is cleared
  // afterwards, so coming back from a pushed screen does not open the keyboard again.
  if (commitWhenShown_ && commentBar) commentBar->beginEditing();
  commitWhenShown_ = false;
}

void FeedDetailViewController::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  // The sheet must not stay up over another screen. It is null until moreAction has run once.
  if (shareAction) shareAction->hiddenShareAction();
}

void FeedDetailViewController::backAction(ui::Control* sender) { KRSuperViewController::backAction(sender); }

void FeedDetailViewController::setMoreButtonEnabled(bool enabled) {
  if (moreButton) moreButton->setEnabled(enabled);
}

std::shared_ptr<FeedDetailViewControllerDelegate> FeedDetailViewController::detailDelegate() const {
  return delegate.lock();
}

// Reads the kind from the current record, so the answer can change when a reply arrives. A true
// result also proves that feedInfo is set, which refeshActivityHeaderView relies on when it
// dereferences it.
bool FeedDetailViewController::isActivity() const { return feedInfo && feedInfo->fflag == KRFeedInfo::kFlagActivity; }

// A record without a user id is never treated as the viewer's own, whatever the engine answers for
// the signed-in user.
bool FeedDetailViewController::isFeedOwner() const {
  if (!feedInfo || !feedInfo->userId) return false;
  return *feedInfo->userId == fdvc::signedInUid();
}

// ---- The feed --------------------------------------------------------------------------------

void FeedDetailViewController::refreshFeedInfo() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !feedInfo) return;
  // The reply may come after the screen has been closed. The weak pointer lets such a late reply
  // pass without effect and does not keep the screen alive while waiting.
  std::weak_ptr<FeedDetailViewController> weak = sharedAs<FeedDetailViewController>();
  const std::string feedId = feedInfo->feedId.value_or("");
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        if (auto s = weak.lock()) s->respondForFeedShow(reply);
      },
      [&](int32_t tag, base::Error* error) { return engine->feedShowWithFeedId(feedId, tag, error); }, "feed show");
}

void FeedDetailViewController::respondForFeedShow(const std::optional<nlohmann::json>& reply) {
  // A failed reply leaves feedInfo and the header as they are, so content that is already shown
  // stays visible behind the error message.
  if (!isGoodReply(reply)) {
    auto nav = navigationController();
    utils::KRUIUtils::showErrorMsgWithJsonRet(reply, nav ? nav->view() : view(), nullptr);
    // A reply without an error code, such as no reply at all, counts as code 0. cmtDlg therefore
    // runs for each failure, and 0 means that no specific code was given.
    const int code = base::json::toInt(KorvaleEngineCore::getErrorCodeWithReponseDic(reply).value_or("0"), 0);
    if (cmtDlg) cmtDlg(code);
    // When the post no longer exists there is nothing left to show, so the screen leaves. It waits
    // for the time the error message is displayed, or the viewer would not get to read the reason.
    if (code == kFeedDeletedCode || code == kFeedMissingCode) {
      std::weak_ptr<FeedDetailViewController> weak = sharedAs<FeedDetailViewController>();
      base::mainQueue().after(utils::KRUIUtils::errorMsgShowDelayTime(), [weak] {
        if (auto s = weak.lock()) s->backAction(nullptr);
      });
    }
    return;
  }
  setMoreButtonEnabled(true);
  const bool wasLiked = feedInfo->isLiked;
  if (likeBtn) likeBtn->setSelected(wasLiked);
  if (likedBtn) likedBtn->setSelected(wasLiked);
  // The reply replaces the fields of the record and may not repeat the id. Later requests need it,
  // so the old one is put back when the new one is missing.
  const auto knownId = feedInfo->feedId;
  feedInfo->setFeedInfoByDic(base::json::dictForKey(*reply, "result"));
  if (!feedInfo->feedId) feedInfo->feedId = knownId;
  // The kind may be known for sure only now, so the limit and the title are corrected before the
  // header is drawn with them.
  if (isActivity()) {
    likesMaxCount = kActivityLikesMax;
    setTitle(std::string(kActivityTitle));
  }
  // The header goes first because it sets the item size and spacing of the picture grid, which the
  // reload below uses for its cells.
  refeshHeaderView();
  updateGroupEntry();
  if (imageGridView) imageGridView->reloadData();
  if (moreButton && (isFeedOwner() || feedInfo->bDelete)) moreButton->setHidden(false);
}

// ---- Header ----------------------------------------------------------------------------------

ui::Size FeedDetailViewController::pictureGridSize(int count, ui::Size disposedSize) {
  // Widths and heights follow from square cells with gaps of 4. Two pictures of 113 give 113 * 2 +
  // 4 = 230, four of 75 form a 2 by 2 block of 154, and other counts fill rows of three, 233 wide.
  // Five pictures need (5 + 2) / 3 = 2 rows, so 79 * 2 - 4 = 154 high; nine need 3 rows and 233.
  if (count <= 0) return {};
  if (count == 1) return disposedSize;
  if (count == 2) return {230, 113};
  if (count == 4) return {154, 154};
  const int rows = (count + 2) / 3;
  return {233, 79.0 * rows - 4};
}

ui::Size FeedDetailViewController::avatarGridSize(int likeCount, int perRow) {
  // One step is an avatar plus its gap, 35 points, so seven give 245 and eight give 280. For 3
  // likes at seven per row the width is 105 and the height 35 - 5 = 30. For 8 likes, 280 exceeds
  // 238, so the width becomes the full 245, and two rows give 70 - 5 = 65.
  const double full = perRow * kAvatarStep;  // 245 or 280
  const double overflow = full - 7;          // 238 or 273
  const double tallest = perRow == 7 ? 100 : 98;
  const double rowGap = perRow == 7 ? 5 : 7;
  // Division rounded up: 7 likes give (7 + 6) / 7 = 1 row and 8 give 2.
  const int rows = likeCount <= 0 ? 0 : (likeCount + perRow - 1) / perRow;
  double width = likeCount * kAvatarStep;
  if (width > overflow) width = full;
  double height = rows * kAvatarStep - rowGap;
  // Stops the growth at three rows. The limit equals the height of three full rows, 105 - 5 = 100
  // or 105 - 7 = 98, so a fourth row does not change the height.
  if (rows > 3) height = tallest;
  // With no likes the formula gives a negative height, 0 - 5. Raising it to one avatar keeps the
  // frame valid, so an empty grid still takes up one row.
  if (height < kAvatarSide) height = kAvatarSide;
  return {width, height};
}

void FeedDetailViewController::refeshHeaderView() {
  if (!tableView || !headContainerView) return;
  // The activity layout handles its own table settings, so the extra bottom inset below applies to
  // plain posts.
  if (isActivity()) {
    refeshActivityHeaderView();
    return;
  }
  ui::EdgeInsets inset = tableView->contentInset();
  // Testing for zero first makes this a one-time step. The header is refreshed often, and adding 5
  // on each pass would push the end of the list further and further.
  if (inset.bottom == 0) {
    inset.bottom += 5;
    tableView->setContentInset(inset);
  }
  refeshHeaderView2();
}

void FeedDetailViewController::refeshHeaderView2() {
  using namespace fdvc;
  // A blank record stands in when there is none yet, so the steps below need no null checks for f
  // and the header is drawn empty.
  static const KRFeedInfo kNoFeed;
  const KRFeedInfo& f = feedInfo ? *feedInfo : kNoFeed;
  auto v = view();
  const double viewWidth = v->bounds().width();
  std::shared_ptr<KRUserInfo> author = f.userInfo;
  const bool shareLink = f.fflag == KRFeedInfo::kFlagShareLink;
  std::shared_ptr<KRShareLinkInfo> link = shareLink ? shareLinkOf(f) : nullptr;

  // 1. Like buttons.
  likeBtn->setSelected(f.isLiked);
  likedBtn->setSelected(f.isLiked);

  // 2. Author and time.
  KRImageLoader::shared().setImage(userAvatarImageView, author ? author->smallAvatarUrl().value_or("") : "",
                                   ui::Image::named(kAvatarPlaceholder));
  const std::string time = f.crateAt ? utils::KRUIUtils::dateDiscriptionFromNow(f.crateAt, true) : "";
  timeLabel->setText(time);
  // These views start hidden on each refresh and are shown again where the record calls for them,
  // so nothing remains from an earlier state.
  linkTipLabel->setHidden(true);
  linkContainerView->setHidden(true);
  stickFeedTipLabel->setHidden(true);

  // 3. Room for the name.
  const double timeWidth = textWidth(time, timeLabel->font());
  // Width left for the name between its left edge and the time. On a 320 wide view, a name at 60
  // and a time 60 wide leave 320 - 120 - 15 = 185. A tip 98 wide then takes 98 + 10, leaving 77,
  // and the sticky mark takes its width plus 5.
  double room = viewWidth - (timeWidth + userNameLabel->frame().x()) - 15;
  if (link) {
    linkTipLabel->setHidden(false);
    linkTipLabel->setText(linkTip(link->linkType, std::string(kLinkTipLayoutText)));
    ui::Rect tip = linkTipLabel->frame();
    tip.size.width = std::ceil(textWidth(linkTipLabel->text(), linkTipLabel->font()));
    linkTipLabel->setFrame(tip);
    room -= tip.width() + 10;
  }
  if (f.isTop) {
    stickFeedTipLabel->setHidden(false);
    room -= stickFeedTipLabel->frame().width() + 5;
  }

  // 4. Name.
  const std::string name = author ? author->nickName().value_or("") : "";
  userNameLabel->setText(name);
  // The name gets its natural width up to the room left. A very short name is widened to the
  // minimum, and the tip then follows without a gap, because the spare space inside the label
  // already separates them.
  double nameWidth = std::min(std::ceil(textWidth(name, userNameLabel->font())), room);
  double gap = 10;
  if (nameWidth < kNameMinWidth) {
    nameWidth = kNameMinWidth;
    gap = 0;
  }
  ui::Rect nameFrame = userNameLabel->frame();
  nameFrame.size.width = nameWidth;
  userNameLabel->setFrame(nameFrame);
  ui::Rect tipFrame = linkTipLabel->frame();
  tipFrame.origin.x = nameFrame.maxX() + gap;
  linkTipLabel->setFrame(tipFrame);
  ui::Rect stick = stickFeedTipLabel->frame();
  stick.origin.x = viewWidth - (timeWidth + 12) - (nameWidth + 5);
  stickFeedTipLabel->setFrame(stick);

  // 5. Counters.
  int likes = f.likeCount;
  // When the likes are loaded and the total is within the limit, the list itself is counted, so a
  // like that was just added or removed shows at once. Above the limit the list may be just a
  // part, and the record's total is used.
  if (feedLikes && f.likeCount <= likesMaxCount) likes = int(feedLikes->size());
  int comments = f.commentCount;
  // Totals below 100 are replaced by the number of comments held in feedComments. From 100 up the
  // total in the record is shown.
  if (f.commentCount < 100) comments = int(feedComments.size());
  likesLabel->setText(KRTextFormat::withNumbers(kLikesFormat, {likes, comments}));

  // 6. Text.
  const std::string text = link ? link->shareDesc.value_or("") : f.text.value_or("");
  feedTextLabel->setText(text);
  setHeight(*feedTextLabel, fittingHeight(feedTextLabel));
  // The text starts at 36, so adding 40 leaves 4 points below it. One line of 18 gives a container
  // of 58.
  setHeight(*feedInfoContainerView, feedTextLabel->frame().height() + 40);
  const double textBottom = feedInfoContainerView->frame().maxY();
  // From here on y is the running bottom edge. Each block that is shown starts from it and moves
  // it down, while a hidden block leaves it alone, so the order of the steps is the order on
  // screen.
  double y = textBottom;

  // 7. Pictures.
  const int pictures = f.picIds ? int(f.picIds->size()) : 0;
  if (pictures == 0) {
    imageGridView->setHidden(true);
    // A post with text alone has its next block pulled up by 5, so a container of 58 continues at
    // 53. With a link, the box below sets y.
    if (!link) y = feedInfoContainerView->frame().height() - 5;
  } else {
    const auto raw = f.picSize();
    const ui::Size disposed = FeedTimelineCell2::disposePicSize({raw.width, raw.height});
    const ui::Size size = pictureGridSize(pictures, disposed);
    imageGridView->setHidden(false);
    // The item sizes must match the totals in pictureGridSize: 2 cells of 113 plus a gap of 4 fill
    // 230, and 3 cells of 75 with two gaps fill 233. A single picture uses its own fitted size and
    // needs no gap.
    imageGridView->setItemSize(pictures == 1 ? disposed : pictures == 2 ? ui::Size{113, 113} : ui::Size{75, 75});
    imageGridView->setItemSpacing(pictures == 1 ? 0 : 4);
    imageGridView->setRowSpacing(pictures == 1 ? 0 : 4);
    ui::Rect grid = imageGridView->frame();
    // Without text, the grid moves up by the 4 points that the container keeps free below its
    // text.
    grid.origin.y = textBottom - (text.empty() ? 4 : 0);
    grid.size = size;
    imageGridView->setFrame(grid);
    y = grid.maxY();
  }

  // 8. Shared-link box.
  if (link && pictures == 0) {
    const auto& type = link->linkType;
    const bool activityLink = type && *type == KRShareLinkInfo::kLinkActivity;
    const bool mealLink = type && *type == KRShareLinkInfo::kLinkRubMeal;
    linkContainerView->setHidden(false);
    ui::Rect box = linkContainerView->frame();
    box.origin.y = textBottom - (text.empty() ? 4 : 0);
    ui::Rect nameRect = linkNameLabel->frame();
    // A link with no picture gets the low box: the name starts at 11 and is 250 - 22 = 228 wide.
    // Activities and meals keep the tall box even without a picture address, because they have a
    // picture of another source. There the name starts at 61 and is 178 wide.
    if (isEmpty(link->imageUrl) && !activityLink && !mealLink) {
      linkImageView->setHidden(true);
      nameRect.origin.x = 11;
      nameRect.size.width = box.width() - 22;
      box.size.height = 36;
    } else {
      linkImageView->setHidden(false);
      nameRect.origin.x = 61;
      nameRect.size.width = box.width() - 72;
      box.size.height = 58;
      auto& loader = KRImageLoader::shared();
      if (activityLink) {
        // An earlier refresh may still be loading a picture into this view. Without the cancel, it
        // could arrive later and replace the fixed activity picture.
        loader.cancel(*linkImageView);
        linkImageView->setImage(ui::Image::named(kActivityLinkPicture));
      } else if (mealLink) {
        loader.setImage(linkImageView, link->sourceAvatar.value_or(""), ui::Image::named(kAvatarPlaceholder));
      } else {
        loader.setImage(linkImageView, link->imageUrl.value_or(""), ui::Image::named(kLinkPicturePlaceholder));
      }
    }
    linkContainerView->setFrame(box);
    linkNameLabel->setText(link->shareName.value_or(""));
    if (activityLink || mealLink) {
      const std::string address = link->address.value_or("");
      linkDescLabel->setHidden(false);
      // The start time is put before the address when there is one; otherwise the address stands
      // alone.
      linkDescLabel->setText(
          link->startTime ? utils::KRUIUtils::dateDiscriptionNOYearFromDate(link->startTime) + " " + address : address);
      ui::Rect desc = linkDescLabel->frame();
      desc.origin.x = nameRect.x();
      desc.size.width = nameRect.width();
      linkDescLabel->setFrame(desc);
      linkNameLabel->setNumberOfLines(1);
      nameRect.size.height = 20;
    } else {
      linkDescLabel->setHidden(true);
      // Without a description line the name may use two lines and fills the box with 10 points
      // above and below: 58 - 20 = 38 high in the tall box and 36 - 20 = 16 in the low one.
      linkNameLabel->setNumberOfLines(2);
      nameRect.origin.y = 10;
      nameRect.size.height = box.height() - 20;
    }
    // The frame keeps its values between refreshes, so the top is set back to 8 in case an earlier
    // link had moved it to 10.
    if (activityLink || mealLink) nameRect.origin.y = 8;
    linkNameLabel->setFrame(nameRect);
    y = box.maxY();
  }

  // 9. Place.
  const bool hasAddress = !isEmpty(f.address);
  feedGeoContainerView->setHidden(!hasAddress);
  feedGeoBtn->setHidden(!hasAddress);
  feedGeoImageView->setHidden(!hasAddress);
  feedGeoLabel->setHidden(!hasAddress);
  if (hasAddress) {
    setY(*feedGeoContainerView, y);
    feedGeoLabel->setText(*f.address);
    y = feedGeoContainerView->frame().maxY();
  }

  // 10. Group entry.
  auto group = f.groupInfoIfSet();
  if (bShowGroupEntry && group && !isEmpty(group->name())) {
    showGroupView->setHidden(false);
    auto nameLabel = std::dynamic_pointer_cast<ui::Label>(showGroupView->viewWithTag(2));
    double labelWidth = 0;
    if (nameLabel) {
      nameLabel->setText(*group->name());
      labelWidth = std::min(std::ceil(textWidth(*group->name(), nameLabel->font())), kGroupNameMaxWidth);
      ui::Rect l = nameLabel->frame();
      l.size.width = labelWidth;
      nameLabel->setFrame(l);
    }
    ui::Rect entry = showGroupView->frame();
    // The label starts at 10, so adding 20 leaves the same margin on both sides: a name 60 wide
    // gives an entry of 80. The button inside follows through its autoresizing.
    entry.size.width = labelWidth + 20;
    entry.origin.y = y + (hasAddress ? 4 : 8);
    showGroupView->setFrame(entry);
    groupContainerButton->setBackgroundImage(stretchable(kGroupLinkBg, 4, 2));
    groupContainerButton->setBackgroundImage(stretchable(kGroupLinkBgPressed, 4, 2), ui::ControlState::Highlighted);
    y = entry.maxY();
  } else {
    showGroupView->setHidden(true);
  }

  // 11. Likes.
  ui::Rect likesBox = likesContainerView->frame();
  likesBox.origin.y = y;
  // The count, its icon and the avatars are hidden when there are neither likes nor comments.
  // likedBtn is left visible, so the viewer can still give the first like. likesTapAction also
  // relies on the hidden label to ignore taps.
  if (f.likeCount < 1 && f.commentCount < 1) {
    likesLabel->setHidden(true);
    likeBtn->setHidden(true);
    likesAvatarGridView->setHidden(true);
  } else {
    const ui::Size gridSize = avatarGridSize(f.likeCount, 7);
    ui::Rect grid = likesAvatarGridView->frame();
    grid.size = gridSize;
    likesAvatarGridView->setFrame(grid);
    likesAvatarGridView->setHidden(false);
    likesAvatarGridView->reloadData();
    likesLabel->setHidden(false);
    likeBtn->setHidden(false);
    // The box has to reach the bottom of the grid, since touches outside a container do not reach
    // its children. In the other branch the height stays as it was, and the next step does not use
    // it without likes.
    likesBox.size.height = grid.y() + grid.height();
  }
  likesContainerView->setFrame(likesBox);

  // 12. Earlier comments.
  const double rowTop = f.likeCount != 0 ? likesBox.maxY() + 8 : likesBox.y() + 25;
  setY(*commentMoreContainerView, rowTop);
  commentMoreContainerView->setHidden(nextCursor == kNoMoreComments);

  // 13. Height.
  double headHeight = commentMoreContainerView->isHidden() ? rowTop - (f.likeCount >= 1 ? 6 : 0)
                                                           : commentMoreContainerView->frame().maxY() + 3;
  ui::Rect head = headContainerView->frame();
  head.size.height = headHeight;
  headContainerView->setFrame(head);
  separateLineView->setFrame(ui::Rect(0, headHeight - 0.5, head.width(), 0.5));
  // The header is given to the table after its final height is set. The footer is cleared because
  // the activity layout may have installed one before the kind of feed changed.
  tableView->setTableHeaderView(headContainerView);
  tableView->setTableFooterView(nullptr);
}

void FeedDetailViewController::refeshActivityHeaderView() {
  using namespace fdvc;
  KRFeedInfo& f = *feedInfo;
  auto v = view();
  std::shared_ptr<KRUserInfo> author = f.userInfo;

  // 1. Join bar pictures.
  tableView->setBackgroundColor(ui::Color::clear());
  bottomButton->setBackgroundImage(stretchable(kJoinBg, 5, 5));
  bottomButton->setBackgroundImage(stretchable(kJoinBgDisabled, 5, 5), ui::ControlState::Disabled);

  // 2. Join bar or comment bar.
  ui::Rect table = tableView->frame();
  // The viewer gets one of two bars. Members and the owner can comment; others see the join bar,
  // and the comment input is closed first so that no keyboard stays open for a hidden bar.
  if (f.isLiked || isFeedOwner()) {
    if (bottomButtonViewContainer->superview()) bottomButtonViewContainer->removeFromSuperview();
    if (commentBar) {
      commentBar->toolbarContainerView->setHidden(false);
      table.size.height = commentBar->barTop() - table.y();
    }
  } else {
    ui::Rect bar = bottomButtonViewContainer->frame();
    // The join bar sits at the bottom and the table ends at its top edge. In a view 568 high, a
    // bar of 50 starts at 518, and a table at 0 becomes 518 high.
    bar.origin.y = v->bounds().height() - bar.height();
    bar.size.width = v->bounds().width();
    bottomButtonViewContainer->setFrame(bar);
    if (!bottomButtonViewContainer->superview()) v->addSubview(bottomButtonViewContainer);
    if (commentBar) {
      commentBar->closeInput();
      commentBar->toolbarContainerView->setHidden(true);
    }
    table.size.height = bar.y() - table.y();
  }
  tableView->setFrame(table);

  // 3. The activity record.
  KRActivityInfo activity;
  // The text of an activity post holds the whole activity as data. Topic, description and start
  // time are read from it, while the address comes from the feed record itself.
  activity.setActivityByString(f.text.value_or(""));

  // 4. Author.
  KRImageLoader::shared().setImage(activityUserAvatarImageView, author ? author->smallAvatarUrl().value_or("") : "",
                                   ui::Image::named(kAvatarPlaceholder));
  activityUserAvatarBtn->layer().cornerRadius = 2;
  activityUserAvatarBtn->setClipsToBounds(true);
  activityFeedTimeLabel->setText(f.crateAt ? utils::KRUIUtils::dateDiscriptionFromNow(f.crateAt, true) : "");
  activityUserNameLabel->setText(author ? author->nickName().value_or("") : "");

  // 5. Group row.
  auto group = f.groupInfoIfSet();
  if (bShowGroupEntry && group && !isEmpty(group->name())) {
    activityLinkButton->setBackgroundImage(stretchable(kActivityGroupLinkBg, 4, 2));
    activityLinkButton->setBackgroundImage(stretchable(kGroupLinkBgPressed, 4, 2), ui::ControlState::Highlighted);
    activityShowGroupView->setHidden(false);
    // With the value 2 neither branch below applies, so the label keeps the text it already has,
    // which is the short one from buildOutlets on a first drawing.
    const bool shared = f.bShareToFriends == 2;
    if (group->cat1() == 1 && !shared) {
      activityGroupTypeLabel->setText(group->cat2 == 1 ? "来自联盟" : "来自私密群");
    } else if (group->cat1() == 2 && !shared) {
      activityGroupTypeLabel->setText(group->cat2 == 1 ? "来自联盟" : "来自公开群");
    }
    ui::Rect type = activityGroupTypeLabel->frame();
    type.size.width = std::ceil(textWidth(activityGroupTypeLabel->text(), activityGroupTypeLabel->font()));
    activityGroupTypeLabel->setFrame(type);
    activityGroupNameLabel->setText(*group->name());
    double nameWidth = std::ceil(textWidth(*group->name(), activityGroupNameLabel->font()));
    // The cap applies to the two known group kinds; the name of another kind keeps its natural
    // width.
    if (group->cat1() == 1 || group->cat1() == 2) nameWidth = std::min(nameWidth, kGroupNameMaxWidth);
    ui::Rect nameRect = activityGroupNameLabel->frame();
    // Positions depend on the measured type text. With the type at 5 and 50 wide, the name starts
    // at 60; a name of 80 gives a row of 50 + 80 + 15 = 145, which leaves 5 points at its right
    // end.
    nameRect.origin.x = type.maxX() + 5;
    nameRect.size.width = nameWidth;
    activityGroupNameLabel->setFrame(nameRect);
    ui::Rect row = activityShowGroupView->frame();
    row.size.width = type.width() + nameWidth + 15;
    activityShowGroupView->setFrame(row);
  } else {
    activityShowGroupView->setHidden(true);
  }

  // 6. Title block.
  activityTitleLabel->setText(activity.topic.value_or(""));
  activityDesLabel->setText(activity.text.value_or(""));
  setHeight(*activityDesLabel, fittingHeight(activityDesLabel));
  // The description starts at 34, so a single line of 18 gives a block of 34 + 18 + 10 = 62. The
  // blocks below take their position from this result.
  setHeight(*activityTitleView, activityDesLabel->frame().y() + activityDesLabel->frame().height() + 10);

  // 7. Time block.
  setY(*activityTimeAndAddressView, activityTitleView->frame().maxY() + 19);
  activityTimeLabel->setText(utils::KRUIUtils::dateDiscriptionFromDate(activity.startTime));
  ui::Rect timeRect = activityTimeLabel->frame();
  timeRect.size.width = std::ceil(textWidth(activityTimeLabel->text(), activityTimeLabel->font()));
  activityTimeLabel->setFrame(timeRect);
  ui::Rect stateRect = activityStateLabel->frame();
  stateRect.origin.x = timeRect.maxX() + 4;
  activityStateLabel->setFrame(stateRect);
  // The start time is compared with the present moment, so the state can change from one refresh
  // to the next. Joining is possible in state 0 alone; any value other than 0 and 1 is shown as
  // ended.
  switch (utils::KRUIUtils::activityStateFromNowCompareDate(activity.startTime)) {
    case 0:
      activityStateLabel->setText("|报名中");
      activityStateLabel->setTextColor(ui::Color::rgb255(255, 43, 81));
      bottomButton->setEnabled(true);
      break;
    case 1:
      activityStateLabel->setText("|已开始");
      activityStateLabel->setTextColor(ui::Color::rgb255(4, 178, 0));
      bottomButton->setEnabled(false);
      break;
    default:
      activityStateLabel->setText("|已结束");
      activityStateLabel->setTextColor(ui::Color::rgb255(156, 156, 156));
      bottomButton->setEnabled(false);
      break;
  }
  activityAndressLabel->setText(f.address.value_or(""));
  activityAndressRightImageView->setHidden(isEmpty(f.address));

  // 8. Joiners.
  setY(*activityJoinView, activityTimeAndAddressView->frame().maxY());
  int joined = f.likeCount;
  if (feedLikes && f.likeCount <= likesMaxCount) joined = int(feedLikes->size());
  // The plain title is used when the list is loaded and known to be empty. If the likes have not
  // arrived, the count from the record is shown instead, even when it is 0.
  activityJoinTipLabel->setText(joined == 0 && feedLikes && f.likeCount <= likesMaxCount
                                    ? std::string(kJoinersTitle)
                                    : KRTextFormat::withNumbers(kJoinersFormat, {joined}));
  ui::Rect grid = activityJoinAvatarGridView->frame();
  // Joiners are laid out eight per row. Ten of them need two rows, 70 - 7 = 63 high, so the block
  // becomes 30 + 63 + 9 = 102.
  grid.size = avatarGridSize(f.likeCount, 8);
  activityJoinAvatarGridView->setFrame(grid);
  activityJoinAvatarGridView->reloadData();
  setHeight(*activityJoinView, grid.y() + grid.height() + 9);

  // 9. Comments title.
  setY(*activityCommentTipLabel, activityJoinView->frame().maxY());
  activityCommentTipLabel->setText(feedComments.empty() ? std::string(kCommentsTitle)
                                                        : KRTextFormat::withNumbers(kCommentsFormat, {f.commentCount}));
  activityCommentMoreView->setHidden(nextCursor == kNoMoreComments);
  setY(*activityBottomLine, activityCommentTipLabel->frame().maxY());

  // 10. Height.
  double bottom = activityBottomLine->frame().maxY();
  // The row for earlier comments adds to the height just when it is visible; otherwise the header
  // ends at the bottom line.
  if (!activityCommentMoreView->isHidden()) {
    setY(*activityCommentMoreView, bottom);
    bottom = activityCommentMoreView->frame().maxY();
  }
  setHeight(*activityHeadView, bottom);
  tableView->setTableHeaderView(activityHeadView);
  tableView->setTableFooterView(feedComments.empty() ? nullptr : footerContainerView);
}

void FeedDetailViewController::updateGroupEntry() {
  // Changes nothing when the entry is switched off, since refeshHeaderView2 has hidden it in that
  // case.
  if (!bShowGroupEntry || !showGroupView || !feedInfo) return;
  auto group = feedInfo->groupInfoIfSet();
  if (!group || fdvc::isEmpty(group->name())) {
    showGroupView->setHidden(true);
    return;
  }
  // The plain entry stays hidden for an activity, which has a group row of its own.
  showGroupView->setHidden(isActivity());
  if (auto name = std::dynamic_pointer_cast<ui::Label>(showGroupView->viewWithTag(2))) name->setText(*group->name());
}

// ---- Header taps -----------------------------------------------------------------------------

void FeedDetailViewController::pushScreen(const ui::ViewControllerPtr& screen) {
  auto nav = navigationController();
  // Accepts a null screen, so callers can pass on the result of a factory or a link handler
  // without a check of their own.
  if (nav && screen) nav->pushViewController(screen, true);
}

void FeedDetailViewController::showGroupTimeLine() {
  // The check is on the group id and not on the group record, so the entry opens whenever the feed
  // names its group.
  if (!bShowGroupEntry || !feedInfo || fdvc::isEmpty(feedInfo->groupId)) return;
  KRScreenFactories::GroupHomeArgs args;
  args.groupInfo = feedInfo->groupInfo();
  pushScreen(KRScreenFactories::make(KRScreenFactories::kGroupHome, std::move(args)));
}

void FeedDetailViewController::userAvatarTapAction() {
  if (!feedInfo || !feedInfo->userInfo || fdvc::isEmpty(feedInfo->userInfo->uid)) return;
  KRScreenFactories::ProfileArgs args;
  args.userInfo = feedInfo->userInfo;
  auto group = feedInfo->groupInfo();
  args.sourceType = group && group->cat2 == 1 ? "uni_group" : "group";
  // The id in the group record is preferred, and the one stored on the feed fills in when the
  // record or its id is missing.
  args.sourceValue = group && group->groupId() ? group->groupId() : feedInfo->groupId;
  pushScreen(KRScreenFactories::make(KRScreenFactories::kProfile, std::move(args)));
}

void FeedDetailViewController::geoClickAction() {
  if (!feedInfo || fdvc::isEmpty(feedInfo->address)) return;
  KRScreenFactories::MapChooseArgs args;
  args.latitude = feedInfo->latitude;
  args.longitude = feedInfo->longitude;
  pushScreen(KRScreenFactories::make(KRScreenFactories::kMapChoose, std::move(args)));
}

void FeedDetailViewController::likesTapAction() {
  if (!feedInfo) return;
  // A plain post opens the list just while its count is visible, which refeshHeaderView2 allows
  // once there is a like or a comment. An activity opens it in any case, because its layout does
  // not use that label.
  if (!(likesLabel && !likesLabel->isHidden()) && !isActivity()) return;
  KRScreenFactories::FeedLikeMembersArgs args;
  args.feedInfo = feedInfo;
  pushScreen(KRScreenFactories::make(KRScreenFactories::kFeedLikeMembers, std::move(args)));
}

void FeedDetailViewController::moreAction() {
  if (commentBar) commentBar->closeInput();
  if (!feedInfo) return;
  auto self = sharedAs<FeedDetailViewController>();
  // A new sheet is made for each tap. It works on the screen's own feedInfo object, so changes the
  // sheet makes there are seen by the answer methods further down without being copied.
  shareAction = KRFeedShareActionSheet::init();
  shareAction->setOwner(self, std::static_pointer_cast<KRFeedShareActionSheetDelegate>(self));
  shareAction->setShareFeedInfo(feedInfo);
  shareAction->showShareAction();
}

// ---- Copying the text ------------------------------------------------------------------------

void FeedDetailViewController::textLongPressAction(ui::LongPressGestureRecognizer& recognizer) {
  // A long press reports several states. Acting on the first one alone shows the menu once and not
  // again when the finger moves or lifts.
  if (recognizer.state() != ui::GestureRecognizerState::Began) return;
  auto* app = KRAppDelegateInterface::shared();
  auto menu = app ? app->appMenu() : nullptr;
  if (!menu) return;
  auto source = isActivity() ? std::static_pointer_cast<ui::View>(activityDesLabel)
                             : std::static_pointer_cast<ui::View>(feedTextLabel);
  // The screen takes the responder role before the menu appears, so that the copy action has a
  // target. The old menu is hidden before its items and position change, then shown again at the
  // new place.
  becomeFirstResponder();
  menu->setMenuVisible(false);
  menu->setMenuItems({ui::MenuItem{std::string(kCopyTitle), std::string(kCopyTextAction)}});
  menu->arrowDirection = ui::MenuArrowDirection::Down;
  menu->setTargetRect(source->convertRect(source->bounds(), view().get()), view());
  menu->setMenuVisible(true, true);
}

void FeedDetailViewController::copyTextAction() {
  if (!feedInfo) return;
  std::string text;
  // Copies what the viewer reads and not what is stored: the description for an activity or a
  // shared link, and the text as it is for a plain post.
  if (isActivity()) {
    KRActivityInfo activity;
    activity.setActivityByString(feedInfo->text.value_or(""));
    text = activity.text.value_or("");
  } else if (feedInfo->fflag == KRFeedInfo::kFlagShareLink) {
    text = fdvc::shareLinkOf(*feedInfo)->shareDesc.value_or("");
  } else {
    text = feedInfo->text.value_or("");
  }
  auto& board = ui::Pasteboard::generalPasteboard();
  board.setString(text);
  board.setPersistent(true);
}

// ---- Shared link -----------------------------------------------------------------------------

void FeedDetailViewController::showLinkHighlight(bool on) {
  if (shareLinkButton) shareLinkButton->setBackgroundColor(on ? fdvc::kLinkHighlight : ui::Color::clear());
}

void FeedDetailViewController::shareLinkAction() {
  std::weak_ptr<FeedDetailViewController> weak = sharedAs<FeedDetailViewController>();
  // Lifting the finger inside the button does not clear the highlight by itself. The short delay
  // keeps it visible for a moment, and it runs whether or not the link can be opened.
  base::mainQueue().after(kShareLinkClearDelay, [weak] {
    if (auto s = weak.lock()) s->showLinkHighlight(false);
  });
  if (!feedInfo) return;
  auto link = fdvc::shareLinkOf(*feedInfo);
  // A missing share type is handled like an unknown one and leads to the message below. For the
  // known type, the handler may give back no screen, and pushScreen then does nothing.
  if (link->shareType && *link->shareType == kShareTypeShare) {
    auto nav = navigationController();
    auto screen = KRMsgLinkerHandler::handleDealWithHref(link->href.value_or(""), nav);
    pushScreen(screen);
    return;
  }
  KRAlertView::make(std::string(kUnsupportedTitle), std::string(kUnsupportedMessage), "取消", nullptr, "确定", nullptr)
      ->show();
}

// ---- Grids -----------------------------------------------------------------------------------

int FeedDetailViewController::numberOfItemsInGridView(ui::GridView& grid) {
  // The count comes from the record for the picture grid and from the loaded likes for both avatar
  // grids. Before the likes arrive, the avatar grids are empty, even if the record already has a
  // total.
  if (&grid == imageGridView.get()) return feedInfo && feedInfo->picIds ? int(feedInfo->picIds->size()) : 0;
  return feedLikes ? int(feedLikes->size()) : 0;
}

ui::GridViewCellPtr FeedDetailViewController::gridViewCellForItemAtIndex(ui::GridView& grid, int index) {
  auto& loader = KRImageLoader::shared();
  if (&grid != imageGridView.get()) {
    auto item = std::dynamic_pointer_cast<PictureGridCell>(grid.dequeueReusableCell(fdvc::kAvatarItem));
    if (!item) {
      item = PictureGridCell::make(fdvc::kAvatarItem, grid.itemSize());
      item->picture->layer().cornerRadius = 2;
    }
    std::shared_ptr<KRUserInfo> user;
    // The index and the entry itself are checked, since the list can change between a reload and
    // the request for a cell. A missing user still gives a cell with the placeholder.
    if (feedLikes && index >= 0 && size_t(index) < feedLikes->size() && (*feedLikes)[size_t(index)])
      user = (*feedLikes)[size_t(index)]->userInfo;
    loader.setImage(item->picture, user ? user->smallAvatarUrl().value_or("") : "",
                    ui::Image::named(kAvatarPlaceholder));
    return item;
  }
  auto item = std::dynamic_pointer_cast<PictureGridCell>(grid.dequeueReusableCell(fdvc::kPictureItem));
  if (!item) item = PictureGridCell::make(fdvc::kPictureItem, grid.itemSize());
  if (!feedInfo || !feedInfo->picIds || index < 0 || size_t(index) >= feedInfo->picIds->size()) return item;
  const auto& ids = *feedInfo->picIds;
  // A single picture is loaded from an address that depends on its original size, while several
  // use the thumbnails. performImageForIndex repeats this choice and must be changed together with
  // it.
  if (ids.size() == 1) {
    const auto raw = feedInfo->picSize();
    loader.setImage(item->picture, FeedTimelineCell2::singlePicUrl(ids.front(), {raw.width, raw.height}),
                    ui::Image::named(kLargePlaceholder));
  } else {
    const auto urls = feedInfo->thumbnailPicURLs();
    const std::string url = size_t(index) < urls.size() ? urls[size_t(index)] : std::string();
    loader.setImage(item->picture, url, ui::Image::named(ids.size() == 2 ? kMiddlePlaceholder : kSmallPlaceholder));
  }
  return item;
}

void FeedDetailViewController::gridViewDidTapItemAtIndex(ui::GridView& grid, int index) {
  // Any grid other than the picture grid shows people, so its taps go to the list of likers,
  // whichever avatar was hit.
  if (&grid != imageGridView.get()) {
    likesTapAction();
    return;
  }
  auto nav = navigationController();
  if (!nav) {
    dismissViewController(true);
    return;
  }
  const auto stack = nav->viewControllers();
  if (stack.size() >= 2) {
    auto me = std::find(stack.begin(), stack.end(), sharedAs<FeedDetailViewController>());
    // When this screen was opened from a photo browser, that browser lies directly below it. With
    // a stack of list, browser and this screen, a tap goes back to the browser instead of putting
    // a second one on top.
    if (me != stack.end() && me != stack.begin() && std::dynamic_pointer_cast<KRVTPhotoBrowser>(*(me - 1))) {
      nav->popViewController(true);
      return;
    }
  }
  auto browser = KRVTPhotoBrowser::initWithDelegate(
      std::static_pointer_cast<KRVTPhotoBrowserDataSource>(sharedAs<FeedDetailViewController>()));
  browser->setDisplayActionButton(false);
  browser->setInitialPageIndex(index);
  // Pushed without animation, as goalFrameForIndex and performImageForIndex supply the start frame
  // and picture for the browser's own transition.
  nav->pushViewController(browser, false);
}

// ---- Photo browser ---------------------------------------------------------------------------

int FeedDetailViewController::numberOfPhotosInPhotoBrowser(KRVTPhotoBrowser&) {
  return feedInfo && feedInfo->picIds ? int(feedInfo->picIds->size()) : 0;
}

std::shared_ptr<VTPhoto> FeedDetailViewController::photoBrowserPhotoAtIndex(KRVTPhotoBrowser&, int index) {
  if (!feedInfo || index < 0) return nullptr;
  const auto urls = feedInfo->picURLs();
  // Full-size addresses are used here, unlike in the grid. An index without an address gives null
  // instead of reading past the end.
  return size_t(index) < urls.size() ? VTPhoto::initWithURL(urls[size_t(index)]) : nullptr;
}

ui::Rect FeedDetailViewController::goalFrameForIndex(int index) {
  if (!imageGridView || index < 0) return {};
  // A cell that the grid does not currently hold gives an empty frame. Otherwise the frame is
  // converted to the coordinates of the screen's view and, where isUpperSDK is false, moved down
  // by the status bar height.
  auto item = imageGridView->cellForItemAtIndex(index);
  if (!item) return {};
  ui::Rect frame = item->convertRect(item->bounds(), view().get());
  if (!KRCommonUtils::isUpperSDK()) frame = frame.offsetBy(0, utils::KRUIUtils::getStatusBarHeight());
  return frame;
}

ui::ImagePtr FeedDetailViewController::performImageForIndex(int index) {
  if (!feedInfo || !feedInfo->picIds || index < 0 || size_t(index) >= feedInfo->picIds->size()) return nullptr;
  std::string url;
  // Builds the same address that the grid used for this cell, because the picture is looked up in
  // the cache by it. Another address would miss the picture that is already loaded.
  if (feedInfo->picIds->size() == 1) {
    const auto raw = feedInfo->picSize();
    url = FeedTimelineCell2::singlePicUrl(feedInfo->picIds->front(), {raw.width, raw.height});
  } else {
    const auto urls = feedInfo->thumbnailPicURLs();
    if (size_t(index) < urls.size()) url = urls[size_t(index)];
  }
  return KRCommonUtils::getImageFromSDImageCache(url);
}

std::optional<std::vector<std::string>> FeedDetailViewController::actionSheetTitlesInPhotoBrowser(KRVTPhotoBrowser&) {
  return std::vector<std::string>{std::string(kForwardTitle)};
}

void FeedDetailViewController::photoBrowserActionSheetAtIndex(
    KRVTPhotoBrowser& browser, int buttonIndex, const ui::ImagePtr&,
    std::function<void(const std::optional<base::Error>&)> completion) {
  browser.answerForwardSheet(buttonIndex, completion);
}

// ---- Action sheet answers --------------------------------------------------------------------

void FeedDetailViewController::deleteFeedInShareAction(const std::shared_ptr<KRFeedInfo>&) {
  auto d = detailDelegate();
  const bool answered = d && d->tell([&] { d->feedDetailViewControllerDeleteFeed(this, feedInfo); });
  // The delegate is expected to deal with the screen when it answers. Without a delegate, or when
  // the call reports false, the screen leaves by itself, since its post is gone.
  if (!answered) backAction(nullptr);
}

void FeedDetailViewController::exitAndJoinActivityShareAction(const std::shared_ptr<KRFeedInfo>&,
                                                              const nlohmann::json& jsonRet) {
  if (!feedInfo) return;
  auto d = detailDelegate();
  // isLiked must already hold the new state when this runs: true means that the viewer has just
  // joined, false that the viewer has just left. The flag is not changed here, just the total and
  // the list.
  if (feedInfo->isLiked) {
    feedInfo->likeCount += 1;
    auto like = std::make_shared<KRFeedLikeInfo>();
    like->setLikeInfoByDic(base::json::dictForKey(jsonRet, "result"));
    // The signed-in user's record is put on the like so that the new avatar can be drawn at once.
    // If there is no such record, at least the id is filled in, because the branch for leaving
    // finds the entry by it.
    if (auto engine = KorvaleEngine::shareInstancePtr(); engine && engine->userInfo()) {
      like->userInfo = engine->userInfo();
      like->userId = engine->userInfo()->uid;
    }
    if (!like->userId) like->userId = fdvc::signedInUid();
    if (!feedLikes) feedLikes.emplace();
    // The newest joiner goes to the front. A list that was never loaded is created first and then
    // holds this one entry.
    feedLikes->insert(feedLikes->begin(), like);
    if (d) d->tell([&] { d->feedDetailViewControllerChangedFeedLike(this, feedInfo, like, true); });
  } else {
    // The total does not go below 0, even if the record was already at 0 when the viewer left.
    feedInfo->likeCount = std::max(0, feedInfo->likeCount - 1);
    const std::string me = fdvc::signedInUid();
    if (feedLikes) {
      auto mine = std::find_if(feedLikes->begin(), feedLikes->end(), [&](const std::shared_ptr<KRFeedLikeInfo>& l) {
        return l && l->userId && *l->userId == me;
      });
      if (mine != feedLikes->end()) {
        // The shared pointer is copied before the erase, so the like stays valid on its own, and
        // the delegate hears of the change while the list still holds it. If no entry belongs to
        // the viewer, just the total changes.
        auto like = *mine;
        if (d) d->tell([&] { d->feedDetailViewControllerChangedFeedLike(this, feedInfo, like, false); });
        feedLikes->erase(mine);
      }
    }
  }
  refeshHeaderView();
}

void FeedDetailViewController::editActivityInShareAction(const std::shared_ptr<KRFeedInfo>&) {
  if (!feedInfo) return;
  std::weak_ptr<FeedDetailViewController> weak = sharedAs<FeedDetailViewController>();
  KRScreenFactories::CreateActivityArgs args;
  args.feedInfo = feedInfo;
  args.groupInfo = feedInfo->groupInfo();
  // Runs after the editor has saved. The screen is held weakly because it may have been closed in
  // the meantime, and the record is read again because it may have been replaced.
  args.didCreate = [weak](ui::ViewController&, const std::optional<std::string>& feedId) {
    auto s = weak.lock();
    if (!s || !s->feedInfo) return;
    // The saved activity, shown as the screen knew it until the service answers.
    auto edited = std::make_shared<KRFeedInfo>();
    if (auto dict = base::json::parse(s->feedInfo->jsonString())) edited->setFeedInfoByDic(*dict);
    // An id from the editor wins; without one, the activity keeps its present id. The sticky mark
    // and the group are carried over as in viewDidLoad.
    edited->feedId = feedId ? feedId : s->feedInfo->feedId;
    edited->isTop = s->feedInfo->isTop;
    if (auto group = s->feedInfo->groupInfoIfSet()) edited->setGroupInfo(group);
    s->createActivityRefreshFeeds(edited);
  };
  pushScreen(KRScreenFactories::make(KRScreenFactories::kCreateActivity, std::move(args)));
}

void FeedDetailViewController::createActivityRefreshFeeds(const std::shared_ptr<KRFeedInfo>& feed) {
  if (!feed) return;
  if (auto nav = navigationController()) nav->popToViewController(sharedAs<FeedDetailViewController>(), true);
  // The record is replaced before the request, because refreshFeedInfo takes the id from it. The
  // delegate then receives this local version, without waiting for the service to answer.
  feedInfo = feed;
  refreshFeedInfo();
  if (tableView) tableView->reloadData();
  if (auto d = detailDelegate()) {
    d->tell([&] { d->feedDetailViewControllerEditActivatyFeed(this, feedInfo); });
  }
}

void FeedDetailViewController::stickFinishedAction(const std::shared_ptr<KRFeedInfo>&) {
  // The delegate gets the screen's own record and not the one passed in. The redraw afterwards is
  // needed because the sticky mark takes room from the name in the plain header.
  if (auto d = detailDelegate()) {
    d->tell([&] { d->feedDetailViewControllerStickFeed(this, feedInfo); });
  }
  refeshHeaderView();
}

void FeedDetailViewController::essenceFinishedAction(const std::shared_ptr<KRFeedInfo>&) {
  // No redraw follows here, since neither header layout shows anything about this state.
  if (auto d = detailDelegate()) {
    d->tell([&] { d->feedDetailViewControllerEssenceFeed(this, feedInfo); });
  }
}

}  // namespace parlix
