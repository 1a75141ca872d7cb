#pragma once
// What the group picker lists: the sections, their rows in order, and what a
// search text finds in them. It reads no manager itself; the picker hands it
// the managers' lists, so the rules can be checked on plain records.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/KRContactSelectDelegate.h"

namespace parlix {

class KRConversationInfo;
class KRGroupInfo;

class GroupSelectSections {
 public:
  using GroupPtr = std::shared_ptr<KRGroupInfo>;
  using ConversationPtr = std::shared_ptr<KRConversationInfo>;
  // A row: a group record or a conversation.
  using Entry = KRContactSelectDelegate::SelectedContact;

  static constexpr std::string_view kRecentlySyncFormat = "最近选择(%d)";
  static constexpr std::string_view kRecentlyChatFormat = "最近聊天(%d)";
  static constexpr std::string_view kPrivateFormat = "私密%@(%d)";
  static constexpr std::string_view kPublicFormat = "公开%@(%d)";
  static constexpr std::string_view kTempFormat = "临时群聊(%d)";
  static constexpr std::string_view kGroupGoal = "群";
  static constexpr std::string_view kUnionGoal = "联盟";
  // Recently chosen groups looked at, shown or not.
  static constexpr int kMaxRecentlyChosen = 3;

  enum class Kind { RecentlyChosen, RecentChats, PrivateGroups, PublicGroups, TempChats };
  struct Section {
    Kind kind;
    std::vector<Entry> rows;
  };

  struct Settings {
    bool bContainPrivateGroup = true;
    bool bContainTempGroup = false;
    int32_t showRecentlyGroupCount = 0;
    bool isSyncToGroup = false;
    bool isForward = false;
    bool isSelectUnion = false;
  };
  struct Sources {
    std::vector<GroupPtr> recentlyChosen;  // most recent first
    std::vector<GroupPtr> joined;
    std::vector<ConversationPtr> conversations;
    // Whether the message manager knows the group as a temporary group chat.
    std::function<bool(const std::string& groupId)> isTempGroup;
  };

  // The user may post feeds to the group: a missing or 0 writing level counts as 1.
  static bool isAllowNormalPublishFeed(const KRGroupInfo& group);
  static std::vector<Section> build(const Settings& settings, const Sources& sources);
  // Every section with only the rows `text` finds, in the same order.
  static std::vector<Section> filter(const std::vector<Section>& sections, std::string_view text);
  static bool matches(const Entry& entry, std::string_view text);
  static std::string headerText(Kind kind, bool selectUnion, size_t count);
};

}  // namespace parlix
