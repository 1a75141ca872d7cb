#include "chat/KRChatSetup.h"

#include "Engine/Services/EngineServices.h"
#include "Utils/Common/KRScreenFactories.h"
#include "chat/ExpressionLabel.h"

namespace parlix {
namespace {

// The expression count of a text (and the sending limits on it) rests on the
// expression view's splitter.
class ExpressionSplitter : public ExpressionLabelService {
 public:
  std::vector<std::string> splitText(const std::string& text) override { return ExpressionLabel::splitText(text); }
};

}  // namespace

void installChatScreens() {
  // ==== expression labels ====
  EngineServices::setExpressionLabel(std::make_shared<ExpressionSplitter>());
  // ==== chat screen ====
  // ==== system conversations and search ====
  // ==== conversation list ====
}

}  // namespace parlix
