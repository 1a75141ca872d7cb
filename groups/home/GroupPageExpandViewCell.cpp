/*
 * Builds and fills two kinds of row for a group page: a members row with an optional invitation
 * area and a picture grid, and a feed row with a picture and text. loadFromInterface registers a
 * builder for each kind and returns a cell with its subviews in place; the setters then move, show
 * or hide those subviews as data arrives. Both kinds share one class, so the subviews of the other
 * kind stay null and the setters check for that before touching them. The static height function
 * reads the same row data and feed, so a row can be measured before a cell exists.
 */
#include "groups/home/GroupPageExpandViewCell.h"

#include <algorithm>

#include "Engine/Model/KRActivityInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRShareLinkInfo.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace group_page_expand_view_cell {

constexpr double kWidth = 320;
constexpr double kSepWidth = 330;
constexpr double kSepIndent = 22;
constexpr double kMembersHeight = 48;
constexpr double kInviteHeight = 92;
constexpr double kFeedHeight = 68;
constexpr double kPlainHeight = 44;
constexpr double kValueX = 113;
constexpr double kFeedPicture = 54;
constexpr double kFeedTextWidth = 180;
constexpr double kMaxGridWidth = 168;
constexpr size_t kShownMembers = 4;

// Row backgrounds turn light grey while pressed.
std::shared_ptr<ui::Button> rowButton(const ui::Rect& frame) {
  // The backgrounds are 1 by 1 images of plain colour, stretched to fill whatever frame the button
  // is later given.
  auto button = std::make_shared<ui::Button>(frame);
  button->setBackgroundImage(ui::Image::withColor(ui::Color::whiteColor(), {1, 1}));
  button->setBackgroundImage(ui::Image::withColor(ui::Color{0.78, 0.78, 0.78, 1}, {1, 1}),
                             ui::ControlState::Highlighted);
  return button;
}

std::shared_ptr<ui::Label> caption(const std::string& text, const ui::Rect& frame) {
  auto label = std::make_shared<ui::Label>(frame);
  label->setText(text);
  label->setFont(ui::Font::systemFont(16));
  label->setTextColor(ui::Color::rgb255(140, 140, 140));
  // The label lies over a row button, so it must let touches through or a tap on the text would
  // not reach the button.
  label->setUserInteractionEnabled(false);
  return label;
}

// The name doubles as the reuse identifier, so a cell of one kind is not recycled as the other.
std::shared_ptr<GroupPageExpandViewCell> baseCell(std::string_view name, double height) {
  auto cell = std::make_shared<GroupPageExpandViewCell>(std::string(name));
  cell->setFrame(ui::Rect(0, 0, kWidth, height));
  cell->contentView()->setFrame(ui::Rect(0, 0, kWidth, height));
  cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  return cell;
}

// Expects the other subviews to be in place already, because the lines and the arrow are added
// last to lie on top of the row button. The height is the one the row starts with: 48 puts the
// arrow at y 17.5 and the bottom line at 47.5.
void addSeparatorsAndArrow(GroupPageExpandViewCell& cell, double height) {
  cell.topSep = ChatSettingCell::separatorLine(ui::Rect(0, 0, kSepWidth, 0.5));
  cell.botSep = ChatSettingCell::separatorLine(ui::Rect(0, height - 0.5, kSepWidth, 0.5));
  // Keeps the line at the bottom edge when the content view changes height.
  cell.botSep->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin);
  cell.botSep->setHidden(true);
  cell.settingDisClosure = std::make_shared<ui::ImageView>(ui::Rect(290, (height - 13) / 2, 9, 13));
  cell.settingDisClosure->setImage(ui::Image::named("s_n_setting_arrow"));
  cell.contentView()->addSubview(cell.topSep);
  cell.contentView()->addSubview(cell.botSep);
  cell.contentView()->addSubview(cell.settingDisClosure);
}

