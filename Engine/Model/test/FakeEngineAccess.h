#pragma once
// A stand-in for the engine as the records see it, and a scope that installs
// one (the previous access comes back at the end of the scope).

#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "Engine/Model/EngineAccess.h"

namespace parlix::test {

class FakeEngineAccess : public record::EngineAccess {
 public:
  std::string baseUrl() const override { return base; }
  std::string uid() const override { return userId; }
  nlohmann::json globalConfig() const override { return config; }
  int32_t userLevel() const override { return level; }

  std::string base = "http://img.test";
  std::string userId;
  nlohmann::json config = nlohmann::json::object();
  int32_t level = 0;
};

class ScopedEngineAccess {
 public:
  explicit ScopedEngineAccess(std::shared_ptr<record::EngineAccess> access =
                                  std::make_shared<FakeEngineAccess>())
      : access_(std::move(access)), previous_(record::installEngineAccess(access_)) {}
  ~ScopedEngineAccess() {
    record::uninstallEngineAccess(access_.get());
    if (previous_ && !record::engineAccess()) record::installEngineAccess(previous_);
  }
  ScopedEngineAccess(const ScopedEngineAccess&) = delete;
  ScopedEngineAccess& operator=(const ScopedEngineAccess&) = delete;

  // The installed fake (when one was given).
  FakeEngineAccess& fake() { return static_cast<FakeEngineAccess&>(*access_); }

 private:
  std::shared_ptr<record::EngineAccess> access_;
  std::shared_ptr<record::EngineAccess> previous_;
};

}  // namespace parlix::test
