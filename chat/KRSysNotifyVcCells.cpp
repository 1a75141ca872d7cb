// The rows of the system conversations: which cell each peer uses, how a
// row is filled from its notice, and the look of the action buttons.

#include <nlohmann/json.hpp>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRRoundImageView.h"
#include "chat/GroupCommentCell.h"
#include "chat/KRStrangerCell.h"
#include "Utils/Views/KRSysMsgCell.h"
#include "chat/KRSysNotifyVc.h"
#include "chat/NewFriendRecCell.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextLayout.h"
#include "platform/base/Text.h"

namespace parlix {

namespace kr_sys_notify_vc_cells {

using Json = nlohmann::json;
using MsgPtr = KRSysNotifyVc::MsgPtr;

// A party is one of the notice's JSON objects (source, object, target or action). Null and the
// empty object {} both count as absent, so callers need no separate checks before reading fields.
bool hasParty(const Json& party) { return party.is_object() && !party.empty(); }

// Reads a loosely typed flag: a boolean, a non-zero number or one of the five exact spellings
// below. Everything else is false, including null, so a missing entry means "not set". The match
// is case-sensitive: "True" passes while "YES" does not.
bool readsTrue(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) {
    const std::string s = value.get<std::string>();
    return s == "1" || s == "true" || s == "TRUE" || s == "True" || s == "yes";
  }
  return false;
}

// Yields null both for a missing key and for a value that is not an object, which lets readsTrue
// and textOf take the result unchecked. The entry is returned as a copy, so it does not depend on
// the lifetime of the object it came from.
Json entryOf(const Json& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? Json() : *it;
}

// A value of another type is not converted: a numeric id of 5 gives "", the same as no id at all.
std::string textOf(const Json& object, const std::string& key) {
  Json v = entryOf(object, key);
  return v.is_string() ? v.get<std::string>() : "";
}

// Non-object entries are dropped here, so an extra action's index is its position in this filtered
// list: from [{a}, 5, {b}] the action b has index 1. Button tags and the index handed to
// handleDealExtActions both count this way, and the editing callbacks use the size of the same
// list.
std::vector<Json> extActionsOf(const MsgPtr& msg) {
  std::vector<Json> out;
  Json list = msg->extActions();
  if (!list.is_array()) return out;
  for (const Json& a : list)
    if (a.is_object()) out.push_back(a);
  return out;
}

// The party's placeholder at once, then the picture; a new load for the view
// (the row drawn again for another notice) replaces the pending one.
void loadPicture(const std::shared_ptr<ui::ImageView>& view, std::optional<std::string>* url,
                 const std::optional<std::string>& address, const Json& party) {
  // The cell's record of the address is updated even when there is no view to draw into, and it is
  // emptied when the notice has no address.
  if (url) *url = address;
  if (!view) return;
  auto placeholder = ui::Image::named(KRMsgItemInfo::defaultAvatar(party));
  if (address && !address->empty()) {
    KRImageLoader::shared().setImage(view, *address, placeholder);
  } else {
    // With no new load to replace it, a load still pending from the notice this view showed before
    // has to be cancelled, or its picture could arrive later and cover the placeholder.
    KRImageLoader::shared().cancel(*view);
    view->setImage(placeholder);
  }
}

// Takes the plus icon off a button. Buttons in reused cells keep their subviews, so an icon added
// for an earlier notice stays until it is removed here.
void removeTag100(const std::shared_ptr<ui::Button>& button) {
  const auto subviews = button->subviews();  // a copy: removing changes the list
  for (const auto& v : subviews)
    if (v->tag() == utils::KRUIUtils::kPlusIconTag) v->removeFromSuperview();
}

// Makes the button the press target of `run` with the row found at press time.
template <class Cell>
void onPress(const std::shared_ptr<ui::Button>& button, const std::shared_ptr<KRSysNotifyVc>& screen,
             const std::shared_ptr<Cell>& cell, std::function<void(KRSysNotifyVc&, const ui::IndexPath&)> run) {
  // The cell holds the button and the button holds this handler, so a strong pointer to the cell
  // would form a cycle and keep it alive. The screen is held weakly too, so a press cannot extend
  // its life.
  std::weak_ptr<KRSysNotifyVc> weak = screen;
  std::weak_ptr<Cell> weakCell = cell;
  button->addTarget(
      weak,
      [weak, weakCell, run](ui::Control&, const ui::ControlEventInfo&) {
        auto s = weak.lock();
        auto c = weakCell.lock();
        if (!s || !c || !s->systemMsgTable) return;
        // The row is looked up now and not captured at setup, because the cell is reused for other
        // notices and live changes to the list shift the rows.
        auto path = s->systemMsgTable->indexPathForCell(*c);
        if (path) run(*s, *path);  // a press outside the rows does nothing
      },
      ui::ControlEvent::TouchUpInside);
}

// Returns whether the action counts as done. `compatiable` marks the main action.
bool configActionBtn(const std::shared_ptr<ui::Button>& button, const MsgPtr& msg, const Json& action,
                     bool compatiable, bool dealing) {
  const std::string label = textOf(action, "label");
  const Json& ext = msg->extContentDic();
  // The action's label doubles as the key under which the notice's extra content records it as
  // done. An action without a label cannot be matched this way and relies on the other two signs,
  // "proceed_local" and "status".
  bool done = !label.empty() && readsTrue(entryOf(ext, label));
  // This flag belongs to the main action alone. Extra actions pass compatiable as false, so it
  // does not mark them done.
  if (compatiable && readsTrue(entryOf(ext, "proceed_local"))) done = true;
  if (textOf(action, "id") == "add")
    utils::KRUIUtils::commonConfigtActionBtn(button, 3);
  else
    utils::KRUIUtils::commonConfigtActionBtn(button);
  const bool status = readsTrue(entryOf(action, "status"));
  if (done || status) {
    button->titleLabel()->setShadowOffset(ui::Size{0, 0});
    // The title is set for the disabled state because the button is disabled just below. The key
    // is spelled "lable" in the notice data and must be kept that way to be found.
    button->setTitle(textOf(action, "lable_after_processed"), ui::ControlState::Disabled);
    button->setBackgroundImage(nullptr, ui::ControlState::Normal);
    button->setBackgroundImage(nullptr, ui::ControlState::Disabled);
    button->setEnabled(false);
    removeTag100(button);
    return true;
  }
  button->setTitle(label, ui::ControlState::Normal);
  if (!dealing) {
    // A reused button may still be disabled from the notice it showed before, so it has to be
    // enabled explicitly.
    button->setEnabled(true);
    return false;
  }
  // A request is running for this notice. The dealing flag covers the whole notice, so its main
  // and extra buttons are disabled together and a second press cannot start another request.
  button->setTitle(label, ui::ControlState::Disabled);
  button->setEnabled(false);
  removeTag100(button);
  return false;
}

// Gives a button the plain disabled look of a done action but leaves its title alone. It is used
// on the row's remaining buttons once one action has been carried out.
void disableActionBtn(const std::shared_ptr<ui::Button>& button) {
  removeTag100(button);
  button->titleLabel()->setShadowOffset(ui::Size{0, 0});
  button->setBackgroundImage(nullptr, ui::ControlState::Normal);
  button->setBackgroundImage(nullptr, ui::ControlState::Disabled);
  button->setEnabled(false);
}

}  // namespace kr_sys_notify_vc_cells

