/*
 * Maps the engine's connection state to the label's text and hides the label when that text is
 * empty.
 */
#include "chat/ChatLinkState.h"

#include <string>

#include "Engine/KorvaleEngine.h"
#include "platform/ui/Label.h"

namespace parlix {

std::string_view ChatLinkState::textForState(int32_t state) {
  if (state <= 1) return kNotConnected;
  if (state == 4) return kConnecting;
  if (state == 3) return kReceiving;
  // State 2 ends here, as does 5 or higher.
  return {};
}

void ChatLinkState::update() {
  auto label = label_.lock();
  if (!label) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  const std::string_view text = textForState(engine ? engine->connectState() : 1);
  label->setText(std::string(text));
  label->setHidden(text.empty());
}

}  // namespace parlix
