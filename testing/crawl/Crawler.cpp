#include "testing/crawl/Crawler.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>
#include <unordered_map>

#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "testing/ui/UIDriver.h"

namespace parlix::crawl {

using ui::View;
using ViewPtr = std::shared_ptr<View>;

namespace crawler {

// A view controller's view counts as a screen when it covers this much of it.
constexpr double kScreenShare = 0.25;
// The band of the title bar, where a back corner sits.
constexpr double kBarTop = 20;
constexpr double kBarBottom = 64;
constexpr double kBackCornerWidth = 60;

// How often the crawler lets a screen answer a tap on its middle.
constexpr int kMiddleTapWaits = 3;
// The titles a person reads as "take me back".
constexpr std::string_view kLeaveWords[] = {"返回", "取消", "关闭", "完成", "跳过", "退出", "Back", "Cancel", "Close", "Done"};
// Picture names of back and close buttons drawn without a title.
constexpr std::string_view kLeavePictures[] = {"back", "close", "cancel", "return"};

bool isVisibleSelf(const View& v) { return !v.isHidden() && v.alpha() >= 0.01; }

bool isButtonPart(const View& parent, const View& child) {
  auto* b = dynamic_cast<const ui::Button*>(&parent);
  return b && (b->titleLabel().get() == &child || b->imageView().get() == &child);
}

// Depth first, parents before their subviews; `frontFirst` visits the
// front-most subviews first.
void visit(const ViewPtr& v, bool frontFirst, const std::function<void(const ViewPtr&)>& fn) {
  if (!v || !isVisibleSelf(*v)) return;
  fn(v);
  const auto& subs = v->subviews();
  if (frontFirst) {
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
      if (!isButtonPart(*v, **it)) visit(*it, frontFirst, fn);
  } else {
    for (const auto& s : subs)
      if (!isButtonPart(*v, *s)) visit(s, frontFirst, fn);
  }
}

ui::Rect screenRectOf(const View& v) {
  ui::Rect r = v.convertRectTo(v.bounds(), nullptr);
  if (auto w = v.window()) {
    const ui::Point origin = w->convertPointToScreen(r.origin);
    r.origin = origin;
  }
  return r;
}

std::string pictureOf(const View& v) {
  ui::ConstImagePtr image;
  if (auto* iv = dynamic_cast<const ui::ImageView*>(&v)) image = iv->currentImage();
  if (auto* b = dynamic_cast<const ui::Button*>(&v))
    image = b->currentImage() ? b->currentImage() : b->currentBackgroundImage();
  return image ? image->name() : std::string();
}

// The first texts (at most two) and else the first picture inside a view
// that shows none itself: what a person reads on a row or a tile.
std::string labelOf(const ViewPtr& v) {
  std::string text = uitest::UIDriver::textOf(*v);
  if (text.empty()) text = v->accessibilityLabel();
  if (!text.empty()) return text;
  std::vector<std::string> texts;
  std::string picture = pictureOf(*v);
  visit(v, false, [&](const ViewPtr& d) {
    if (d == v) return;
    const std::string t = uitest::UIDriver::textOf(*d);
    if (!t.empty() && texts.size() < 2) texts.push_back(t);
    if (picture.empty()) picture = pictureOf(*d);
  });
  for (const auto& t : texts) text += (text.empty() ? "" : " ") + t;
  if (!text.empty()) return text;
  if (!picture.empty()) return picture;
  return v->className();
}

bool takesTaps(const View& v) {
  if (!v.isUserInteractionEnabled()) return false;
  if (auto* c = dynamic_cast<const ui::Control*>(&v)) return c->isEnabled();
  if (dynamic_cast<const ui::TableViewCell*>(&v) || dynamic_cast<const ui::GridViewCell*>(&v)) return true;
  for (const auto& g : v.gestureRecognizers())
    if (g->isEnabled() && dynamic_cast<const ui::TapGestureRecognizer*>(g.get())) return true;
  return false;
}

// The view a finger at `screen` lands on, front window first.
ViewPtr hitAt(const uitest::UIDriver& driver, ui::Point screen) {
  for (const auto& w : driver.windowsFrontToBack())
    if (auto hit = w->hitTest(w->convertPointFromScreen(screen))) return hit;
  return nullptr;
}

std::string fileNameOf(const std::string& text) {
  std::string out;
  for (char c : text) out += (c == '/' || c == '\\' || c == ' ' || c == ':' || (c >= 0 && c < 0x20)) ? '_' : c;
  return out;
}

std::string quoted(const std::string& text) { return "「" + text + "」"; }

// The buttons of the newest alert, else the newest action sheet, that take
// a person back: the cancel button, a button titled so, or the only one.
template <class Shown>
std::vector<std::pair<std::string, ViewPtr>> leaveButtonsOf(const std::vector<std::shared_ptr<Shown>>& shown) {
  std::vector<std::pair<std::string, ViewPtr>> out;
  if (shown.empty()) return out;
  const auto& top = shown.back();
  if (top->cancelButtonIndex() >= 0) {
    out.emplace_back(top->buttonTitleAtIndex(top->cancelButtonIndex()), top->buttonAtIndex(top->cancelButtonIndex()));
    return out;
  }
  for (int i = 0; i < top->numberOfButtons(); ++i) {
    const std::string title = top->buttonTitleAtIndex(i);
    if (std::find(std::begin(kLeaveWords), std::end(kLeaveWords), title) != std::end(kLeaveWords))
      out.emplace_back(title, top->buttonAtIndex(i));
  }
  if (out.empty() && top->numberOfButtons() == 1) out.emplace_back(top->buttonTitleAtIndex(0), top->buttonAtIndex(0));
  return out;
}

bool isLeaveWord(const std::string& label) {
  return std::find(std::begin(kLeaveWords), std::end(kLeaveWords), label) != std::end(kLeaveWords);
}

bool hasLeavePicture(const View& v) {
  std::string picture = pictureOf(v);
  std::transform(picture.begin(), picture.end(), picture.begin(), [](unsigned char c) { return std::tolower(c); });
  for (auto word : kLeavePictures)
    if (!picture.empty() && picture.find(word) != std::string::npos) return true;
  return false;
}

bool inBackCorner(const View& v) {
  const ui::Point c = uitest::UIDriver::screenCenterOf(v);
  return c.y >= kBarTop && c.y < kBarBottom && c.x < kBackCornerWidth;
}

// Back, close or cancel, as a person reads the control.
bool isLeaveControl(const View& v, const std::string& label) {
  return isLeaveWord(label) || hasLeavePicture(v) || inBackCorner(v);
}

// How often the crawler lets a screen settle (a HUD go, a sheet close)
// before it tries back once more.
constexpr int kSettleWaits = 5;

// A tappable's key without what it reads: its class and its place.
std::string withoutLabel(const std::string& key) {
  const size_t first = key.find('|');
  const size_t last = key.rfind('|');
  if (first == std::string::npos || last == first) return key;
  const size_t mark = key.rfind('#');
  return key.substr(0, first) + key.substr(last, mark == std::string::npos ? std::string::npos : mark - last);
}

void tapCentre(uitest::UIDriver& driver, const View& view) { driver.tapAt(uitest::UIDriver::screenCenterOf(view)); }

}  // namespace crawler

// ---- What is on screen ----

std::string ScreenState::name() const {
  if (!overlays.empty()) return overlays.back();
  return controllers.empty() ? "nothing" : controllers.back();
}

namespace crawler {

// The controllers whose views cover a good part of the screen, back to front.
void forEachScreenController(const std::function<void(const ui::ViewController&)>& fn) {
  const ui::Rect screen = ui::Screen::mainScreen().bounds();
  const double screenArea = screen.width() * screen.height();
  for (const auto& w : ui::Application::shared().windows()) {
    if (w->isHidden()) continue;
    visit(w, false, [&](const ViewPtr& v) {
      auto controller = v->viewController();
      // A controller without a class of its own is a part of the screen
      // hosting it (a panel), not a screen.
      if (!controller || controller->className() == "ViewController") return;
      const ui::Rect shown = screenRectOf(*v).intersection(screen);
      if (shown.width() * shown.height() >= kScreenShare * screenArea) fn(*controller);
    });
  }
}

}  // namespace crawler

ScreenState currentScreen() {
  ScreenState state;
  crawler::forEachScreenController(
      [&](const ui::ViewController& controller) { state.controllers.push_back(controller.className()); });
  for (const auto& a : ui::AlertView::visibleAlerts())
    state.overlays.push_back("AlertView" + crawler::quoted(a->title().empty() ? a->message() : a->title()));
  for (const auto& s : ui::ActionSheet::visibleSheets()) state.overlays.push_back("ActionSheet" + crawler::quoted(s->title()));
  return state;
}

// The front-most screen's controller itself: two steps of a wizard are one
// class but not one screen.
const void* frontController() {
  const void* front = nullptr;
  crawler::forEachScreenController([&](const ui::ViewController& controller) { front = &controller; });
  return front;
}

std::vector<Tappable> tappables(const uitest::UIDriver& driver) {
  for (const auto& w : driver.windowsFrontToBack()) w->layoutIfNeeded();
  const ui::Rect screen = ui::Screen::mainScreen().bounds();
  std::vector<Tappable> found;
  std::unordered_map<const View*, size_t> byHit;  // the view a tap lands on → its entry
  for (const auto& w : driver.windowsFrontToBack()) {
    crawler::visit(w, true, [&](const ViewPtr& v) {
      if (!crawler::takesTaps(*v)) return;
      const ui::Point centre = uitest::UIDriver::screenCenterOf(*v);
      if (!screen.contains(centre)) return;
      auto hit = crawler::hitAt(driver, centre);
      if (!hit || !(hit->isDescendantOf(v.get()) || v->isDescendantOf(hit.get()))) return;
      const ui::Rect r = crawler::screenRectOf(*v);
      Tappable t;
      t.label = crawler::labelOf(v);
      std::ostringstream key;
      key << v->className() << "|" << t.label << "|" << std::lround(r.x()) << "," << std::lround(r.y()) << ","
          << std::lround(r.width()) << "," << std::lround(r.height());
      t.key = key.str();
      t.view = v;
      // A row and the control inside it that its centre reaches are one tap:
      // kept as the innermost.
      if (auto it = byHit.find(hit.get()); it != byHit.end()) {
        if (v->isDescendantOf(found[it->second].view.get())) found[it->second] = t;
        return;
      }
      byHit[hit.get()] = found.size();
      found.push_back(std::move(t));
    });
  }
  return found;
}

double commonestColourShare() {
  auto image = ui::Renderer::renderApplication(1);
  if (!image || !image->surface()) return 1;
  cairo_surface_t* surface = image->surface();
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  if (!data || width <= 0 || height <= 0) return 1;
  std::unordered_map<uint32_t, int> counts;
  int most = 0;
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
    for (int x = 0; x < width; ++x) most = std::max(most, ++counts[row[x]]);
  }
  return double(most) / (double(width) * height);
}

