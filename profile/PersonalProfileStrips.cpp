// The profile page's picture and gift strips and its groups section.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRTextFormat.h"
#include "data/KRGroupsManager.h"
#include "platform/base/Json.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "profile/KRProfileGroupCell.h"
#include "profile/PersonalProfileViewController.h"
#include "profile/PhotoItemInfo.h"

namespace parlix {

namespace personal_profile_strips {
// Picture and gift cells differ in height and content, so each kind is reused under its own
// identifier.
constexpr std::string_view kPicCell = "Cell";
constexpr std::string_view kGiftCell = "giftCell";
constexpr double kStripX = 10;
// The strip starts at 10 and is 300 wide, which leaves an equal margin of 10 in the 320 wide
// container that makeStrip builds.
constexpr double kStripWidth = 300;
constexpr double kArrowWidth = 7;
constexpr double kArrowHeight = 11;
constexpr double kCaptionX = 22;
constexpr double kGridX = 78;

}  // namespace personal_profile_strips

// ---- Requests ----

void PersonalProfileViewController::getPicsList() { requestPicList(false); }

void PersonalProfileViewController::getGroupPicsList() {
  // A Weibo user gets no group picture request, so the group finished flag may stay unset;
  // connectFinish allows for that.
  if (user_ && user_->isWeiboUserInfo) return;
  requestPicList(true);
}

// Asks for one picture list twice with the same query: once from the stored replies and once from
// the service. Both answers go to parsePicJsonRet, told apart by its isCache argument. With no
// engine, user or uid nothing is sent and the finished flags stay as they are.
void PersonalProfileViewController::requestPicList(bool groupPics) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !user_ || !user_->uid) return;
  const std::string uid = *user_->uid;
  const bool weibo = user_->isWeiboUserInfo;
  // The uid and the Weibo flag are captured by value, so the request stays the same even if user_
  // changes before it is sent. The tag and error come from the caller, which lets the stored read
  // and the live request share this one function.
  auto send = [engine, uid, weibo, groupPics](int32_t tag, base::Error* error) {
    if (weibo) return engine->weiboportPhotosWithUid(uid, kStripLimit, tag);
    // The status type flag: true asks for group statuses.
    return engine->userTimelineWithFeature(1, 0, 0, -1, kStripLimit, std::nullopt, uid, groupPics, tag, error);
  };
  // A reply can come after the page has gone, so the callbacks hold the page weakly and do nothing
  // when it no longer exists.
  std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
  // An empty stored reply is dropped here. Passed on, it would be parsed as a failure and mark the
  // list finished before the service has answered.
  readStoredEngineReply(*engine, send, [weak, groupPics](const KREngineReply& cached) {
    if (auto s = weak.lock(); s && cached) s->parsePicJsonRet(cached, true, groupPics);
  });
  sendEngineRequest(
      *engine,
      [weak, groupPics](const KREngineReply& reply) {
        if (auto s = weak.lock()) s->parsePicJsonRet(reply, false, groupPics);
      },
      send, "picture list");
}

