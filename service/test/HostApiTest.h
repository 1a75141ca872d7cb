#pragma once
// A whole started service and calls to its HTTP API as its signed-in users:
// the base of route tests that need the host's own settings (receipt keys,
// clocks, a world) rather than one route family on a bare server.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <httplib.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/Json.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"

namespace parlix::service::test {

class HostApiTest : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  // A user with an account and a session; its token is kept for the calls.
  void signIn(const std::string& uid) {
    auto& store = host_->store();
    store.putAccount({"u" + uid, "pw", uid});
    store.putUser(uid, {{"name", "n" + uid}});
    tokens_[uid] = store.openSession(uid).token;
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", host_->apiPort());
    c.set_read_timeout(10, 0);
    return c;
  }
  httplib::Headers auth(const std::string& uid) const { return {{"Authorization", "MAuth " + tokens_.at(uid)}}; }
  static json read(const httplib::Result& r) { return r ? base::json::parse(r->body).value_or(json()) : json(); }
  json post(const std::string& as, const std::string& path, const httplib::Params& fields) const {
    return read(client().Post(path, auth(as), fields));
  }
  json get(const std::string& as, const std::string& path, const httplib::Params& fields = {}) const {
    return read(client().Get(path, fields, auth(as)));
  }
  static std::string code(const json& reply) {
    return base::json::stringForKey(base::json::dictForKey(reply, "result"), "error_code");
  }
  static bool ok(const json& reply) { return reply.value("apistatus", 0) == 1; }
  // The "result" of a successful reply; -1 for an error reply.
  static int result(const json& reply) { return ok(reply) ? reply.value("result", -1) : -1; }

  // The first column of the first row of `sql` in the service's store.
  int64_t count(const char* sql) const {
    return host_->store().with([&](SQLite::Database& db) {
      SQLite::Statement s(db, sql);
      s.executeStep();
      return s.getColumn(0).getInt64();
    });
  }

  std::unique_ptr<ServiceHost> host_;
  std::map<std::string, std::string> tokens_;
};

}  // namespace parlix::service::test
