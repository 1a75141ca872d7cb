#pragma once
// One union's card in the union grid: a square picture, its member and feed
// counts, its name and its description.

#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace parlix::ui {
class Label;
}

namespace parlix {

class KRGroupInfo;
class KRRoundImageView;

class KRSelectUnionGridCellView : public ui::View {
 public:
  static constexpr double kWidth = 151;
  static constexpr double kHeight = 194;

  static std::shared_ptr<KRSelectUnionGridCellView> make();
  std::string className() const override { return "KRSelectUnionGridCellView"; }

  // Fills the card from a union's record, its picture from `avatar` over the placeholder.
  void setUnion(const KRGroupInfo& group);

  std::shared_ptr<KRRoundImageView> groupImageView;
  std::shared_ptr<ui::Label> memberLabel;
  std::shared_ptr<ui::Label> feedLabel;
  std::shared_ptr<ui::Label> titleLabel;
  std::shared_ptr<ui::Label> contextLabel;

 private:
  void build();
};

}  // namespace parlix
