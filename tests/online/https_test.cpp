// The HTTPS client against a local server with its own certificate authority.
#include <gtest/gtest.h>

#include "fixtures/fixtures.h"
#include "platform/https.h"
#include "tls_server.h"

namespace {

// gtest builds a new fixture for each test, so each gets its own folder and its own freshly made
// authority. The client's options are set for the whole process, which is why a test routes the
// client before its first request.
class HttpsTest : public ::testing::Test {
 protected:
  fixtures::TempDir dir;
  // Must stay below dir: members are initialised in declaration order, and make_pki writes the CA
  // file into that folder.
  testnet::Pki pki = testnet::make_pki(dir.path());
  std::string base() const { return "https://www.tamsel.invalid"; }
};

TEST_F(HttpsTest, ReadsBodyFromTrustedServerAndReportsErrorStatus) {
  testnet::TlsServer server(pki, [](const std::string&, const std::string& path) {
    if (path == "/page") return testnet::Reply{200, "hello, 世界"};
    return testnet::Reply{404, "missing"};
  });
  testnet::point_client_at(server, pki);

  auto ok = platform::https_get(base() + "/page");
  EXPECT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "hello, 世界");

  // An error status counts as a failure but is still reported, while the text "missing" that the
  // server sent is dropped.
  auto missing = platform::https_get(base() + "/nothing");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(missing.body.empty());
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"www.tamsel.invalid/page", "www.tamsel.invalid/nothing"}));
}

TEST_F(HttpsTest, RequestCarriesNoQueryOrBody) {
  testnet::TlsServer server(pki, [](const std::string&, const std::string&) { return testnet::Reply{200, "x"}; });
  testnet::point_client_at(server, pki);
  ASSERT_TRUE(platform::https_get(base() + "/run").ok);
  auto raw = server.raw_requests();
  ASSERT_EQ(raw.size(), 1u);
  // rfind with position 0 matches at the very start alone, so this is a prefix test. The blank
  // straight after /run shows that no query was added.
  EXPECT_EQ(raw[0].rfind("GET /run HTTP/1.1\r\n", 0), 0u) << raw[0];
  EXPECT_EQ(raw[0].find("Content-Length"), std::string::npos);
}

TEST_F(HttpsTest, RejectsCertificateOfUnknownAuthority) {
  fixtures::TempDir other;
  testnet::Pki stranger = testnet::make_pki(other.path(), true);
  testnet::TlsServer server(stranger, [](const std::string&, const std::string&) { return testnet::Reply{200, "x"}; });
  // The client trusts our CA, the server shows a certificate of another.
  testnet::point_client_at(server, pki);
  auto r = platform::https_get(base() + "/page");
  EXPECT_FALSE(r.ok);
  // The server logs a request after a completed handshake, so an empty list shows that the client
  // broke off before sending one.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpsTest, RejectsCertificateForAnotherName) {
  testnet::TlsServer server(pki, [](const std::string&, const std::string&) { return testnet::Reply{200, "x"}; });
  testnet::point_client_at(server, pki);
  platform::HttpsOptions o = platform::https_options();
  // Added to the current options, so the test CA and the other routes stay. With the name routed
  // to the running server, the refusal comes from the certificate, which does not list that name,
  // and not from a failed connection.
  o.connect_to.push_back("elsewhere.example.invalid:443:127.0.0.1:" + std::to_string(server.port()));
  platform::set_https_options(o);
  EXPECT_FALSE(platform::https_get("https://elsewhere.example.invalid/page").ok);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpsTest, SpeaksHttpsOnlyAlsoAfterRedirects) {
  testnet::TlsServer server(pki, [](const std::string&, const std::string& path) {
    if (path == "/moved") return testnet::Reply{302, "", "https://www.tamsel.invalid/target"};
    if (path == "/plain") return testnet::Reply{302, "", "http://www.tamsel.invalid/target"};
    return testnet::Reply{200, "target"};
  });
  testnet::point_client_at(server, pki);

  auto followed = platform::https_get(base() + "/moved");
  EXPECT_TRUE(followed.ok) << followed.error;
  EXPECT_EQ(followed.body, "target");

  // The request for /plain itself arrives and is logged below; its http target is not followed, so
  // /target appears just once, from /moved.
  EXPECT_FALSE(platform::https_get(base() + "/plain").ok);
  EXPECT_FALSE(platform::https_get("http://127.0.0.1:" + std::to_string(server.port()) + "/target").ok);
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"www.tamsel.invalid/moved", "www.tamsel.invalid/target",
                                                         "www.tamsel.invalid/plain"}));
}

TEST_F(HttpsTest, SilentServerAndRefusedConnectionEndAsFailures) {
  testnet::TlsServer server(pki, [](const std::string&, const std::string&) { return testnet::Reply{200, "x"}; });
  // Set before the client connects, because the flag is looked at once for each accepted
  // connection.
  server.set_silent(true);
  testnet::point_client_at(server, pki, 500);
  auto silent = platform::https_get(base() + "/page");
  EXPECT_FALSE(silent.ok);
  EXPECT_FALSE(silent.error.empty());

  platform::HttpsOptions o = platform::https_options();
  // Assigning replaces the whole route list, leaving the closed port as the one place this name
  // leads to.
  o.connect_to = {"www.tamsel.invalid:443:127.0.0.1:" + std::to_string(testnet::closed_port())};
  platform::set_https_options(o);
  EXPECT_FALSE(platform::https_get(base() + "/page").ok);
}

TEST_F(HttpsTest, ReservedNamesFailWithoutLookupUnlessRouted) {
  testnet::TlsServer server(pki, [](const std::string&, const std::string&) { return testnet::Reply{200, "x"}; });
  testnet::point_client_at(server, pki);
  EXPECT_TRUE(platform::https_get("https://www.tamsel.invalid/page").ok);
  // Not routed: refused before any resolver or server is asked.
  for (const char* url : {"https://other.tamsel.invalid/page", "https://OTHER.Tamsel.INVALID./page", "https://invalid/"}) {
    // The three addresses cover a sibling name, mixed case with a trailing dot, and the bare
    // top-level name.
    auto r = platform::https_get(url);
    EXPECT_FALSE(r.ok) << url;
    EXPECT_EQ(r.error, "reserved name that never resolves") << url;
  }
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
