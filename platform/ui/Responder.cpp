/*
 * Keeps the application's one first responder in a weak slot and moves the role between
 * responders. A handover asks the holder's consent, empties or refills the slot, runs the did
 * hooks and only then tells Keyboard, provided the hooks left the outcome standing. Touches and
 * action lookups that an object does not take itself follow nextResponder() link by link.
 */
#include "platform/ui/Responder.h"

#include "platform/ui/Keyboard.h"
#include "platform/ui/NamedActions.h"

namespace parlix::ui {

namespace responder {
// One first responder for the whole application (main thread only).
std::weak_ptr<Responder>& firstResponderSlot() {
  // Weak, so the role keeps no responder alive; once the holder is destroyed, lock() yields null
  // and the role counts as vacant.
  static std::weak_ptr<Responder> slot;
  return slot;
}
}  // namespace responder

Responder::Responder() = default;
Responder::~Responder() = default;

std::shared_ptr<Responder> Responder::currentFirstResponder() { return responder::firstResponderSlot().lock(); }

bool Responder::isFirstResponder() const {
  auto current = responder::firstResponderSlot().lock();
  return current && current.get() == this;
}

bool Responder::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  auto previous = responder::firstResponderSlot().lock();
  if (previous) {
    if (!previous->canResignFirstResponder()) return false;
    // Emptied before the hook runs, so the old holder already finds isFirstResponder() false
    // inside it.
    responder::firstResponderSlot().reset();
    previous->didResignFirstResponder();
  }
  responder::firstResponderSlot() = weak_from_this();
  didBecomeFirstResponder();
  // The hook may have handed the role on already.
  if (isFirstResponder()) Keyboard::firstResponderChanged(previous.get(), this);
  return true;
}

bool Responder::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  if (!canResignFirstResponder()) return false;
  // Keeps this object alive if the hook drops its last other owner, since Keyboard is still handed
  // this pointer afterwards.
  auto keep = weak_from_this().lock();
  responder::firstResponderSlot().reset();
  didResignFirstResponder();
  // A filled slot means the hook passed the role on; reporting null then would contradict the new
  // holder.
  if (!responder::firstResponderSlot().lock()) Keyboard::firstResponderChanged(this, nullptr);
  return true;
}

void Responder::forgetFirstResponder() { responder::firstResponderSlot().reset(); }

void Responder::forceResignFirstResponder() {
  if (!isFirstResponder()) return;
  auto keep = weak_from_this().lock();
  responder::firstResponderSlot().reset();
  didResignFirstResponder();
  if (!responder::firstResponderSlot().lock()) Keyboard::firstResponderChanged(this, nullptr);
}

void Responder::touchesBegan(const TouchSet& touches, const Event* event) {
  if (auto next = nextResponder()) next->touchesBegan(touches, event);
}
void Responder::touchesMoved(const TouchSet& touches, const Event* event) {
  if (auto next = nextResponder()) next->touchesMoved(touches, event);
}
void Responder::touchesEnded(const TouchSet& touches, const Event* event) {
  if (auto next = nextResponder()) next->touchesEnded(touches, event);
}
void Responder::touchesCancelled(const TouchSet& touches, const Event* event) {
  if (auto next = nextResponder()) next->touchesCancelled(touches, event);
}

bool Responder::canPerformAction(std::string_view action, const Responder* sender) const {
  return actions_ && actions_->has(action);
}

bool Responder::performAction(std::string_view action, Responder* sender) {
  return actions_ && actions_->perform(action);
}

std::shared_ptr<Responder> Responder::targetForAction(std::string_view action, const Responder* sender) {
  // Throws std::bad_weak_ptr unless a shared_ptr owns this object, so it cannot run in a
  // constructor.
  std::shared_ptr<Responder> r = shared_from_this();
  while (r) {
    if (r->canPerformAction(action, sender)) return r;
    r = r->nextResponder();
  }
  return nullptr;
}

NamedActions& Responder::actions() {
  if (!actions_) actions_ = std::make_unique<NamedActions>();
  return *actions_;
}

const NamedActions& Responder::actions() const {
  // A const call cannot create the table, so responders without one share this empty one.
  static const NamedActions empty;
  return actions_ ? *actions_ : empty;
}

}  // namespace parlix::ui
