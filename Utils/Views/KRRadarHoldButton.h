#pragma once
// The button that runs the hold-together radar on the screens that embed it:
// a disc behind the button, the hint by it, pressed to search and let go to
// stop. While the radar shows, the disc fades, the button keeps its holding
// picture and the hint hides once results stand in the grid. Main thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
class View;
}  // namespace parlix::ui

namespace parlix {

class KRRadarScanView;

class KRRadarHoldButton {
 public:
  static constexpr std::string_view kNormalImage = "s_n_radar_nor";
  static constexpr std::string_view kHoldingImage = "s_n_radar_hover";
  static constexpr int kHintTag = 10;

  // Where the parts stand: the container in the host's view, the rest in the container.
  struct Layout {
    ui::Rect container;
    ui::Rect disc;
    ui::Rect button;
    ui::Rect hint;
    ui::Color discColor;
    ui::Color hintColor;
    unsigned autoresizing = 0;
  };

  // Builds the parts into host. down runs at the press, up at every way of letting go.
  KRRadarHoldButton(ui::View& host, const Layout& layout, std::string_view hint, std::function<void()> down,
                    std::function<void()> up);

  const std::shared_ptr<ui::View>& container() const { return container_; }
  const std::shared_ptr<ui::ImageView>& disc() const { return disc_; }
  const std::shared_ptr<ui::Button>& button() const { return button_; }
  const std::shared_ptr<ui::Label>& hint() const { return hint_; }

  // Fades the radar in over host, behind the button; false when it shows already.
  bool presentRadar(ui::View& host, const std::shared_ptr<KRRadarScanView>& radar, double fade);
  // The hint at alpha, hidden while the radar holds results.
  void setHintState(const KRRadarScanView* radar, double alpha);
  // The button's pictures at rest.
  void showRestingPictures();

 private:
  std::shared_ptr<ui::View> container_;
  std::shared_ptr<ui::ImageView> disc_;
  std::shared_ptr<ui::Button> button_;
  std::shared_ptr<ui::Label> hint_;
};

}  // namespace parlix
