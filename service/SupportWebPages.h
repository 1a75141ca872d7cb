#pragma once
// The service's own pages the about screen opens on the web host: the terms
// of service ("/terms") and the feedback page ("/support"). Each visit is
// kept with the query it came with, so the demo and tests can see what a
// client sent; the feedback page shows the details it received and a form
// whose text is sent back to "/support" (POST) and kept with those details.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace parlix::service {

class ServiceStore;

struct WebPageVisit {
  std::string path;
  nlohmann::json query;  // every query item as text, the last of a repeated name
};

// The visits of one page, oldest first.
std::vector<WebPageVisit> webPageVisits(ServiceStore& store, std::string_view path);

// A feedback sent from the page: its text and the details the page carried.
struct FeedbackEntry {
  std::string content;
  nlohmann::json details;  // the detail fields as texts
};
inline constexpr size_t kMaxFeedbackBytes = 4000;

// The feedback received, oldest first.
std::vector<FeedbackEntry> feedbackReceived(ServiceStore& store);

}  // namespace parlix::service
