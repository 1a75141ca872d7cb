#include "media/WhisperComposerSupport.h"

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

namespace parlix::whisper {

namespace {
// The union groups screen's mode that picks the groups of a whisper.
constexpr int kUnionWhisperMode = 8;
}  // namespace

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
  args.mode = kUnionWhisperMode;
  args.unionInfo = unionInfo;
  if (unionInfo) args.unionId = unionInfo->groupId();
  args.sendToGroups = std::move(send);
  host.presentViewController(KRScreenFactories::make(KRScreenFactories::kUnionGroupsManage, std::move(args)), true);
}

}  // namespace parlix::whisper
