#pragma once
// A stand-in of the nearby feature's results grid for tests below the
// features: it keeps one row per source id, with the source's name on
// screen, and remembers what the radar set on it. Install() makes every
// radar use it until the returned guard goes.

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Views/KRRadarScanView.h"
#include "platform/base/Json.h"
#include "platform/ui/Label.h"

namespace parlix::test {

class KRNearbyUserGridStandIn : public KRNearbyUserGrid {
 public:
  explicit KRNearbyUserGridStandIn(const ui::Rect& frame) : KRNearbyUserGrid(frame) {}

  void setDelegate(std::weak_ptr<KRNearByUserViewDelegate> d) override { delegate = std::move(d); }
  void setGid(std::string g) override { gid = std::move(g); }
  void setScanType(int32_t t) override { scanType = t; }
  void addItem(const std::shared_ptr<KRMsgItemInfo>& msg) override {
    const std::string id = base::json::stringForKey(msg->srcDic(), "id");
    if (id.empty()) return;
    for (const auto& known : ids)
      if (known == id) return;
    ids.push_back(id);
    names.push_back(msg->srcDes().value_or(id));
    auto row = std::make_shared<ui::Label>(ui::Rect(20, 30 + 30 * double(names.size() - 1), bounds().width() - 40, 26));
    row->setText(names.back());
    row->setTextColor(ui::Color::whiteColor());
    addSubview(row);
  }
  int itemCount() const override { return int(ids.size()); }

  std::weak_ptr<KRNearByUserViewDelegate> delegate;
  std::string gid;
  int32_t scanType = -1;
  std::vector<std::string> ids;
  std::vector<std::string> names;

  // Every radar's grid is a stand-in while the guard lives; the grids made are listed.
  struct Installed {
    Installed() {
      auto made = grids;
      KRRadarScanView::setNearbyUserViewMaker([made](const ui::Rect& frame) {
        auto grid = std::make_shared<KRNearbyUserGridStandIn>(frame);
        made->push_back(grid);
        return grid;
      });
    }
    ~Installed() { KRRadarScanView::setNearbyUserViewMaker(nullptr); }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;
    std::shared_ptr<std::vector<std::shared_ptr<KRNearbyUserGridStandIn>>> grids =
        std::make_shared<std::vector<std::shared_ptr<KRNearbyUserGridStandIn>>>();
  };
};

}  // namespace parlix::test
