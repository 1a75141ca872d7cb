#pragma once
// Chat rows from arbitrary bytes, shared by the chat-cells fuzz target and
// the test replaying its seed corpus. Each message takes: a kind byte (a
// known type or a raw one), a flags byte (side, sent, group sender, body and
// extension shapes, a thumbnail file), then length-prefixed fields for the
// body, the extension, the server id and the sender. runChatRows measures
// every row and configures every cell through the table callbacks.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRMsgItemInfo.h"
#include "chat/ChatViewController.h"
#include "data/KRChatFiles.h"
#include "fuzz/FuzzReader.h"
#include "platform/base/Json.h"
#include "platform/ui/TableView.h"

namespace parlix::test {

inline nlohmann::json fuzzValue(fuzz::Reader& in) {
  switch (in.byte() % 8) {
    case 0: return nullptr;
    case 1: return static_cast<int>(static_cast<int8_t>(in.byte())) * 1000003;
    case 2: return in.field();
    case 3: return 1e300 * (in.byte() & 1 ? 1 : -1);
    case 4: return nlohmann::json::array({in.field()});
    case 5: return nlohmann::json::object({{in.field(), in.byte()}});
    case 6: return in.byte() & 1;
    default: return std::to_string(static_cast<int>(in.byte()) - 100);
  }
}

// Picture addresses stay on this machine: any bytes become a path on an unused loopback port.
inline std::string loopbackUrl(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string url = "http://127.0.0.1:1/";
  for (unsigned char c : bytes) {
    url += kHex[c >> 4];
    url += kHex[c & 15];
  }
  return url;
}

inline std::vector<std::shared_ptr<KRMsgItemInfo>> chatMessagesFromBytes(const uint8_t* data, size_t size,
                                                                         const std::string& peer,
                                                                         uint64_t firstId) {
  static constexpr int32_t kTypes[] = {
      KRMsgType::kText,         KRMsgType::kVoice,      KRMsgType::kPicture,   KRMsgType::kPlace,
      KRMsgType::kPersonCard,   KRMsgType::kGroupCard,  KRMsgType::kNotice,    KRMsgType::kSpecialNotice,
      KRMsgType::kEventBody,    KRMsgType::kCustomBody, KRMsgType::kGroupFeed, KRMsgType::kSystemLine,
      KRMsgType::kGroupMemberJoined, KRMsgType::kGroupMemberRemoved, 40001};
  static const char* const kKinds[] = {"rich_content", "whisper",   "whisper_emoji",    "whisper_voice",
                                       "emoji_duab2",  "emoji_diy", "share",            "share_feed",
                                       "share_link",   "activity",  "cengfan",          "comment",
                                       "voice_chat",   "status",    "gift_send_single", "RICH_CONTENT"};
  constexpr size_t kTypeCount = sizeof(kTypes) / sizeof(kTypes[0]);
  fuzz::Reader in(data, size);
  std::vector<std::shared_ptr<KRMsgItemInfo>> out;
  uint64_t id = firstId;
  while (!in.done() && out.size() < 24) {
    auto m = std::make_shared<KRMsgItemInfo>();
    m->msgId = id++;
    m->peerUserId = peer;
    m->isGroupMsg = !peer.empty() && peer[0] == 'G';
    uint8_t kind = in.byte();
    m->msgType = kind < 2 * kTypeCount ? kTypes[kind % kTypeCount] : static_cast<int32_t>(kind) * 977 - 50000;
    uint8_t flags = in.byte();
    m->isSender = flags & 1;
    m->msgStatus = flags & 2 ? KRMsgItemInfo::kStatusSent : 0;
    m->createTime = 1700000000 + in.byte() * 200;
    m->sentPercent = static_cast<float>(in.byte()) / 200.0f;

    std::string field = in.field();
    switch ((flags >> 2) & 3) {
      case 0:  // the bytes as they came
        m->setMsgBody(field);
        break;
      case 1: {  // a typed body of a chosen kind with arbitrary data
        auto parsed = base::json::parse(field);
        nlohmann::json data = parsed ? std::move(*parsed) : fuzzValue(in);
        m->setMsgBody(nlohmann::json({{"id", m->msgType},
                                      {"body", {{"type", kKinds[in.byte() % 16]}, {"data", data}, {"label", field}}}})
                          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        break;
      }
      case 2: {  // rich content with a chosen number of entries
        nlohmann::json contents = nlohmann::json::array();
        for (int n = in.byte() % 5; n > 0; --n)
          contents.push_back({{"title", in.field()}, {"desc", in.field()}, {"img", loopbackUrl(in.field())},
                              {"create_at", fuzzValue(in)}});
        m->setMsgBody(nlohmann::json({{"id", m->msgType},
                                      {"body", {{"type", "rich_content"}, {"data", {{"contents", contents}}}}}})
                          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        break;
      }
      default:  // voice and picture flags at the top of the body
        m->setMsgBody(nlohmann::json({{"seqcount", fuzzValue(in)},
                                      {"read", fuzzValue(in)},
                                      {"setAsFeed", fuzzValue(in)},
                                      {"body", {{"label", field}}}})
                          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        break;
    }
    std::string ext = in.field();
    if (flags & 16)
      m->setExtContent(nlohmann::json({{"audio", {{"during", fuzzValue(in)}}}, {"uinfo", fuzzValue(in)}})
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    else if (!ext.empty())
      m->setExtContent(ext);
    std::string server = in.field();
    if (!server.empty()) m->setSerMsgId(server);
    std::string sender = in.field();
    m->senderUserId = m->isSender ? std::string("10001") : sender.empty() ? std::string("20002") : sender;
    if (flags & 32) {
      // A thumbnail file of arbitrary bytes (a picture of any size, or none).
      std::string path = KRChatFiles::getThumbImageStorePathWithMsgId(m->msgId);
      std::string bytes = in.field();
      if (!path.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      }
    }
    m->showTime = flags & 64;
    out.push_back(std::move(m));
  }
  return out;
}

// Measures every row and configures every cell. False when a table callback let an exception out.
inline bool runChatRows(ChatViewController& vc, std::vector<std::shared_ptr<KRMsgItemInfo>> msgs) {
  vc.allMessages = std::move(msgs);
  if (!vc.tableView) return true;
  ui::TableView& table = *vc.tableView;
  try {
    table.reloadData();
    const int rows = vc.tableViewNumberOfRowsInSection(table, 0);
    for (int i = 0; i < rows; ++i) (void)vc.tableViewHeightForRowAtIndexPath(table, {0, i});
    for (int i = 0; i < rows; ++i) (void)vc.tableViewCellForRowAtIndexPath(table, {0, i});
    // Again on reused rows, from the last to the first.
    for (int i = rows - 1; i >= 0; --i) (void)vc.tableViewCellForRowAtIndexPath(table, {0, i});
    table.layoutIfNeeded();
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace parlix::test
