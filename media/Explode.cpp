/*
 * Cuts a view into a grid of image pieces held as its own subviews and animates them until the
 * view can go. lp_explode takes a snapshot, empties the view, adds one particle per cell with a
 * path from pathForLayer, then starts the animations. Each animation reports through a shared
 * Burst to particleStopped, which uses the subviews left as its count of unfinished particles.
 */
#include "media/Explode.h"

#include <cmath>
#include <random>
#include <utility>

#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"

namespace parlix {

namespace explode {

Explode::RandomSource& randomSource() {
  static Explode::RandomSource source;
  return source;
}

// What the particles of one burst share: the view and its completion, which
// runs once.
struct Burst {
  // Weak, because the view owns the particles whose animations hold this burst; a strong pointer
  // would close a cycle.
  std::weak_ptr<ui::View> view;
  std::function<void()> completion;
};

// Rounding noise (320 / 32.000001) must not add a column or a sliver.
constexpr double kEpsilon = 1e-9;

nlohmann::json point(ui::Point p) { return nlohmann::json::array({p.x, p.y}); }

// The remaining subviews are the count, so nothing else may be added to the view during a burst.
// Of 150 particles, 149 are removed singly; the last stays inside and the view itself goes. If the
// particle or the view no longer exists, completion is not run.
void particleStopped(const std::shared_ptr<Burst>& burst, const std::weak_ptr<ui::View>& weakParticle) {
  auto particle = weakParticle.lock();
  if (!particle) return;
  auto view = burst->view.lock();
  if (!view) return;
  if (view->subviews().size() == 1) {
    view->removeFromSuperview();
    // The stored function is emptied before the call, so a stop arriving during it finds nothing
    // to run.
    if (auto completion = std::exchange(burst->completion, nullptr)) completion();
  } else {
    particle->removeFromSuperview();
  }
}

}  // namespace explode

double Explode::random() {
  if (auto& source = explode::randomSource()) return source();
  static thread_local std::mt19937 engine{std::random_device{}()};
  // As rand() / 2^31 would.
  return double(engine() & 0x7fffffffu) / 2147483648.0;
}

void Explode::setRandomSourceForTesting(RandomSource source) { explode::randomSource() = std::move(source); }

std::shared_ptr<ui::Image> Explode::imageFromLayer(ui::View& view) { return ui::Renderer::render(view, 1); }

// Points are in the view's own coordinates: with the view at y 40 in a superview 568 high, paths
// end at 528, the superview's bottom. A particle at x 192, 32 wide, in a 320 wide view and
// superview with r1 = r2 = 0.5 gets k = 0.8 * 0.9 = 0.72 and ends at x 0.72 * (320 - 224) = 69.12.
LPParticlePath Explode::pathForLayer(const ui::Rect& frame, const ui::Rect& parentRect, ui::Size superSize) {
  const double r1 = random(), r2 = random(), r3 = random(), r4 = random();
  const double px = frame.origin.x, py = frame.origin.y, pw = frame.size.width, ph = frame.size.height;
  const double U = superSize.width, V = superSize.height, RW = parentRect.size.width;
  const double a = r1 + 0.3;
  const double sigma = a <= 0.5 ? 1 : -1;
  const double k = a * (r2 + 0.4);
  const bool leftHalf = px <= RW / 2;
  ui::Point end{k * (U - (px + pw)), V - parentRect.origin.y};
  if (leftHalf) end.x = -end.x;
  ui::Point control{leftHalf ? r3 * sigma * k * px / 2 : r3 * (RW + sigma * k * px / 2), -r4 * (V - (py + ph))};
  return {{px, py}, control, end};
}

void Explode::lp_explode(const std::shared_ptr<ui::View>& view, std::function<void()> completion) {
  if (!view) return;
  auto burst = std::make_shared<explode::Burst>();
  burst->view = view;
  burst->completion = std::move(completion);
  const ui::Rect frame = view->frame();
  const double W = frame.size.width, H = frame.size.height;
  // Written as negations so that a NaN size also ends here.
  if (!(W > 0) || !(H > 0)) {
    // No particles would ever end: finish now.
    view->removeFromSuperview();
    if (auto done = std::exchange(burst->completion, nullptr)) done();
    return;
  }
  // The side is a tenth of the width, giving ten columns. A 320 x 500 view has side 32, so 15.625
  // rounds up to 16 rows and the last is 500 - 480 = 20 high.
  const double s = W / 10;
  const int columns = int(std::ceil(W / s - explode::kEpsilon));
  const int rows = int(std::ceil(H / s - explode::kEpsilon));
  const double restW = W - s * std::floor(W / s + explode::kEpsilon);
  const double restH = H - s * std::floor(H / s + explode::kEpsilon);

  const ui::Rect bounds = view->bounds();
  // Must precede the clearing below, or the pieces would be cut from an emptied view.
  auto snapshot = imageFromLayer(*view);
  if (auto picture = std::dynamic_pointer_cast<ui::ImageView>(view)) picture->setImage(nullptr);
  // Loops over a copy, since removal changes the list. A subview left behind would keep the count
  // from reaching one at the last particle.
  for (const auto& sub : std::vector<ui::ViewPtr>(view->subviews())) sub->removeFromSuperview();

  auto super = view->superview();
  const ui::Size superSize = super ? super->frame().size : frame.size;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      const double pw = restW > explode::kEpsilon && j == columns - 1 ? restW : s;
      const double ph = restH > explode::kEpsilon && i == rows - 1 ? restH : s;
      const ui::Rect rect(j * s, i * s, pw, ph);
      auto particle = std::make_shared<LPParticleLayer>(rect);
      if (snapshot) particle->setImage(snapshot->croppedToRect(rect));
      particle->layer().borderWidth = 0;
      particle->layer().borderColor = ui::Color::black();
      particle->particlePath = pathForLayer(rect, frame, superSize);
      view->addSubview(particle);
    }
  }
  view->setFrame(frame);
  view->setBounds(bounds);
  view->setBackgroundColor(ui::Color::clear());

  // A second pass, so all particles are counted before the first animation starts, and all path
  // draws come before the animation draws.
  for (const auto& sub : std::vector<ui::ViewPtr>(view->subviews())) {
    auto particle = std::dynamic_pointer_cast<LPParticleLayer>(sub);
    if (!particle) continue;
    const double d0 = random();
    const double sx = random(), sy = random(), sz = random();
    const double q = random();
    const double ax = random(), ay = random(), az = random();
    const double d = 1.1 * d0;
    const auto& path = particle->particlePath;
    ui::LayerAnimation group;
    group.keyPath = "group";
    group.duration = d;
    group.removedOnCompletion = false;
    group.fromValue = {
        {"position",
         {{"path", {explode::point(path.start), explode::point(path.control), explode::point(path.end)}},
          {"removedOnCompletion", true},
          {"fillMode", "forwards"},
          {"timingFunction", "easeOut"}}},
        {"transform",
         {{"values", nlohmann::json::array({"current", {{"scale", {sx, sy, sz}},
                                                         {"rotation", (q + 1) * M_PI},
                                                         {"axis", {ax, ay, az}}}})},
          {"keyTimes", {0, 0.25 * d}},
          {"timingFunctions", {"easeOut", "easeIn", "easeInEaseOut", "easeInEaseOut"}},
          {"fillMode", "forwards"},
          {"removedOnCompletion", false}}},
        {"opacity", {{"from", 1}, {"to", 0}, {"fillMode", "forwards"}, {"removedOnCompletion", false}}},
        {"fillMode", "forwards"}};
    std::weak_ptr<ui::View> weakParticle = particle;
    group.onStop = [burst, weakParticle](bool) { explode::particleStopped(burst, weakParticle); };
    particle->layer().addAnimation(std::move(group), std::string(kGroupKey));
    // The resting place is off the top left corner: a 32 wide particle spans -36 to -4 there.
    particle->setCenter({-20, -20});
  }
}

}  // namespace parlix
