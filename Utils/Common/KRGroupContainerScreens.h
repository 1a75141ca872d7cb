#pragma once
// Screen kinds of the tabbed group container and its plug-in pages, beside
// the kinds of KRScreenFactories: the container's pages of other features
// are made by these kinds, and an opener makes the container by its kind.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Utils/Common/KRScreenFactories.h"

namespace parlix {

class KRGroupInfo;
class ChatSetDelegate;

struct KRGroupContainerScreens {
  // A group's plug-in page as a tab of the container.
  struct PluginPageArgs {
    std::optional<std::string> address;      // setLoadUrl: the assembled plug-in address
    std::optional<int32_t> pluginIndex;      // setPluginIndex
    std::shared_ptr<KRGroupInfo> groupInfo;  // setGinfo
    std::weak_ptr<ui::ViewController> owner;  // setOwnerViewController: the container
  };
  static constexpr KRScreenKind<PluginPageArgs> kPluginPage{"KRPluginViewController"};

  // The container's plug-in list tab.
  struct PluginListArgs {
    std::shared_ptr<KRGroupInfo> groupInfo;
    bool localActivity = false;  // the activities item (no room for its tab)
    bool localVip = false;       // the member item of a VIP group
    std::weak_ptr<ui::ViewController> owner;  // setOwnerViewController: the container
  };
  static constexpr KRScreenKind<PluginListArgs> kPluginItem{"KRPluginItemViewController"};

  // The container itself.
  struct GroupMainArgs {
    std::shared_ptr<KRGroupInfo> groupInfo;
    std::optional<int32_t> initialTag;  // the tab shown first
    bool isCreatGroupGoIn = false;      // opened right after creating the group
    std::function<void(int)> cmtDlg;    // told the error code when the container closes on one
    std::weak_ptr<ChatSetDelegate> chatDelegate;  // handed to the chat page
  };
  static constexpr KRScreenKind<GroupMainArgs> kGroupMain{"KRGroupMainViewController"};
};

}  // namespace parlix
