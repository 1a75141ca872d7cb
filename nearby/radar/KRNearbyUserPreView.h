#pragma once
// The preview of one radar match over the radar's owner: the avatar zooms
// out of the tapped cell to its place, with the name and the match's action
// button below it; closing zooms it back. The button's title, and whether it
// can be pressed, follow the item's state. Main thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/View.h"

namespace parlix::ui {
class Button;
class Control;
class Image;
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class KRMsgItemInfo;

class KRNearbyUserPreView : public ui::View {
 public:
  using Callback = std::function<void(const std::string& sourceId)>;
  static constexpr double kZoomDuration = 0.3;
  static constexpr std::string_view kCloseTitle = "关闭";
  static constexpr double kAvatarSide = 120;

  // The preview with its content, as its interface file lays it out.
  static std::shared_ptr<KRNearbyUserPreView> make(const ui::Rect& frame);
  std::string className() const override { return "KRNearbyUserPreView"; }

  void setMsgCell(const std::shared_ptr<KRMsgItemInfo>& msg);
  const std::shared_ptr<KRMsgItemInfo>& msgCell() const { return msgCell_; }
  void setActionBtn(bool enabled);
  void actionButtonClicked(ui::Control* sender);
  void cancleButtonClicked(ui::Control* sender);
  void setAllViewsVisible(bool visible);

  int scanType = 0;
  std::shared_ptr<const ui::Image> animateImage;
  ui::Rect originalFrame;
  ui::Rect goalRect;
  Callback actionCallback;
  Callback cancleCallback;

  std::shared_ptr<ui::ImageView> backgroundImageView;
  std::shared_ptr<ui::ImageView> avatarImageView;
  std::shared_ptr<ui::Label> nameLabel;
  std::shared_ptr<ui::Button> actionButton;
  std::shared_ptr<ui::Button> closeButton;

  void didMoveToSuperview() override;

 private:
  explicit KRNearbyUserPreView(const ui::Rect& frame);
  void build();
  void layoutContent();
  std::string sourceId() const;

  std::shared_ptr<KRMsgItemInfo> msgCell_;
};

}  // namespace parlix