// Peers "4", "6" and "3" each have their own cell class and return early; any other peer falls
// through to KRSysMsgCell. Cells are reused, so whatever one notice may change has to be set again
// for the next. Press handlers are the exception: they are attached once, when the cell is
// created.
ui::TableViewCellPtr KRSysNotifyVc::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                   const ui::IndexPath& indexPath) {
  const auto& list = allMessages();
  // The row must exist, since at() throws when it is out of range. Copying the shared pointer
  // keeps the notice alive while the cell is filled.
  const kr_sys_notify_vc_cells::MsgPtr msg = list.at(size_t(indexPath.row));
  auto self = sharedAs<KRSysNotifyVc>();
  const bool dealing = isDealing(msg);
  const bool lastRow = size_t(indexPath.row) + 1 == list.size();
  const auto timeText = utils::KRUIUtils::dateDiscriptionFromNow(base::Date(double(msg->createTime)));
  const kr_sys_notify_vc_cells::Json source = msg->srcDic(), object = msg->objectDic(), target = msg->targetDic(), action = msg->actionDic();

  if (peerId() == "4") {
    auto cell = std::dynamic_pointer_cast<NewFriendRecCell>(table.dequeueReusableCell("NewFriendRecCell"));
    // The cast also yields null when nothing was available for reuse. Handlers are attached only
    // in this block, so a reused cell does not gain a second handler for the same button.
    if (!cell) {
      cell = NewFriendRecCell::loadFromInterface();
      kr_sys_notify_vc_cells::onPress<NewFriendRecCell>(cell->actionBtn, self, cell, [](KRSysNotifyVc& s, const ui::IndexPath& p) {
        s.handleDealAction(p);
      });
      kr_sys_notify_vc_cells::onPress<NewFriendRecCell>(cell->recBtnbg, self, cell, [](KRSysNotifyVc& s, const ui::IndexPath& p) {
        s.handleRoleHrefAt(p);
      });
    }
    cell->nameLabel->setText(msg->srcDes().value_or(""));
    kr_sys_notify_vc_cells::loadPicture(cell->roundAvatar->imageView(), &cell->roundAvatarUrl, msg->srcAvatar(), source);
    cell->desLabel->setText(msg->bodyDesc().value_or(""));
    const std::string from = kr_sys_notify_vc_cells::textOf(msg->bodyExtDic(), "source_desc");
    // The prefix, meaning "from", is added only when there is a source text, so the label does not
    // show the prefix alone.
    cell->sourceLabel->setText(from.empty() ? "" : "来自" + from);
    cell->setBShowDealingAction(dealing);
    // This runs before the button is configured and also when the notice has no action, so the
    // icon check further down sees only an icon that belongs to this notice.
    kr_sys_notify_vc_cells::removeTag100(cell->actionBtn);
    if (kr_sys_notify_vc_cells::hasParty(action)) {
      cell->setBShowAction(true);
      kr_sys_notify_vc_cells::configActionBtn(cell->actionBtn, msg, action, true, dealing);
    } else {
      cell->setBShowAction(false);
    }
    // Whether there is an icon is read from the button itself after configuration, because a done
    // or running action has had its icon removed. Without one the insets go back to zero, which
    // undoes the shift left by an earlier notice.
    bool hasIcon = false;
    for (auto& v : cell->actionBtn->subviews()) hasIcon |= v->tag() == utils::KRUIUtils::kPlusIconTag;
    // Moved right of the plus sign, not narrowed: a narrowed title is cut.
    cell->actionBtn->setTitleEdgeInsets(hasIcon ? ui::EdgeInsets{0, 10, 0, -10} : ui::EdgeInsets{0, 0, 0, 0});
    return cell;
  }

  if (peerId() == "6") {
    auto cell = std::dynamic_pointer_cast<KRStrangerCell>(table.dequeueReusableCell("KRStrangerCell"));
    if (!cell) {
      cell = KRStrangerCell::loadFromInterface();
      kr_sys_notify_vc_cells::onPress<KRStrangerCell>(cell->actionBtn, self, cell, [](KRSysNotifyVc& s, const ui::IndexPath& p) {
        s.handleDealAction(p);
      });
      kr_sys_notify_vc_cells::onPress<KRStrangerCell>(cell->recBtnbg, self, cell, [](KRSysNotifyVc& s, const ui::IndexPath& p) {
        s.handleRoleHrefAt(p);
      });
    }
    if (kr_sys_notify_vc_cells::hasParty(source)) {
      cell->nameLabel->setText(msg->srcDes().value_or(""));
      cell->nameLabel->setFont(ui::Font::boldSystemFont(15));
      cell->roundAvatar->layer().cornerRadius = 3;
      cell->roundAvatar->setClipsToBounds(true);
      kr_sys_notify_vc_cells::loadPicture(cell->roundAvatar, &cell->roundAvatarUrl, msg->srcAvatar(), source);
    }
    const std::string text = msg->bodyDesc().value_or("");
    cell->desLabel->setFont(ui::Font::systemFont(14));
    cell->desLabel->setText(text);
    // Short texts keep the fixed size of 14, and longer ones may shrink to 9 to stay within the
    // label. A length of 12 still counts as short; 13 is the first that may shrink. Both settings
    // are written for every row, as a reused cell carries over the previous ones.
    const bool longText = base::text::length16(text) > 12;
    cell->desLabel->setAdjustsFontSizeToFitWidth(longText);
    cell->desLabel->setMinimumFontSize(longText ? 9 : 14);
    cell->setBShowDealingAction(dealing);
    if (kr_sys_notify_vc_cells::hasParty(action)) {
      cell->setBShowAction(true);
      kr_sys_notify_vc_cells::configActionBtn(cell->actionBtn, msg, action, true, dealing);
    } else {
      cell->setBShowAction(false);
    }
    auto frame = cell->sepline->frame();
    const double w = cell->frame().width();
    // The separator is indented by 11 except under the last row, where it spans the full width. In
    // a cell 320 wide that is x 11 with width 309, or x 0 with width 320; both end at the right
    // edge.
    frame.origin.x = lastRow ? 0 : 11;
    frame.size.width = lastRow ? w : w - 11;
    cell->sepline->setFrame(frame);
    return cell;
  }

  if (peerId() == "3") {
    auto cell = std::dynamic_pointer_cast<GroupCommentCell>(table.dequeueReusableCell("GroupCommentCell"));
    if (!cell) {
      cell = GroupCommentCell::loadFromInterface();
      // A press on the cell's background is passed on as tag 1, while the views below pass the tag
      // they carry themselves.
      kr_sys_notify_vc_cells::onPress<GroupCommentCell>(cell->cellbgbtn, self, cell, [](KRSysNotifyVc& s, const ui::IndexPath& p) {
        s.tapAvatarAt(p, 1);
      });
      // The avatar (tag 0) opens the source; the right picture and text the object.
      std::weak_ptr<KRSysNotifyVc> weak = self;
      std::weak_ptr<GroupCommentCell> weakCell = cell;
      for (const ui::ViewPtr& v : std::initializer_list<ui::ViewPtr>{cell->roundAvatar, cell->roundAvatarRight,
                                                                      cell->commentRightLabel}) {
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        // The tag is read once, when the cell is created, so changing a view's tag later would not
        // change what its tap opens.
        const int tag = v->tag();
        tap->addTarget(weak, [weak, weakCell, tag](ui::GestureRecognizer& g) {
          auto s = weak.lock();
          auto c = weakCell.lock();
          // Only the ended state acts, so the other states a recognizer reports for the same touch
          // do not open the page again.
          if (!s || !c || g.state() != ui::GestureRecognizerState::Ended || !s->systemMsgTable) return;
          if (auto path = s->systemMsgTable->indexPathForCell(*c)) s->tapAvatarAt(*path, tag);
        });
        // A view with user interaction turned off would not receive the tap, whatever recognizers
        // it has.
        v->setUserInteractionEnabled(true);
        v->addGestureRecognizer(tap);
      }
    }
    if (kr_sys_notify_vc_cells::hasParty(source)) {
      kr_sys_notify_vc_cells::loadPicture(cell->roundAvatar->imageView(), &cell->roundAvatarUrl, msg->srcAvatar(), source);
      cell->commentUName->setText(msg->srcDes().value_or(""));
    }
    if (kr_sys_notify_vc_cells::hasParty(object)) {
      // The right side shows either the object's picture or its text, so each path sets the hidden
      // flag of both views. A notice without an object hides both.
      cell->commentRightLabel->setHidden(true);
      cell->roundAvatarRight->setHidden(false);
      // Only a missing address leads to the text. An address that is present but empty still takes
      // the picture path, where loadPicture falls back to the placeholder.
      if (auto picture = msg->objectAvatar()) {
        kr_sys_notify_vc_cells::loadPicture(cell->roundAvatarRight, &cell->roundAvatarRightUrl, picture, object);
      } else {
        cell->roundAvatarRight->setHidden(true);
        cell->commentRightLabel->setHidden(false);
        cell->commentRightLabel->setText(msg->objectDes().value_or(""));
      }
    } else {
      cell->roundAvatarRight->setHidden(true);
      cell->commentRightLabel->setHidden(true);
    }
    if (kr_sys_notify_vc_cells::hasParty(target))
      cell->commentTime->setText(msg->targetDes().value_or("") + "  " + timeText);
    else
      cell->commentTime->setText(timeText);
    cell->commentTypeImg->setImage(ui::Image::named(msg->feedCommonIcon()));
    cell->commentSummary->setText(msg->bodyDesc().value_or(""));
    return cell;
  }

  auto cell = std::dynamic_pointer_cast<KRSysMsgCell>(table.dequeueReusableCell("KRSysMsgCell"));
  if (!cell) {
    cell = KRSysMsgCell::loadFromInterface();
    kr_sys_notify_vc_cells::onPress<KRSysMsgCell>(cell->roundAvatarBtn, self, cell, [](KRSysNotifyVc& s, const ui::IndexPath& p) {
      s.handleRoleHrefAt(p);
    });
    kr_sys_notify_vc_cells::onPress<KRSysMsgCell>(cell->rectAvatarBtn, self, cell, [](KRSysNotifyVc& s, const ui::IndexPath& p) {
      s.handleRightAvatarAt(p);
    });
    kr_sys_notify_vc_cells::onPress<KRSysMsgCell>(cell->actionBtn, self, cell, [](KRSysNotifyVc& s, const ui::IndexPath& p) {
      s.handleDealAction(p);
    });
  }
  // The cell gets its final size before anything is laid out, because the separator at the end
  // takes its width from this frame.
  cell->setFrame(ui::Rect(0, 0, table.frame().width(), sysMsgRowHeight(msg)));
  cell->timeLabel->setText(timeText);
  const double W = sysMsgTextWidth(msg);
  const std::string text = msg->bodyDesc().value_or("");
  // The text is measured at the row's text width with a practically unlimited height, so the
  // result is the full wrapped height. Empty text counts as 0 without being measured.
  const double H =
      text.empty() ? 0
                   : ui::TextLayout::sizeWithFont(text, cell->detailInfo->font(), ui::Size{W, 1e6},
                                                  ui::LineBreakMode::WordWrap)
                         .height;
  auto detail = cell->detailInfo->frame();
  // Five points are added to the measured height, and the label is resized only when the sum
  // exceeds both 22 and its current height. A height of 17 gives 22 and changes nothing; 30 gives
  // 35 and replaces a frame 22 high.
  if (H + 5 > 22 && H + 5 > detail.height()) {
    detail.size = ui::Size{W, H + 5};
    cell->detailInfo->setFrame(detail);
  }
  cell->detailInfo->setText(text);
  auto timeFrame = cell->timeLabel->frame();
  // The time sits 2 points below the text, so this has to follow the resizing above.
  timeFrame.origin.y = cell->detailInfo->frame().maxY() + 2;
  timeFrame.origin.x = 58;
  cell->timeLabel->setFrame(timeFrame);
  // The hidden icon and the black title are the defaults that the meal branch below overrides.
  // Setting them first keeps that look from carrying over to other notices.
  cell->iconTemp->setHidden(true);
  cell->titleLabel->setTextColor(ui::Color::black());
  if (kr_sys_notify_vc_cells::hasParty(source)) {
    cell->titleLabel->setText(msg->srcDes().value_or(""));
    kr_sys_notify_vc_cells::loadPicture(cell->roundAvatar->imageView(), &cell->roundAvatarUrl, msg->srcAvatar(), source);
  } else {
    cell->titleLabel->setText("");
  }
  // Meal notices show the object's description where others show the time, with an icon in front.
  // This must run after the time label has been placed, since the icon takes its y from it. The
  // text then starts 7 points after the icon: an icon at x 58 and 14 wide puts it at 79.
  if (msgFromFoodFree()) {
    cell->titleLabel->setTextColor(ui::Color::rgb255(99, 124, 171));
    cell->timeLabel->setText(msg->objectDes().value_or(""));
    auto icon = cell->iconTemp->frame();
    icon.origin.y = cell->timeLabel->frame().y();
    cell->iconTemp->setFrame(icon);
    cell->iconTemp->setHidden(false);
    auto t = cell->timeLabel->frame();
    t.origin.x = icon.x() + icon.width() + 7;
    cell->timeLabel->setFrame(t);
  }
  std::optional<std::string> right;
  // The target takes precedence, and the object's picture is used only when there is no target. A
  // target without an address does not fall back to the object.
  if (kr_sys_notify_vc_cells::hasParty(target)) {
    right = msg->targetAvatar();
    kr_sys_notify_vc_cells::loadPicture(cell->rectAvatar, &cell->rectAvatarUrl, right, target);
  } else if (kr_sys_notify_vc_cells::hasParty(object)) {
    right = msg->objectAvatar();
    kr_sys_notify_vc_cells::loadPicture(cell->rectAvatar, &cell->rectAvatarUrl, right, object);
  }
  // Having a party is not enough: without an address the right avatar is hidden, even though
  // loadPicture has already given it the placeholder.
  cell->setBShowRightAvatar((kr_sys_notify_vc_cells::hasParty(target) || kr_sys_notify_vc_cells::hasParty(object)) && right.has_value());
  cell->setBShowActionIndicator(isDealing(msg));

  bool done = false;
  if (kr_sys_notify_vc_cells::hasParty(action)) {
    cell->setBShowAction(true);
    done = kr_sys_notify_vc_cells::configActionBtn(cell->actionBtn, msg, action, true, isDealing(msg));
  } else {
    cell->setBShowAction(false);
  }
  // The anchor starts as the main button's frame and moves left with each extra button, so after
  // the loop it marks the leftmost one.
  ui::Rect anchor = cell->actionBtn->frame();
  auto content = cell->contentView();
  const auto previous = content->subviews();  // a copy: removing changes the list
  // Extra buttons are built anew on each fill, so those of the previous notice go first. They are
  // recognised by tag alone, which means no other subview of the content view may use a tag of
  // 1000 or more.
  for (const auto& v : previous)
    if (v->tag() >= kExtButtonBaseTag) v->removeFromSuperview();
  const auto extActions = kr_sys_notify_vc_cells::extActionsOf(msg);
  // Once the main action is done, the extra ones are no longer offered and none are built.
  if (!extActions.empty() && !done) {
    for (size_t i = 0; i < extActions.size(); ++i) {
      auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom);
      button->setTag(kExtButtonBaseTag + int(i));
      button->setFont(ui::Font::systemFont(13));
      const bool extDone = kr_sys_notify_vc_cells::configActionBtn(button, msg, extActions[i], false, isDealing(msg));
      // A done extra action settles the whole notice: it replaces the main button, and the loop
      // stops, so the actions after it get no button.
      if (extDone) {
        button->setFrame(anchor);
        content->addSubview(button);
        kr_sys_notify_vc_cells::disableActionBtn(button);
        cell->actionBtn->setHidden(true);
        done = true;
        break;
      }
      // Each button goes one width plus a gap of 10 to the left of the one before. With the main
      // button at x 240 and 60 wide, the first extra button lands at 170 and the second at 100.
      anchor.origin.x -= anchor.width() + 10;
      button->setAutoresizingMask(12);
      button->setFrame(anchor);
      // Attaching a handler on each fill is fine here, because the button is new and the old ones
      // were removed above. The index is captured by value, as the loop variable is gone by the
      // time of a press.
      kr_sys_notify_vc_cells::onPress<KRSysMsgCell>(button, self, cell, [i](KRSysNotifyVc& s, const ui::IndexPath& p) {
        s.handleDealExtActions(p, int(i));
      });
      content->addSubview(button);
    }
  }
  // Extra buttons placed before the done one was reached are still enabled at this point, so all
  // of them are disabled along with the main button.
  if (done) {
    for (auto& v : content->subviews()) {
      if (v->tag() >= kExtButtonBaseTag && v->tag() < kExtButtonBaseTag + int(extActions.size()))
        if (auto b = std::dynamic_pointer_cast<ui::Button>(v)) kr_sys_notify_vc_cells::disableActionBtn(b);
    }
    kr_sys_notify_vc_cells::disableActionBtn(cell->actionBtn);
  }
  auto indicator = cell->actionIndicator->frame();
  // The activity indicator goes 10 points left of the leftmost button. With the anchor at x 100
  // and an indicator 20 wide, it starts at 70.
  indicator.origin.x = anchor.x() - (indicator.width() + 10);
  cell->actionIndicator->setFrame(indicator);

  auto sep = cell->sepLine->frame();
  const double w = cell->frame().width();
  sep.origin.x = lastRow ? 0 : 11;
  sep.size.width = lastRow ? w : w - 11;
  cell->sepLine->setFrame(sep);
  return cell;
}

