#pragma once
// A card shown in a chat: a person, a group or union, a shared feed or link,
// an activity or meal invitation, a feed comment or a picture card. A plain
// record filled by the chat's drawers; KRCardView shows it by its type.

#include <memory>
#include <optional>
#include <string>

namespace parlix {
namespace ui {
class Image;
}  // namespace ui

class KRCardInfo {
 public:
  static constexpr int kPerson = 0;
  static constexpr int kGroup = 1;
  static constexpr int kShareFeed = 2;
  static constexpr int kActivity = 3;
  static constexpr int kFeedComment = 4;
  static constexpr int kPicture = 5;

  int cardType() const { return cardType_; }
  void setCardType(int type) { cardType_ = type; }

  std::optional<std::string> title;
  // Person: uid, name, avatar id and level (kept, not shown).
  std::optional<std::string> uid, name;
  // A person's or group's avatar id; for the other types a picture's URL text.
  std::optional<std::string> avatar;
  int level = 0;
  std::optional<std::string> gid;
  int gcat2 = 0;  // 1 marks a union
  std::optional<std::string> gname, gposition;
  // Shared feed or link: heading, main line, second line.
  std::optional<std::string> fTitle, fName, fDesc;
  // Activity, comment and picture cards: heading and text.
  std::optional<std::string> aTitle, aDesc;
  // Activity: a bundle picture shown when there is no picture URL.
  std::shared_ptr<const ui::Image> aImage;
  // Picture card: the picture's URL text.
  std::optional<std::string> aImageUrl;

 private:
  int cardType_ = kPerson;
};

}  // namespace parlix
