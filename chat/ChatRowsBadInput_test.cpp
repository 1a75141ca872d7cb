// Rows of malformed messages (the chat-cells fuzz target's seed corpus):
// every row is measured and configured and no exception leaves the table's
// callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "chat/test/ChatCellsFuzzInput.h"
#include "chat/test/ChatScreenTest.h"

namespace parlix::test {
namespace chat_rows_bad_input_test {

using ChatRowsBadInput = ChatScreenTest;

std::vector<std::filesystem::path> corpusFiles() {
  std::vector<std::filesystem::path> files;
  std::filesystem::path dir = std::filesystem::path(PARLIX_SOURCE_DIR) / "fuzz" / "corpus" / "chat_cells_fuzz";
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file()) files.push_back(entry.path());
  // directory_iterator promises no order; sorting gives the same files the same message ids on
  // every run.
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(ChatRowsBadInput, SeedCorpusDrawsWithoutEscapingExceptions) {
  auto files = corpusFiles();
  // Keeps the test from passing on an empty or thinned-out corpus.
  ASSERT_GE(files.size(), 5u);
  uint64_t nextId = 9000;
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator stop this line from being parsed as a
    // function declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first byte is read on its own and the rest is passed as size - 1, so an empty file would
    // read out of bounds and wrap the length.
    ASSERT_FALSE(bytes.empty());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // The low bit of the first byte picks the chat: 0x03 opens the group, 0x02 the single peer.
    // The remaining bytes become the messages.
    open(data[0] & 1 ? "G300" : "20002", "Chat");
    auto msgs = chatMessagesFromBytes(data + 1, bytes.size() - 1, chat->peerId, nextId);
    // Moves past the ids just used, so messages of different files do not share one.
    nextId += msgs.size();
    ASSERT_FALSE(msgs.empty());
    const size_t count = msgs.size();
    EXPECT_TRUE(runChatRows(*chat, msgs));
    // A malformed message still has to take up a row; dropping it would make the count too small.
    EXPECT_EQ(chat->tableViewNumberOfRowsInSection(*chat->tableView, 0), static_cast<int>(count));
    driver.settle();
  }
}

// Inputs that once reached the drawers with values out of every range.
TEST_F(ChatRowsBadInput, ExtremeValuesKeepFiniteFrames) {
  open("G300", "Team");
  auto voice = msg("G300", KRMsgType::kVoice, "", kT0, false);
  voice->setMsgBody(R"({"seqcount":1e300,"read":[1]})");
  voice->setExtContent(R"({"audio":{"during":-1e300}})");
  auto place = msg("G300", KRMsgType::kPlace, R"({"label":{"not":"text"}})", kT0, true);
  auto rich = msg("G300", KRMsgType::kCustomBody, "", kT0, false);
  rich->setMsgBody(R"({"id":50003,"body":{"type":"rich_content","data":{"contents":[null,7,"x"]}}})");
  for (const auto& m : {voice, place, rich}) {
    ASSERT_TRUE(runChatRows(*chat, {m}));
    auto row = cellAt(0);
    ASSERT_TRUE(row);
    ui::Rect b = row->bubbleBtn->frame();
    // A NaN or infinite size would spread through the layout, so the frame and the row height must
    // be finite.
    EXPECT_TRUE(std::isfinite(b.width()) && std::isfinite(b.height()) && std::isfinite(b.x()));
    EXPECT_TRUE(std::isfinite(rowHeight(0)));
  }
  // The duration of an absurd record reads as the shortest bubble.
  ASSERT_TRUE(runChatRows(*chat, {voice}));
  // The duration of -1e300 ends at the lower limit, shown as one second with a bubble 82 wide.
  EXPECT_EQ(cellAt(0)->durationLabel->text(), "01''");
  EXPECT_DOUBLE_EQ(cellAt(0)->bubbleBtn->frame().width(), 82);
}

}  // namespace
}  // namespace parlix::test