// Clears the right side of the row while it is being edited by hiding its action buttons and right
// avatar. The notice itself is not touched, and tableViewDidEndEditingRowAtIndexPath brings the
// views back.
void KRSysNotifyVc::tableViewWillBeginEditingRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  const auto& list = allMessages();
  if (indexPath.row < 0 || size_t(indexPath.row) >= list.size()) return;
  auto any = table.cellForRowAtIndexPath(indexPath);
  // The cells of this peer have no action buttons, so there is nothing to hide.
  if (peerId() == "3") return;
  if (auto c = std::dynamic_pointer_cast<NewFriendRecCell>(any)) return c->actionBtn->setHidden(true);
  if (auto c = std::dynamic_pointer_cast<KRStrangerCell>(any)) return c->actionBtn->setHidden(true);
  if (auto c = std::dynamic_pointer_cast<KRSysMsgCell>(any)) {
    const auto& m = list[size_t(indexPath.row)];
    c->actionBtn->setHidden(true);
    const int n = int(kr_sys_notify_vc_cells::extActionsOf(m).size());
    // The extra buttons are found by the tags they got when the cell was filled: with two extra
    // actions, 1000 and 1001.
    for (auto& v : c->contentView()->subviews())
      if (v->tag() >= kExtButtonBaseTag && v->tag() < kExtButtonBaseTag + n) v->setHidden(true);
    if (kr_sys_notify_vc_cells::hasParty(m->targetDic()) || kr_sys_notify_vc_cells::hasParty(m->objectDic())) c->setBShowRightAvatar(false);
  }
}

