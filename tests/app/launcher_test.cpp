// Folders and addresses handed to the launcher (xdg-open, faked first on
// PATH): a launcher that starts and then fails is told in a warning box, as
// one that is missing; the click never waits for the launcher.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/online.h"
#include "app/tab_manual.h"
#include "fixtures/fixtures.h"
#include "platform/platform.h"
#include "tk/tk.h"
#include "ui/review_tab.h"
#include "ui/tab_conf.h"

namespace {

// Each round goes the same way: fake_launcher() installs the script, a press starts it, go()
// releases it, and settle() runs the window until the outcome has been handled.
class LauncherTest : public fixtures::AppTest {
 protected:
  // PATH is put back before the base class tears down, so nothing after the test finds the fake
  // launcher in a folder about to vanish.
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    AppTest::TearDown();
  }
  // Puts an xdg-open running `body` first on PATH; it notes its arguments
  // and starts only once go() is called.
  void fake_launcher(const std::string& body) {
    // The arguments are written before the wait loop, so args() can show what was passed however
    // `body` ends. The script looks for the file `go` every 10 ms, and the exit status of `body`
    // becomes the launcher's own.
    fixtures::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + bin / "args'\nwhile [ ! -e '" +
                                              bin / "go" + "' ]; do sleep 0.01; done\n" + body + "\n");
    chmod((bin / "xdg-open").c_str(), 0755);
    // Built from the saved PATH, not the current one, so repeated calls do not stack `bin` up.
    setenv("PATH", (bin.path() + ":" + old_path_).c_str(), 1);
  }
  void go() { fixtures::write_file(bin / "go", ""); }
  // Lets the window run until it watches no launcher any more.
  void settle() {
    // With no further argument, "after info" lists the pending timers, so an empty list means that
    // no watch is left. The sleeps alone allow 6000 x 5 ms = 30 s before the test fails.
    for (int i = 0; i < 6000; ++i) {
      tk::update();
      if (tk::call({"after", "info"}).empty()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the window still watches a launcher";
  }
  std::string args() {
    std::ifstream in(bin / "args");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fixtures::TempDir bin;
  fixtures::TempDir folder;

 private:
  std::string old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
};

// One way of opening something: `target` is the sole argument expected by the launcher, and the
// warning expected on failure is `head` followed by `ran_and_failed`.
struct Opening {
  const char* name;
  std::function<void()> press;
  std::string target;
  std::string title;
  std::string head;
  std::string ran_and_failed;
};

}  // namespace

TEST_F(LauncherTest, LauncherThatRunsAndFailsIsToldAndTheClickDoesNotWait) {
  const std::string url_head = "无法在浏览器中打开：\n" + ui::URL_PayPal + " 。\n";
  const std::string video_head = "无法在浏览器中打开：\n" + app::URL_Guide_Video + " 。\n";
  const std::string folder_head = "无法打开目录：\n" + folder.path() + " 。\n";
  const Opening openings[] = {
      {"folder", [&] { ui::Fn_OpenFolder(folder.path()); }, folder.path(), "无法打开目录", folder_head,
       "用来打开目录的程序 xdg-open 未能打开它，可能没有可用的文件管理器。"},
      {"donation page", [] { tk::call({ui::button_donate_paypal, "invoke"}); }, ui::URL_PayPal, "无法打开网页",
       url_head, "用来打开网页的程序 xdg-open 未能打开它，可能没有可用的浏览器。"},
      {"guide video", [] { tk::call({app::wg_btn_video1, "invoke"}); }, app::URL_Guide_Video, "无法打开网页",
       video_head, "用来打开网页的程序 xdg-open 未能打开它，可能没有可用的浏览器。"},
  };
  for (const auto& o : openings) {
    for (bool fails : {true, false}) {
      SCOPED_TRACE(std::string(o.name) + (fails ? ", launcher fails" : ", launcher opens"));
      // A `go` left from the previous round would release the new launcher at once, and an old
      // `args` could pass for its output.
      platform::remove_file(bin / "go");
      platform::remove_file(bin / "args");
      fake_launcher(fails ? "echo 'xdg-open: no method available' >&2\nexit 3" : "exit 0");
      boxes.boxes.clear();
      o.press();
      // The launcher is still held in its loop here, so a box at this point would have come before
      // its exit status was known.
      tk::update();
      EXPECT_TRUE(boxes.boxes.empty()) << "the click returned before the launcher ended";
      go();
      settle();
      EXPECT_EQ(args(), o.target + "\n");
      if (!fails) {
        EXPECT_TRUE(boxes.boxes.empty());
        continue;
      }
      ASSERT_EQ(boxes.boxes.size(), 1u);
      EXPECT_EQ(boxes.boxes[0].kind, "showwarning");
      EXPECT_EQ(boxes.boxes[0].title, o.title);
      EXPECT_EQ(boxes.boxes[0].message, o.head + o.ran_and_failed);
    }
  }
}

TEST_F(LauncherTest, BrowserLinkWithoutALauncherThatStartsIsTold) {
  const std::string head = "无法在浏览器中打开：\n" + ui::URL_PayPal + " 。\n";
  fixtures::TempDir unrunnable;
  fixtures::write_file(unrunnable / "xdg-open", "#!/bin/sh\n");
  // Without an execute bit the file is found but cannot be started, which has a message of its
  // own, apart from a missing launcher.
  chmod((unrunnable / "xdg-open").c_str(), 0644);
  const std::pair<std::string, std::string> paths[] = {
      {bin.path(), head + "找不到用来打开网页的程序 xdg-open，请安装 xdg-utils。"},
      {unrunnable.path(), head + "用来打开网页的程序 xdg-open 无法启动。"},
  };
  for (const auto& [path, message] : paths) {
    SCOPED_TRACE(path);
    boxes.boxes.clear();
    // PATH is this one folder alone, so an xdg-open installed on the machine cannot step in. `bin`
    // is empty in this test.
    setenv("PATH", path.c_str(), 1);
    tk::call({ui::button_donate_paypal, "invoke"});
    // No settle() is needed: a launcher that cannot start is reported before the invoke returns.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, "showwarning");
    EXPECT_EQ(boxes.boxes[0].title, "无法打开网页");
    EXPECT_EQ(boxes.boxes[0].message, message);
  }
}
