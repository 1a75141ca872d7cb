// A union's e-mail suffixes over HTTP: who may save them, the check every
// suffix passes (on their own route and inside any props), clearing them,
// and an application by e-mail taking only addresses of the saved domains.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <map>
#include <string>
#include <vector>

#include "platform/base/Json.h"
#include "service/AccessRules.h"
#include "service/Routes.h"
#include "service/UnionEmailSuffixes.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace union_email_suffixes_test {

using nlohmann::json;

constexpr const char* kOwner = "51001";
constexpr const char* kAdmin = "51002";
constexpr const char* kVip = "51003";
constexpr const char* kMember = "51004";
constexpr const char* kStranger = "51005";
constexpr const char* kPath = "/group/add_email_suffixs";

// Builds one union whose APPROVE_MODEL is email and one plain group, both owned by kOwner and with
// the same admin, VIP and member, so a refusal can be tied to the role or to the kind of group.
// kStranger is signed in but joins neither.
class UnionEmailSuffixesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerGroupRoutes(f_.server, f_.context);
    registerGroupSettingsRoutes(f_.server, f_.context);
    for (const char* uid : {kOwner, kAdmin, kVip, kMember, kStranger}) tokens_[uid] = f_.signIn(uid);
    union_ = f_.store->createGroup(kOwner, {{"name", "Campus League"},
                                            {"cat1", 1},
                                            {"cat2", 1},
                                            {"settings", R"({"APPROVE_MODEL":"email"})"},
                                            {"props", R"({"note":"kept"})"}});
    // A cat2 of 0 makes this a group and not a union, which the route refuses even to its owner.
    group_ = f_.store->createGroup(kOwner, {{"name", "Crew"}, {"cat1", 1}, {"cat2", 0}});
    for (const std::string& gid : {union_, group_}) {
      f_.store->addMember(gid, kAdmin, ServiceStore::kRoleAdmin);
      f_.store->addMember(gid, kVip, ServiceStore::kRoleVip);
      f_.store->addMember(gid, kMember);
    }
  }

  // A default argument cannot read the member union_, so an empty gid selects it in the body.
  test::RouteTestFixture::Reply save(const std::string& suffixs, const char* as, const std::string& gid = {}) {
    return f_.post(kPath, {{"gid", gid.empty() ? union_ : gid}, {"suffixs", suffixs}}, tokens_[as]);
  }
  // This and saved() read the store and not the reply, so they show what was really kept after a
  // refusal too.
  json storedProps() { return groupProps(*f_.store->group(union_)); }
  std::vector<std::string> saved() { return savedEmailSuffixes(*f_.store->group(union_)); }

  test::RouteTestFixture f_;
  std::map<std::string, std::string> tokens_;
  std::string union_, group_;
};

