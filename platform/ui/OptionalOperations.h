#pragma once
// Data sources and delegates whose optional operations change the asker's
// behaviour when they are missing (a default row height instead of asking
// for heights, no index view, ...).
//
// Each optional operation's default implementation calls notImplemented();
// the asker runs the operation through ask()/tell() and learns in the same
// call whether the other side implements it. An override never calls the
// default, so overriding an operation is all it takes to implement it.

#include <optional>
#include <type_traits>
#include <utility>

namespace parlix::ui {

class OptionalOperations {
 public:
  virtual ~OptionalOperations() = default;

  // The operation's answer, or nothing when the object does not implement it.
  template <class F>
  auto ask(F&& call) const -> std::optional<std::invoke_result_t<F>> {
    bool saved = std::exchange(missing_, false);
    auto value = std::forward<F>(call)();
    bool missing = std::exchange(missing_, saved);
    if (missing) return std::nullopt;
    return value;
  }

  // For operations without an answer: whether the object implements it.
  template <class F>
  bool tell(F&& call) const {
    bool saved = std::exchange(missing_, false);
    std::forward<F>(call)();
    return !std::exchange(missing_, saved);
  }

 protected:
  // Called by the default implementation of every optional operation.
  void notImplemented() const { missing_ = true; }

 private:
  mutable bool missing_ = false;
};

}  // namespace parlix::ui
