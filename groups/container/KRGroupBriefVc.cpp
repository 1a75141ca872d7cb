/*
 * Shows a group's basic data as table rows and carries out what a tap on them asks for. The host
 * hands over a record with refreshGroupInfo, which redraws the table and requests the user's role;
 * taps are taken once that reply has set bGotMyRole. Rows are not stored but built again from
 * curGroupInfo and myRole for each table call, so a changed record needs only a reload. An edit
 * goes into the record first, with the earlier value kept aside, and updateGroupInfo then sends
 * it; a failed reply puts the earlier value back.
 */
#include "groups/container/KRGroupBriefVc.h"

#include <algorithm>
#include <utility>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/Common/KRDateStyles.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRTextFormat.h"
#include "data/KRMsgManager.h"
#include "groups/GroupPlaces.h"
#include "groups/home/GroupHomePageViewController.h"
#include "platform/base/Json.h"
#include "platform/base/Url.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {

namespace kr_group_brief_vc {

using Home = GroupHomePageViewController;

// Shared by the measuring label and the value label in the cell, so that text wraps at the same
// width in both. Changing only one would make row heights wrong.
constexpr double kTextWidth = 180;
// The strip's height the table makes room for when it is collapsed.
constexpr double kStripHeight = 39;

// Measures with a label that is never shown, with no limit on its lines; 10000 only serves as a
// height no text is expected to reach.
double textHeight(const std::string& text) {
  auto probe = std::make_shared<ui::Label>(ui::Rect(0, 0, kTextWidth, 20));
  probe->setFont(ui::Font::systemFont(14));
  probe->setNumberOfLines(0);
  probe->setText(text);
  return probe->sizeThatFits({kTextWidth, 10000}).height;
}

}  // namespace kr_group_brief_vc

// The constructor is private, so std::make_shared cannot call it.
std::shared_ptr<KRGroupBriefVc> KRGroupBriefVc::make() { return std::shared_ptr<KRGroupBriefVc>(new KRGroupBriefVc()); }

KRGroupBriefVc::~KRGroupBriefVc() = default;

// Depends on nothing but its arguments. The order of the pushes is the order on screen, and
// optional rows shift those after them, so callers tell rows apart by kind and not by index.
std::vector<KRGroupBriefVc::Row> KRGroupBriefVc::rowsFor(const KRGroupInfo& g, int role) {
  const bool isUnion = kr_group_brief_vc::Home::isUnionGroup(g);
  // isManager makes the same decision by comparing with 2; the arrow and the right to edit agree
  // only while both use the same limit.
  const bool manager = role > KRGroupInfo::kRoleVip;
  // The space in a text marks where the word for the group goes: " 名称" becomes "群名称", or "盟名称" for
  // a union.
  auto label = [&](std::string_view text) { return kr_group_brief_vc::Home::getNewSettingText(text, "群", isUnion); };
  std::vector<Row> rows;
  rows.push_back({RowKind::Name, label(" 名称"), g.name().value_or(""), manager});
  // A missing address and an empty one are treated alike: no row.
  if (!g.address.value_or("").empty()) rows.push_back({RowKind::Place, label(" 地点"), *g.address, true});
  rows.push_back({RowKind::Intro, label(" 简介"), g.intra().value_or(""), manager});
  // Private groups and unions have no level row.
  if (g.cat1() != KRGroupInfo::kCatPrivateGroup && !isUnion) {
    // Levels are stored from 0 and shown from 1: level 0 with 500 members at most reads
    // "1级（成员上限500人）".
    rows.push_back({RowKind::Level, "群等级",
                    KRTextFormat::withNumbers(kLevelFormat, {(long long)g.level + 1, (long long)g.maxMembers}), true});
  }
  // Without a date the value is empty, and the cell then hides its value label.
  rows.push_back({RowKind::Created, "创建日", g.createDate ? utils::longDateStyleText(*g.createDate) : "", false});
  rows.push_back({RowKind::Card, label("分享 名片"), "", true});
  return rows;
}

// No record means no rows, so the table is empty until the first refreshGroupInfo.
std::vector<KRGroupBriefVc::Row> KRGroupBriefVc::rows() const {
  return curGroupInfo ? rowsFor(*curGroupInfo, myRole) : std::vector<Row>{};
}

