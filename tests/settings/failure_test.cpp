// Settings-tab clicks on a catalogue that another program holds locked past
// the wait: each is told in the "系统错误" box with its cause, changes
// nothing in memory or on the screen, and leaves the window usable, so the
// same click works once the lock is gone.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <optional>

#include "catalog/catalog.h"
#include "config_rows.h"
#include "fixtures/fixtures.h"
#include "tk/tk.h"
#include "ui/causes.h"
#include "ui/settings_tab.h"
#include "ui/tab_conf.h"
#include "ui/tab_db.h"
#include "ui/window.h"

using settingstest::int_row;
using settingstest::str_row;

using namespace ui;

namespace {

// Performs settings-tab actions while a second connection holds the catalogue locked, then repeats
// each one without the lock. The table of clicks pairs an action with a snapshot function, and the
// loop compares snapshots taken before the lock, after the failed press and after the working one.
// All clicks share one window and catalogue, so each starts from what the previous one left. The
// second test makes a recount fail after its setting was stored, and checks that the busy state is
// over when the error box opens.
const std::string kLocked = "操作未能完成！\n原因：" + sqlite_cause(SQLITE_BUSY) + "。";

class SettingsFailure : public fixtures::AppTest {
 protected:
  // The marked folder gives the reset click something to remove; with an empty target_path its
  // count would be the same before and after.
  void SetUp() override {
    AppTest::SetUp();
    tk::call({MainNoteBook, "select", ConfTab});
    fixtures::conn().exec("insert into target_path (pathname) values ('/data/')");
    tk::update();
  }
  // Another program's write lock, with no wait on this side.
  void lock() {
    other_.emplace(catalog::open_connection(fixtures::ui_state().catalog.DB_File));
    // EXCLUSIVE takes the lock at once, where a plain BEGIN would wait for the first statement
    // that needs it.
    other_->exec("BEGIN EXCLUSIVE");
    // With a zero timeout SQLite returns SQLITE_BUSY immediately instead of retrying, so a press
    // does not have to sit out the normal wait.
    fixtures::conn().exec("PRAGMA busy_timeout = 0");
  }
  // Needs a preceding lock(), because it uses the connection opened there. Rolling back leaves the
  // catalogue as the press left it.
  void unlock() {
    other_->exec("ROLLBACK");
    other_.reset();
  }
  std::string text(const std::string& widget) { return tk::cget(widget, "-text"); }
  std::string entry() {
    std::string s = tk::call({text_FileSize_Min, "get", "1.0", "end"});
    return s.substr(0, s.size() - 1);
  }
  // Boxes with other titles are passed over, so a question asked by the same click does not
  // disturb the comparison. The kind is checked on the way.
  std::vector<std::string> system_errors() {
    std::vector<std::string> out;
    for (const auto& b : boxes.boxes)
      if (b.title == "系统错误") {
        EXPECT_EQ(b.kind, "showwarning");
        out.push_back(b.message);
      }
    return out;
  }
  void expect_idle() {
    EXPECT_FALSE(fixtures::ui_state().run.window_busy);
    for (const auto* w : {&Button_DB_ScanAll, &button_Conf_DBV, &button_Conf_DBReset, &Button_Conf_Filesize})
      EXPECT_EQ(state(*w), "normal") << *w;
    EXPECT_EQ(state(text_FileSize_Min), "normal");
    // For a ttk combobox, readonly is the usable state: a value can be picked from the list but
    // not typed.
    EXPECT_EQ(state(wg_cbx_core), "readonly");
    EXPECT_EQ(tk::call({MainNoteBook, "tab", 1, "-state"}), "normal");
  }
  std::string title() { return tk::call({"wm", "title", RootWindow}); }
  fixtures::TempDir archive;

 private:
  std::optional<catalog::Db> other_;
};

// press holds the whole user action, including filling in the widget, because it is run twice:
// once against the lock and once without it.
struct Click {
  const char* name;
  std::function<void()> press;
  // What the screen, memory and catalogue show before the click; compared
  // after the failed click (unchanged) and after the click that works.
  std::function<std::string()> seen;
};

}  // namespace