// Fills one of the two picture lists from a stored or live reply. The finished flag is set before
// any early return, so a failed list still counts as answered and does not hold back the other
// strips.
void PersonalProfileViewController::parsePicJsonRet(const std::optional<nlohmann::json>& reply, bool isCache,
                                                     bool isGroupPics) {
  (isGroupPics ? getGroupPicListFinished : getPicListFinished) = true;
  if (!isInStack()) return;
  bool& liveReplied = isGroupPics ? liveGroupPicReplied_ : livePicReplied_;
  // A stored list read after the service's answer would bring back old pictures.
  if (isCache && liveReplied) return;
  // Set before the error check, so a failed live reply also shuts out a stored one that arrives
  // later.
  if (!isCache) liveReplied = true;
  // Any message means failure, even an empty one; an empty message just brings up no alert.
  auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply);
  if (!reply || message) {
    if (!isCache && message && !message->empty())
      utils::KRUIUtils::showAlertWithMsg(KRTextFormat::withText(kPicListFailed, *message));
    // The list is left untouched on failure, so pictures from an earlier stored reply stay in the
    // strip.
    connectFinish();
    return;
  }
  auto& items = isGroupPics ? groupPicInfoItems : picInfoItems;
  // Cleared once the reply is known to be good. The live list replaces the stored one; without
  // this the same pictures would appear twice.
  items.clear();
  const bool weibo = user_ && user_->isWeiboUserInfo;
  const nlohmann::json empty = nlohmann::json::array();
  if (weibo) {
    // The key is checked first because reading a missing key from a const json object is
    // undefined. The named empty array gives both branches the same type, so the reference binds
    // without copying the result.
    const auto& result = reply->contains("result") && (*reply)["result"].is_array() ? (*reply)["result"] : empty;
    for (const auto& entry : result) {
      if (items.size() >= static_cast<size_t>(kStripLimit)) break;
      // An entry lacking either address is skipped and does not count towards the limit.
      if (!entry.is_object() || !entry.contains("thumbnail_pic") || !entry.contains("original_pic")) continue;
      auto item = std::make_shared<PhotoItemInfo>();
      item->givenThumbnailUrl = base::json::stringForKey(entry, "thumbnail_pic");
      item->givenPicUrl = base::json::stringForKey(entry, "original_pic");
      items.push_back(item);
    }
  } else {
    const nlohmann::json result = base::json::dictForKey(*reply, "result");
    for (const auto& status : base::json::arrayForKey(result, "group_statuses")) {
      // A status can carry several pictures or none, and each picture becomes its own item.
      // Statuses with 2, 0 and 3 pictures give five items, as far as the limit allows.
      KRFeedInfo feed;
      feed.setFeedInfoByDic(status);
      for (const auto& picId : feed.picIds.value_or(std::vector<std::string>{})) {
        // The limit counts pictures, not statuses. This break leaves the inner loop; the statuses
        // that follow are still read but add nothing once the list is full.
        if (items.size() >= static_cast<size_t>(kStripLimit)) break;
        auto item = std::make_shared<PhotoItemInfo>();
        item->picId = picId;
        item->weiboId = feed.feedId;
        // The user was checked when the request was sent, not when the reply came, so it is tested
        // again here.
        item->userId = user_ ? user_->uid : std::nullopt;
        items.push_back(item);
      }
    }
  }
  connectFinish();
}

// Gifts are asked for from the service alone, with no stored read, so parseGiftJsonRet needs no
// isCache argument and no record of a live reply.
void PersonalProfileViewController::getGiftList() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !user_ || !user_->uid) return;
  const std::string uid = *user_->uid;
  std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        if (auto s = weak.lock()) s->parseGiftJsonRet(reply);
      },
      [engine, uid](int32_t tag, base::Error*) {
        return engine->getGiftInfoWithUid(uid, std::string(kGiftClass), 1, kStripLimit, tag);
      },
      "gift list");
}

// Works like parsePicJsonRet: the flag is set first, and a failure keeps the gifts already held
// but still reports to connectFinish. The message appears as a tip over the page instead of an
// alert.
void PersonalProfileViewController::parseGiftJsonRet(const std::optional<nlohmann::json>& reply) {
  getGiftListFinished = true;
  if (!isInStack()) return;
  auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply);
  if (!reply || message) {
    if (message && !message->empty()) utils::KRUIUtils::showCommonTip(*message, view());
  } else {
    const nlohmann::json result = base::json::dictForKey(*reply, "result");
    giftArray = base::json::arrayForKey(result, "data");
  }
  connectFinish();
}

// Holds the refresh until every expected list has been answered, so the strips are not laid out
// one by one. With pictures and gifts in but group pictures pending, an ordinary user's page waits
// while a Weibo user's refreshes. A stored reply counts as an answer too; once the flags are set,
// a later live reply refreshes the page at once.
void PersonalProfileViewController::connectFinish() {
  const bool weibo = user_ && user_->isWeiboUserInfo;
  if (getPicListFinished && getGiftListFinished && (getGroupPicListFinished || weibo)) refreshView();
}

