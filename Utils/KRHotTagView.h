#pragma once
// A wrapping cloud of tag buttons under a title. Type 1 is multiple choice
// (at most five selected; its last tag is the add-tag item, which never
// selects); any other type offers plain tags. Rows are 47 points apart,
// tags are their text width + 30 by 36 points with 11-point margins.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/ScrollView.h"

namespace parlix {
namespace ui {
class Button;
class Label;
class TapGestureRecognizer;
}  // namespace ui

// All optional; a tap asks didSelectHotTag first and, when that is
// answered, nothing else.
class HotTagDelegator {
 public:
  virtual ~HotTagDelegator() = default;
  virtual bool answersDidSelectHotTag() const { return false; }
  virtual void didSelectHotTag(const std::string& tag) {}
  virtual bool answersDidTouchHotTag() const { return false; }
  virtual void didTouchHotTag(const std::string& tag, int tagIndex, int maxCount) {}
  virtual void didTouchHotView() {}
};

class KRHotTagView : public ui::ScrollView {
 public:
  static constexpr int kMultipleChoiceType = 1;
  static constexpr int kMaxSelected = 5;
  static constexpr double kMargin = 11;
  static constexpr double kRowStep = 47;
  static constexpr double kTagHeight = 36;
  static constexpr double kTagPadding = 30;
  static constexpr double kAddIconRoom = 14;
  static constexpr std::string_view kTagImage = "1.6_hotflag_bg.png";
  static constexpr std::string_view kTagSelectedImage = "1.6_hotflag_bg_hover.png";
  static constexpr std::string_view kAddTagIcon = "s_n_rubmeal_add_tag";

  explicit KRHotTagView(const ui::Rect& frame);
  std::string className() const override { return "KRHotTagView"; }

  // Set these before setHotTags.
  std::string title;
  // Tag text -> "1" for a tag that starts selected.
  std::map<std::string, std::string> hotTagDic;
  int hotTagType = 0;
  std::weak_ptr<HotTagDelegator> tagDelegator;

  // Copies the tags and rebuilds the view.
  void setHotTags(std::vector<std::string> tags);
  const std::vector<std::string>& hotTags() const { return hotTags_; }
  int selectCount() const { return selectCount_; }
  int anotherCount() const { return anotherCount_; }
  const std::vector<std::shared_ptr<ui::Button>>& tagButtons() const { return buttons_; }

  // ---- Button actions ----
  void clickAtTagBtn(ui::Button& button);
  void cancleTouchAtTagBtn(ui::Button& button);
  void dragOutAtTagBtn(ui::Button& button);
  void setButtonBg(ui::Button& button, bool isHight);

 private:
  void resetHotTagView();

  int selectCount_ = 0;
  int anotherCount_ = 0;
  std::vector<std::string> hotTags_;
  std::vector<std::shared_ptr<ui::Button>> buttons_;
  std::shared_ptr<ui::Label> titleLabel_;
  std::shared_ptr<ui::TapGestureRecognizer> tap_;
};

}  // namespace parlix