TEST_F(SettingsFailure, ClickOnALockedCatalogueIsToldAndChangesNothing) {
  auto& st = fixtures::ui_state();
  // Answers the folder chooser with the archive folder, so no dialog waits for a user.
  tk::set_directory_hook([this](const std::string&, const std::string&) { return archive.path(); });
  const Click clicks[] = {
      {"compaction", [] { tk::call({button_Conf_DBV, "invoke"}); }, [] { return std::string(); }},
      {"reset", [] { tk::call({button_Conf_DBReset, "invoke"}); },
       [] { return std::to_string(*fixtures::conn().query_int("select count(*) from target_path")); }},
      {"checker pool size",
       [] {
         tk::call({wg_cbx_core, "set", "1"});
         // Setting a ttk combobox from code does not raise its selection event, so the event a
         // user's pick would cause is generated here.
         tk::call({"event", "generate", wg_cbx_core, "<<ComboboxSelected>>"});
         tk::update();
       },
       [&] {
         // Joins the value in memory, the stored row, the widget and the window title, so a failed
         // click that changed just one of them is noticed. A missing row reads as -1.
         return std::to_string(st.settings.int_Cores) + "|" + std::to_string(int_row("Cores").value_or(-1)) + "|" +
                tk::call({wg_cbx_core, "get"}) + "|" + title();
       }},
      {"reader pool size",
       [] {
         tk::call({wg_cbx_Readers, "set", "3"});
         tk::call({"event", "generate", wg_cbx_Readers, "<<ComboboxSelected>>"});
         tk::update();
       },
       [&] {
         return std::to_string(st.settings.int_ReadCores) + "|" + std::to_string(int_row("ReadCores").value_or(-1)) +
                "|" + tk::call({wg_cbx_Readers, "get"}) + "|" + title();
       }},
      {"minimum size",
       [] {
         tk::call({text_FileSize_Min, "delete", "1.0", "end"});
         tk::call({text_FileSize_Min, "insert", "1.0", "4096"});
         tk::call({Button_Conf_Filesize, "invoke"});
         tk::update();
       },
       [&] {
         return std::to_string(st.settings.filesize_min) + "|" + std::to_string(int_row("filesize_min").value_or(-1)) +
                "|" + text(label_Conf_Currsize);
       }},
      {"archive folder",
       [] {
         // After the failed save the chosen folder is still waiting in purge_dir_new. The second
         // press then skips the chooser and only saves, which shows that the user need not choose
         // again.
         if (fixtures::ui_state().purge_dir_new.empty()) tk::call({button_Conf_PurgeDir, "invoke"});
         tk::call({button_Conf_PurgeDir_new, "invoke"});
       },
       [&] {
         return st.settings.purge_dir.value_or("none") + "|" + str_row("purge_dir").value_or("none") + "|" +
                text(label_Conf_PurgeDir);
       }},
  };
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.name);
    // Some snapshots query the catalogue, so they are taken before lock() and after unlock().
    const std::string before = c.seen();
    boxes.boxes.clear();
    lock();
    c.press();
    unlock();
    EXPECT_EQ(system_errors(), std::vector<std::string>{kLocked});
    EXPECT_EQ(c.seen(), before);
    expect_idle();
    if (std::string(c.name) == "archive folder") {
      EXPECT_EQ(st.purge_dir_new, archive.path()) << "the choice waits for the next save";
    }

    // The box from the locked press is still recorded; without clearing it, the check below would
    // find it again.
    boxes.boxes.clear();
    c.press();
    EXPECT_TRUE(system_errors().empty());
    // Compaction has an empty snapshot, which cannot differ, so for it the absence of an error box
    // is the whole check.
    if (std::string(c.name) != "compaction") {
      EXPECT_NE(c.seen(), before) << "the same click works without the lock";
    }
    expect_idle();
  }
  // The hook captures this fixture, so it is removed before the fixture goes away.
  tk::set_directory_hook(nullptr);
}

// The new minimum is stored, so it is in effect; the recount it starts fails
// inside the busy state, which ends as the failure unwinds: the box finds
// the window idle.
TEST_F(SettingsFailure, FailingRecountEndsTheBusyStateBeforeItIsTold) {
  // The recount needs target_file, while the minimum is stored in sys_config. Dropping only the
  // former lets the save succeed and the step after it fail.
  fixtures::conn().exec("drop table target_file");
  // Starts as true so that the test also fails if no box is ever shown.
  bool busy_at_box = true;
  std::vector<std::string> told;
  tk::set_message_box_hook([&](const tk::MessageBox& b) {
    // Sampled while the box is being opened; a check after the click would also pass if the busy
    // state ended only once the box was closed.
    busy_at_box = fixtures::ui_state().run.window_busy || state(Button_DB_ScanAll) != "normal";
    // Keeps the title and the first line of the message, leaving out the cause on the lines after
    // it.
    told.push_back(b.title + "|" + b.message.substr(0, b.message.find('\n')));
    return std::string("ok");
  });
  tk::call({text_FileSize_Min, "delete", "1.0", "end"});
  tk::call({text_FileSize_Min, "insert", "1.0", "10"});
  tk::call({Button_Conf_Filesize, "invoke"});
  EXPECT_EQ(told, std::vector<std::string>{"系统错误|操作未能完成！"});
  EXPECT_FALSE(busy_at_box);
  expect_idle();
  EXPECT_EQ(fixtures::ui_state().settings.filesize_min, 10);
  EXPECT_EQ(int_row("filesize_min"), 10);
  EXPECT_EQ(fixtures::ui_state().run.busy_depth, 0);
}
