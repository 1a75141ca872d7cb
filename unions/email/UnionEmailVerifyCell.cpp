/*
 * Builds one editable suffix row and passes its events on to a delegate held weakly. The cell is
 * created first and then laid out and wired, so that the field's two notifications and the delete
 * tap become delegate calls. The row's text lives in the field, and the cell itself stores just
 * the delete flag. Reading and checking the text trim it, while the delegate receives it raw.
 */
#include "unions/email/UnionEmailVerifyCell.h"

#include "Engine/Common/KRCommonUtils.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/TextField.h"

namespace parlix {

namespace union_email_verify_cell {
constexpr double kWidth = 320;
constexpr double kFieldX = 15;
// With a row 50 high, the field runs from x 15 to 268 (320 - 15 - 44 - 8 = 253 wide) and the
// button starts at 272 (320 - 44 - 4), 3 points from the top: a gap of 4 lies between them.
constexpr double kButtonSize = 44;
}  // namespace union_email_verify_cell

UnionEmailVerifyCell::UnionEmailVerifyCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kInterfaceName)) {}

void UnionEmailVerifyCell::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // The screen calls this on each load, so a name that is already known is left as it is.
  if (!registry.has(kInterfaceName))
    registry.registerBuilder(std::string(kInterfaceName), [] { return UnionEmailVerifyCell::make(); });
}

std::shared_ptr<UnionEmailVerifyCell> UnionEmailVerifyCell::make() {
  std::shared_ptr<UnionEmailVerifyCell> cell(new UnionEmailVerifyCell());
  // Done after construction because build() takes a shared pointer to the cell, which does not
  // exist while the constructor runs.
  cell->build();
  return cell;
}

void UnionEmailVerifyCell::build() {
  namespace c = union_email_verify_cell;
  setFrame(ui::Rect(0, 0, c::kWidth, kRowHeight));
  setBackgroundColor(ui::Color::whiteColor());
  setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  auto content = contentView();
  inputField = std::make_shared<ui::TextField>(
      ui::Rect(c::kFieldX, 8, c::kWidth - c::kFieldX - c::kButtonSize - 8, kRowHeight - 16));
  inputField->setFont(ui::Font::systemFont(15));
  inputField->setTextColor(ui::Color::rgb255(51, 51, 51));
  inputField->setPlaceholder(std::string(kPlaceholder));
  inputField->setBorderStyle(ui::TextBorderStyle::None);
  // The return key only ends editing.
  inputField->addAction([] {}, ui::ControlEvent::EditingDidEndOnExit);
  content->addSubview(inputField);
  deleteButton = ui::Button::withType(ui::ButtonType::Custom);
  deleteButton->setFrame(ui::Rect(c::kWidth - c::kButtonSize - 4, (kRowHeight - c::kButtonSize) / 2, c::kButtonSize,
                                  c::kButtonSize));
  deleteButton->setImage(ui::Image::named(kDeletePicture), ui::ControlState::Normal);
  deleteButton->setAccessibilityLabel("删除邮箱后缀");
  // The cell owns the button, and the button keeps its action: a strong pointer in it would form a
  // cycle and keep the cell alive.
  std::weak_ptr<UnionEmailVerifyCell> weak = sharedAs<UnionEmailVerifyCell>();
  deleteButton->addAction(
      [weak](ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) self->deleteEmailVerifyAction(&sender);
      },
      ui::ControlEvent::TouchUpInside);
  content->addSubview(deleteButton);
  auto line = std::make_shared<ui::ImageView>(ui::Rect(c::kFieldX, kRowHeight - 0.5, c::kWidth - c::kFieldX, 0.5));
  line->setBackgroundColor(ui::Color::rgb255(221, 221, 221));
  addSubview(line);

  auto& center = base::NotificationCenter::defaultCenter();
  // The observers are tied to this field, so typing in another row does not reach this cell's
  // delegate.
  const void* field = inputField.get();
  textChange_ = base::ScopedObservation(
      center, center.addObserver(std::string(ui::kTextFieldTextDidChangeNotification), field,
                                 [weak](const base::Notification&) {
                                   auto self = weak.lock();
                                   auto d = self ? self->delegate.lock() : nullptr;
                                   if (d) d->textDidChanged(*self, self->inputField->text());
                                 }));
  editingBegan_ = base::ScopedObservation(
      center, center.addObserver(std::string(ui::kTextFieldTextDidBeginEditingNotification), field,
                                 [weak](const base::Notification&) {
                                   auto self = weak.lock();
                                   auto d = self ? self->delegate.lock() : nullptr;
                                   if (d) d->textDidEditing(*self);
                                 }));
}

void UnionEmailVerifyCell::setEmailVerifyInfo(const std::string& emailSuffix, bool canDelete) {
  inputField->setText(emailSuffix);
  // Kept apart from the button's hidden state so that the screen can ask canDelete() whether a
  // shown row is out of date.
  canDelete_ = canDelete;
  deleteButton->setHidden(!canDelete);
}

std::optional<std::string> UnionEmailVerifyCell::emailSuffix() const {
  // " pku.edu.cn " gives "pku.edu.cn"; a field holding just spaces gives nothing.
  std::string trimmed = base::text::trim(inputField->text());
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

bool UnionEmailVerifyCell::isFirstResponder() const { return inputField->isFirstResponder(); }

void UnionEmailVerifyCell::setIsFirstResponder(bool editing) {
  if (editing)
    inputField->becomeFirstResponder();
  else
    inputField->resignFirstResponder();
}

bool UnionEmailVerifyCell::isAcceptableSuffix(std::string_view text) {
  const std::string trimmed = base::text::trim(text);
  return trimmed.empty() || KRCommonUtils::isValidateEmail("1@" + trimmed);
}

bool UnionEmailVerifyCell::checkEmailSuffix() {
  if (isAcceptableSuffix(inputField->text())) return true;
  // Measured on the field's raw text, not the trimmed one, so spaces around the suffix are
  // selected too.
  inputField->setSelectedRange({0, base::text::length16(inputField->text())});
  return false;
}

void UnionEmailVerifyCell::deleteEmailVerifyAction(ui::Control*) {
  // The delegate removes the row, which may release the last other owner of the cell; this holds
  // it until the call returns.
  auto keep = sharedAs<UnionEmailVerifyCell>();
  // Editing ends while the cell is still in its table, before the delegate takes the row away.
  setIsFirstResponder(false);
  if (auto d = delegate.lock()) d->deleteEmailVerifyItem(*this);
}

}  // namespace parlix
