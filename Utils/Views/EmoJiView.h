#pragma once
// The emoji keyboard: 160 fixed emoji over 8 pages of 20, the last cell of
// each page the delete key, which hands the word "删除".

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace parlix {

class IEmoJiViewDelegate {
 public:
  virtual ~IEmoJiViewDelegate() = default;
  virtual void selectedFacialView(const std::string& text) {}
};

class EmoJiView : public ui::View, public ui::ScrollViewDelegate {
 public:
  static constexpr int kCount = 160;
  static constexpr int kPerPage = 20;
  static constexpr int kPages = kCount / kPerPage;
  static constexpr double kPageWidth = 320;
  static constexpr int kFirstTag = 2110;
  static constexpr int kDeleteTag = 10101;
  static constexpr int kHighlightTag = 10102;
  static constexpr std::string_view kDeleteText = "删除";

  // (Unicode text, legacy private-use code) in display order.
  using Entry = std::pair<std::string, std::string>;
  static const std::vector<Entry>& table();

  // Builds the pages once it is in a shared pointer.
  static std::shared_ptr<EmoJiView> make(ui::Rect frame);
  explicit EmoJiView(ui::Rect frame);
  std::string className() const override { return "EmoJiView"; }

  void setEmojiDelegate(std::weak_ptr<IEmoJiViewDelegate> d) { emojiDelegate_ = std::move(d); }
  const std::vector<Entry>& emoJiArray() const { return emoJiArray_; }
  void setEmoJiArray(std::vector<Entry> a) { emoJiArray_ = std::move(a); }
  std::vector<std::string> emojis5() const;

  void selected(ui::Button& button);
  void Down(ui::Button& button);
  void DragInside(ui::Button& button);
  void DragOutside(ui::Button& button);
  void Cancel(ui::Button& button);
  void changePage();
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  void disApperView();

  std::shared_ptr<ui::ScrollView> scrollView() const { return scrollView_; }
  std::shared_ptr<ui::PageControl> pageControl() const { return pageControl_; }
  // Never made or shown by this view; owners may use them.
  std::shared_ptr<ui::View> preExpContainerView;
  std::shared_ptr<ui::Label> preExpLabel;
  std::shared_ptr<ui::Label> preExpNameLabel;

 private:
  void build();
  std::shared_ptr<ui::View> highlight();
  std::weak_ptr<IEmoJiViewDelegate> emojiDelegate_;
  std::vector<Entry> emoJiArray_;
  std::shared_ptr<ui::ScrollView> scrollView_;
  std::shared_ptr<ui::PageControl> pageControl_;
};

}  // namespace parlix