std::shared_ptr<ui::NavigationController> KRGroupBriefVc::nav() const {
  // The host is held weakly and may be gone, or may not be in a navigation stack; both cases fall
  // through to the page's own controller.
  if (auto owner = owner_.lock())
    if (auto hostNav = owner->navigationController()) return hostNav;
  return navigationController();
}

void KRGroupBriefVc::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  // Registers once even if viewDidLoad runs again, so one change in the groups manager does not
  // reach the page twice.
  if (!listening_) {
    listening_ = true;
    auto me = sharedAs<KRGroupBriefVc>();
    KRGroupsManager::shareInstance().addListener(std::shared_ptr<KRGroupsManagerListener>(me, me.get()));
  }
  // Closes all rows to taps until getRoleForGroup has its answer.
  bGotMyRole = false;
  auto root = view();
  root->setBackgroundColor(ui::Color::rgb255(244, 244, 244));
  briefTable = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Plain);
  briefTable->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  briefTable->setBackgroundColor(ui::Color::rgb255(244, 244, 244));
  // The page owns the table, so the table gets weak pointers back; strong ones could keep both
  // alive for good.
  briefTable->setDataSource(std::weak_ptr<ui::TableViewDataSource>(sharedAs<KRGroupBriefVc>()));
  briefTable->setDelegate(std::weak_ptr<ui::TableViewDelegate>(sharedAs<KRGroupBriefVc>()));
  briefTable->setTableHeaderView(std::make_shared<ui::View>(ui::Rect(0, 0, 320, 35)));
  root->addSubview(briefTable);
}

// ---- The container's messages ----

void KRGroupBriefVc::switchViewToShow(bool shown) {
  // A page that is not in front gives up the scroll-to-top gesture, leaving it to the one that is.
  if (briefTable) briefTable->setScrollsToTop(shown);
}

void KRGroupBriefVc::refreshGroupInfo(const std::shared_ptr<KRGroupInfo>& group) {
  if (!group) return;
  // The record is shared with the caller, not copied, so edits made here change the caller's
  // object too.
  curGroupInfo = group;
  if (auto gid = group->groupId()) KRMsgManager::shareInstance().setLocalGcvsNameByGid(*gid, group->name());
  // The view may not be loaded yet. The record is kept in any case, and the table reads it once it
  // exists.
  if (briefTable) briefTable->reloadData();
  getRoleForGroup();
}

void KRGroupBriefVc::titleButtonFrameChanged(double height) {
  if (!briefTable) return;
  // Read before the inset changes, because the test at the end needs the earlier resting position.
  const double oldTop = briefTable->contentInset().top;
  // With a height of 0 the inset becomes -39, which pulls the content up by 39 and makes y = 39
  // the resting offset; any positive height brings it back to 0.
  const double top = height > 0 ? 0 : -kr_group_brief_vc::kStripHeight;
  ui::EdgeInsets inset = briefTable->contentInset();
  inset.top = top;
  briefTable->setContentInset(inset);
  ui::EdgeInsets indicators = briefTable->scrollIndicatorInsets();
  indicators.top = top;
  briefTable->setScrollIndicatorInsets(indicators);
  const ui::Point offset = briefTable->contentOffset();
  // Only a table resting at its top, by the old inset or the new one, moves along. Going from -39
  // to 0, an offset of 39 passes the second test and becomes 0, while a table scrolled to 120
  // stays where the reader left it.
  if (offset.y <= -top || offset.y <= -oldTop) briefTable->setContentOffset({offset.x, -top});
}

// The new list is not searched for this group: the page keeps its record and only draws it again.
void KRGroupBriefVc::groupsManagerReset(const std::vector<GroupPtr>&) {
  if (briefTable) briefTable->reloadData();
}

// ---- Role ----

void KRGroupBriefVc::getRoleForGroup() {
  auto engine = KorvaleEngine::shareInstancePtr();
  // Needs an engine and a record with a group id; otherwise no request goes out and bGotMyRole
  // stays as it is.
  if (!engine || !curGroupInfo || !curGroupInfo->groupId()) return;
  const std::string gid = *curGroupInfo->groupId();
  const std::string uid = engine->uid();
  std::weak_ptr<KRGroupBriefVc> weak = sharedAs<KRGroupBriefVc>();
  // The sending lambda captures locals by reference and so has to run before this method returns.
  // The reply handler may run later and holds only a weak pointer.
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        // On failure bGotMyRole is left alone, so after a failed first request the rows stay
        // closed until a later one succeeds.
        if (!isGoodReply(reply)) {
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->view(), nullptr);
          return;
        }
        self->myRole = int(base::json::int64ForKey(base::json::dictForKey(*reply, "result"), "role"));
        self->bGotMyRole = true;
        // Cells take their tap setting when they are filled, so the rows on screen open only after
        // a reload.
        if (self->briefTable) self->briefTable->reloadData();
      },
      [&](int32_t tag, base::Error* error) { return engine->groupuserShowRoleWithGroupId(gid, uid, tag, error); },
      "group role");
}