TEST_F(UnionEmailSuffixesTest, OnlyTheUnionsOwnerAndManagersSaveAndTheReplyIsTheUnion) {
  struct Case {
    const char* what;
    const char* as;
    bool onUnion;
    std::string code;
  } cases[] = {
      {"a VIP", kVip, true, std::string(kErrorNotAdministrator)},
      {"a plain member", kMember, true, std::string(kErrorNotAdministrator)},
      {"someone outside", kStranger, true, std::string(kErrorNotGroupMember)},
      {"a group that is no union", kOwner, false, std::string(kErrorBadParameter)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = save("pku.edu.cn", c.as, c.onUnion ? union_ : group_);
    EXPECT_EQ(reply.code(), c.code) << reply.body;
    // The union starts without suffixes, so an empty list after each refusal shows that nothing
    // was written. In the last case too it is the union that is read, not the group.
    EXPECT_TRUE(saved().empty());
  }
  EXPECT_EQ(f_.post(kPath, {{"gid", "999999"}, {"suffixs", "a.com"}}, tokens_[kOwner]).code(),
            std::string(kErrorNoSuchGroup));

  auto byAdmin = save("pku.edu.cn,thu.edu.cn", kAdmin);
  ASSERT_TRUE(byAdmin.ok()) << byAdmin.body;
  EXPECT_EQ(base::json::stringForKey(byAdmin.result(), "gid"), union_);
  // A braced list of two plain strings makes a JSON array: it would become an object only if each
  // element were itself a pair starting with a string.
  EXPECT_EQ(byAdmin.result()["props"]["emailSuffixs"], (json{"pku.edu.cn", "thu.edu.cn"}));
  EXPECT_EQ(byAdmin.result()["props"]["note"], "kept") << "the union's other props stay";
  auto byOwner = save("ruc.edu.cn", kOwner);
  ASSERT_TRUE(byOwner.ok()) << byOwner.body;
  EXPECT_EQ(saved(), std::vector<std::string>{"ruc.edu.cn"}) << "a save replaces the whole list";
}

// The client's pattern ("1@" and the suffix form an address), five at most;
// a refused list leaves the saved one as it was.
TEST_F(UnionEmailSuffixesTest, EverySuffixIsCheckedAndARefusalChangesNothing) {
  ASSERT_TRUE(save("old.org", kOwner).ok());
  struct Case {
    const char* suffixs;
    bool ok;
    std::vector<std::string> saved;
  } cases[] = {
      {"pku.edu.cn", true, {"pku.edu.cn"}},
      {"mail.a-b.co.uk", true, {"mail.a-b.co.uk"}},
      {"  abc.com ,\n xyz.io ", true, {"abc.com", "xyz.io"}},
      {"a.com,,  ,b.org", true, {"a.com", "b.org"}},
      {"a.com,b.com,c.com,d.com,e.com", true, {"a.com", "b.com", "c.com", "d.com", "e.com"}},
      {"a.com,b.com,c.com,d.com,e.com,f.com", false, {}},
      {"nodot", false, {}},
      {"abc.c", false, {}},
      {"abc.abcde", false, {}},
      {"abc.com.", false, {}},
      {"ab c.com", false, {}},
      {"a@b.com", false, {}},
      {"a.com,bad_one", false, {}},
      {"学校.cn", false, {}},
  };
  // Holds what was saved before the case at hand. The refused cases all follow the one with five
  // suffixes, so each of them must leave "a.com" to "e.com" in place.
  std::vector<std::string> before = saved();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffixs);
    auto reply = save(c.suffixs, kOwner);
    EXPECT_EQ(reply.ok(), c.ok) << reply.body;
    if (!c.ok) {
      EXPECT_EQ(reply.code(), std::string(kErrorBadParameter));
      EXPECT_FALSE(reply.result().value("error", "").empty()) << "a text the client can show";
    }
    EXPECT_EQ(saved(), c.ok ? c.saved : before);
    before = saved();
  }
  // Nothing left clears the list, the other props staying.
  for (const char* empty : {"", " , "}) {
    // Saved anew on each turn, so that the empty text and the one made of blanks both have
    // something to clear.
    ASSERT_TRUE(save("a.com", kOwner).ok());
    auto cleared = save(empty, kOwner);
    ASSERT_TRUE(cleared.ok()) << cleared.body;
    // The key itself is gone, rather than left behind with an empty list.
    EXPECT_FALSE(storedProps().contains("emailSuffixs"));
    EXPECT_EQ(storedProps()["note"], "kept");
  }
}