std::shared_ptr<GroupPageExpandViewCell> buildMembers() {
  // The cell starts at the taller height of 92 so that the invitation area fits, while the lines
  // and arrow start at the plain height of 48. setContentDic moves them once it knows which form
  // the row takes.
  auto cell = baseCell(GroupPageExpandViewCell::kMembersInterface, kInviteHeight);
  auto content = cell->contentView();
  cell->membersButtonBg = rowButton(ui::Rect(0, 0, kWidth, kMembersHeight));
  content->addSubview(cell->membersButtonBg);
  cell->captionLabel = caption("成员", ui::Rect(22, 14, 80, 20));
  content->addSubview(cell->captionLabel);

  cell->inviteView = std::make_shared<ui::View>(ui::Rect(0, 0, kValueX, kInviteHeight));
  cell->inviteButtonBg = rowButton(cell->inviteView->bounds());
  // The button keeps the handler and the cell keeps the button, so a strong capture would form a
  // cycle and the cell would never be freed.
  std::weak_ptr<GroupPageExpandViewCell> weak = cell;
  cell->inviteButtonBg->addTarget(
      cell,
      [weak](ui::Control&, const ui::ControlEventInfo&) {
        if (auto c = weak.lock()) c->inviteButtonAction();
      },
      ui::ControlEvent::TouchUpInside);
  cell->inviteView->addSubview(cell->inviteButtonBg);
  auto plus = std::make_shared<ui::ImageView>(ui::Rect((kValueX - 36) / 2, 16, 36, 36));
  plus->setImage(ui::Image::named(GroupPageExpandViewCell::kInvitePicture));
  plus->setUserInteractionEnabled(false);
  cell->inviteButtonBg->addSubview(plus);
  cell->inviteTipLabel = std::make_shared<ui::Label>(ui::Rect(0, 58, kValueX, 18));
  cell->inviteTipLabel->setFont(ui::Font::systemFont(13));
  cell->inviteTipLabel->setTextColor(ui::Color::rgb255(90, 90, 90));
  cell->inviteTipLabel->setTextAlignment(ui::TextAlignment::Center);
  cell->inviteTipLabel->setUserInteractionEnabled(false);
  cell->inviteButtonBg->addSubview(cell->inviteTipLabel);
  auto divider = ChatSettingCell::separatorLine(ui::Rect(kValueX - 0.5, 10, 0.5, kInviteHeight - 20));
  cell->inviteView->addSubview(divider);
  // Hidden until setContentDic sees a row with cellType 1.
  cell->inviteView->setHidden(true);
  content->addSubview(cell->inviteView);

  // The grid has no width until reloadGrid works it out from the number of members, and clipping
  // then cuts off items beyond that width.
  cell->imageGridView = std::make_shared<ui::View>(ui::Rect(kValueX, 4.5, 0, GroupPageExpandViewCell::kItemSide));
  cell->imageGridView->setClipsToBounds(true);
  cell->imageGridView->setUserInteractionEnabled(true);
  content->addSubview(cell->imageGridView);
  cell->visibleTipLabel = std::make_shared<ui::Label>(ui::Rect(kValueX, 14, kFeedTextWidth, 20));
  cell->visibleTipLabel->setFont(ui::Font::systemFont(14));
  cell->visibleTipLabel->setTextColor(ui::Color::rgb255(51, 51, 51));
  cell->visibleTipLabel->setHidden(true);
  cell->visibleTipLabel->setUserInteractionEnabled(false);
  content->addSubview(cell->visibleTipLabel);
  addSeparatorsAndArrow(*cell, kMembersHeight);
  return cell;
}

std::shared_ptr<GroupPageExpandViewCell> buildFeed() {
  auto cell = baseCell(GroupPageExpandViewCell::kFeedInterface, kFeedHeight);
  auto content = cell->contentView();
  cell->feedButtonBg = rowButton(ui::Rect(0, 0, kWidth, kFeedHeight));
  // setFeedInfo does not resize this button, so it has to stretch or shrink with the content view
  // when the row is 44 high instead of 68.
  cell->feedButtonBg->setAutoresizingMask(ui::Autoresizing::FlexibleHeight);
  content->addSubview(cell->feedButtonBg);
  cell->captionLabel = caption("动态", ui::Rect(22, 24, 80, 20));
  content->addSubview(cell->captionLabel);
  cell->feedImageView = std::make_shared<ui::ImageView>(ui::Rect(kValueX, 7, kFeedPicture, kFeedPicture));
  cell->feedImageView->setUserInteractionEnabled(false);
  content->addSubview(cell->feedImageView);
  cell->feedText = std::make_shared<KRExpressionLabel>(ui::Rect(kValueX, 7, kFeedTextWidth, kFeedPicture));
  cell->feedText->setFont(ui::Font::systemFont(14));
  cell->feedText->setTextColor(ui::Color::rgb255(51, 51, 51));
  cell->feedText->setNumberOfLines(2);
  cell->feedText->setUserInteractionEnabled(true);
  content->addSubview(cell->feedText);
  addSeparatorsAndArrow(*cell, kFeedHeight);
  return cell;
}

}  // namespace group_page_expand_view_cell