// ---- Rows ----

int KRGroupBriefVc::tableViewNumberOfRowsInSection(ui::TableView&, int section) {
  // The table has two sections, and the second is always empty.
  return section == 0 ? int(rows().size()) : 0;
}

double KRGroupBriefVc::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  const auto all = rows();
  if (indexPath.section != 0 || size_t(indexPath.row) >= all.size()) return kRowHeight;
  const Row& row = all[size_t(indexPath.row)];
  if (row.kind != RowKind::Name && row.kind != RowKind::Intro) return kRowHeight;
  // The base height of 44 already holds 20 of text, so only the excess is added: text 54 high
  // gives 44 + 34 = 78.
  return kRowHeight + std::max(0.0, kr_group_brief_vc::textHeight(row.value) - 20);
}

ui::TableViewCellPtr KRGroupBriefVc::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                   const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ChatSettingCell>(
      table.dequeueReusableCell(std::string(ChatSettingCell::kReuseIdentifier)));
  if (!cell) {
    // The tap handler is added only when a cell is created. Adding it on reuse too would run one
    // tap several times.
    cell = ChatSettingCell::loadFromInterface();
    std::weak_ptr<KRGroupBriefVc> weak = sharedAs<KRGroupBriefVc>();
    // The handler belongs to a control inside the cell; a strong pointer to the cell would be a
    // cycle.
    std::weak_ptr<ChatSettingCell> weakCell = cell;
    // A tap on the row's background selects the row under it.
    cell->SettingBg->addTarget(
        self(),
        [weak, weakCell](ui::Control&, const ui::ControlEventInfo&) {
          auto s = weak.lock();
          auto c = weakCell.lock();
          if (!s || !c || !s->briefTable) return;
          // The row is looked up at the time of the tap, since a reused cell may by then stand for
          // another row than the one it was made for.
          if (auto path = s->briefTable->indexPathForCell(*c)) s->tableViewDidSelectRowAtIndexPath(*s->briefTable, *path);
        },
        ui::ControlEvent::TouchUpInside);
  }
  const auto all = rows();
  // A row beyond the current data gets the cell without content instead of reading past the
  // vector.
  if (indexPath.section != 0 || size_t(indexPath.row) >= all.size()) return cell;
  const Row& row = all[size_t(indexPath.row)];
  const double height = tableViewHeightForRowAtIndexPath(table, indexPath);
  const int place = indexPath.row == 0 ? ChatSettingCell::kFirstRow
                                       : (size_t(indexPath.row) + 1 == all.size() ? ChatSettingCell::kLastRow
                                                                                  : ChatSettingCell::kMiddleRow);
  cell->setCellType(place, ui::Rect(0, 0, table.bounds().width() - 20, height));
  // Cells are reused, so from here on each property is set for every kind of row, also to turn off
  // what an earlier row turned on.
  cell->setBShowNewFeature(false);
  cell->settingLabel->setTextColor(ui::Color::rgba(0.2, 0.2, 0.2));
  cell->settingLabel->setText(row.label);
  cell->settingDisClosure->setHidden(!row.arrow);
  // The creation date never takes a tap. Name and introduction do even for plain members; perform
  // then checks whether they may edit.
  cell->SettingBg->setUserInteractionEnabled(bGotMyRole && row.kind != RowKind::Created);
  if (cell->cellRightAvatar) cell->cellRightAvatar->setHidden(row.kind != RowKind::Card);
  if (row.kind == RowKind::Card && cell->cellRightAvatar) cell->cellRightAvatar->setImage(ui::Image::named(kBarcodePicture));
  cell->cellRightLabel->setHidden(row.value.empty());
  cell->cellRightLabel->setText(row.value);
  // The same two kinds that tableViewHeightForRowAtIndexPath lets grow. If the two choices
  // differed, text would be cut off or leave a gap.
  const bool wraps = row.kind == RowKind::Name || row.kind == RowKind::Intro;
  cell->cellRightLabel->setNumberOfLines(wraps ? 0 : 1);
  cell->cellRightLabel->setTextAlignment(ui::TextAlignment::Left);
  // 12 above and 12 below the text: a row of 78 leaves 54, just the measured height, and a plain
  // row of 44 leaves 20.
  cell->cellRightLabel->setFrame(ui::Rect(100, 12, kr_group_brief_vc::kTextWidth, std::max(20.0, height - 24)));
  return cell;
}

