/*
 * Declares the text-message screen and the delegate interface that receives its result. The screen
 * stores no message of its own: its setters and getters work directly on the recipients and body
 * of the composer member. A caller sets those and the delegate, then presents the screen.
 */
#pragma once
// The text-message composer a screen presents modally: the recipients and
// the body over the device's composer, "取消" and "发送" in the bar. The
// delegate hears once how it finished and dismisses it.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Controllers/KRBaseSuperViewController.h"
#include "platform/social/MessageComposer.h"

namespace parlix::ui {
class Label;
}

namespace parlix {

class KRMessageComposeVc;

class KRMessageComposeDelegate {
 public:
  virtual ~KRMessageComposeDelegate() = default;
  virtual void messageComposeViewControllerDidFinishWithResult(KRMessageComposeVc& controller,
                                                               social::MessageComposeResult result) = 0;
};

class KRMessageComposeVc : public KRBaseSuperViewController {
 public:
  static constexpr std::string_view kTitle = "新信息";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kSendTitle = "发送";
  static constexpr std::string_view kRecipientsPrefix = "收件人：";

  static bool canSendText() { return social::MessageComposer::canSendText(); }

  KRMessageComposeVc();

  std::string className() const override { return "KRMessageComposeVc"; }
  void initNormalTitleNavBarSubviews() override;
  void viewDidLoad() override;

  // Changes the composer only; a recipients label that is already on screen keeps its text,
  // because viewDidLoad fills it once.
  void setRecipients(std::vector<std::string> recipients) { composer_.recipients = std::move(recipients); }
  void setBody(std::string body) { composer_.body = std::move(body); }
  const std::vector<std::string>& recipients() const { return composer_.recipients; }
  const std::string& body() const { return composer_.body; }
  // Held weakly, so the caller must keep the delegate alive until the message finishes; if it is
  // gone by then, the screen dismisses itself.
  void setMessageComposeDelegate(std::weak_ptr<KRMessageComposeDelegate> delegate) { delegate_ = std::move(delegate); }
  social::MessageComposer& composer() { return composer_; }

  std::shared_ptr<ui::Label> recipientsLabel;
  std::shared_ptr<ui::Label> bodyLabel;

 private:
  void finished(social::MessageComposeResult result);

  // The finish handler set in the constructor captures the screen's raw pointer, which is valid
  // because the composer is destroyed together with the screen.
  social::MessageComposer composer_;
  std::weak_ptr<KRMessageComposeDelegate> delegate_;
};

}  // namespace parlix
