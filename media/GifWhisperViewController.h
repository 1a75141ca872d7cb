#pragma once
// The animated whisper composer: one of eight fruit animations with a short
// caption drawn over every frame, the show time and, in a group, the members
// who must not see it. Sending renders the GIF in the background and hands
// it with the whisper body to the opener's block; it never sends a message
// itself. Main thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Data.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace parlix {

namespace ui {
class Button;
class PageControl;
}  // namespace ui
class GifWithTextView;
class KRGroupInfo;
class KRGroupMemberInfo;

class GifWhisperViewController : public ui::ViewController,
                                 public ui::TextFieldDelegate,
                                 public ui::ScrollViewDelegate {
 public:
  static constexpr size_t kMaxCaption = 18;
  static constexpr std::string_view kTooLongFormat = "内容字已经超出最大值:%d,输入文字已经被截断";
  static constexpr std::string_view kComposingText = "正在合成动态表情...";
  static constexpr std::string_view kShowTimeWord = "秒销毁";
  static constexpr std::string_view kSendTitle = "发送";
  static constexpr std::string_view kCloseTitle = "返回";
  static constexpr std::string_view kMembersChosen = "scrawl_people_selected";
  static constexpr std::string_view kMembersNone = "scrawl_people_normal";
  static constexpr std::string_view kPreviewFormat = "whisper_gif_fruit_%d_previw.jpg";
  static constexpr std::string_view kGifFormat = "whisper_gif_fruit_%d";
  static constexpr int kFruitCount = 8;
  static constexpr int kFirstTimeTag = 12000;
  static constexpr int kMemberSourceGifWhisper = 3;

  struct Fruit {
    std::string preview, gif, text;
  };
  // The built-in animations in order, each with its default caption.
  static const std::vector<Fruit>& fruitArray();

  using SendBlock = std::function<void(const base::Data& gif, const nlohmann::json& body)>;

  GifWhisperViewController();
  ~GifWhisperViewController() override;
  std::string className() const override { return "GifWhisperViewController"; }

  // ---- Set by the opener ----
  std::shared_ptr<KRGroupInfo> groupInfo;
  std::string userID;
  SendBlock sendBlock;

  // ---- Actions ----
  void sendMessage();
  void close();
  void selectShieldedAction();
  void showSetShiledTimeButton();
  void setShiledTime(int tag);
  // `tag` is the thumbnail's, 1 to 8.
  void changeGif(int tag);
  void changeText();
  void contactSelectVc(const std::vector<std::shared_ptr<KRGroupMemberInfo>>& members);
  void contactSelectDidCancel();

  // The body for GIF data of `bytes` bytes.
  nlohmann::json composeWhiserInfoDic(size_t bytes) const;
  // The caption as the GIF takes it: cut to kMaxCaption UTF-16 units on a
  // character boundary; `cut` tells whether it was.
  static std::string fittedCaption(const std::string& text, bool* cut);

  // ---- State, for tests ----
  int showTime() const { return showTime_; }
  const std::vector<std::shared_ptr<KRGroupMemberInfo>>& shieldMembers() const { return shieldMembersArray_; }
  std::shared_ptr<GifWithTextView> gifView() const { return gifView_; }
  std::shared_ptr<ui::TextField> inputTextView() const { return inputTextView_; }
  std::shared_ptr<ui::View> theInputContainerView() const { return theInputContainerView_; }
  std::shared_ptr<ui::ScrollView> scrollContainView() const { return scrollContainView_; }
  std::shared_ptr<ui::View> showButtonsContainerView() const { return showButtonsContainerView_; }
  std::shared_ptr<ui::Button> shiledButton() const { return shiledButton_; }
  std::shared_ptr<ui::Button> showTimeButton() const { return showTimeButton_; }
  std::shared_ptr<ui::PageControl> pageControl() const { return pageControl_; }
  ui::Rect originInputFrame() const { return originInputFrame_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  bool prefersStatusBarHidden() const override { return true; }

  bool textFieldShouldReturn(ui::TextField& field) override;
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;

 private:
  void updateShileTimeLabel();
  void updateButtonsViewContainerFrame();
  void keyboardWillChange(const nlohmann::json& userInfo);
  std::shared_ptr<GifWhisperViewController> self() { return sharedAs<GifWhisperViewController>(); }

  int showTime_ = 5;
  ui::Rect originInputFrame_;
  std::vector<std::shared_ptr<KRGroupMemberInfo>> shieldMembersArray_;
  std::vector<uint64_t> observers_;
  std::shared_ptr<GifWithTextView> gifView_;
  std::shared_ptr<ui::TextField> inputTextView_;
  std::shared_ptr<ui::View> theInputContainerView_, gifContainView_, showButtonsContainerView_;
  std::shared_ptr<ui::ScrollView> scrollContainView_;
  std::shared_ptr<ui::Button> closeButton_, sendButton_, shiledButton_, showTimeButton_;
  std::shared_ptr<ui::PageControl> pageControl_;
};

}  // namespace parlix
