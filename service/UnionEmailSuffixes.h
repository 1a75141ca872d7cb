#pragma once
// The e-mail suffixes of a union that admits members by e-mail: the domains
// its managers accept, kept in its props as "emailSuffixs". Every way into
// those props goes through the same check, so an address is only ever
// compared with suffixes that passed it.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/ServiceStore.h"

namespace parlix::service {

inline constexpr const char* kEmailSuffixesKey = "emailSuffixs";
inline constexpr size_t kMaxEmailSuffixes = 5;

// Whether `suffix` (already trimmed) is a domain an address may end in: as the
// client checks it, "1@" and the suffix form an address.
bool isEmailSuffix(const std::string& suffix);

// The suffixes of a comma-separated text, trimmed, empty ones left out;
// RouteError for an invalid one or more than kMaxEmailSuffixes.
std::vector<std::string> checkedEmailSuffixes(const std::string& text);
// The same for a props value ("emailSuffixs" as a list of texts).
nlohmann::json checkedEmailSuffixes(const nlohmann::json& value);
// Checks the "emailSuffixs" a props object carries, if any, keeping only
// what passed (trimmed); RouteError otherwise.
void checkEmailSuffixesIn(nlohmann::json& props);

// The suffixes the union keeps; empty when it keeps none.
std::vector<std::string> savedEmailSuffixes(const ServiceStore::Group& unionGroup);
// Whether the union takes `address` (already a valid address): any address
// while it keeps no suffix, else one whose domain is a kept suffix, letters
// compared without case.
bool acceptsEmailAddress(const ServiceStore::Group& unionGroup, const std::string& address);

}  // namespace parlix::service
