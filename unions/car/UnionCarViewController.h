#pragma once
// The union's through-train menu: feeds, messages or whispers to the union's
// member groups. It asks no quota itself; each screen it opens asks its own.

#include <memory>
#include <string_view>
#include <vector>

#include "unions/car/UnionCarListScreen.h"

namespace parlix {

class UnionCarViewController : public UnionCarListScreen {
 public:
  static constexpr std::string_view kTitle = "联盟直通车";
  static constexpr std::string_view kFeedRow = "发布动态到联盟群组";
  static constexpr std::string_view kMessageRow = "发布消息到联盟群组的群聊";
  static constexpr std::string_view kWhisperRow = "发布密语到联盟群组的群聊";

  static std::shared_ptr<UnionCarViewController> make();
  std::string className() const override { return "UnionCarViewController"; }

 protected:
  std::string_view screenTitle() const override { return kTitle; }
  std::vector<std::string_view> rowTexts() const override { return {kFeedRow, kMessageRow, kWhisperRow}; }
  bool showsNotice() const override { return false; }
  void rowTapped(int row) override;

 private:
  UnionCarViewController() = default;
};

}  // namespace parlix
