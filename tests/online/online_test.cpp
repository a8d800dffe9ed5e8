// Usage counters, the version check with its tenth tab, and the start-up's
// requests, against a local HTTPS server.
#include <gtest/gtest.h>

#include "ui/window.h"
#include "app/online.h"
#include "app/startup.h"
#include "catalog/settings.h"
#include "ui/statuslog.h"
#include "fixtures/fixtures.h"
#include "fixtures/layout.h"
#include "platform/https.h"
#include "tls_server.h"
#include "tk/tk.h"
#include "ui/settings_tab.h"
#include "ui/tab_conf.h"

namespace {

// Written as the server logs requests: host and path joined, without the scheme.
const std::string kRun = "counter.tamsel.invalid/tamseldupfilekiller/run";
const std::string kVersion = "www.tamsel.invalid/tamselver.html";

// The path part of one of the program's addresses, as the server sees it.
std::string seen(const std::string& url) { return url.substr(std::string("https://").size()); }

// The name ends at the first comma and the date text at the next one or at the end of the body.
// Surrounding white space stays in date_text but does not spoil the number: " 20240801 \r\n" still
// gives 20240801. A blank inside the digits, other characters, a number too large for the type or
// a name that is not valid UTF-8 yields no result at all.
TEST(VersionReply, ReadsNameAndDate) {
  struct Case {
    std::string body;
    bool ok;
    std::string name, date_text;
    int64_t date;
  };
  const Case cases[] = {
      {"1.8,20240621", true, "1.8", "20240621", 20240621},
      {"1.8,20240801,beta", true, "1.8", "20240801", 20240801},
      {"1.8,20240801\n", true, "1.8", "20240801\n", 20240801},
      {"1.8, 20240801 \r\n", true, "1.8", " 20240801 \r\n", 20240801},
      {"新版,20240801", true, "新版", "20240801", 20240801},
      {"1.8", false, "", "", 0},
      {"1.8,2024-08-01", false, "", "", 0},
      {"", false, "", "", 0},
      {"1.8,", false, "", "", 0},
      {"1.8,2024 0801", false, "", "", 0},
      {"1.8,99999999999999999999", false, "", "", 0},
      {"1.8\xff,20240801", false, "", "", 0},      // not UTF-8
      {"1.8\xc0\xaf,20240801", false, "", "", 0},  // overlong form
  };
  for (const auto& c : cases) {
    auto v = app::parse_version_reply(c.body);
    // Stops the test on a mismatch, so the lines below never read an empty optional.
    ASSERT_EQ(v.has_value(), c.ok) << c.body;
    if (!c.ok) continue;
    EXPECT_EQ(v->name, c.name);
    EXPECT_EQ(v->date_text, c.date_text);
    EXPECT_EQ(v->date, c.date);
  }
}

// Runs the program against one local server whose answers are plain members. The handler reads
// them when a request comes in, so a test can change body or status between two calls without
// building a new server.
class OnlineTest : public fixtures::AppTest {
 protected:
  testnet::Pki pki = testnet::make_pki(program.path());
  std::string version_body;
  int version_status = 200;
  int counter_status = 200;
  // Declared last and so destroyed first: its destructor joins the server thread before the
  // members that the handler reads are gone.
  std::unique_ptr<testnet::TlsServer> server;

