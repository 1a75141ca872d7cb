#pragma once
// What the whisper composers share: their plain text buttons, the member
// picker that shields group members, and the union's group chooser. Main
// thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Geometry.h"

namespace parlix {

namespace ui {
class Button;
class View;
class ViewController;
}  // namespace ui
class KRGroupInfo;
class KRGroupMemberInfo;

namespace whisper {

using Members = std::vector<std::shared_ptr<KRGroupMemberInfo>>;

// White text that greys out when disabled.
std::shared_ptr<ui::Button> textButton(std::string_view title, const ui::Rect& frame, double fontSize = 17);

// The show-time choices (1, 3, 5 and 10 s), closed (0 high) at `origin`,
// their buttons tagged from kFirstShowTimeTag; `chosen` gets the tag.
constexpr int kFirstShowTimeTag = 12000;
std::shared_ptr<ui::View> showTimeChoices(ui::Point origin, std::function<void(int tag)> chosen);
// The seconds of a choice's tag; `current` for any other tag.
int showTimeForTag(int tag, int current);
// Opens closed choices and closes open ones, over 0.3 s.
void toggleShowTimeChoices(const std::shared_ptr<ui::View>& choices);

// Presents the group member picker over `host`, animated, with `selected`
// already chosen; its answers come back through `chosen` and `cancelled`,
// and the host dismisses it.
void presentMemberPicker(ui::ViewController& host, int sourceType, const std::shared_ptr<KRGroupInfo>& group,
                         const Members& selected, std::function<void(const Members&)> chosen,
                         std::function<void()> cancelled);

// Presents the union's groups in whisper mode over `host`; that screen
// closes itself and hands over the chosen group ids.
void presentUnionGroupChooser(ui::ViewController& host, const std::shared_ptr<KRGroupInfo>& unionInfo,
                              std::function<void(const std::vector<std::string>&)> send);

}  // namespace whisper
}  // namespace parlix