GroupPageExpandViewCell::GroupPageExpandViewCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

GroupPageExpandViewCell::~GroupPageExpandViewCell() = default;

// Registration happens on first use, and the has checks keep later calls from registering a
// builder twice. The builders return cells without content, so a caller still has to run the
// setters.
std::shared_ptr<GroupPageExpandViewCell> GroupPageExpandViewCell::loadFromInterface(std::string_view name) {
  auto& registry = ui::InterfaceRegistry::shared();
  if (!registry.has(kMembersInterface)) registry.registerBuilder(std::string(kMembersInterface), group_page_expand_view_cell::buildMembers);
  if (!registry.has(kFeedInterface)) registry.registerBuilder(std::string(kFeedInterface), group_page_expand_view_cell::buildFeed);
  return ui::loadInterface<GroupPageExpandViewCell>(name);
}

// Reduces a feed to one line of text and at most one picture. The raw text is the starting point,
// and for fflag 2 and 4 it is parsed as structured data and replaced by a readable part of it.
// Both the height calculation and setFeedInfo rely on this result, so a change here affects row
// height as well as content.
GroupPageExpandViewCell::FeedShown GroupPageExpandViewCell::feedPictureAndText(const KRFeedInfo& feed) {
  FeedShown shown;
  shown.text = feed.text.value_or("");
  const auto thumbnails = feed.thumbnailPicURLs();
  // A thumbnail counts only if the feed also lists picture ids; either list being empty leaves the
  // picture unset.
  if (!feed.picIds.value_or(std::vector<std::string>{}).empty() && !thumbnails.empty())
    shown.picture = thumbnails.front();
  if (feed.fflag == 2) {
    KRActivityInfo activity;
    activity.setActivityByString(shown.text);
    shown.text = activity.topic.value_or("");
  } else if (feed.fflag == 4) {
    KRShareLinkInfo link;
    link.setShareInfoByText(shown.text);
    const std::string desc = link.shareDesc.value_or("");
    // The description wins and the name is the fallback. With an empty description and the name
    // "Song", the text becomes "Song".
    shown.text = desc.empty() ? link.shareName.value_or("") : desc;
    // Later assignments override earlier ones, so the order sets the priority: imageUrl first,
    // then sourceAvatar, then the thumbnail chosen above. Empty strings are skipped so they cannot
    // displace a usable picture.
    if (link.sourceAvatar && !link.sourceAvatar->empty()) shown.picture = link.sourceAvatar;
    if (link.imageUrl && !link.imageUrl->empty()) shown.picture = link.imageUrl;
  }
  return shown;
}

// A row that is not an object, or whose cellGenre is neither "members" nor "feed", gets height 0.
// A members row is 92 high with cellType 1 and 48 otherwise; a feed row is 68 high when there is
// something to show and 44 when there is not.
double GroupPageExpandViewCell::getHeightWithGroupPageCell(const nlohmann::json& row,
                                                            const std::shared_ptr<KRFeedInfo>& feed) {
  const auto genre = row.is_object() ? row.value("cellGenre", std::string()) : std::string();
  if (genre == "members") return row.value("cellType", 0) == 1 ? group_page_expand_view_cell::kInviteHeight : group_page_expand_view_cell::kMembersHeight;
  if (genre != "feed") return 0;
  // A feed without an id counts as no feed, the same test setFeedInfo uses.
  if (!feed || feed->feedId.value_or("").empty()) return group_page_expand_view_cell::kPlainHeight;
  const FeedShown shown = feedPictureAndText(*feed);
  return shown.picture || !shown.text.empty() ? group_page_expand_view_cell::kFeedHeight : group_page_expand_view_cell::kPlainHeight;
}

// An empty result means the role has no badge, and reloadGrid hides the badge view on that basis.
std::string_view GroupPageExpandViewCell::badgeFor(int32_t role, bool isUnion) {
  if (role == KRGroupInfo::kRoleOwner) return isUnion ? kUnionOwnerBadge : kOwnerBadge;
  if (role == KRGroupInfo::kRoleAdministrator) return isUnion ? kUnionManagerBadge : kManagerBadge;
  return {};
}