void PersonalProfileViewController::getGroupList() {
  auto engine = KorvaleEngine::shareInstancePtr();
  // Groups already held, or an earlier parsed reply, make a further call do nothing. The test
  // stands before both requests, so a stored reply that sets the flag does not stop the live
  // request below.
  if (!engine || !user_ || !user_->uid || !groupsJoined.empty() || getGroupListFinished) return;
  const std::string uid = *user_->uid;
  auto send = [engine, uid](int32_t tag, base::Error* error) {
    return engine->groupListWithUid(uid, kGroupShowType, tag, error);
  };
  std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
  readStoredEngineReply(*engine, send, [weak](const KREngineReply& cached) {
    if (auto s = weak.lock(); s && cached) s->parseGroupListJsonRet(cached, true);
  });
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        if (auto s = weak.lock()) s->parseGroupListJsonRet(reply, false);
      },
      send, "group list");
}

void PersonalProfileViewController::parseGroupListJsonRet(const std::optional<nlohmann::json>& reply, bool isCache) {
  // Stopped ahead of every check, so the indicator does not keep spinning after a failed reply.
  if (loadingIndicator) loadingIndicator->stopAnimating();
  getGroupListFinished = true;
  // The reply is dereferenced below, so isGoodReply has to turn down an empty one. A bad live
  // reply returns before liveGroupListReplied_ is set, so unlike with pictures, a stored list can
  // still be shown after it.
  if (!isInStack() || !isGoodReply(reply)) return;
  if (isCache && liveGroupListReplied_) return;
  if (!isCache) liveGroupListReplied_ = true;
  groupsJoined.clear();
  const nlohmann::json result = base::json::dictForKey(*reply, "result");
  for (const auto& entry : base::json::arrayForKey(result, "groups")) {
    auto group = std::make_shared<KRGroupInfo>();
    group->setGroupInfoByDic(entry);
    // Temporary chats are nobody's group to show.
    if (group->cat1() == KRGroupInfo::kCatTempGroupChat) continue;
    groupsJoined.push_back(group);
  }
  // The table's row count comes from groupsJoined, so it has to reload whenever the list is
  // rebuilt.
  if (profileTable) profileTable->reloadData();
}

// ---- Strips ----

void PersonalProfileViewController::makeStrip(int tag, double height, std::shared_ptr<ui::View>& container,
                                              std::shared_ptr<ui::ImageView>& bg, std::shared_ptr<ui::GridView>& grid) {
  using namespace personal_profile_strips;
  // Builds a strip's views and hands them back through the reference arguments. initGridView
  // finishes the strip afterwards: it reads the grid's tag and the container's height, both set
  // here.
  container = std::make_shared<ui::View>(ui::Rect(0, 0, 320, height));
  bg = std::make_shared<ui::ImageView>(ui::Rect(kStripX, 0, kStripWidth, height));
  container->addSubview(bg);
  // The caption fills the 56 points from 22 to the grid's left edge at 78 and is centred by
  // height: a strip 61 high puts it at 20.
  auto caption = std::make_shared<ui::Label>(ui::Rect(kCaptionX, (height - 21) / 2, kGridX - kCaptionX, 21));
  caption->setFont(ui::Font::systemFont(15));
  caption->setTextColor(ui::Color::rgb255(128, 128, 128));
  caption->setBackgroundColor(ui::Color::clear());
  caption->setText(tag == kPicGridTag ? "相册" : tag == kGroupPicGridTag ? "群动态" : "礼物");
  container->addSubview(caption);
  // The grid ends one point before the arrow, so its cells do not cover the button.
  grid = std::make_shared<ui::GridView>(ui::Rect(kGridX, 0, kArrowX - kGridX - 1, height));
  grid->setTag(tag);
  container->addSubview(grid);
}