// ---- The crawl ----

Crawler::Crawler(uitest::UIDriver& driver, std::function<void()> wait, std::vector<Exception> exceptions,
                 std::string outputDir)
    : driver_(driver), wait_(std::move(wait)), exceptions_(std::move(exceptions)), outputDir_(std::move(outputDir)) {}

const Exception* Crawler::exceptionFor(const std::string& screen, const std::string& label) const {
  for (const auto& e : exceptions_)
    if ((e.screen.empty() || e.screen == screen) && e.control == label) return &e;
  return nullptr;
}

Report Crawler::crawl(const Start& start) {
  namespace fs = std::filesystem;
  const auto began = std::chrono::steady_clock::now();
  Report report;
  currentStart_ = start.name;
  const fs::path folder = fs::path(outputDir_) / crawler::fileNameOf(start.name);
  fs::remove_all(folder);
  fs::create_directories(folder);

  if (!start.open()) {
    report.deadEnds.push_back(start.name + ": the starting screen does not open");
    return report;
  }
  const ScreenState home = currentScreen();
  look(start.name, report);
  report.index.emplace(home.name(), start.name);
  keepPicture(home.name(), folder.string());

  // Told apart by their key and, for equal keys, their order.
  std::vector<std::pair<std::string, std::string>> controls;
  std::map<std::string, int> seen;
  for (const auto& t : tappables(driver_)) controls.emplace_back(t.key + "#" + std::to_string(seen[t.key]++), t.label);

  // The screens a first tap reached, each with the first control that did.
  std::vector<std::tuple<std::string, std::string, ScreenState>> secondLevel;
  std::set<std::string> secondNames;
  for (const auto& [key, label] : controls) {
    if (const Exception* e = exceptionFor(home.name(), label)) {
      report.excepted.push_back(label + ": " + std::string(e->reason));
      continue;
    }
    if (!start.open()) {
      report.deadEnds.push_back(start.name + ": the starting screen does not open again");
      break;
    }
    const auto reached = tapAndCheck(start, start.name + " › " + label, key, label, home, report);
    if (start.depth >= 2 && reached && reached->overlays.empty() && secondNames.insert(reached->name()).second)
      secondLevel.emplace_back(key, label, *reached);
  }
  for (const auto& [key, label, reached] : secondLevel) crawlSecondLevel(start, key, label, reached, home, report);

  // The pictures were taken as each screen was first reached.
  std::ofstream index(folder / "index.tsv");
  for (const auto& [screen, path] : report.index) index << screen << "\t" << path << "\n";
  std::ofstream dead(folder / "dead-ends.txt");
  for (const auto& d : report.deadEnds) dead << d << "\n";
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return report;
}