void KRGroupBriefVc::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  const auto all = rows();
  // Checked again here, because the table can report a selection that did not come through the
  // cell's background control.
  if (!bGotMyRole || indexPath.section != 0 || size_t(indexPath.row) >= all.size()) return;
  perform(all[size_t(indexPath.row)].kind);
}

void KRGroupBriefVc::perform(RowKind kind) {
  auto navigation = nav();
  if (!navigation || !curGroupInfo) return;
  switch (kind) {
    case RowKind::Name:
    case RowKind::Intro:
      // For anyone below manager a tap on these rows has no effect.
      if (isManager()) editGroupInfo(kind == RowKind::Name ? 0 : 1);
      return;
    case RowKind::Place: {
      // The map starts from the coordinates in the record. Unlike the name, this row asks for no
      // manager role.
      KRScreenFactories::MapChooseArgs args;
      args.latitude = curGroupInfo->latitude;
      args.longitude = curGroupInfo->longitude;
      navigation->pushViewController(KRScreenFactories::make(KRScreenFactories::kMapChoose, args), true);
      return;
    }
    case RowKind::Level: {
      const std::string host = DeploymentSettings::text(KRMsgLinkerHandler::kWebHostSetting);
      // Without a configured host there is no page to open.
      if (host.empty()) return;
      const std::string query = base::buildQuery({{"gid", curGroupInfo->groupId().value_or("")}});
      // A null result pushes nothing.
      if (auto page = KRMsgLinkerHandler::handleDealWithHref("http://" + host + "/group_level?" + query, navigation))
        navigation->pushViewController(page, true);
      return;
    }
    case RowKind::Card: {
      KRScreenFactories::BarcodeCardArgs args;
      args.groupInfo = curGroupInfo;
      navigation->pushViewController(KRScreenFactories::make(KRScreenFactories::kBarcodeCard, args), true);
      return;
    }
    case RowKind::Created:
      return;
  }
}

// ---- Editing ----

void KRGroupBriefVc::editGroupInfo(int tag) {
  auto navigation = nav();
  if (!navigation || !curGroupInfo) return;
  // The editor hands back only the text, so the field being edited, 0 for the name and 1 for the
  // introduction, is remembered here.
  editTag = tag;
  const bool name = tag == 0;
  auto editor = std::make_shared<KRInputViewController>();
  editor->delegate = std::shared_ptr<KRInputViewControllerDelegate>(sharedAs<KRGroupBriefVc>(), this);
  editor->oldText = (name ? curGroupInfo->name() : curGroupInfo->intra()).value_or("");
  // The configuration counts a Chinese character as two.
  if (auto limits = KRCommonUtils::getLimitDict()) {
    // Halving turns the configured units into Chinese characters: a maximum of 30 becomes 15, and
    // an odd value rounds down. Without a configuration the editor keeps its own limits.
    const auto entry = base::json::dictForKey(*limits, name ? "group_name" : "group_intra");
    editor->minTextLength = base::json::int64ForKey(entry, "min") / 2;
    editor->maxTextLength = base::json::int64ForKey(entry, "max") / 2;
  }
  editor->setTitleText(kr_group_brief_vc::Home::getNewSettingText(name ? " 名称" : " 介绍", "群组", kr_group_brief_vc::Home::isUnionGroup(*curGroupInfo)));
  navigation->pushViewController(editor, true);
}

