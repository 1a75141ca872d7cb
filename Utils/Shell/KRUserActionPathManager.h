#pragma once
// Records the screens a person passes through on three paths (first use,
// registration, creating a group) and reports each path as the analytics
// event "UseActionPath" when its recording ends.
//
// Main thread.

#include <memory>
#include <string>
#include <string_view>

namespace parlix::ui {
class ViewController;
}

namespace parlix {

class KRUserActionPathManager {
 public:
  static constexpr std::string_view kEvent = "UseActionPath";
  static constexpr size_t kMaxPathLength = 200;

  static KRUserActionPathManager& shareInstance();
  static void purgeSharedInstance();
  // Every base screen that finishes loading is appended to the paths being
  // recorded (through the shell's hook).
  static void installScreenHook();

  // Turning a path off reports what was recorded and clears it.
  void setFirstUseActionPath(bool on);
  void setRegistActionPath(bool on);
  void setCreateGroupActionPath(bool on);
  bool firstUseActionPath() const { return firstUse_.on; }
  bool registActionPath() const { return regist_.on; }
  bool createGroupActionPath() const { return createGroup_.on; }

  void addToFirstUseActionWtihVc(const ui::ViewController& screen);
  void addToRegistActionWtihVc(const ui::ViewController& screen);
  void addToCreateGroupActionWtihVc(const ui::ViewController& screen);

 private:
  struct Path {
    bool on = false;
    std::string text;
  };
  void set(Path& path, bool on, std::string_view parameter);
  void add(Path& path, const ui::ViewController& screen, std::string_view parameter);

  Path firstUse_, regist_, createGroup_;
};

}  // namespace parlix