std::optional<ScreenState> Crawler::tapAndCheck(const Start& start, const std::string& path, const std::string& key,
                                                const std::string& label, const ScreenState& home, Report& report,
                                                bool leaveAfter) {
  ViewPtr view;
  std::map<std::string, int> seen;
  const auto found = tappables(driver_);
  for (const auto& t : found) {
    if (t.key + "#" + std::to_string(seen[t.key]++) == key) {
      view = t.view;
      break;
    }
  }
  // A row whose badge was read on the first visit keeps its class and place.
  if (!view) {
    const std::string place = crawler::withoutLabel(key);
    std::vector<ViewPtr> same;
    for (const auto& t : found)
      if (crawler::withoutLabel(t.key + "#0") == place) same.push_back(t.view);
    if (same.size() == 1) view = same.front();
  }
  if (!view) {
    report.vanished.push_back(path);
    return std::nullopt;
  }
  const bool leavesStart = crawler::isLeaveControl(*view, label);
  crawler::tapCentre(driver_, *view);
  view.reset();
  ++report.taps;
  wait_();
  const ScreenState reached = currentScreen();
  if (!report.index.count(reached.name())) {
    report.index.emplace(reached.name(), path);
    // The picture is taken while the screen is up.
    const std::string folder = (std::filesystem::path(outputDir_) / crawler::fileNameOf(start.name)).string();
    keepPicture(reached.name(), folder);
  }
  look(path, report);
  // Back on the starting screen leaves it: that is what it is for.
  if (reached == home || leavesStart) return std::nullopt;
  if (!leaveAfter) return reached;
  std::vector<std::string> steps;
  if (leave(start, home, steps, report)) {
    if (commonestColourShare() >= kFlatShare)
      report.deadEnds.push_back(path + " › back: the window is one flat colour");
    return reached;
  }
  keepDeadEndPicture(report);
  std::string tried;
  for (const auto& s : steps) tried += (tried.empty() ? "" : ", ") + crawler::quoted(s);
  report.deadEnds.push_back(path + ": reached " + reached.name() + "; " +
                            (tried.empty() ? "no back, close or cancel on it" : "tapped " + tried) +
                            " and it shows " + currentScreen().name() + ", not " + home.name());
  // A dead end is not crawled any deeper.
  return std::nullopt;
}