void KRGroupBriefVc::inputViewControllerWithText(const std::string& text) {
  if (!curGroupInfo) return;
  if (editTag == 0) {
    // Unchanged text ends here, before the check for empty text, and sends nothing.
    if (text == curGroupInfo->name().value_or("")) return;
    // Only a name must not be empty; an introduction may be cleared.
    if (text.empty()) {
      utils::KRUIUtils::showCommonTip(kr_group_brief_vc::Home::getNewSettingText(kEmptyName, "群", kr_group_brief_vc::Home::isUnionGroup(*curGroupInfo)),
                                      view());
      return;
    }
    // Saved before the record is overwritten, as updateGroupInfo restores the name from it when
    // the request fails.
    gnameTemp = curGroupInfo->name();
    curGroupInfo->setName(text);
  } else {
    if (text == curGroupInfo->intra().value_or("")) return;
    gintroTemp = curGroupInfo->intra();
    curGroupInfo->setIntra(text);
  }
  // A text edit changes no place, so its failure must not put one back.
  placeTemp_.reset();
  if (briefTable) briefTable->reloadData();
  updateGroupInfo();
}

void KRGroupBriefVc::locationSelectWithLong(double lon, double lat, const std::optional<std::string>& address,
                                            const std::optional<std::string>&,
                                            const std::optional<std::string>& addressPoiid) {
  if (!curGroupInfo) return;
  auto& g = *curGroupInfo;
  // Copied before applyPickedPlace, which writes into the same record.
  const Place before{g.address, g.addressPoiid, g.latitude, g.longitude};
  // A false result ends the change here, with no request and nothing kept for undoing.
  if (!applyPickedPlace(g, lon, lat, address, addressPoiid)) return;
  placeTemp_ = before;
  // Matches neither text field, so a failed place change leaves name and introduction as they are.
  editTag = -1;
  if (briefTable) briefTable->reloadData();
  updateGroupInfo();
}

void KRGroupBriefVc::updateGroupInfo() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !curGroupInfo) return;
  const auto& g = *curGroupInfo;
  const std::string gid = g.groupId().value_or("");
  // Taken by value into the reply handler, since editTag may already belong to another edit when
  // the answer comes.
  const int tag = editTag;
  std::weak_ptr<KRGroupBriefVc> weak = sharedAs<KRGroupBriefVc>();
  sendEngineRequest(
      *engine,
      [weak, tag](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self || !self->curGroupInfo) return;
        auto& g = *self->curGroupInfo;
        if (!isGoodReply(reply)) {
          const std::string message = utils::KRUIUtils::getLocalErrorMsgWithJsonRet(reply).value_or("");
          const bool isUnion = kr_group_brief_vc::Home::isUnionGroup(g);
          std::string tip(isUnion ? kUnionFailed : kGroupFailed);
          // Both texts must contain "%@": without it find returns npos, and replace would throw.
          tip.replace(tip.find("%@"), 2, message);
          utils::KRUIUtils::showCommonTip(tip, self->view());
          // What this edit changed goes back; a refused place too.
          if (tag == 0) g.setName(self->gnameTemp);
          if (tag == 1) g.setIntra(self->gintroTemp);
          // Takes the saved place and clears it in one step, so it is put back at most once.
          if (auto place = std::exchange(self->placeTemp_, std::nullopt)) {
            g.setAddress(place->address);
            g.setAddressPoiid(place->addressPoiid);
            g.setLatitude(place->latitude);
            g.setLongitude(place->longitude);
          }
          if (self->briefTable) self->briefTable->reloadData();
          return;
        }
        // The change was accepted, so a later failure must not bring the old place back.
        self->placeTemp_.reset();
        // The returned data goes to the groups manager as a new record; curGroupInfo stays the
        // same object with the edited values.
        auto stored = std::make_shared<KRGroupInfo>();
        stored->setGroupInfoByDic(base::json::dictForKey(*reply, "result"));
        KRGroupsManager::shareInstance().updateGroupInfo(stored);
        if (auto gid = g.groupId()) KRMsgManager::shareInstance().setLocalGcvsNameByGid(*gid, g.name());
        if (self->briefTable) self->briefTable->reloadData();
      },
      [&](int32_t requestTag, base::Error* error) {
        // Each update sends the whole set of basic fields as they stand in the record, not just
        // the one that was edited.
        return engine->groupUpdateBasicWitGroupId(gid, g.name(), g.cat1(), g.cat2, g.intra(), std::nullopt,
                                                  g.longitude, g.latitude, g.address, g.addressPoiid, requestTag,
                                                  error);
      },
      "group brief update");
}

}  // namespace parlix