void PersonalProfileViewController::initGridView(const std::shared_ptr<ui::GridView>& grid,
                                                 const std::shared_ptr<ui::ImageView>& bg,
                                                 const std::shared_ptr<ui::View>& parent, double top,
                                                 void (PersonalProfileViewController::*arrow)()) {
  using namespace personal_profile_strips;
  // Gift items are taller because a count sits under the picture, so they get their own insets and
  // item size.
  const bool gifts = grid->tag() == kGiftGridTag;
  grid->setBackgroundColor(ui::Color::clear());
  grid->setItemSpacing(7);
  grid->setItemInsets(gifts ? ui::EdgeInsets{2, 7, 9, 0} : ui::EdgeInsets{11, 7, 11, 7});
  grid->setLayout(ui::GridViewLayout::Horizontal);
  grid->setShowsHorizontalScrollIndicator(false);
  grid->setShowsVerticalScrollIndicator(false);
  // The strip is a fixed preview that does not scroll; the arrow button leads to a fuller screen.
  grid->setScrollEnabled(false);
  grid->setItemSize(ui::Size{kItemSide, gifts ? kGiftItemHeight : kItemSide});
  grid->setDataSource(std::static_pointer_cast<ui::GridViewDataSource>(sharedAs<PersonalProfileViewController>()));
  bg->setImage(stretchedPicture(kRowsBackground));
  ui::Rect f = parent->frame();
  // Moves the strip to its place down the page while keeping the height given by makeStrip.
  parent->setFrame(ui::Rect(f.x(), top, 320, f.height()));
  auto button = ui::Button::withType(ui::ButtonType::Custom);
  button->setImage(ui::Image::named(kArrowPicture));
  button->setImage(ui::Image::named(kArrowPicture), ui::ControlState::Highlighted);
  button->setFrame(ui::Rect(kArrowX, (f.height() - kArrowHeight) / 2, kArrowWidth, kArrowHeight));
  // The button sits among the page's own views, so a strong reference in its action could keep the
  // page alive through a cycle.
  std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
  button->addAction(
      [weak, arrow] {
        if (auto s = weak.lock()) ((*s).*arrow)();
      },
      ui::ControlEvent::TouchUpInside);
  parent->addSubview(button);
}

// Picks the list by the grid's tag, since one data source serves all the strips. The picture
// counts are capped here because photoAlbumViewAddPhotoItem can grow the list past the limit.
int PersonalProfileViewController::numberOfItemsInGridView(ui::GridView& gridView) {
  switch (gridView.tag()) {
    case kPicGridTag:
      return static_cast<int>(std::min<size_t>(picInfoItems.size(), kStripLimit));
    case kGroupPicGridTag:
      return static_cast<int>(std::min<size_t>(groupPicInfoItems.size(), kStripLimit));
    case kGiftGridTag:
      return static_cast<int>(giftArray.size());
    default:
      return 0;
  }
}

ui::GridViewCellPtr PersonalProfileViewController::gridViewCellForItemAtIndex(ui::GridView& gridView, int index) {
  using namespace personal_profile_strips;
  if (gridView.tag() == kGiftGridTag) {
    auto cell = gridView.dequeueReusableCell(std::string(kGiftCell));
    if (!cell) cell = std::make_shared<ui::GridViewCell>(std::string(kGiftCell));
    // A reused cell still holds its former content. Fresh views are built each time, so a picture
    // still loading for the old item ends up in a discarded view and not in this one.
    for (const auto& v : cell->subviews()) v->removeFromSuperview();
    cell->setFrame(ui::Rect(0, 0, kItemSide, kGiftItemHeight));
    auto content = std::make_shared<ui::View>(ui::Rect(0, 0, kItemSide, kGiftItemHeight));
    auto image = std::make_shared<ui::ImageView>(ui::Rect(2, 0, 44, 44));
    image->setBackgroundColor(ui::Color::rgb255(230, 230, 230));
    // The count starts 5 points below the 44 point picture and ends at 62.
    auto count = std::make_shared<ui::Label>(ui::Rect(2, 49, 44, 13));
    count->setTextColor(ui::Color::rgb255(128, 128, 128));
    count->setFont(ui::Font::systemFont(13));
    count->setTextAlignment(ui::TextAlignment::Center);
    count->setBackgroundColor(ui::Color::clear());
    content->addSubview(image);
    content->addSubview(count);
    cell->addSubview(content);
    // An index past the end still returns a cell, with a grey tile and no count.
    if (index >= 0 && static_cast<size_t>(index) < giftArray.size()) {
      const auto& entry = giftArray[index];
      const auto gift = base::json::dictForKey(entry, "gift");
      // The gift's picture id lies under gift, images, effect_meta and is turned into an address;
      // when no address results, an empty string is passed on.
      const auto meta = base::json::stringForKey(base::json::dictForKey(gift, "images"), "effect_meta");
      KRImageLoader::shared().setImage(image, KRCommonUtils::getPicUrlWithPicId(meta, 0).value_or(""), nullptr);
      count->setText(base::json::stringForKey(entry, "received_count"));
    }
    return cell;
  }
  // A tag other than the gift or group picture one falls back to the user's own pictures.
  const auto& items = gridView.tag() == kGroupPicGridTag ? groupPicInfoItems : picInfoItems;
  auto cell = gridView.dequeueReusableCell(std::string(kPicCell));
  if (!cell) cell = std::make_shared<ui::GridViewCell>(std::string(kPicCell));
  for (const auto& v : cell->subviews()) v->removeFromSuperview();
  cell->setFrame(ui::Rect(0, 0, kItemSide, kItemSide));
  auto image = std::make_shared<ui::ImageView>(ui::Rect(0, 0, kItemSide, kItemSide));
  image->layer().cornerRadius = 2;
  // A tile shows while the picture loads.
  image->setBackgroundColor(ui::Color::rgb255(230, 230, 230));
  image->setContentMode(ui::ContentMode::ScaleAspectFill);
  image->setClipsToBounds(true);
  cell->addSubview(image);
  if (index >= 0 && static_cast<size_t>(index) < items.size() && items[index])
    KRImageLoader::shared().setImage(image, items[index]->thumbnailUrl().value_or(""), nullptr);
  return cell;
}