// Props written by other routes cannot carry suffixes past the check.
TEST_F(UnionEmailSuffixesTest, SuffixesInsideAnyPropsPassTheSameCheck) {
  // Six suffixes, one over kMaxEmailSuffixes and each valid by itself, so only the count can
  // refuse them.
  const std::string tooMany = R"({"emailSuffixs":["a.com","b.com","c.com","d.com","e.com","f.com"]})";
  struct Case {
    const char* what;
    const char* path;
    std::string props;
    std::string code;
  } cases[] = {
      {"update_props with an invalid suffix", "/group/update_props", R"({"emailSuffixs":["nodot"]})",
       std::string(kErrorBadParameter)},
      {"update_props with six", "/group/update_props", tooMany, std::string(kErrorBadParameter)},
      {"update_props with a number", "/group/update_props", R"({"emailSuffixs":[7]})", std::string(kErrorBadParameter)},
      {"update_basic with an invalid suffix", "/group/update_basic", R"({"emailSuffixs":["a@b.com"]})",
       std::string(kErrorBadParameter)},
      {"update_props with valid ones", "/group/update_props", R"({"emailSuffixs":[" a.com ","b.org"]})", ""},
  };
  // The valid case comes last, so the check after the loop sees its list. Each request is sent as
  // the admin, who may save, which leaves the content as the reason for a refusal; an empty code
  // means success.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = f_.post(c.path, {{"gid", union_}, {"props", c.props}}, tokens_[kAdmin]);
    EXPECT_EQ(reply.code(), c.code) << reply.body;
  }
  EXPECT_EQ(saved(), (std::vector<std::string>{"a.com", "b.org"})) << "kept trimmed";
  // Creation takes props as well: the six suffixes make the whole request fail with the same code
  // as on the update routes.
  auto created = f_.post("/group/create",
                         {{"name", "New League"}, {"cat1", "1"}, {"cat2", "1"}, {"props", tooMany}}, tokens_[kStranger]);
  EXPECT_EQ(created.code(), std::string(kErrorBadParameter)) << created.body;
}

// A suffix must equal the whole domain. A subdomain such as mail.pku.edu.cn is refused, and so is
// pku.edu.cn.evil.com, which merely begins with a suffix, while PKU.edu.CN passes because case is
// ignored.
TEST_F(UnionEmailSuffixesTest, AnApplicationByEmailTakesOnlyAddressesOfTheSavedDomains) {
  ASSERT_TRUE(save("pku.edu.cn,thu.edu.cn", kOwner).ok());
  struct Case {
    const char* address;
    bool waits;
  } cases[] = {
      {"ann@gmail.com", false},
      {"ann@mail.pku.edu.cn", false},
      {"ann@pku.edu.cn.evil.com", false},
      {"ann@PKU.edu.CN", true},
      {"bob@thu.edu.cn", true},
  };
  // One applicant for each address, so that no case meets an application left by an earlier one.
  // The array shares its index with cases and must be at least as long.
  const std::string uids[] = {"51101", "51102", "51103", "51104", "51105"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].address);
    const std::string token = f_.signIn(uids[i]);
    auto reply = f_.post("/groupapply/add", {{"gid", union_}, {"msg", cases[i].address}}, token);
    EXPECT_EQ(reply.ok(), cases[i].waits) << reply.body;
    if (!cases[i].waits) {
      EXPECT_EQ(reply.code(), std::string(kErrorBadParameter));
      EXPECT_NE(reply.result().value("error", "").find("@pku.edu.cn"), std::string::npos) << "the refusal names the domains";
    }
    EXPECT_FALSE(f_.store->member(union_, uids[i]).has_value()) << "an e-mail union never admits at once";
  }
  // Mail went only to the accepted addresses.
  std::vector<std::string> recipients;
  // Rows are read in the order they were inserted, so the recipients follow the order of the
  // cases. The address keeps the letters it was typed with, since lowercasing serves the
  // comparison alone.
  f_.store->with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT recipient FROM mail_outbox ORDER BY rowid");
    while (s.executeStep()) recipients.push_back(s.getColumn(0).getString());
  });
  EXPECT_EQ(recipients, (std::vector<std::string>{"ann@PKU.edu.CN", "bob@thu.edu.cn"}));
  // Cleared, any valid address is taken again.
  ASSERT_TRUE(save("", kOwner).ok());
  // A new user applies, free of the earlier applications. The gmail.com domain was refused above
  // while two suffixes were saved, so its success here comes from clearing them.
  EXPECT_TRUE(f_.post("/groupapply/add", {{"gid", union_}, {"msg", "cat@gmail.com"}}, f_.signIn("51106")).ok());
}

}  // namespace union_email_suffixes_test
}  // namespace parlix::service
