/*
 * Builds the show-time choices and text buttons of the whisper composers and presents their two
 * pickers. The choices work as a chain: showTimeChoices tags its buttons in table order,
 * toggleShowTimeChoices opens and closes them by height alone, and showTimeForTag turns a reported
 * tag back into seconds through the same table. The pickers are made through KRScreenFactories
 * from an argument struct, so this code needs neither screen's class.
 */
#include "media/WhisperComposerSupport.h"

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

namespace parlix::whisper {

namespace whisper_composer_support {
// The union groups screen's mode that picks the groups of a whisper.
constexpr int kUnionWhisperMode = 8;
// The position in this table is the tag's offset from kFirstShowTimeTag. The button loop, the tag
// check and the open height each count on four entries.
constexpr int kShowTimes[] = {1, 3, 5, 10};
constexpr double kChoiceHeight = 35;
}  // namespace whisper_composer_support

std::shared_ptr<ui::View> showTimeChoices(ui::Point origin, std::function<void(int tag)> chosen) {
  auto choices = ui::View::make(ui::Rect(origin.x, origin.y, 80, 0));
  // Opaque: nothing behind shows through the choices.
  choices->setBackgroundColor(ui::Color::rgba(0.15, 0.15, 0.15, 1));
  // The buttons keep their full height while the container is 0 high, so without clipping closed
  // choices would still be visible.
  choices->setClipsToBounds(true);
  for (int i = 0; i < 4; ++i) {
    auto b = textButton(std::to_string(whisper_composer_support::kShowTimes[i]) + "秒", ui::Rect(0, i * whisper_composer_support::kChoiceHeight, 80, whisper_composer_support::kChoiceHeight), 16);
    b->setTag(kFirstShowTimeTag + i);
    // Each handler holds its own copy of `chosen` and of its tag, so it stays valid after this
    // function returns.
    b->addTarget(
        b, [chosen, tag = kFirstShowTimeTag + i](ui::Control&, const ui::ControlEventInfo&) { chosen(tag); },
        ui::ControlEvent::TouchUpInside);
    choices->addSubview(b);
  }
  return choices;
}

int showTimeForTag(int tag, int current) {
  const int index = tag - kFirstShowTimeTag;
  // Tag 12002 gives index 2 and so 5 s; 11999 gives -1 and leaves `current` as it is.
  return index >= 0 && index < 4 ? whisper_composer_support::kShowTimes[index] : current;
}

void toggleShowTimeChoices(const std::shared_ptr<ui::View>& choices) {
  ui::Rect f = choices->frame();
  // The height is the only record of open or closed: 0, or 4 * 35 = 140.
  f.size.height = f.size.height == 0 ? 4 * whisper_composer_support::kChoiceHeight : 0;
  ui::View::animate(0.3, [choices, f] { choices->setFrame(f); });
}

std::shared_ptr<ui::Button> textButton(std::string_view title, const ui::Rect& frame, double fontSize) {
  auto b = std::make_shared<ui::Button>(frame);
  b->setTitle(std::string(title));
  b->setTitleColor(ui::Color::rgba(1, 1, 1));
  b->setTitleColor(ui::Color::rgba(1, 1, 1, 0.4), ui::ControlState::Disabled);
  b->setFont(ui::Font::systemFont(fontSize));
  return b;
}

void presentMemberPicker(ui::ViewController& host, int sourceType, const std::shared_ptr<KRGroupInfo>& group,
                         const Members& selected, std::function<void(const Members&)> chosen,
                         std::function<void()> cancelled) {
  KRScreenFactories::GroupMemberSelectArgs args;
  args.sourceType = sourceType;
  args.groupInfo = group;
  args.selectedMembers = selected;
  args.didSelectContacts = std::move(chosen);
  args.didCancel = std::move(cancelled);
  host.presentViewController(KRScreenFactories::make(KRScreenFactories::kGroupMemberSelect, std::move(args)), true);
}

void presentUnionGroupChooser(ui::ViewController& host, const std::shared_ptr<KRGroupInfo>& unionInfo,
                              std::function<void(const std::vector<std::string>&)> send) {
  KRScreenFactories::UnionGroupsManageArgs args;
  args.mode = whisper_composer_support::kUnionWhisperMode;
  args.unionInfo = unionInfo;
  // Without a union the id keeps its default.
  if (unionInfo) args.unionId = unionInfo->groupId();
  args.sendToGroups = std::move(send);
  host.presentViewController(KRScreenFactories::make(KRScreenFactories::kUnionGroupsManage, std::move(args)), true);
}

}  // namespace parlix::whisper
