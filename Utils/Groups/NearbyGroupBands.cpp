/*
 * Keeps the paged list of nearby groups: it finds the position, asks the engine for pages, turns
 * replies into bands and merges each page into those already held. The request methods only send
 * and count; the caller reads the reply with bandsOf and hands the result to show or append, or
 * reports a failed page. bands and isOpen run in parallel, one flag per band, so they must change
 * together. The first page can also be stored and read back through the engine's cache.
 */
#include "Utils/Groups/NearbyGroupBands.h"

#include <string>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "platform/base/Json.h"

namespace parlix {

// With location services off, done runs before this method returns, so callers must be ready for
// an immediate answer.
void NearbyGroupBands::locate(std::function<void(std::optional<Position>)> done) {
  if (!KRLocationServiceUtil::isLocationServiceOpen()) {
    done(std::nullopt);
    return;
  }
  KRLocationServiceUtil::shareInstance().getUserCurrentLocation(
      [done](const std::optional<std::string>&) { done(std::nullopt); },
      [done](const geo::Location& fix) {
        const geo::Coordinate at = fix.coordinate;
        // Both values must match, because a longitude of -180 is a real one by itself.
        if (at.latitude == kNoPlace && at.longitude == kNoPlace) {
          done(std::nullopt);
          return;
        }
        done(Position{at.latitude, at.longitude});
      });
}

bool NearbyGroupBands::isPlaced() const {
  return location.latitude != kNoPlace && location.longitude != kNoPlace && location.latitude != 0 &&
         location.longitude != 0;
}

void NearbyGroupBands::clear() {
  // Leaves an empty list rather than no list, which is how "nothing found" differs from "not
  // answered yet".
  bands.emplace();
  isOpen.clear();
}

void NearbyGroupBands::show(std::vector<Group> first) {
  // Sized before the move below, while first still has its elements.
  isOpen.assign(first.size(), true);
  bands = std::move(first);
}

bool NearbyGroupBands::append(std::vector<Group> more) {
  if (more.empty()) {
    page = -1;
    return false;
  }
  if (!bands) bands.emplace();
  auto& list = *bands;
  // With no band left (a pull emptied the list meanwhile) the page starts new ones.
  const Group last = list.empty() ? nullptr : list.back();
  for (auto& band : more) {
    if (last && band->address == last->address) {
      last->groupInfos.insert(last->groupInfos.end(), band->groupInfos.begin(), band->groupInfos.end());
    } else {
      list.push_back(std::move(band));
      isOpen.push_back(true);
    }
  }
  return true;
}

// A reply that isn't an object, or has no "result", gives no bands, which append would take as the
// end of paging; check for a failed request first.
std::vector<NearbyGroupBands::Group> NearbyGroupBands::bandsOf(const nlohmann::json& reply) {
  // Read in place: a page is long and copying it costs as much as reading it.
  const nlohmann::json* result = reply.is_object() ? base::json::find(reply, "result") : nullptr;
  if (!result) return {};
  if (result->is_object()) {
    const nlohmann::json* groups = base::json::find(*result, "groups");
    return groups ? KRGroupInfo::recordsFromArray(*groups) : std::vector<Group>{};
  }
  return KRGroupInfo::recordsFromArray(*result);
}

void NearbyGroupBands::requestPage(KorvaleEngine& engine, int64_t number,
                                   std::function<void(const KREngineReply&)> done, std::string_view what) {
  const Position at = location;
  sendEngineRequest(
      engine, std::move(done),
      [&](int32_t tag, base::Error* error) {
        // The engine takes longitude before latitude, the reverse of Position's order.
        return engine.groupGetNewNearbyWithlon(float(at.longitude), float(at.latitude), 0, 0, int32_t(number),
                                               kPageSize, tag, error);
      },
      what);
}

void NearbyGroupBands::requestFirstPage(KorvaleEngine& engine, std::function<void(const KREngineReply&)> done) {
  page = 1;
  requestPage(engine, 1, std::move(done), "nearby groups");
}

void NearbyGroupBands::requestNextPage(KorvaleEngine& engine,
                                       std::function<void(const KREngineReply&, int64_t page)> done) {
  // Counted when asked, not when answered. From page 1 this asks for 2; if that fails,
  // pageFailed(2) sets the count back to 1 and the next call asks for 2 again. Callers must stop
  // once page is -1, since counting on from there would give 0.
  const int64_t next = ++page;
  requestPage(
      engine, next, [done = std::move(done), next](const KREngineReply& reply) { done(reply, next); },
      "more nearby groups");
}

void NearbyGroupBands::readStored(KorvaleEngine& engine, std::function<void(std::vector<Group>)> done) {
  engine.getCacheReponseDicForurl(std::string(kCacheKey), [done = std::move(done)](const KREngineReply& stored) {
    // With nothing stored, done is never called, so don't hang required work on it.
    if (stored) done(KRGroupInfo::recordsFromArray(base::json::arrayForKey(*stored, "result")));
  });
}

void NearbyGroupBands::store(KorvaleEngine& engine, const nlohmann::json& reply) {
  engine.saveCacheWithString(reply.dump(), std::string(kCacheKey));
}

}  // namespace parlix
