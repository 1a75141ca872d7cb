#pragma once
// The plain list of a group screen: from under the title bar down to
// `bottomSpace` above the view's bottom, behind the screen's other views, its
// data source and delegate the screen itself (held weakly), no separators
// below the last row.

#include <memory>

#include "Utils/Controllers/KRBaseSuperViewController.h"
#include "platform/ui/TableView.h"

namespace parlix {

template <class Screen>
std::shared_ptr<ui::TableView> addGroupListTable(const std::shared_ptr<Screen>& screen, double bottomSpace = 0) {
  auto root = screen->view();
  const ui::Rect b = root->bounds();
  const double top = screen->titleNavBar ? screen->titleNavBar->frame().maxY() : 0;
  auto table = std::make_shared<ui::TableView>(ui::Rect(0, top, b.width(), b.height() - top - bottomSpace));
  table->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  table->setDataSource(std::weak_ptr<ui::TableViewDataSource>(screen));
  table->setDelegate(std::weak_ptr<ui::TableViewDelegate>(screen));
  table->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
  root->insertSubview(table, 0);
  return table;
}

}  // namespace parlix
