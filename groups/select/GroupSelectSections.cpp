/*
 * Turns the joined groups, stored choices and conversations handed in by the caller into the
 * ordered sections of a picker. build does the sorting and the leaving out, with file-local
 * helpers for the recently chosen groups and for conversations that are no target. filter then
 * narrows a built list through matches, and headerText words a section's header from its kind and
 * row count. Nothing is kept between calls, and rows share the caller's records by pointer.
 */
#include "groups/select/GroupSelectSections.h"

#include <algorithm>
#include <array>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/KRTextFormat.h"
#include "platform/base/Text.h"

namespace parlix {

namespace group_select_sections {

using GroupPtr = GroupSelectSections::GroupPtr;
using ConversationPtr = GroupSelectSections::ConversationPtr;

// The conversations of the system accounts, never a target.
constexpr std::array<std::string_view, 5> kSystemConversations = {"4", "6", "3", "1", "7"};

// Null records are passed over, and a record without an id equals no string. nullptr means that
// the group is not among the joined ones.
GroupPtr joinedById(const std::vector<GroupPtr>& joined, const std::string& groupId) {
  for (const auto& g : joined)
    if (g && g->groupId() == groupId) return g;
  return nullptr;
}

bool isUnion(const KRGroupInfo& group) { return group.cat2 == KRGroupInfo::kCat2Union; }

// Rows carry the joined record, so name and rights come from there and not from the stored copy.
// With 1, 99, 2, 3 stored and 99 left, the count reaches 3 at group 2, so two rows show and 3 is
// not looked at.
std::vector<GroupSelectSections::Entry> recentlyChosen(const GroupSelectSections::Sources& sources) {
  std::vector<GroupSelectSections::Entry> shown;
  int counted = 0;
  for (const auto& stored : sources.recentlyChosen) {
    if (counted >= GroupSelectSections::kMaxRecentlyChosen) break;
    // A stored entry without an id names no group: it takes no place.
    if (!stored || !stored->groupId() || stored->groupId()->empty()) continue;
    auto joined = joinedById(sources.joined, *stored->groupId());
    if (!joined) {
      // Left since: it keeps its place among the three without showing.
      ++counted;
      continue;
    }
    // Not counted, unlike a left group, so a later entry can take the place.
    if (!GroupSelectSections::isAllowNormalPublishFeed(*joined)) continue;
    shown.push_back({nullptr, joined, nullptr});
    ++counted;
  }
  return shown;
}

// True leaves the conversation out of both the recent and the temporary chats.
bool skipConversation(const GroupSelectSections::Settings& settings, const GroupSelectSections::Sources& sources,
                      KRConversationInfo& c) {
  const std::string& peer = c.peerId;
  if (std::find(kSystemConversations.begin(), kSystemConversations.end(), peer) != kSystemConversations.end())
    return true;
  if (!c.latestMsg()) return true;
  if (!c.groupChat()) return true;
  // Chat rooms and other kinds are no target; temporary group chats are
  // stored here with a type of their own.
  const int32_t type = c.conversationType();
  if (type != KRConversationInfo::kTypeOrdinary && type != -1 && type != KRConversationInfo::kTypeTempGroup)
    return true;
  // The union mark sits on the group record, so a conversation whose group is not joined passes
  // this test.
  if (settings.isForward) {
    auto joined = joinedById(sources.joined, c.groupId());
    if (joined && isUnion(*joined)) return true;
  }
  return KRMsgItemInfo::isFromSystem(peer) || KRMsgItemInfo::isFromNewSysPeer(peer);
}

}  // namespace group_select_sections

bool GroupSelectSections::isAllowNormalPublishFeed(const KRGroupInfo& group) {
  return group.roleReaches(KRGroupInfo::kStatusWriteRole);
}

std::vector<GroupSelectSections::Section> GroupSelectSections::build(const Settings& settings,
                                                                     const Sources& sources) {
  using namespace group_select_sections;
  std::vector<Section> sections;
  const bool unionMode = settings.isSelectUnion;

  if (settings.isSyncToGroup && !unionMode) sections.push_back({Kind::RecentlyChosen, recentlyChosen(sources)});

  Section recentChats{Kind::RecentChats, {}};
  Section tempChats{Kind::TempChats, {}};
  if (!unionMode && (settings.showRecentlyGroupCount > 0 || settings.bContainTempGroup)) {
    std::vector<ConversationPtr> conversations;
    // The comparator below dereferences both sides, so null records have to go first.
    for (const auto& c : sources.conversations)
      if (c) conversations.push_back(c);
    std::stable_sort(conversations.begin(), conversations.end(),
                     [](const ConversationPtr& a, const ConversationPtr& b) { return a->compareByTime(*b) < 0; });
    for (const auto& c : conversations) {
      if (skipConversation(settings, sources, *c)) continue;
      const Entry entry{nullptr, nullptr, c};
      // Skipped conversations use up none of the count. The cast keeps the comparison signed, so a
      // negative count lists nothing. The loop runs on once the count is reached, because older
      // conversations may still belong to tempChats, and one conversation can stand in both.
      if (long(recentChats.rows.size()) < settings.showRecentlyGroupCount) recentChats.rows.push_back(entry);
      if (settings.bContainTempGroup && sources.isTempGroup && sources.isTempGroup(c->groupId()))
        tempChats.rows.push_back(entry);
    }
  }
  if (!unionMode && settings.showRecentlyGroupCount > 0) sections.push_back(std::move(recentChats));

  Section privateGroups{Kind::PrivateGroups, {}};
  Section publicGroups{Kind::PublicGroups, {}};
  const bool withPrivate = !unionMode && settings.bContainPrivateGroup;
  // A lower bound on cat1 drops the kinds beneath it: with private groups wanted, cat1 1 stays and
  // 0 goes; without them both go.
  const int32_t lowestCat = withPrivate ? KRGroupInfo::kCatPrivateGroup : KRGroupInfo::kCatPublicGroup;
  std::vector<GroupPtr> joined;
  for (const auto& g : sources.joined)
    if (g && g->groupId() && !g->groupId()->empty()) joined.push_back(g);
  std::stable_sort(joined.begin(), joined.end(),
                   [](const GroupPtr& a, const GroupPtr& b) { return a->compareByPinyinOfName(*b) < 0; });
  for (const auto& g : joined) {
    const Entry entry{nullptr, g, nullptr};
    if (unionMode) {
      if (isUnion(*g) && g->cat1() > KRGroupInfo::kCatPrivateGroup) publicGroups.rows.push_back(entry);
      continue;
    }
    // A chat room's cat1 lies above the lower bound, so it needs a test of its own.
    if (g->cat1() == KRGroupInfo::kCatChatRoom) continue;
    if (settings.isForward && isUnion(*g)) continue;
    if (settings.isSyncToGroup && !isAllowNormalPublishFeed(*g)) continue;
    if (g->cat1() < lowestCat) continue;
    (g->cat1() == KRGroupInfo::kCatPrivateGroup ? privateGroups : publicGroups).rows.push_back(entry);
  }
  if (withPrivate) sections.push_back(std::move(privateGroups));
  // Pushed whatever the settings, so the result has at least this section, even without rows.
  sections.push_back(std::move(publicGroups));
  if (!unionMode && settings.bContainTempGroup) sections.push_back(std::move(tempChats));
  return sections;
}

// A missing name is searched as empty text, and an entry with neither record is found by no text.
bool GroupSelectSections::matches(const Entry& entry, std::string_view text) {
  if (entry.group) {
    const auto& g = *entry.group;
    return base::text::containsCaseInsensitive(g.name().value_or(""), text) ||
           KRCommonUtils::searchPinYin(g.pinyinOfName().value_or(""), text);
  }
  if (entry.conversation) {
    const auto& c = *entry.conversation;
    return base::text::containsCaseInsensitive(c.peerName().value_or(""), text) ||
           KRCommonUtils::searchPinYin(c.pinyinPeerName(), text);
  }
  return false;
}

std::vector<GroupSelectSections::Section> GroupSelectSections::filter(const std::vector<Section>& sections,
                                                                      std::string_view text) {
  std::vector<Section> found;
  for (const auto& section : sections) {
    Section hits{section.kind, {}};
    for (const auto& entry : section.rows)
      if (matches(entry, text)) hits.rows.push_back(entry);
    // Sections without hits stay in, so a section keeps its index from the unfiltered list.
    found.push_back(std::move(hits));
  }
  return found;
}

std::string GroupSelectSections::headerText(Kind kind, bool selectUnion, size_t count) {
  std::string_view format;
  switch (kind) {
    case Kind::RecentlyChosen: format = kRecentlySyncFormat; break;
    case Kind::RecentChats: format = kRecentlyChatFormat; break;
    case Kind::PrivateGroups: format = kPrivateFormat; break;
    case Kind::PublicGroups: format = kPublicFormat; break;
    case Kind::TempChats: format = kTempFormat; break;
  }
  // The goal word goes in first and leaves %d for the count: PublicGroups with selectUnion and 1
  // row gives 公开联盟(1).
  const std::string named = KRTextFormat::withText(format, selectUnion ? kUnionGoal : kGroupGoal);
  return KRTextFormat::withNumbers(named, {static_cast<long long>(count)});
}

}  // namespace parlix
