#pragma once
// Taps every control a starting screen shows, one at a time, each on a fresh
// copy of that screen, and after each tap looks at what the tap reached as a
// person would: a window of one flat colour, a picture missing from the
// bundle, or a screen that back, close or cancel cannot leave again is a
// dead end. Writes one PNG per screen reached and an index of how it was
// reached.
//
// Knows nothing of the application: the caller opens the starting screen and
// says how to wait for the answers a screen asks for.

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace parlix::ui {
class View;
}

namespace parlix::uitest {
class UIDriver;
}

namespace parlix::crawl {

// What is on screen, as the crawl tells screens apart: the class names of
// the view controllers whose views cover a good part of the screen, back to
// front, and what lies over them (alerts, action sheets).
struct ScreenState {
  std::vector<std::string> controllers;
  std::vector<std::string> overlays;
  // The front-most: the last overlay, else the last controller.
  std::string name() const;
  bool operator==(const ScreenState&) const = default;
};
ScreenState currentScreen();

// A view that takes a tap, as found on the screen.
struct Tappable {
  // The same on every fresh copy of the screen: class, what it shows, where.
  std::string key;
  // What a person reads on it: its text, else its picture, else its class.
  std::string label;
  std::shared_ptr<ui::View> view;
};
// Visible controls, table and grid cells and views with a tap recognizer
// whose centre a finger reaches, front first; one per view a tap lands on.
std::vector<Tappable> tappables(const uitest::UIDriver& driver);

// A control the crawl does not tap because it leaves the application.
struct Exception {
  std::string_view screen;   // the starting screen's class; empty for any
  std::string_view control;  // the control's label
  std::string_view reason;
};

// The fraction of the window's pixels that have its commonest colour.
double commonestColourShare();

struct Report {
  int taps = 0;       // controls tapped
  int leaveTaps = 0;  // taps spent going back
  // Screen reached → the first path of taps that reached it.
  std::map<std::string, std::string> index;
  // Each a line: the path, then what is wrong.
  std::vector<std::string> deadEnds;
  // Controls found on the first copy but not on a later one (the data moved).
  std::vector<std::string> vanished;
  std::vector<std::string> excepted;
  // Each reported once, where first seen.
  std::set<std::string> missingPictures;
  double seconds = 0;
};

class Crawler {
 public:
  struct Start {
    std::string name;  // names the output folder and starts every path
    // Opens a fresh copy of the starting screen and waits for it; false when
    // it could not.
    std::function<bool()> open;
    // Controls that bring the starting screen back besides back, close and
    // cancel (a tab root's own tab).
    std::function<std::vector<std::shared_ptr<ui::View>>()> homeControls;
    // 2: every screen a first tap reaches has each of its own controls tapped
    // too (each from a fresh copy of the start, through the same first tap).
    int depth = 1;
  };

  // `wait` lets what a tap started finish (queues, animations, answers).
  // PNGs and the index go into `outputDir`/<start name>/.
  Crawler(uitest::UIDriver& driver, std::function<void()> wait, std::vector<Exception> exceptions,
          std::string outputDir);

  Report crawl(const Start& start);

  // A share of one colour at or above this is a flat window.
  static constexpr double kFlatShare = 0.995;
  // Taps spent trying to get back before the screen counts as a dead end.
  static constexpr int kMaxLeaveTaps = 6;

 private:
  // Taps the control `key` of the screen on display and checks what it
  // reaches; `path` names how that screen was reached. What was reached, or
  // nothing when the control was gone or the tap stayed on `home`.
  std::optional<ScreenState> tapAndCheck(const Start& start, const std::string& path, const std::string& key,
                                         const std::string& label, const ScreenState& home, Report& report,
                                         bool leaveAfter = true);
  // From a fresh start, the first tap again, then each control of what it
  // reaches.
  void crawlSecondLevel(const Start& start, const std::string& firstKey, const std::string& firstLabel,
                        const ScreenState& reached, const ScreenState& home, Report& report);
  // Back, close or cancel until `home` is on screen again; the labels tapped
  // go to `steps`.
  bool leave(const Start& start, const ScreenState& home, std::vector<std::string>& steps, Report& report);
  // Back to `home` after a tap whose screen was already looked at.
  void leaveTo(const Start& start, const ScreenState& home, Report& report);
  void look(const std::string& path, Report& report);
  void keepPicture(const std::string& screen, const std::string& folder);
  // The screen a dead end was left on, numbered as its line in the report.
  void keepDeadEndPicture(const Report& report);
  const Exception* exceptionFor(const std::string& screen, const std::string& label) const;

  uitest::UIDriver& driver_;
  std::function<void()> wait_;
  std::vector<Exception> exceptions_;
  std::string outputDir_;
  std::string currentStart_;
};

}  // namespace parlix::crawl