// Switches a members cell between its plain and invitation forms. Each frame is set in both cases,
// because a reused cell may still have the layout of the other form.
void GroupPageExpandViewCell::setContentDic(const nlohmann::json& row) {
  contentDic_ = row;
  // A feed cell has neither view, so it just stores the row.
  if (!inviteView || !membersButtonBg) return;
  const bool invite = row.is_object() && row.value("cellType", 0) == 1;
  inviteView->setHidden(!invite);
  const double start = invite ? group_page_expand_view_cell::kValueX : 0;
  const double height = invite ? group_page_expand_view_cell::kInviteHeight : group_page_expand_view_cell::kMembersHeight;
  // With the invitation area showing, the button starts at x 113 and is 207 wide, so the two tap
  // areas sit side by side without overlapping. Otherwise it spans the full 320.
  membersButtonBg->setFrame(ui::Rect(start, 0, group_page_expand_view_cell::kWidth - start, height));
  // Beside the invitation area the caption sits over the pictures.
  captionLabel->setFrame(invite ? ui::Rect(start + 12, 10, 80, 20) : ui::Rect(22, 14, 80, 20));
  // Only the position changes here; the width belongs to reloadGrid, which in turn keeps the
  // position. The two can therefore run in either order.
  const ui::Rect grid = imageGridView->frame();
  imageGridView->setFrame(ui::Rect(invite ? start + 12 : group_page_expand_view_cell::kValueX, invite ? 40 : 4.5, grid.width(), kItemSide));
  visibleTipLabel->setFrame(ui::Rect(invite ? start + 12 : group_page_expand_view_cell::kValueX, invite ? 48 : 14, group_page_expand_view_cell::kFeedTextWidth, 20));
  settingDisClosure->setFrame(ui::Rect(290, (height - 13) / 2, 9, 13));
  botSep->setFrame(ui::Rect(0, height - 0.5, group_page_expand_view_cell::kSepWidth, 0.5));
}

void GroupPageExpandViewCell::setGridImages(std::vector<std::shared_ptr<KRGroupMemberInfo>> members) {
  gridImages_ = std::move(members);
  reloadGrid();
}

// Rebuilds the grid from gridImages_ and groupInfo_. Badges are chosen during the rebuild, so a
// change of group info shows up only after another call.
void GroupPageExpandViewCell::reloadGrid() {
  if (!imageGridView) return;
  // The count is held between 1 and 4, so an empty list still leaves room for one item and ten
  // members give the same width as four.
  const size_t n = std::max<size_t>(1, std::min(gridImages_.size(), group_page_expand_view_cell::kShownMembers));
  const ui::Rect grid = imageGridView->frame();
  imageGridView->setFrame(
      ui::Rect(grid.x(), grid.y(), std::min(kItemSide * double(n) + 12, group_page_expand_view_cell::kMaxGridWidth), kItemSide));
  // The list is copied first, because removing a view changes the parent's own list of subviews.
  const auto old = imageGridView->subviews();
  for (const auto& v : old) v->removeFromSuperview();
  const bool isUnion = groupInfo_ && groupInfo_->cat2 == KRGroupInfo::kCat2Union;
  // Every member gets an item; the grid's width shows the first four.
  for (size_t i = 0; i < gridImages_.size(); ++i) {
    const auto& member = gridImages_[i];
    auto item = std::make_shared<ui::View>(ui::Rect(double(i) * (kItemSide + kItemGap), 0, kItemSide, kItemSide));
    item->setUserInteractionEnabled(false);
    auto picture = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 34, 34));
    picture->setContentMode(ui::ContentMode::ScaleAspectFill);
    picture->setClipsToBounds(true);
    // Set before any load starts, so a null member or one without an avatar address keeps the
    // placeholder.
    picture->setImage(ui::Image::named(kAvatarPlaceholder));
    if (member) {
      if (auto url = member->smallAvatarUrl())
        KRImageLoader::shared().setImage(picture, *url, ui::Image::named(kAvatarPlaceholder));
    }
    item->addSubview(picture);
    // The badge reaches to 37 by 36, slightly past the 34 by 34 picture, so it overlaps the lower
    // right corner. It is added after the picture in order to lie on top.
    auto badge = std::make_shared<ui::ImageView>(ui::Rect(23, 22, 14, 14));
    const std::string_view name = member ? badgeFor(member->role, isUnion) : std::string_view();
    badge->setHidden(name.empty());
    if (!name.empty()) badge->setImage(ui::Image::named(name));
    item->addSubview(badge);
    imageGridView->addSubview(item);
  }
}

