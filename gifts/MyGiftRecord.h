#pragma once
// "我的礼物记录": the signed-in user's gift records in two segments, received
// (0) and sent (1), each a paged list of its own. A row names the other
// person (a tap opens their profile), the gift with its count, what was paid,
// the time and where it was given; a tap on the row plays that gift's show.
//
// The sent records are first asked for when segment 1 is first chosen, and
// again on every switch while that list is still empty. A list's empty text
// shows while the list has no entries and goes once a later load brings some.
//
// Main thread; the engine's replies and the picture download come back on
// the main queue.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/base/Date.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class Control;
class Label;
class SegmentedControl;
}  // namespace parlix::ui

namespace parlix {

class GiftPagedList;
class GiftsGifShowView;

class MyGiftRecord : public KRSuperViewController,
                     public ui::TableViewDataSource,
                     public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kTitle = "我的礼物记录";
  static constexpr std::string_view kReceivedSegmentTitle = "收到的礼物";
  static constexpr std::string_view kSentSegmentTitle = "送出的礼物";
  static constexpr std::string_view kNoReceiveText = "还没有收到过礼物哦";
  static constexpr std::string_view kNoSendText = "还没有送出过礼物哦";
  static constexpr std::string_view kReceiveClass = "receive";
  static constexpr std::string_view kSendClass = "send";
  static constexpr std::string_view kLinePicture = "navigationBarLine";
  static constexpr std::string_view kCellIdentifier = "cellID";
  static constexpr std::string_view kSendTimeFormat = "yyyy-MM-dd HH-mm-ss";

  static constexpr std::string_view kFreeText = "限免";
  static constexpr std::string_view kPriceFormat = "%@Fenro币";
  static constexpr std::string_view kDiscountPriceFormat = "折后%@Fenro币";
  static constexpr std::string_view kReceivedGiftFormat = "送%@%@";
  static constexpr std::string_view kSentGiftFormat = "%@%@";
  static constexpr std::string_view kSentVerb = "送";
  static constexpr std::string_view kGroupPlaceFormat = " - %@";

  static constexpr int kGiftPictureTag = 101;
  static constexpr int kGiftTextTag = 102;
  static constexpr int kTimeTag = 103;
  static constexpr int kNameTag = 104;
  static constexpr int kVerbTag = 105;
  static constexpr int kPlaceTag = 106;
  static constexpr int kPriceTag = 107;

  static constexpr double kRowHeight = 69;
  static constexpr double kNameMaxWidth = 77;
  static constexpr double kTextLeft = 76;
  static constexpr double kSentNameLeft = 91;
  static constexpr double kPriceRight = 310;

  static std::shared_ptr<MyGiftRecord> make();
  ~MyGiftRecord() override;
  std::string className() const override { return "MyGiftRecord"; }
  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

  // ---- Texts of a record ----
  // "限免" for a free gift, the price, or the discounted price.
  static std::string priceText(const nlohmann::json& entry);
  // The scene, then " - " and the group's name when there is one. "ext" may
  // be an object or JSON text of one.
  static std::string placeText(const nlohmann::json& entry);
  // "send_time" in the device's zone and locale; nothing for any other shape.
  static std::optional<base::Date> getDateWithDateString(const std::string& text);

  // ---- Requests and actions ----
  void getMyReceiveGiftList();
  void getMySendGiftList();
  void segmentValueChange(ui::Control* sender);
  // The look of every segmented control from now on, and this screen's border.
  void setNewSegmentStyle();
  // The tapped name's row, its user's profile.
  void toPersonalProfile(ui::View& tapped);
  // The row of `table` at the origin of `view`, a view inside it.
  static std::optional<ui::IndexPath> prp_indexPathForRowContainingView(const ui::View& view,
                                                                       ui::TableView& table);

  // ---- Tables ----
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

  // ---- State ----
  const std::vector<nlohmann::json>& receiveGiftArray() const;
  const std::vector<nlohmann::json>& sendGiftArray() const;
  const std::shared_ptr<GiftPagedList>& receiveList() const { return receiveList_; }
  const std::shared_ptr<GiftPagedList>& sendList() const { return sendList_; }
  const std::shared_ptr<GiftsGifShowView>& giftShowView() const { return giftShowView_; }

  std::shared_ptr<ui::SegmentedControl> segmentControl;
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::TableView> sendGiftTableView;
  std::shared_ptr<ui::Label> noReceiveLabel;
  std::shared_ptr<ui::Label> noSendLabel;

 private:
  MyGiftRecord();
  bool isSentTable(const ui::TableView& table) const { return &table == sendGiftTableView.get(); }
  const std::vector<nlohmann::json>& entriesOf(const ui::TableView& table) const;
  // The empty text over the list while it has no entries.
  void showEmptyText(bool sent);
  void fillCell(ui::TableViewCell& cell, const nlohmann::json& entry, bool sent);
  void playGift(const nlohmann::json& entry, bool sent);

  std::shared_ptr<GiftPagedList> receiveList_, sendList_;
  std::shared_ptr<GiftsGifShowView> giftShowView_;
};

}  // namespace parlix
