#pragma once
// A service on loopback for route tests: a temporary store, a started
// ApiServer whose RouteContext knows its address, signed-in test users and a
// small HTTP client. Register the route families under test on `server`:
//
//   RouteTestFixture f;
//   registerFeedRoutes(f.server, f.context);
//   auto token = f.signIn("10001", {{"name", "Ann"}});
//   auto reply = f.get("/groups/statuses/show", {{"id", "1"}}, token);
//   EXPECT_EQ(reply.code(), "20430");

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/base/Json.h"
#include "service/ApiServer.h"
#include "service/RouteSupport.h"
#include "service/ServiceStore.h"

namespace parlix::service::test {

class RouteTestFixture {
 public:
  using Fields = std::vector<std::pair<std::string, std::string>>;

  struct Reply {
    int status = 0;  // 0 when no answer came
    std::string body;
    std::string contentType;
    std::string location;  // a redirect's target
    nlohmann::json json;  // null unless the body is JSON

    bool ok() const { return status == 200 && json.is_object() && json.value("apistatus", 0) == 1; }
    const nlohmann::json& result() const { return json.at("result"); }
    // The error envelope's "error_code"; empty on success.
    std::string code() const {
      if (!json.is_object() || !json.contains("result") || !json["result"].is_object()) return {};
      return json["result"].value("error_code", "");
    }
  };

  RouteTestFixture() : store(ServiceStore::openTemporary()), context(std::make_shared<RouteContext>()) {
    EXPECT_TRUE(store) << "temporary store";
    EXPECT_TRUE(server.start()) << "loopback server";
    context->store = store;
    context->baseUrl = server.baseUrl();
  }

  // Adds (or replaces) the user with `profile` and opens a session; the token.
  std::string signIn(const std::string& uid, nlohmann::json profile = nlohmann::json::object()) {
    store->putUser(uid, std::move(profile));
    return store->openSession(uid).token;
  }

  Reply get(const std::string& path, const Fields& query = {}, const std::string& token = {}) {
    httplib::Params params(query.begin(), query.end());
    return read(client().Get(path, params, headers(token)));
  }

  // A form-encoded POST.
  Reply post(const std::string& path, const Fields& form = {}, const std::string& token = {}) {
    httplib::Params params(form.begin(), form.end());
    return read(client().Post(path, headers(token), params));
  }

  // A multipart POST with `fields` and one file part.
  Reply upload(const std::string& path, const std::string& partName, const std::string& bytes,
               const Fields& fields = {}, const std::string& token = {}) {
    httplib::MultipartFormDataItems items;
    for (const auto& [k, v] : fields) items.push_back({k, v, "", ""});
    items.push_back({partName, bytes, "picture.jpg", "image/jpeg"});
    return read(client().Post(path, headers(token), items));
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", server.port());
    c.set_read_timeout(10, 0);
    c.set_connection_timeout(5, 0);
    return c;
  }

  std::shared_ptr<ServiceStore> store;
  std::shared_ptr<RouteContext> context;
  ApiServer server;

 private:
  static httplib::Headers headers(const std::string& token) {
    httplib::Headers h;
    if (!token.empty()) h.emplace("Authorization", "MAuth " + token);
    return h;
  }

  static Reply read(const httplib::Result& res) {
    Reply reply;
    if (!res) return reply;
    reply.status = res->status;
    reply.body = res->body;
    reply.contentType = res->get_header_value("Content-Type");
    reply.location = res->get_header_value("Location");
    if (auto parsed = base::json::parse(res->body)) reply.json = std::move(*parsed);
    return reply;
  }
};

}  // namespace parlix::service::test
