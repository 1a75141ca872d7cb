/*
 * Stores typed bytes and keeps the text in step with them: string_ mirrors the plain-text entry of
 * items_, so each setter that touches one updates the other and then raises the change count. The
 * general board comes from a process-wide slot, named ones from a static map.
 */
#include "platform/ui/Pasteboard.h"

#include "platform/base/SharedInstance.h"

namespace parlix::ui {

namespace pasteboard {
base::SharedInstance<Pasteboard>& slot() {
  static auto& s = base::SharedInstance<Pasteboard>::forProcess();
  return s;
}
std::map<std::string, std::shared_ptr<Pasteboard>, std::less<>>& named() {
  static std::map<std::string, std::shared_ptr<Pasteboard>, std::less<>> boards;
  return boards;
}
}  // namespace pasteboard

Pasteboard& Pasteboard::generalPasteboard() { return *pasteboard::slot().get(); }

std::shared_ptr<Pasteboard> Pasteboard::pasteboardWithName(const std::string& name, bool create) {
  auto& boards = pasteboard::named();
  auto it = boards.find(name);
  if (it != boards.end()) return it->second;
  if (!create) return nullptr;
  auto board = std::make_shared<Pasteboard>(name);
  boards.emplace(name, board);
  return board;
}

// The map only shares ownership: whoever still holds the board keeps it, but creating the name
// again makes a new one.
void Pasteboard::removePasteboardWithName(const std::string& name) { pasteboard::named().erase(name); }

void Pasteboard::purgeSharedInstance() {
  pasteboard::slot().reset();
  pasteboard::named().clear();
}

// Null removes the item, while an empty string still counts as text and leaves an item of zero
// bytes.
void Pasteboard::setString(std::optional<std::string> text) {
  string_ = std::move(text);
  if (string_) items_[std::string(kPlainTextType)] = base::Data(string_->begin(), string_->end());
  else items_.erase(std::string(kPlainTextType));
  ++changeCount_;
}

void Pasteboard::setData(const base::Data& data, const std::string& type) {
  items_[type] = data;
  // Other types leave the text alone.
  if (type == kPlainTextType) string_ = std::string(data.begin(), data.end());
  ++changeCount_;
}

// Hands out a copy, and tells a missing type (nullopt) from one stored with no bytes.
std::optional<base::Data> Pasteboard::dataForType(const std::string& type) const {
  auto it = items_.find(type);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

void Pasteboard::setItems(std::map<std::string, base::Data> items) {
  items_ = std::move(items);
  // Looks in items_ because the parameter has been moved from.
  auto text = items_.find(std::string(kPlainTextType));
  if (text != items_.end()) string_ = std::string(text->second.begin(), text->second.end());
  else string_.reset();
  ++changeCount_;
}

}  // namespace parlix::ui
