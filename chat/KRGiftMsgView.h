#pragma once
// The gift of a chat message: its picture and "x<count>" under it. Its
// least form; the record is kept for whoever reads it.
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
  static constexpr std::string_view kCountFormat = "x%d";

  // Use initWithFrame(): the parts are added once the view is shared.
  explicit KRGiftMsgView(const ui::Rect& frame) : ui::View(frame) {}
  static std::shared_ptr<KRGiftMsgView> initWithFrame(const ui::Rect& frame);
  std::string className() const override { return "KRGiftMsgView"; }

  // Shows the record's picture (loaded through the image loader) and count.
  void setGiftInfo(std::shared_ptr<KRGiftMsgInfo> info);
  const std::shared_ptr<KRGiftMsgInfo>& giftInfo() const { return giftInfo_; }

  const std::shared_ptr<ui::ImageView>& giftImageView() const { return giftImageView_; }
  const std::shared_ptr<ui::Label>& countLabel() const { return countLabel_; }

  void layoutSubviews() override;

 private:
  void build();

  std::shared_ptr<KRGiftMsgInfo> giftInfo_;
  std::shared_ptr<ui::ImageView> giftImageView_;
  std::shared_ptr<ui::Label> countLabel_;
};

}  // namespace parlix