void PersonalProfileViewController::showFriendCircle() {
  auto nav = navigationController();
  if (!nav || !user_) return;
  // A Weibo user's pictures open in the photo album; other users go to the dynamic screen.
  if (user_->isWeiboUserInfo) return openWeiboAlbum();
  KRScreenFactories::PersonDynamicArgs args;
  args.userInfo = user_;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kPersonDynamic, args), true);
}

void PersonalProfileViewController::showGroupFeedAction() {
  auto nav = navigationController();
  if (!nav || !user_) return;
  KRScreenFactories::MineTimeLineArgs args;
  args.userInfo = user_;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kMineTimeLine, args), true);
}

void PersonalProfileViewController::showReceiveGift() {
  auto nav = navigationController();
  if (!nav || !user_) return;
  KRScreenFactories::GiftListArgs args;
  args.uid = user_->uid;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kGiftList, args), true);
}

void PersonalProfileViewController::openWeiboAlbum() {
  auto nav = navigationController();
  if (!nav || !user_) return;
  auto album = std::make_shared<PhotoAlbumViewController>();
  album->setUserInfo(user_);
  // The page becomes the album's delegate, so photos added or deleted there come back through the
  // two handlers below and keep the strip in step.
  album->setDelegate(sharedAs<PersonalProfileViewController>());
  nav->pushViewController(album, true);
}

// The newest photo leads the strip, as it leads the album.
void PersonalProfileViewController::photoAlbumViewAddPhotoItem(const std::shared_ptr<PhotoItemInfo>& item) {
  if (!item) return;
  // The list may now exceed kStripLimit. A full strip still reports kStripLimit items, so the new
  // photo shows and the last one drops out of view.
  picInfoItems.insert(picInfoItems.begin(), item);
  refreshView();
}

// The album's record is not the strip's: the picture tells them apart.
void PersonalProfileViewController::photoAlbumViewDelPhotoItem(const std::shared_ptr<PhotoItemInfo>& item) {
  if (!item) return;
  auto it = std::find_if(picInfoItems.begin(), picInfoItems.end(), [&](const auto& kept) {
    // Items built from a Weibo reply have addresses but no picId. Two unset ids compare equal, so
    // without the check on kept->picId, deleting one such photo could remove a different one.
    return kept == item || (kept && kept->picId && kept->picId == item->picId);
  });
  if (it == picInfoItems.end()) return;
  picInfoItems.erase(it);
  refreshView();
}