  void SetUp() override {
    fixtures::AppTest::SetUp();
    server = std::make_unique<testnet::TlsServer>(pki, [this](const std::string& host, const std::string&) {
      // The host alone picks the answer; the path is ignored, so both counter addresses get
      // counter_status.
      if (host == "counter.tamsel.invalid") return testnet::Reply{counter_status, "<html>count</html>"};
      return testnet::Reply{version_status, version_body};
    });
    testnet::point_client_at(*server, pki);
  }
  // Nine without a newer release, ten once the version tab has been added.
  size_t tab_count() { return tk::call_list({ui::MainNoteBook, "tabs"}).size(); }
};

TEST_F(OnlineTest, LaterReleaseDateAddsTenthTabBehindTheOthers) {
  version_body = "1.8,20240621";
  app::Fn_GetNewVersion();
  ASSERT_EQ(tab_count(), 10u);
  // Tab positions count from 0, so 9 is the tenth tab.
  EXPECT_EQ(tk::call({ui::MainNoteBook, "tab", 9, "-text"}), "  ** 发现新版本，请尽快更新 **  ");
  EXPECT_EQ(tk::call({ui::MainNoteBook, "index", app::NewVerTab}), "9");
  // The new tab is added without being selected; the user stays on the guide.
  EXPECT_EQ(tk::call({ui::MainNoteBook, "select"}), ui::GuideTab);
  EXPECT_EQ(tk::cget(app::Ver_lbl, "-text"), "在用版本：1.7  ->  新版本：1.8，新版发布时间：20240621");
  EXPECT_EQ(tk::cget(app::Update_btn, "-text"), "访问官网下载新版本");
  EXPECT_EQ(fixtures::place_info(app::Ver_lbl)["-x"], "10");
  EXPECT_EQ(fixtures::place_info(app::Ver_lbl)["-y"], "10");
  EXPECT_EQ(fixtures::place_info(app::Update_btn)["-x"], "10");
  EXPECT_EQ(fixtures::place_info(app::Update_btn)["-y"], "40");

  std::vector<std::string> opened;
  // Replaces the opener with a recorder, so the button's address can be checked without starting a
  // browser.
  app::set_url_opener([&](const std::string& url) { opened.push_back(url); });
  tk::call({app::Update_btn, "invoke"});
  EXPECT_EQ(opened, std::vector<std::string>{app::URL_Homepage});

  // One check per run: a second one adds no second tab.
  app::Fn_GetNewVersion();
  EXPECT_EQ(tab_count(), 10u);
  EXPECT_EQ(server->requests(), std::vector<std::string>{kVersion});
}

// The version name plays no part: 1.5 with 20250101 adds a tab, 1.7 with 20240620 does not. A body
// that would add a tab is also ignored when it comes with status 500 or 404.
TEST_F(OnlineTest, OnlyTheDateDecides) {
  struct Case {
    std::string body;
    int status;
    bool tab;
  };
  const Case cases[] = {
      {"1.7,20240620", 200, false},  {"1.6,20230101", 200, false},       {"1.5,20250101", 200, true},
      {"1.8,20240801,beta", 200, true}, {"1.8,20240801\n", 200, true},   {"1.8", 200, false},
      {"1.8,2024-08-01", 200, false},   {"", 200, false},                {"1.8,20240801", 500, false},
      {"1.8,20240801", 404, false},
  };
  for (const auto& c : cases) {
    version_body = c.body;
    version_status = c.status;
    app::Fn_GetNewVersion();
    EXPECT_EQ(tab_count(), c.tab ? 10u : 9u) << c.body << " " << c.status;
    // Brings the window back to nine tabs for the next row. Without it the row "1.8", which
    // expects 9, would still count the tab left by the row before it, and no further request would
    // go out while that tab exists.
    if (tk::exists(app::NewVerTab)) tk::call({"destroy", app::NewVerTab});
  }
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(OnlineTest, LabelShowsFieldsAsReceived) {
  // The second comma ends the date field, so its text is "20250101\n" and the x is dropped. The
  // label shows the line break as it came.
  version_body = "1.5,20250101\n,x";
  app::Fn_GetNewVersion();
  ASSERT_TRUE(tk::exists(app::Ver_lbl));
  EXPECT_EQ(tk::cget(app::Ver_lbl, "-text"), "在用版本：1.7  ->  新版本：1.5，新版发布时间：20250101\n");
}

TEST_F(OnlineTest, UntrustedOrSilentServerAddsNoTab) {
  fixtures::TempDir other;
  testnet::Pki stranger = testnet::make_pki(other.path(), true);
  {
    // The date lies far ahead, so an accepted reply would certainly add a tab; nine tabs therefore
    // mean that the reply was refused. This server ends with the block, and the client has to be
    // routed again afterwards.
    testnet::TlsServer untrusted(stranger, [](const std::string&, const std::string&) {
      return testnet::Reply{200, "1.8,20990101"};
    });
    testnet::point_client_at(untrusted, pki);
    app::Fn_GetNewVersion();
    EXPECT_EQ(tab_count(), 9u);
    EXPECT_FALSE(app::Fn_OpenCounter(app::CounterURL_Run1));
  }
  version_body = "1.8,20990101";
  server->set_silent(true);
  // Routes back to the fixture's server, with a limit of 500 ms so that each of the two waiting
  // calls ends soon.
  testnet::point_client_at(*server, pki, 500);
  app::Fn_GetNewVersion();
  EXPECT_EQ(tab_count(), 9u);
  EXPECT_FALSE(app::Fn_OpenCounter(app::CounterURL_Run1));
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(OnlineTest, CounterIsDoneOnlyForAPageServedNormally) {
  EXPECT_TRUE(app::Fn_OpenCounter(app::CounterURL_Run1));
  EXPECT_TRUE(app::Fn_OpenCounter(app::CounterURL_DB_Initial));
  counter_status = 500;
  EXPECT_FALSE(app::Fn_OpenCounter(app::CounterURL_Run1));
  counter_status = 404;
  EXPECT_FALSE(app::Fn_OpenCounter(app::CounterURL_Run1));
  EXPECT_FALSE(app::Fn_OpenCounter("http://counter.tamsel.invalid/tamseldupfilekiller/run"));
  EXPECT_FALSE(app::Fn_OpenCounter("no address"));
  // Six calls leave four entries: the ones answered with 500 and 404 did reach the server, while
  // the http address and the text that is no address never got that far.
  EXPECT_EQ(server->requests(), (std::vector<std::string>{kRun, seen(app::CounterURL_DB_Initial), kRun, kRun}));
}

TEST_F(OnlineTest, EndOfStartupCountsThenChecksUnlessDevMode) {
  // This date adds no tab. That matters for the second half, because an existing version tab would
  // keep the next check from sending its request.
  version_body = "1.7,20240620";
  fixtures::ui_state().program.DevMode = 0;
  app::Fn_Online_AtStart(fixtures::ui_state().program.DevMode);
  EXPECT_EQ(server->requests(), (std::vector<std::string>{kRun, kVersion}));

  fixtures::ui_state().program.DevMode = 1;
  version_body = "1.8,20240801";
  app::Fn_Online_AtStart(fixtures::ui_state().program.DevMode);
  // No counter page, but the version check still runs.
  EXPECT_EQ(server->requests(), (std::vector<std::string>{kRun, kVersion, kVersion}));
  EXPECT_EQ(tab_count(), 10u);
}

// Four loads give two requests. The first is skipped in DevMode, the second gets a 500 and so does
// not count as done, the third succeeds, and the fourth finds nothing left to do.
TEST_F(OnlineTest, CatalogueIsCountedAtSettingsLoadsUntilOneRequestSucceeds) {
  const std::string once = seen(app::CounterURL_DB_Initial);
  fixtures::ui_state().program.DevMode = 1;
  ui::Fn_Conf_Set(fixtures::ui_state());
  EXPECT_TRUE(server->requests().empty());

  fixtures::ui_state().program.DevMode = 0;
  counter_status = 500;
  ui::Fn_Conf_Set(fixtures::ui_state());
  counter_status = 200;
  ui::Fn_Conf_Set(fixtures::ui_state());
  ui::Fn_Conf_Set(fixtures::ui_state());
  EXPECT_EQ(server->requests(), (std::vector<std::string>{once, once}));
}

TEST_F(OnlineTest, BrowserLinksOpenTheirAddresses) {
  std::vector<std::string> opened;
  app::set_url_opener([&](const std::string& url) { opened.push_back(url); });
  // Calls the commands by the names under which Tk knows them, the way a widget would. The
  // addresses go to the opener, so the HTTPS client sends nothing.
  tk::call({"Fn_OpenHomepage"});
  tk::call({"Fn_OpenPayPal"});
  tk::call({"Fn_OpenGuideVideo"});
  EXPECT_EQ(opened, (std::vector<std::string>{app::URL_Homepage, ui::URL_PayPal, app::URL_Guide_Video}));
  EXPECT_TRUE(server->requests().empty());
}

TEST(OnlineAddresses, AreHttpsUnderTheReservedDomain) {
  for (const auto* url : {&app::CounterURL_Run1, &app::CounterURL_DB_Initial, &app::URL_Version, &app::URL_Homepage,
                          &ui::URL_PayPal, &app::URL_Guide_Video, &app::About_Comments_URL}) {
    EXPECT_EQ(url->rfind("https://", 0), 0u) << *url;
    std::string host = url->substr(8, url->find('/', 8) - 8);
    // ".invalid" is 8 characters long, so the host must be longer than that: a bare ".invalid"
    // would not pass.
    EXPECT_TRUE(host.size() > 8 && host.compare(host.size() - 8, 8, ".invalid") == 0) << *url;
  }
  EXPECT_EQ(app::URL_Version, app::URL_Homepage + "tamselver.html");
  // File names are appended directly to the homepage address, so it has to bring the slash itself.
  EXPECT_EQ(app::URL_Homepage.back(), '/');
}

// The real start-up with its network step on.
class StartupNetworkTest : public fixtures::AppTest {
 protected:
  // Leaves out the base class's SetUp. Both tests call app::startup themselves, after routing the
  // client, because the requests go out during that call.
  void SetUp() override { start_in_setup = false; }
  app::StartOptions options() { return app::StartOptions{program.path(), home.path(), true}; }
};

TEST_F(StartupNetworkTest, ReadyWindowThenCounterThenVersionTab) {
  testnet::Pki pki = testnet::make_pki(program.path());
  testnet::TlsServer server(pki, [](const std::string& host, const std::string&) {
    if (host == "counter.tamsel.invalid") return testnet::Reply{200, "ok"};
    return testnet::Reply{200, "1.8,20240801"};
  });
  testnet::point_client_at(server, pki);
  boxes.install();
  ASSERT_EQ(app::startup(options()), 0);
  auto req = server.requests();
  // Searches for the two entries instead of comparing the whole list, so other requests made
  // during start-up do not matter. The assertions below rule out end() before the positions are
  // compared.
  auto run = std::find(req.begin(), req.end(), kRun);
  auto version = std::find(req.begin(), req.end(), kVersion);
  ASSERT_NE(run, req.end());
  ASSERT_NE(version, req.end());
  EXPECT_LT(run - req.begin(), version - req.begin());
  // The order check looks at the first match alone; this makes sure that the run was not counted
  // twice.
  EXPECT_EQ(std::count(req.begin(), req.end(), kRun), 1);
  EXPECT_EQ(tk::call_list({ui::MainNoteBook, "tabs"}).size(), 10u);
  EXPECT_EQ(tk::call({ui::MainNoteBook, "select"}), ui::GuideTab);
  EXPECT_EQ(ui::label_Status_BarVar.get(), "准备就绪！");
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(StartupNetworkTest, UnreachableNetworkStillEndsStartup) {
  // Nothing listens: the requests fail and the window is ready without a tab.
  platform::HttpsOptions o;
  // Both hosts need a route of their own to a closed port. No CA file is set, since a refused
  // connection never gets as far as a certificate.
  o.connect_to = {"counter.tamsel.invalid:443:127.0.0.1:" + std::to_string(testnet::closed_port()),
                  "www.tamsel.invalid:443:127.0.0.1:" + std::to_string(testnet::closed_port())};
  platform::set_https_options(o);
  boxes.install();
  ASSERT_EQ(app::startup(options()), 0);
  EXPECT_EQ(tk::call_list({ui::MainNoteBook, "tabs"}).size(), 9u);
  EXPECT_EQ(ui::label_Status_BarVar.get(), "准备就绪！");
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
