/*
 * Runs a two-switch settings screen for one other user, with each row drawn from KRSettingConfig.
 * A flipped switch is routed by its tag into a list choice and a direction, which go to the engine
 * as one add or delete request while a progress HUD shows. The store is written only after an
 * accepted reply, so until then the switch is ahead of the store. A refusal redraws the table from
 * the store, which undoes the flip.
 */
#include "feeds/timelines/KRFriendCircleSet.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRUIUtils.h"
#include "data/KRSettingConfig.h"
#include "platform/base/Json.h"
#include "platform/ui/Color.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Switch.h"

namespace parlix {

namespace kr_friend_circle_set {

// The service's "type": 1 is the shield list, 0 the block list.
int32_t listType(bool shield) { return shield ? 1 : 0; }

// Any "apistatus" but 0 is an accepted change; none at all is not.
bool accepted(const std::optional<nlohmann::json>& reply) {
  // A missing reply and a missing key both end as false, the key through the default of 0.
  return reply && base::json::intForKey(*reply, "apistatus", 0) != 0;
}

}  // namespace kr_friend_circle_set

void KRFriendCircleSet::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  ChatSettingCell::registerInterfaces();
  setTitle(std::string(kTitle));
  auto root = view();
  root->setBackgroundColor(kBackgroundColor);
  const ui::Rect b = root->bounds();
  setTable = std::make_shared<ui::TableView>(ui::Rect(0, 0, b.width(), b.height()), ui::TableViewStyle::Grouped);
  setTable->setBackgroundColor(kBackgroundColor);
  setTable->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  // Index 0 puts the table beneath any subviews the root already has.
  root->insertSubview(setTable, 0);
  utils::KRUIUtils::sizeContentFrame(setTable);
  auto self = sharedAs<KRFriendCircleSet>();
  setTable->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  setTable->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  setTable->setRowHeight(kRowHeight);
  setContentInsetForScrollView(setTable);
}

// Height and view of a footer both come from here, so the space reserved matches the text drawn.
std::optional<std::string> KRFriendCircleSet::footStringAt(int section) {
  if (section == 0) return std::string(kBlockFooter);
  if (section == 1) return std::string(kShieldFooter);
  return std::nullopt;
}

double KRFriendCircleSet::tableViewHeightForFooterInSection(ui::TableView&, int section) {
  return utils::KRUIUtils::heightForFootString(footStringAt(section));
}

ui::ViewPtr KRFriendCircleSet::tableViewViewForFooterInSection(ui::TableView&, int section) {
  return utils::KRUIUtils::footViewFor(footStringAt(section));
}

ui::TableViewCellPtr KRFriendCircleSet::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& indexPath) {
  auto cell =
      std::dynamic_pointer_cast<ChatSettingCell>(table.dequeueReusableCell(std::string(ChatSettingCell::kReuseIdentifier)));
  if (!cell) {
    cell = ChatSettingCell::loadFromInterface();
    // The controller holds the table, which holds its cells and their switch actions; a strong
    // capture here would close that ring and keep the screen alive.
    std::weak_ptr<KRFriendCircleSet> weak = sharedAs<KRFriendCircleSet>();
    // Added only when a cell is created. A reused cell keeps its action, and adding another would
    // send each flip twice.
    cell->settingSwitch->addAction(
        [weak](ui::Control& sender, const ui::ControlEventInfo&) {
          auto self = weak.lock();
          if (auto* toggle = dynamic_cast<ui::Switch*>(&sender); self && toggle) self->toggleSetValue1(*toggle);
        },
        ui::ControlEvent::ValueChanged);
  }
  cell->setCellType(ChatSettingCell::kOnlyRow);
  cell->setBShowSwitch(true);
  // The store is read as the row is drawn: a reload shows what it holds.
  const auto& store = KRSettingConfig::staticInstance();
  const bool block = indexPath.section == 0;
  cell->settingLabel->setText(std::string(block ? kBlockRowText : kShieldRowText));
  // Set on every draw, since a reused cell may come from the other section and toggleSetValue1
  // tells the lists apart by this tag alone.
  cell->settingSwitch->setTag(block ? kBlockSwitchTag : kShieldSwitchTag);
  cell->settingSwitch->setOn(block ? store.isPeerInCircleBlock(pid_) : store.isPeerInCircleShield(pid_));
  return cell;
}

void KRFriendCircleSet::toggleSetValue1(ui::Switch& sender) {
  if (sender.tag() == kShieldSwitchTag) {
    friendCircleSetting(true, sender.isOn());
  } else if (sender.tag() == kBlockSwitchTag) {
    friendCircleSetting(false, sender.isOn());
  }
}

void KRFriendCircleSet::showProcessMsg(std::string_view text) {
  // Hides an earlier HUD first, because the member is about to lose its only handle on it.
  if (progressHud) progressHud->hide(false);
  progressHud = utils::KRUIUtils::showProcessHud(text, view());
}

void KRFriendCircleSet::friendCircleSetting(bool shield, bool add) {
  showProcessMsg(kSettingText);
  std::weak_ptr<KRFriendCircleSet> weak = sharedAs<KRFriendCircleSet>();
  // The weak pointer lets a reply that arrives after the screen is gone be dropped; the store then
  // stays unchanged.
  auto done = [weak, shield, add](const KREngineReply& reply) {
    if (auto self = weak.lock()) self->settingAnswered(shield, add, reply);
  };
  auto engine = KorvaleEngine::shareInstancePtr();
  // Without an engine the empty reply takes the ordinary failure path, so the HUD is hidden and
  // the switch goes back.
  if (!engine) return done(std::nullopt);
  const std::string uid = pid_;
  sendEngineRequest(
      *engine, std::move(done),
      [&](int32_t tag, base::Error*) {
        const int32_t type = kr_friend_circle_set::listType(shield);
        // Turning the block switch on gives shield false and add true, hence
        // addFriendTimeBlackList with type 0; turning the shield switch off gives
        // delFriendTimeBlackList with type 1.
        return add ? engine->addFriendTimeBlackList(uid, type, tag) : engine->delFriendTimeBlackList(uid, type, tag);
      },
      "friend circle setting");
}

void KRFriendCircleSet::settingAnswered(bool shield, bool add, const std::optional<nlohmann::json>& reply) {
  if (progressHud) progressHud->hide(false);
  progressHud.reset();
  if (!kr_friend_circle_set::accepted(reply)) {
    utils::KRUIUtils::showCommonTip(kFailedTip, setTable);
    // Both switches show the store again: the refused one goes back.
    if (setTable) setTable->reloadData();
    return;
  }
  auto& store = KRSettingConfig::staticInstance();
  // The flags are those captured at the flip, so the list written is the one that was sent,
  // whatever the switches show by now.
  if (shield) {
    add ? store.addCircleShieldID(pid_) : store.delCircleShieldID(pid_);
  } else {
    add ? store.addCircleBlockID(pid_) : store.delCircleBlockID(pid_);
  }
  // No reload is needed here, as the flipped switch already shows the value just stored.
  utils::KRUIUtils::showCommonTip(kSucceededTip, setTable);
}

}  // namespace parlix