void Crawler::crawlSecondLevel(const Start& start, const std::string& firstKey, const std::string& firstLabel,
                               const ScreenState& reached, const ScreenState& home, Report& report) {
  const std::string firstPath = start.name + " › " + firstLabel;
  // Opens the start and takes the first tap again, without looking twice.
  auto reopen = [&]() -> bool {
    if (!start.open()) return false;
    Report scratch;
    const auto again = tapAndCheck(start, firstPath, firstKey, firstLabel, home, scratch, false);
    return again && again->name() == reached.name();
  };
  if (!reopen()) {
    report.vanished.push_back(firstPath + " (a second time)");
    leaveTo(start, home, report);
    return;
  }
  std::vector<std::pair<std::string, std::string>> controls;
  std::map<std::string, int> seen;
  for (const auto& t : tappables(driver_)) {
    const std::string key = t.key + "#" + std::to_string(seen[t.key]++);
    // Back is what every first tap was already left by.
    if (crawler::isLeaveControl(*t.view, t.label)) continue;
    controls.emplace_back(key, t.label);
  }
  leaveTo(start, home, report);
  for (const auto& [key, label] : controls) {
    if (const Exception* e = exceptionFor(reached.name(), label)) {
      report.excepted.push_back(firstLabel + " › " + label + ": " + std::string(e->reason));
      continue;
    }
    if (!reopen()) {
      report.vanished.push_back(firstPath + " (a second time)");
      leaveTo(start, home, report);
      continue;
    }
    tapAndCheck(start, firstPath + " › " + label, key, label, home, report);
  }
}

void Crawler::leaveTo(const Start& start, const ScreenState& home, Report& report) {
  std::vector<std::string> steps;
  if (!leave(start, home, steps, report))
    report.deadEnds.push_back(start.name + ": cannot get back from " + currentScreen().name());
}