// Accepts null, which gives the empty form of the row: caption and arrow centred for a height of
// 44, picture and text hidden. With a feed they are centred for 68, which puts the caption at y
// 24.
void GroupPageExpandViewCell::setFeedInfo(std::shared_ptr<KRFeedInfo> feed) {
  feedInfo_ = std::move(feed);
  if (!feedText || !feedImageView) return;
  const bool hasFeed = feedInfo_ && !feedInfo_->feedId.value_or("").empty();
  const double height = hasFeed ? group_page_expand_view_cell::kFeedHeight : group_page_expand_view_cell::kPlainHeight;
  settingDisClosure->setFrame(ui::Rect(290, (height - 13) / 2, 9, 13));
  captionLabel->setFrame(ui::Rect(22, (height - 20) / 2, 80, 20));
  feedImageView->layer().cornerRadius = 2;
  feedImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
  feedImageView->setClipsToBounds(true);
  if (!hasFeed) {
    feedImageView->setHidden(true);
    feedText->setHidden(true);
    feedText->setFrame(ui::Rect(group_page_expand_view_cell::kValueX, 12, group_page_expand_view_cell::kFeedTextWidth, 20));
    return;
  }
  const FeedShown shown = feedPictureAndText(*feedInfo_);
  feedText->setHidden(false);
  feedText->setText(shown.text);
  if (shown.picture) {
    feedImageView->setHidden(false);
    KRImageLoader::shared().setImage(feedImageView, *shown.picture, ui::Image::named(kFeedPlaceholder));
    // The picture ends at x 167, so the text starts at 181 and is 109 wide, ending at 290 where
    // the arrow begins.
    feedText->setFrame(ui::Rect(feedImageView->frame().maxX() + 14, 7, group_page_expand_view_cell::kWidth - 30 - feedImageView->frame().maxX() - 14,
                                group_page_expand_view_cell::kFeedPicture));
  } else {
    // A reused cell may still be loading the picture of its previous feed, so that load is dropped
    // before the view is hidden.
    KRImageLoader::shared().cancel(*feedImageView);
    feedImageView->setHidden(true);
    feedText->setFrame(ui::Rect(group_page_expand_view_cell::kValueX, 7, group_page_expand_view_cell::kFeedTextWidth, group_page_expand_view_cell::kFeedPicture));
  }
}

// Picks the separators by the row's place in its group. 0 gives a full-width top line, 1 an
// indented top line, 2 an indented top line plus the bottom line, and -1 both lines at full width.
// Other values keep the top line's current frame, so it may retain an indent from earlier use.
void GroupPageExpandViewCell::resetSepBg(int position) {
  if (!topSep || !botSep) return;
  const ui::Rect top = topSep->frame();
  switch (position) {
    case 0:
      topSep->setFrame(ui::Rect(0, top.y(), group_page_expand_view_cell::kSepWidth, top.height()));
      topSep->setHidden(false);
      botSep->setHidden(true);
      break;
    case 1:
    case 2:
      // The width shrinks by the indent, 330 - 22 = 308, so the right end of the line stays where
      // it is.
      topSep->setFrame(ui::Rect(group_page_expand_view_cell::kSepIndent, top.y(), group_page_expand_view_cell::kSepWidth - group_page_expand_view_cell::kSepIndent, top.height()));
      topSep->setHidden(false);
      botSep->setHidden(position == 1);
      break;
    case -1:
      topSep->setFrame(ui::Rect(0, top.y(), group_page_expand_view_cell::kSepWidth, top.height()));
      topSep->setHidden(false);
      botSep->setHidden(false);
      break;
    default:
      topSep->setHidden(false);
      botSep->setHidden(true);
  }
}

void GroupPageExpandViewCell::inviteButtonAction() {
  // The delegate is held weakly, so a tap after it has gone does nothing.
  if (auto d = delegate.lock()) d->groupPageExpandCellInviteAction(*this);
}

}  // namespace parlix
