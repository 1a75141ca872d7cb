#pragma once
// One photo of a user's album or picture strip: a status of the service with
// its picture, or a Weibo photo given by its two addresses.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace parlix {

class PhotoItemInfo {
 public:
  static constexpr int32_t kThumbnailSize = 140;

  void setInfoWithJsonDic(const nlohmann::json& status);

  // The given thumbnail, else the picture's at thumbnail size; none without a picture.
  std::optional<std::string> thumbnailUrl() const;
  // The given picture address, else the picture's whole.
  std::optional<std::string> picUrl() const;

  std::optional<std::string> weiboId;  // the status id: what a deletion names
  std::optional<std::string> userId;
  std::optional<std::string> text;
  std::optional<std::string> picId;
  std::optional<std::string> createAt;
  std::optional<std::string> givenThumbnailUrl;
  std::optional<std::string> givenPicUrl;
};

}  // namespace parlix