void KRSysNotifyVc::tableViewDidEndEditingRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  const auto& list = allMessages();
  // The list follows live changes, so the row may be gone by the time editing ends, and indexing
  // without this check could read past the end.
  if (indexPath.row < 0 || size_t(indexPath.row) >= list.size()) return;
  const auto& m = list[size_t(indexPath.row)];
  auto any = table.cellForRowAtIndexPath(indexPath);
  if (peerId() == "3") return;
  // The main button reappears only if the notice has an action; otherwise ending the edit would
  // reveal a button that was not filled for this notice.
  const bool hasAction = kr_sys_notify_vc_cells::hasParty(m->actionDic());
  if (auto c = std::dynamic_pointer_cast<NewFriendRecCell>(any)) return c->actionBtn->setHidden(!hasAction);
  if (auto c = std::dynamic_pointer_cast<KRStrangerCell>(any)) return c->actionBtn->setHidden(!hasAction);
  if (auto c = std::dynamic_pointer_cast<KRSysMsgCell>(any)) {
    c->actionBtn->setHidden(!hasAction);
    const int n = int(kr_sys_notify_vc_cells::extActionsOf(m).size());
    for (auto& v : c->contentView()->subviews())
      if (v->tag() >= kExtButtonBaseTag && v->tag() < kExtButtonBaseTag + n) v->setHidden(false);
    if (kr_sys_notify_vc_cells::hasParty(m->targetDic()) || kr_sys_notify_vc_cells::hasParty(m->objectDic())) c->setBShowRightAvatar(true);
  }
}

}  // namespace parlix
