#include "meals/RubMealViewCell.h"

#include "Engine/Model/KRFeedInfo.h"

namespace parlix {

RubMealViewCell::RubMealViewCell() = default;

std::shared_ptr<RubMealViewCell> RubMealViewCell::make() { return std::make_shared<RubMealViewCell>(); }

void RubMealViewCell::registerInterface() {}

double RubMealViewCell::heightOfCellForFeedInfo(const std::shared_ptr<KRFeedInfo>&) { return kHeight; }

void RubMealViewCell::setUserCurrentLocation(double latitude, double longitude) {
  latitude_ = latitude;
  longitude_ = longitude;
}

void RubMealViewCell::setFeedInfo(const std::shared_ptr<KRFeedInfo>& feed) { feedInfo_ = feed; }

std::string RubMealViewCell::distanceText(double) { return {}; }

}  // namespace parlix
