#pragma once
// A GIF whisper's composition shown live: the animated GIF, a border picture
// and the user's text on it; getFinalGifData renders it as a GIF file.

#include <memory>
#include <optional>
#include <string>

#include "platform/base/Data.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace parlix {

class GifWithTextView : public ui::View {
 public:
  // Texts up to this many UTF-16 units take one line, up to kTwoLineLimit two.
  static constexpr size_t kOneLineLimit = 9;
  static constexpr size_t kTwoLineLimit = 18;
  static constexpr ui::Rect kFinalOneLineFrame{25, 62, 185, 60};
  static constexpr ui::Rect kFinalTwoLineFrame{36, 55, 170, 60};

  explicit GifWithTextView(ui::Rect frame);
  static std::shared_ptr<GifWithTextView> make(ui::Rect frame, int type, const std::string& text,
                                               const std::string& gifName);
  std::string className() const override { return "GifWithTextView"; }

  void changewGifWithMiyuType(int type, const std::string& gifName, const std::string& text);
  void setUpGifView();
  void changeText(const std::string& text);
  // Runs on a background queue: touches no view.
  std::optional<base::Data> getFinalGifData() const;

  std::shared_ptr<ui::ImageView> gifImageView() const { return gifImageView_; }
  std::shared_ptr<ui::ImageView> textBgView() const { return textBgView_; }
  std::shared_ptr<ui::Label> textView() const { return textView_; }
  const std::string& gifName() const { return gifName_; }
  const std::string& textContent() const { return textContent_; }

  ui::Point gifPoint, textBorderPoint;
  ui::Rect textOneLineFrame, textTwoLineFrame;
  std::string borderImageName;

 private:
  std::string gifName_, textContent_;
  std::shared_ptr<ui::ImageView> gifImageView_;
  std::shared_ptr<ui::ImageView> textBgView_;
  std::shared_ptr<ui::Label> textView_;
};

}  // namespace parlix
