#pragma once
// The gift of a chat message (layout "KRGiftMsgView"): the gift's picture
// over its count with the unit word right after it.
//
// Main thread.

#include <memory>
#include <string>
#include <string_view>

#include "chat/KRGiftMsgInfo.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace parlix {

class KRGiftMsgView : public ui::View {
 public:
  static constexpr std::string_view kInterfaceName = "KRGiftMsgView";
  static constexpr std::string_view kCountFormat = "%d";
  static constexpr std::string_view kDefaultUnit = "个";
  static constexpr std::string_view kPicturePlaceholder = "s_n_feed_img_small";
  // The count label is never wider than this, however long the count.
  static constexpr double kCountMaxWidth = 40;
  // Between the count and the unit word.
  static constexpr double kUnitGap = 1;

  // Use initWithFrame() or init(): the parts come from the layout.
  KRGiftMsgView() = default;
  std::string className() const override { return "KRGiftMsgView"; }
  // Registers the layout's builder (once).
  static void registerInterface();
  // The layout's view at the layout's own size: the rectangle is not used,
  // the caller sets the frame afterwards.
  static std::shared_ptr<KRGiftMsgView> initWithFrame(const ui::Rect& frame);
  static std::shared_ptr<KRGiftMsgView> init();

  // Keeps the record (giving it the default unit when it has none) and shows
  // it: the record's picture, else the one loaded from its address, else
  // none; the count measured to its width and the unit right after it.
  void setGiftInfo(std::shared_ptr<KRGiftMsgInfo> info);
  const std::shared_ptr<KRGiftMsgInfo>& giftInfo() const { return giftInfo_; }

  const std::shared_ptr<ui::ImageView>& giftImageView() const { return giftImageView_; }
  const std::shared_ptr<ui::Label>& giftCountLabel() const { return giftCountLabel_; }
  const std::shared_ptr<ui::Label>& giftUnitLabel() const { return giftUnitLabel_; }

 private:
  void buildOutlets();

  std::shared_ptr<KRGiftMsgInfo> giftInfo_;
  std::shared_ptr<ui::ImageView> giftImageView_;
  std::shared_ptr<ui::Label> giftCountLabel_;
  std::shared_ptr<ui::Label> giftUnitLabel_;
};

}  // namespace parlix
