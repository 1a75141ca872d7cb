/*
 * Hands one batch message to the engine and turns the engine's reply into what the user sees. A
 * screen starts the send with a callback, then passes the reply it hears to the function that
 * shows the outcome and, on success, runs the screen's follow-up later. No state is kept here
 * between these steps.
 */
#include "unions/car/UnionCarBatchSend.h"

#include "Utils/Common/KRUIUtils.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

bool sendUnionCarBatch(const std::string& unionId, const std::vector<std::string>& groupIds,
                       const UnionCarBatchItem& item, std::function<void(const KREngineReply&)> done) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) {
    // Here `done` runs before the function returns, so the caller must be ready for it by then.
    if (done) done(std::nullopt);
    return false;
  }
  bool sent = false;
  // The second lambda borrows locals and arguments by reference, and `sent` is read right after
  // this call, so it has to run before the call returns. The reply lambda owns `done` and can
  // outlive this function.
  sendEngineRequest(
      *engine, [done = std::move(done)](const KREngineReply& reply) { if (done) done(reply); },
      [&](int32_t tag, base::Error* error) {
        sent = engine->sendMSgToUnionGroupsWithContent(item.content ? &*item.content : nullptr, engine->uid(), unionId,
                                                      groupIds, item.text, item.ftype, item.suffix, item.padding, tag,
                                                      error);
        return sent;
      },
      "through-train send");
  return sent;
}

bool unionCarBatchSucceeded(const KREngineReply& reply) {
  return isGoodReply(reply) && base::json::boolForKey(*reply, "result");
}

std::string unionCarBatchError(const KREngineReply& reply) {
  if (isGoodReply(reply)) return {};
  // A failed reply that carries no message also gives an empty string; the success check in
  // showUnionCarBatchReply then reports it as not sent.
  return KorvaleEngineCore::getErrorMsgWithReponseDic(reply).value_or("");
}

bool showUnionCarBatchReply(const KREngineReply& reply, const std::shared_ptr<ui::ViewController>& screen,
                            std::string_view sent, std::string_view notSent, std::function<void()> afterSent,
                            UnionCarSentTiming timing) {
  const std::string error = unionCarBatchError(reply);
  if (!error.empty()) {
    utils::KRUIUtils::showAlertWithMsg(error);
    return false;
  }
  if (!unionCarBatchSucceeded(reply)) {
    // Nothing went out: say so rather than stay silent.
    if (screen) utils::KRUIUtils::showCommonTip(notSent, screen->view());
    return false;
  }
  // With no screen left the send still counts as a success, but `afterSent` is not run.
  if (!screen) return true;
  utils::KRUIUtils::showCommonTip(sent, screen->view(), timing.tipFor);
  // The timer holds the screen weakly, so waiting does not keep it alive, and `afterSent` is
  // dropped if the screen has gone by then.
  std::weak_ptr<ui::ViewController> weak = screen;
  base::mainQueue().after(timing.returnAfter, [weak, afterSent = std::move(afterSent)] {
    if (weak.lock() && afterSent) afterSent();
  });
  return true;
}

void returnBelowUnionCarScreen(ui::ViewController& screen, size_t below) {
  auto nav = screen.navigationController();
  if (!nav || below == 0) return;
  const auto& stack = nav->viewControllers();
  // With `screen` at index 2, `below` 2 pops to index 0 and `below` 3 falls back to the root. A
  // screen that is not on the stack leaves it untouched.
  for (size_t i = 0; i < stack.size(); ++i)
    if (stack[i].get() == &screen) {
      if (i >= below)
        nav->popToViewController(stack[i - below], true);
      else
        nav->popToRootViewController(true);
      return;
    }
}

}  // namespace parlix
