// The nearby bands as pages arrive: a band cut by a page boundary stays one,
// an empty page ends paging, a failed page is asked again, and both reply
// forms of a page read the same.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Groups/NearbyGroupBands.h"

namespace parlix {
namespace nearby_group_bands_test {

nlohmann::json band(const std::string& title, std::initializer_list<int> gids) {
  nlohmann::json groups = nlohmann::json::array();
  for (int gid : gids) groups.push_back({{"gid", gid}, {"name", "g" + std::to_string(gid)}, {"cat1", 2}});
  return {{"title", title}, {"groups", groups}};
}

std::vector<std::string> names(const NearbyGroupBands& bands) {
  std::vector<std::string> out;
  for (const auto& b : *bands.bands) {
    std::string line = b->address.value_or("") + ":";
    for (const auto& g : b->groupInfos) line += " " + g->groupId().value_or("");
    out.push_back(line);
  }
  return out;
}

TEST(NearbyGroupBandsTest, PagesJoinTheBandTheyContinueAndAnEmptyPageEndsPaging) {
  NearbyGroupBands bands;
  bands.show(NearbyGroupBands::bandsOf({{"result", {band("1km", {1, 2}), band("2km", {3})}}}));
  bands.page = 1;
  // The second page comes in the object form and continues "2km".
  ASSERT_TRUE(bands.append(NearbyGroupBands::bandsOf(
      {{"result", {{"groups", {band("2km", {4}), band("5km", {5})}}}}})));
  EXPECT_EQ(names(bands), (std::vector<std::string>{"1km: 1 2", "2km: 3 4", "5km: 5"}));
  EXPECT_EQ(bands.isOpen, (std::vector<bool>{true, true, true}));

  EXPECT_FALSE(bands.append(NearbyGroupBands::bandsOf({{"result", nlohmann::json::array()}})));
  EXPECT_EQ(bands.page, -1);
  EXPECT_EQ(names(bands).size(), 3u);
}

TEST(NearbyGroupBandsTest, AfterTheListWasEmptiedAPageStartsNewBands) {
  NearbyGroupBands bands;
  bands.show(NearbyGroupBands::bandsOf({{"result", {band("1km", {1})}}}));
  bands.clear();
  ASSERT_TRUE(bands.append(NearbyGroupBands::bandsOf({{"result", {band("1km", {2})}}})));
  EXPECT_EQ(names(bands), (std::vector<std::string>{"1km: 2"}));
  EXPECT_EQ(bands.isOpen.size(), 1u);
}

TEST(NearbyGroupBandsTest, AFailedPageIsGivenBackOnlyWhileItIsTheLastAsked) {
  NearbyGroupBands bands;
  bands.page = 3;
  bands.pageFailed(3);
  EXPECT_EQ(bands.page, 2);
  bands.page = 4;  // a later page went out meanwhile
  bands.pageFailed(3);
  EXPECT_EQ(bands.page, 4);
}

TEST(NearbyGroupBandsTest, OnlyAKnownNonZeroPositionCountsAsPlaced) {
  NearbyGroupBands bands;
  EXPECT_FALSE(bands.isPlaced()) << "0/0 is a position never set";
  bands.location = {39.98, 116.47};
  EXPECT_TRUE(bands.isPlaced());
  bands.forgetPlace();
  EXPECT_TRUE(bands.hasNoPlace());
  EXPECT_FALSE(bands.isPlaced());
}

TEST(NearbyGroupBandsTest, RecordsSkipWhatIsNotAGroupAndKeepReplyOrder) {
  const auto records = KRGroupInfo::recordsFromArray(nlohmann::json::parse(R"([{"gid":7},3,"x",null,{"gid":5}])"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]->groupId(), "7");
  EXPECT_EQ(records[1]->groupId(), "5");
  EXPECT_TRUE(KRGroupInfo::recordsFromArray(nlohmann::json::object()).empty());
}

}  // namespace nearby_group_bands_test
}  // namespace parlix
