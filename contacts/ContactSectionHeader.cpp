/*
 * Builds the header view at a fixed size of 320 by 24. An empty key returns early with the bare
 * clear view; otherwise the stretching picture goes in first and the label after it, so that the
 * letter is drawn on top.
 */
#include "contacts/ContactSectionHeader.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

ui::ViewPtr makeContactSectionHeader(const std::string& key) {
  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, 320, kContactSectionHeaderHeight));
  header->setBackgroundColor(ui::Color::clear());
  if (key.empty()) return header;
  auto background = std::make_shared<ui::ImageView>(header->bounds());
  background->setImage(ui::Image::named(kContactSectionHeaderImage));
  background->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  header->addSubview(background);
  auto label = std::make_shared<ui::Label>(ui::Rect(10, 0, 200, kContactSectionHeaderHeight));
  label->setBackgroundColor(ui::Color::clear());
  label->setTextColor(ui::Color::darkGray());
  label->setFont(ui::Font::boldSystemFont(13));
  label->setText(key);
  header->addSubview(label);
  return header;
}

}  // namespace parlix
