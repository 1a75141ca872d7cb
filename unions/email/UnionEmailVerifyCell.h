#pragma once
// One e-mail suffix row of a union: an editable field (its return key ends
// editing) and a delete button. It tells its screen of every change, of the
// start of editing and of a delete tap; it stops listening to its field's
// notifications when it goes away.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/NotificationCenter.h"
#include "platform/ui/TableViewCell.h"

namespace parlix {

namespace ui {
class Button;
class TextField;
}  // namespace ui

class UnionEmailVerifyCell;

class UnionEmailVerifyCellDelegate {
 public:
  virtual ~UnionEmailVerifyCellDelegate() = default;
  virtual void deleteEmailVerifyItem(UnionEmailVerifyCell& cell) = 0;
  // The field's whole text, untrimmed, after every change.
  virtual void textDidChanged(UnionEmailVerifyCell& cell, const std::string& emailSuffix) = 0;
  virtual void textDidEditing(UnionEmailVerifyCell& cell) = 0;
};

class UnionEmailVerifyCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kInterfaceName = "UnionEmailVerifyCell";
  static constexpr double kRowHeight = 50;
  static constexpr std::string_view kPlaceholder = "输入邮箱后缀，如 pku.edu.cn";
  static constexpr std::string_view kDeletePicture = "s_chat_icon_del";

  // Makes the interface "UnionEmailVerifyCell" known (once is enough).
  static void registerInterface();
  static std::shared_ptr<UnionEmailVerifyCell> make();
  std::string className() const override { return "UnionEmailVerifyCell"; }

  std::weak_ptr<UnionEmailVerifyCellDelegate> delegate;
  std::shared_ptr<ui::TextField> inputField;
  std::shared_ptr<ui::Button> deleteButton;

  // The row's text (empty shows no text) and whether it may be deleted.
  void setEmailVerifyInfo(const std::string& emailSuffix, bool canDelete);
  // The field's text trimmed of white space and line breaks; nothing when empty.
  std::optional<std::string> emailSuffix() const;
  bool canDelete() const { return canDelete_; }
  // Whether the field is being edited (the cell itself never is); setting it
  // starts or ends the editing.
  bool isFirstResponder() const;
  void setIsFirstResponder(bool editing);
  // Whether the row's text is acceptable; when it is not, its whole text is
  // selected so the user sees what to fix.
  bool checkEmailSuffix();
  // An untrimmed text is acceptable when, trimmed, it is empty or "1@" and it
  // form an e-mail address.
  static bool isAcceptableSuffix(std::string_view text);

  void deleteEmailVerifyAction(ui::Control* sender);

 private:
  UnionEmailVerifyCell();
  void build();

  bool canDelete_ = true;
  base::ScopedObservation textChange_;
  base::ScopedObservation editingBegan_;
};

}  // namespace parlix
