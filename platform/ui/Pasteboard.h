#pragma once
// Pasteboards: the general one (what the user copied last) and named ones
// that applications hand data through. Each holds typed items (a type name
// such as "public.utf8-plain-text" to bytes); the text is the plain-text
// item. A persistent pasteboard outlives its application (a flag here: there
// is one process). Tests put data on them as another application would.
//
// Main thread.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Data.h"

namespace parlix::ui {

class Pasteboard {
 public:
  static constexpr std::string_view kGeneralName = "com.apple.UIKit.pboard.general";
  static constexpr std::string_view kPlainTextType = "public.utf8-plain-text";

  static Pasteboard& generalPasteboard();
  // The pasteboard of that name; made when `create` (else null when missing).
  static std::shared_ptr<Pasteboard> pasteboardWithName(const std::string& name, bool create);
  static void removePasteboardWithName(const std::string& name);
  // Empties the general pasteboard and forgets the named ones.
  static void purgeSharedInstance();

  explicit Pasteboard(std::string name = std::string(kGeneralName)) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

  // Null when the pasteboard holds no text.
  const std::optional<std::string>& string() const { return string_; }
  void setString(std::optional<std::string> text);
  bool hasStrings() const { return string_.has_value(); }

  // Typed items. Setting one replaces that type's bytes.
  void setData(const base::Data& data, const std::string& type);
  std::optional<base::Data> dataForType(const std::string& type) const;
  const std::map<std::string, base::Data>& items() const { return items_; }
  // Replaces every item (and the text with the plain-text item, if any).
  void setItems(std::map<std::string, base::Data> items);

  bool isPersistent() const { return persistent_; }
  void setPersistent(bool persistent) { persistent_ = persistent; }

  // Grows with every change.
  long changeCount() const { return changeCount_; }

 private:
  std::string name_;
  std::optional<std::string> string_;
  std::map<std::string, base::Data> items_;
  bool persistent_ = false;
  long changeCount_ = 0;
};

}  // namespace parlix::ui
