// The shown rows' index answers as a walk over the rows would, through every
// way the list changes, and follows server ids that come after the row.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "Engine/Model/KRMsgItemInfo.h"
#include "chat/ChatShownMessages.h"
#include "chat/ChatViewController.h"

namespace parlix {
namespace chat_shown_messages_test {

using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

MsgPtr record(uint64_t localId, std::optional<std::string> serverId) {
  auto m = std::make_shared<KRMsgItemInfo>();
  m->msgId = localId;
  if (serverId) m->setSerMsgId(*serverId);
  return m;
}

bool walkFinds(const MsgPtr& probe, const ChatShownMessages& shown) {
  return ChatViewController::msgIsExistInArray(probe, shown.rows());
}

TEST(ChatShownMessagesTest, AnswersAsAWalkOverTheRowsThroughEveryChange) {
  // Few ids, so copies, shared server ids and the same record twice all occur.
  std::mt19937 random(7);
  auto pick = [&](int n) { return int(random() % unsigned(n)); };
  auto fresh = [&] {
    const int server = pick(12);
    return record(uint64_t(1 + pick(15)), server < 3 ? std::nullopt : std::optional("1-2-" + std::to_string(server)));
  };
  std::vector<MsgPtr> probes;
  for (uint64_t local = 1; local <= 16; ++local)
    for (int server = -1; server < 13; ++server)
      probes.push_back(record(local, server < 0 ? std::nullopt : std::optional("1-2-" + std::to_string(server))));

  ChatShownMessages shown;
  for (int step = 0; step < 3000; ++step) {
    const int size = int(shown.size());
    switch (pick(9)) {
      case 0: shown.push_back(fresh()); break;
      case 1: {
        std::vector<MsgPtr> page;
        for (int i = pick(4); i >= 0; --i) page.push_back(fresh());
        shown.insert(shown.begin() + (size ? pick(size + 1) : 0), std::move(page));
        break;
      }
      case 2:
        if (size) shown.insert(shown.end(), shown.begin(), shown.begin() + 1);  // the same record again
        break;
      case 3:
        if (size) shown.erase(shown.begin() + pick(size));
        break;
      case 4: {
        const uint64_t gone = uint64_t(1 + pick(15));
        shown.eraseIf([&](const MsgPtr& m) { return m->msgId == gone; });
        break;
      }
      case 5:
        // A sending row gets its server id from the manager, untold.
        if (size) {
          auto& m = shown[size_t(pick(size))];
          if (!ChatShownMessages::hasServerId(*m)) m->setSerMsgId("1-2-" + std::to_string(3 + pick(9)));
        }
        break;
      case 6:
        // An update replaces a row's server id and says so.
        if (size) {
          auto& m = shown[size_t(pick(size))];
          m->setSerMsgId("1-2-" + std::to_string(pick(12)));
          shown.serverIdChanged(*m);
        }
        break;
      case 7:
        if (pick(20) == 0) shown = std::vector<MsgPtr>{fresh(), fresh()};
        break;
      default:
        if (pick(40) == 0) shown.clear();
        break;
    }
    for (const auto& p : probes) {
      ASSERT_EQ(shown.contains(*p), walkFinds(p, shown)) << "step " << step << " local " << p->msgId << " server "
                                                          << p->serMsgId().value_or("-");
      ASSERT_EQ(shown.hasLocalId(p->msgId),
                std::any_of(shown.begin(), shown.end(), [&](const MsgPtr& m) { return m->msgId == p->msgId; }))
          << "step " << step;
    }
  }
}

TEST(ChatShownMessagesTest, ServerIdsThatComeAfterTheRowAreFollowed) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::string after;
    bool told;
    bool findsBefore, findsAfter;
  } cases[] = {
      {"a sending row gets its id untold", std::nullopt, "1-2-9", false, false, true},
      {"an update replaces the id", "1-2-8", "1-2-9", true, false, true},
      {"an update names the same id", "1-2-8", "1-2-8", true, true, true},
  };
  for (const auto& c : cases) {
    ChatShownMessages shown;
    shown = {record(1, "1-2-1"), record(2, c.before)};
    const auto& row = shown.back();
    row->setSerMsgId(c.after);
    if (c.told) shown.serverIdChanged(*row);
    if (c.before) EXPECT_EQ(shown.contains(*record(50, c.before)), c.findsBefore) << c.name;
    EXPECT_EQ(shown.contains(*record(51, c.after)), c.findsAfter) << c.name;
    EXPECT_TRUE(shown.contains(*record(52, "1-2-1"))) << c.name;
    // Leaving the list takes whatever id the row has now with it.
    shown.erase(shown.end() - 1);
    EXPECT_FALSE(shown.contains(*record(51, c.after))) << c.name;
    EXPECT_FALSE(shown.hasLocalId(2)) << c.name;
  }
}

}  // namespace chat_shown_messages_test
}  // namespace parlix
