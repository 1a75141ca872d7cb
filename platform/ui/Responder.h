#pragma once
// The responder chain: touches travel up it, the first responder (the text
// input with the keyboard) lives on it, and the edit menu asks it which
// actions can be performed.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/Event.h"

namespace parlix::ui {

class NamedActions;

class Responder : public std::enable_shared_from_this<Responder> {
 public:
  Responder();
  virtual ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  // A view's next responder is its controller when it is a controller's root
  // view, else its superview; a controller's is its view's superview; a
  // window's is the application.
  virtual std::shared_ptr<Responder> nextResponder() const { return nullptr; }

  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool canResignFirstResponder() const { return true; }
  // False when refused (cannot become, the current one refuses to resign, or a
  // view is not in a window).
  virtual bool becomeFirstResponder();
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;
  // Ends first-responder status without asking canResignFirstResponder.
  void forceResignFirstResponder();
  // Forgets the first responder without telling anyone (application purge).
  static void forgetFirstResponder();
  // The single first responder of the application, if any.
  static std::shared_ptr<Responder> currentFirstResponder();

  // Text inputs bring the keyboard up while they are first responder.
  virtual bool isTextInput() const { return false; }

  // By default touches are passed to the next responder.
  virtual void touchesBegan(const TouchSet& touches, const Event* event);
  virtual void touchesMoved(const TouchSet& touches, const Event* event);
  virtual void touchesEnded(const TouchSet& touches, const Event* event);
  virtual void touchesCancelled(const TouchSet& touches, const Event* event);

  // Edit-menu actions by name ("copy:", "delete:", ...). By default a
  // responder can perform the actions registered in actions().
  virtual bool canPerformAction(std::string_view action, const Responder* sender) const;
  // Returns false when nothing was performed.
  virtual bool performAction(std::string_view action, Responder* sender);
  // The first responder on the chain from here that can perform the action.
  std::shared_ptr<Responder> targetForAction(std::string_view action, const Responder* sender);

  NamedActions& actions();
  const NamedActions& actions() const;

  // A class name for dumps and logs.
  virtual std::string className() const { return "Responder"; }

  template <class T>
  std::shared_ptr<T> sharedAs() {
    return std::static_pointer_cast<T>(shared_from_this());
  }
  template <class T>
  std::shared_ptr<const T> sharedAs() const {
    return std::static_pointer_cast<const T>(shared_from_this());
  }
  template <class T>
  std::weak_ptr<T> weakAs() {
    return sharedAs<T>();
  }

 protected:
  // Called after the change took place.
  virtual void didBecomeFirstResponder() {}
  virtual void didResignFirstResponder() {}

 private:
  std::unique_ptr<NamedActions> actions_;
};

}  // namespace parlix::ui
