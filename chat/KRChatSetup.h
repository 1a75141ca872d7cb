#pragma once
// Registers the chat feature's screens with the screen factories; the
// application delegate calls it once at launch.
namespace parlix {
void installChatScreens();
}  // namespace parlix