bool Crawler::leave(const Start& start, const ScreenState& home, std::vector<std::string>& steps, Report& report) {
  int spent = 0;
  bool waitedOnce = false;
  while (spent < kMaxLeaveTaps) {
    const ScreenState before = currentScreen();
    const void* beforeController = frontController();
    if (before == home) return true;
    std::vector<std::pair<std::string, ViewPtr>> candidates = crawler::leaveButtonsOf(ui::AlertView::visibleAlerts());
    if (candidates.empty() && ui::AlertView::visibleAlerts().empty())
      candidates = crawler::leaveButtonsOf(ui::ActionSheet::visibleSheets());
    if (candidates.empty() && ui::AlertView::visibleAlerts().empty() && ui::ActionSheet::visibleSheets().empty()) {
      const auto onScreen = tappables(driver_);
      auto add = [&](const Tappable& t) {
        for (const auto& c : candidates)
          if (c.second == t.view) return;
        candidates.emplace_back(t.label, t.view);
      };
      for (const auto& t : onScreen)
        if (crawler::isLeaveWord(t.label)) add(t);
      for (const auto& t : onScreen)
        if (crawler::hasLeavePicture(*t.view)) add(t);
      if (start.homeControls) {
        for (const auto& v : start.homeControls())
          if (v && crawler::isVisibleSelf(*v)) candidates.emplace_back(crawler::labelOf(v), v);
      }
      for (const auto& t : onScreen)
        if (crawler::inBackCorner(*t.view)) add(t);
    }
    // Nothing reads as "back": a full-screen picture shows its bars (or
    // leaves) on a tap, which waits to be sure no second tap follows; that is
    // what a person tries next.
    std::erase_if(candidates, [](const auto& c) { return !c.second || !c.second->window(); });
    if (candidates.empty() && ui::AlertView::visibleAlerts().empty() && ui::ActionSheet::visibleSheets().empty() &&
        spent == 0) {
      if (auto window = driver_.keyWindow()) {
        crawler::tapCentre(driver_, *window);
        for (int i = 0; i < crawler::kMiddleTapWaits && currentScreen() == before; ++i) wait_();
        ++spent;
        ++report.leaveTaps;
        if (currentScreen() == home) return true;
        // It may have gone, or shown its bars with a way back: look again.
        continue;
      }
    }
    bool moved = false;
    for (const auto& [label, view] : candidates) {
      if (spent >= kMaxLeaveTaps) break;
      if (!view || !view->window()) continue;
      const std::string shownBefore = driver_.dump();
      crawler::tapCentre(driver_, *view);
      wait_();
      ++spent;
      ++report.leaveTaps;
      steps.push_back(label);
      const ScreenState now = currentScreen();
      if (now == home) return true;
      // A search or a panel closing over the same screen moves no screen,
      // but what is on it changed: look for the way back again.
      if (now != before || frontController() != beforeController || driver_.dump() != shownBefore) {
        moved = true;
        break;
      }
    }
    if (!moved) {
      // A person waits for a progress HUD or a closing sheet to go before
      // trying back again: a screen may hold its back meanwhile.
      if (waitedOnce) return false;
      waitedOnce = true;
      for (int i = 0; i < crawler::kSettleWaits; ++i) wait_();
    }
  }
  return currentScreen() == home;
}

void Crawler::look(const std::string& path, Report& report) {
  const double share = commonestColourShare();
  if (share >= kFlatShare) {
    std::ostringstream line;
    line << path << ": the window is one flat colour (" << std::lround(share * 1000) / 10.0 << "%)";
    report.deadEnds.push_back(line.str());
  }
  std::set<std::string> missing;
  std::istringstream dump(driver_.dump());
  for (std::string line; std::getline(dump, line);) {
    const size_t mark = line.find(uitest::UIDriver::kMissingPictureMark);
    if (mark == std::string::npos) continue;
    const size_t at = line.rfind(" image=", mark);
    if (at != std::string::npos) missing.insert(line.substr(at + 7, mark - at - 8));
  }
  for (const auto& name : missing)
    if (report.missingPictures.insert(name).second)
      report.deadEnds.push_back(path + ": picture missing from the bundle: " + name);
}

void Crawler::keepDeadEndPicture(const Report& report) {
  const std::string folder = (std::filesystem::path(outputDir_) / crawler::fileNameOf(currentStart_)).string();
  keepPicture("dead-end-" + std::to_string(report.deadEnds.size() + 1), folder);
}

void Crawler::keepPicture(const std::string& screen, const std::string& folder) {
  driver_.screenshot((std::filesystem::path(folder) / (crawler::fileNameOf(screen) + ".png")).string(), 2);
}

}  // namespace parlix::crawl
