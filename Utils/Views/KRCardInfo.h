#pragma once
// A card shown in a chat: a person, a group or a feed comment. A plain
// record; KRCardView shows it.

#include <optional>
#include <string>

namespace parlix {

class KRCardInfo {
 public:
  static constexpr int kPerson = 0;
  static constexpr int kGroup = 1;
  static constexpr int kFeedComment = 4;

  int cardType() const { return cardType_; }
  void setCardType(int type) { cardType_ = type; }

  std::optional<std::string> uid, name, avatar, title;
  int level = 0;
  std::optional<std::string> gid, gname, gposition;
  int gcat2 = 0;
  std::optional<std::string> aTitle, aDesc;

 private:
  int cardType_ = kPerson;
};

}  // namespace parlix