// ---- Groups section ----

int PersonalProfileViewController::numberOfSectionsInTableView(ui::TableView&) { return 1; }

int PersonalProfileViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  return static_cast<int>(groupsJoined.size());
}

ui::TableViewCellPtr PersonalProfileViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                                  const ui::IndexPath& indexPath) {
  using namespace personal_profile_strips;
  // The cast gives null both when nothing can be reused and when the cell is of another type; a
  // new cell is made in either case.
  auto cell = std::dynamic_pointer_cast<KRProfileGroupCell>(
      tableView.dequeueReusableCell(std::string(KRProfileGroupCell::kIdentifier)));
  if (!cell) {
    cell = std::make_shared<KRProfileGroupCell>();
    // The background is the same for every row, so it is set once and survives reuse.
    cell->cellBg->setImage(stretchedPicture(KRProfileGroupCell::kBackground));
  }
  const size_t row = static_cast<size_t>(indexPath.row);
  // A reused cell still carries the action of its earlier row. Without this, one tap would open
  // that row's group as well.
  cell->cellBtn->removeTarget({});
  std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
  cell->cellBtn->addAction(
      [weak, row] {
        if (auto s = weak.lock()) s->openGroup(row);
      },
      ui::ControlEvent::TouchUpInside);
  // The cell's look depends on its row and on the total, so this is set again on every reuse.
  cell->setCellType(KRProfileGroupCell::placeOf(row, groupsJoined.size()));
  if (row < groupsJoined.size()) cell->setJoinedGroup(groupsJoined[row]);
  cell->contentView()->setBackgroundColor(ui::Color::clear());
  return cell;
}

double PersonalProfileViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  // The card row is drawn for its own height.
  return KRProfileGroupCell::kHeight;
}

double PersonalProfileViewController::tableViewHeightForHeaderInSection(ui::TableView&, int) { return kGroupSectionGap; }
double PersonalProfileViewController::tableViewHeightForFooterInSection(ui::TableView&, int) { return kGroupSectionGap; }

ui::ViewPtr PersonalProfileViewController::tableViewViewForHeaderInSection(ui::TableView&, int) {
  auto v = std::make_shared<ui::View>(ui::Rect(0, 0, 320, kGroupSectionGap));
  v->setBackgroundColor(ui::Color::clear());
  return v;
}

ui::ViewPtr PersonalProfileViewController::tableViewViewForFooterInSection(ui::TableView& tableView, int section) {
  // The header's view fits here too, because header and footer share the height kGroupSectionGap.
  return tableViewViewForHeaderInSection(tableView, section);
}

void PersonalProfileViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView,
                                                                     const ui::IndexPath& indexPath) {
  // A tap on the row and a tap on its button both end in openGroup.
  openGroup(static_cast<size_t>(indexPath.row));
  tableView.deselectRowAtIndexPath(indexPath, true);
}

// Opens a group's home screen, preferring the record that KRGroupsManager holds over the one
// listed on this profile.
void PersonalProfileViewController::openGroup(size_t row) {
  auto nav = navigationController();
  // The range check covers a list that shrank after the cell was made. It also catches a negative
  // row, which becomes a huge number when cast to size_t.
  if (!nav || row >= groupsJoined.size()) return;
  const auto& listed = groupsJoined[row];
  std::shared_ptr<KRGroupInfo> group;
  if (listed->groupId()) group = KRGroupsManager::shareInstance().getGroupInfoByGid(*listed->groupId());
  if (!group) {
    // With no record in the manager, a separate one is built from the listed group's dictionary,
    // so setting the role does not alter the entry in groupsJoined. The role is set last so that
    // it overrides whatever the dictionary gave.
    group = std::make_shared<KRGroupInfo>();
    group->setGroupInfoByDic(listed->contectDic());
    group->setRole(0);
  }
  KRScreenFactories::GroupHomeArgs args;
  args.groupInfo = group;
  auto screen = KRScreenFactories::make(KRScreenFactories::kGroupHome, args);
  // Set before the push, since the navigation controller acts on it while pushing.
  screen->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(screen, true);
}

}  // namespace parlix
