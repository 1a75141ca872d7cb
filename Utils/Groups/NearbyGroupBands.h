#pragma once
// Groups near the user, page by page, in bands: a distance band or a meeting
// place, each with its groups. Both group-finding screens keep one and show
// its states their own way (spinners, tips, the location message).
//
// A page that continues the last band (its first band has the same name)
// joins it, so a band cut by a page boundary stays one section. A further
// page that fails is asked again at the next scroll instead of being
// skipped. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Common/KREngineRequests.h"

namespace parlix {

class KRGroupInfo;
class KorvaleEngine;

class NearbyGroupBands {
 public:
  using Group = std::shared_ptr<KRGroupInfo>;
  struct Position {
    double latitude = 0;
    double longitude = 0;
  };
  // The position the location service reports when it has none.
  static constexpr double kNoPlace = -180;
  static constexpr int32_t kPageSize = 20;
  // Where the last first page is kept for the next opening.
  static constexpr std::string_view kCacheKey = "groupGetNewNearby";

  // The bands in reply order (nothing before the first answer) and whether each is open.
  std::optional<std::vector<Group>> bands;
  std::vector<bool> isOpen;
  Position location;
  // The last page asked; -1 once a page came back empty.
  int64_t page = 0;

  // Asks where the user is: `done` gets the fix, or nothing when location
  // services are off, the service fails or it reports no place.
  static void locate(std::function<void(std::optional<Position>)> done);
  bool hasNoPlace() const { return location.latitude == kNoPlace && location.longitude == kNoPlace; }
  // A position worth asking about: known, and not the 0/0 of an unset one.
  bool isPlaced() const;
  void forgetPlace() { location = {kNoPlace, kNoPlace}; }

  // No bands (and an answer that says so).
  void clear();
  // A first page, every band open.
  void show(std::vector<Group> first);
  // A further page; false (and no further page) when it is empty.
  bool append(std::vector<Group> more);
  // The bands of a reply's "result": the list, or the "groups" of an object.
  static std::vector<Group> bandsOf(const nlohmann::json& reply);

  // The first page from the service at `location`; the page count restarts.
  void requestFirstPage(KorvaleEngine& engine, std::function<void(const KREngineReply&)> done);
  // The next page; `done` hears the reply and the page it answers (hand a
  // failed one to pageFailed).
  void requestNextPage(KorvaleEngine& engine, std::function<void(const KREngineReply&, int64_t page)> done);
  // After a failed next page: that page is asked again next time.
  void pageFailed(int64_t failedPage) {
    if (page == failedPage) page = failedPage - 1;
  }

  // The stored first page of the last opening, if any.
  static void readStored(KorvaleEngine& engine, std::function<void(std::vector<Group>)> done);
  static void store(KorvaleEngine& engine, const nlohmann::json& reply);

 private:
  void requestPage(KorvaleEngine& engine, int64_t number, std::function<void(const KREngineReply&)> done,
                   std::string_view what);
};

}  // namespace parlix
