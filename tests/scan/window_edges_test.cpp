// The edges of scanning in the real window: nested marked folders, a stop
// clicked outside a scan, clicks that land in the last steps of a scan, and a
// catalogue that cannot be written.
#include <gtest/gtest.h>

#include <functional>

#include "ui/window.h"
#include "ui/tab_conf.h"
#include "ui/tab_db.h"
#include "ui/tab_main.h"
#include "ui/browse.h"
#include "catalog/catalog.h"
#include "catalog/settings.h"
#include "ui/statuslog.h"
#include "ui/emptydir_tab.h"
#include "fixtures/fixtures.h"
#include "ui/scan_run.h"

using fixtures::write_file;

namespace {

class ScanEdges : public fixtures::AppTest {
 protected:
  // Each test starts the window once its files are in place.
  ScanEdges() { start_in_setup = false; }
  void TearDown() override {
    if (watching_) tk::call({"trace", "remove", "variable", ui::label_Status_BarVar.name(), "write", "watch_status"});
    AppTest::TearDown();
  }
  // The item of the first row whose column `c` reads `text`.
  std::string item(const std::string& tv, const std::string& text, size_t c = 0) {
    for (const auto& i : tk::tv_children(tv))
      if (tk::tv_values(tv, i).at(c) == text) return i;
    return {};
  }
  void click(const std::string& tv, const std::string& it) {
    ASSERT_FALSE(it.empty());
    tk::call({tv, "selection", "set", it});
    tk::update();
  }
  void invoke(const std::string& w) {
    tk::call({w, "invoke"});
    tk::update();
  }
  void show(const std::string& tab) {
    tk::call({ui::MainNoteBook, "select", tab});
    tk::update();
  }
  // Marks `name` of the folder-content list on tab 1, the way a user does.
  void mark_content(const std::string& name) {
    show(ui::MainTab);
    click(ui::tv_Content, item(ui::tv_Content, name));
    ASSERT_EQ(state(ui::Button_Content_Mark), "normal");
    invoke(ui::Button_Content_Mark);
  }
  // Selects exactly the marked folder `stored` (with trailing separator) on tab 2.
  void select_marked(const std::string& stored) {
    show(ui::DBTab);
    click(ui::tv_DB, item(ui::tv_DB, stored, 7));
  }
  void scan_selected(const std::string& stored) {
    select_marked(stored);
    ASSERT_EQ(state(ui::Button_DB_Scan), "normal");
    invoke(ui::Button_DB_Scan);
  }
  std::vector<std::string> marked_row(const std::string& stored) {
    std::string it = item(ui::tv_DB, stored, 7);
    return it.empty() ? std::vector<std::string>{} : tk::tv_values(ui::tv_DB, it);
  }
  std::string status() { return ui::label_Status_BarVar.get(); }
  int64_t count(const std::string& sql) { return fixtures::conn().query_int(sql).value_or(-1); }
  // Calls `f` with every status text as it is set, inside the work that sets it.
  void watch_status(std::function<void(const std::string&)> f) {
    on_status_ = std::move(f);
    tk::command("watch_status", [this](const auto&) { on_status_(status()); });
    tk::call({"trace", "add", "variable", ui::label_Status_BarVar.name(), "write", "watch_status"});
    watching_ = true;
  }
  void expect_idle() {
    EXPECT_FALSE(fixtures::ui_state().run.window_busy);
    EXPECT_EQ(fixtures::ui_state().run.int_ScanStop.load(), 0);
    EXPECT_TRUE(fixtures::ui_state().run.status_msg.empty());
    EXPECT_EQ(state(ui::Button_DB_StopScan), "disabled");
    EXPECT_EQ(state(ui::Button_DB_ScanAll), "normal");
  }

 private:
  std::function<void(const std::string&)> on_status_;
  bool watching_ = false;
};

}  // namespace

TEST_F(ScanEdges, UnmarkingTheOuterFolderKeepsTheRecordsOfTheInnerOne) {
  write_file(home / "P/top", "top");
  write_file(home / "P/in/x", "same");
  write_file(home / "P/in/y", "same");
  start();
  mark_content("P");
  scan_selected(home / "P/");
  EXPECT_EQ(marked_row(home / "P/").at(1), "3");

  // Into P on tab 1, then mark its folder "in" and scan it.
  show(ui::MainTab);
  click(ui::wg_tv_Main_Path, item(ui::wg_tv_Main_Path, "P"));
  mark_content("in");
  scan_selected(home / "P/in/");
  EXPECT_EQ(marked_row(home / "P/in/").at(1), "2");

  select_marked(home / "P/");
  invoke(ui::Button_DB_Cancel);
  EXPECT_TRUE(marked_row(home / "P/").empty());
  auto in = marked_row(home / "P/in/");
  ASSERT_FALSE(in.empty());
  EXPECT_EQ(in.at(1), "2") << "files";
  EXPECT_EQ(in.at(2), "2") << "with checksum";
  EXPECT_EQ(in.at(4), "2") << "duplicates";
  EXPECT_EQ(count("select count(*) from target_file f join target_path p on p.rowid = f.tp_rowid "
                  "where p.pathname = '" + home / "P/in/" + "'"),
            2);
  EXPECT_EQ(count("select count(*) from target_file"), 2) << "P's own file went with P";
  // The tab 1 row of "in" still shows its statistics.
  show(ui::MainTab);
  ui::Fn_wg_tv_content_reload_force(fixtures::ui_state());
  EXPECT_EQ(tk::tv_values(ui::tv_Content, item(ui::tv_Content, "in")).at(2), "√");
  expect_idle();
}

TEST_F(ScanEdges, AStopClickedDuringARecountDoesNotCancelTheNextScan) {
  write_file(home / "a/x", "same");
  write_file(home / "a/y", "same");
  write_file(home / "b/z", "z");
  start();
  mark_content("a");
  mark_content("b");
  // Each way of recounting outside a scan, with the stop clicked in it.
  const std::pair<const char*, std::function<void()>> recounts[] = {
      {"minimum size",
       [&] {
         show(ui::ConfTab);
         tk::call({ui::text_FileSize_Min, "delete", "1.0", "end"});
         tk::call({ui::text_FileSize_Min, "insert", "1.0", std::to_string(fixtures::ui_state().settings.filesize_min + 1)});
         invoke(ui::Button_Conf_Filesize);
       }},
      {"unmark",
       [&] {
         select_marked(home / "b/");
         invoke(ui::Button_DB_Cancel);
       }},
  };
  bool clicked = false;
  watch_status([&](const std::string& text) {
    if (clicked || text.find("正在重置重复文件数据") == std::string::npos) return;
    clicked = true;
    EXPECT_EQ(state(ui::Button_DB_StopScan), "normal");
    tk::call({ui::Button_DB_StopScan, "invoke"});
  });
  for (const auto& [name, recount] : recounts) {
    clicked = false;
    recount();
    EXPECT_TRUE(clicked) << name;
    expect_idle();
    fixtures::conn().exec("delete from target_file");
    scan_selected(home / "a/");
    EXPECT_NE(status().find("已完成"), std::string::npos) << name << ": " << status();
    EXPECT_EQ(status().find("扫描已取消"), std::string::npos) << name;
    EXPECT_EQ(count("select count(*) from target_file where dup_count = 2"), 2) << name;
  }
}

TEST_F(ScanEdges, NothingStartsInTheLastStepsOfAScanAnUnmarkOrARecount) {
  write_file(home / "a/x", "same");
  write_file(home / "a/y", "same");
  write_file(home / "b/z", "z");
  fixtures::make_dirs(home / "a/empty");  // what an empty-folder scan started inside would list
  start();
  mark_content("a");
  mark_content("b");
  auto set_min_text = [](int64_t v) {
    tk::call({ui::text_FileSize_Min, "delete", "1.0", "end"});
    tk::call({ui::text_FileSize_Min, "insert", "1.0", std::to_string(v)});
  };
  struct Work {
    const char* name;
    std::function<void()> run;
    int64_t marked_after;
    int64_t min_after;
  };
  const Work works[] = {
      {"scan", [&] { scan_selected(home / "a/"); }, 2, 0},
      {"unmark",
       [&] {
         select_marked(home / "b/");
         invoke(ui::Button_DB_Cancel);
       },
       1, 0},
      {"minimum size",
       [&] {
         set_min_text(3);
         invoke(ui::Button_Conf_Filesize);
       },
       1, 3},
  };
  const std::string* buttons[] = {&ui::Button_DB_ScanAll, &ui::Button_DB_Scan,       &ui::Button_ED_ScanAll,
                                  &ui::Button_ED_Scan,    &ui::Button_DB_Cancel,     &ui::Button_Conf_Filesize,
                                  &ui::button_Conf_DBV,   &ui::button_Conf_DBReset};
  int countings = 0;
  bool tried = false;
  watch_status([&](const std::string& text) {
    if (text.find("重复文件数量更新完成。") != std::string::npos) ++countings;
    // The master folder tree's refill after the counting has ended, before
    // the work that ran the counting has.
    if (tried || countings == 0 || text.find("个，已完成。") == std::string::npos) return;
    tried = true;
    EXPECT_TRUE(fixtures::ui_state().run.window_busy);
    for (const auto* b : buttons) {
      EXPECT_EQ(state(*b), "disabled") << *b;
      tk::call({*b, "invoke"});
    }
    // Also the handlers themselves, as a click queued before the busy state would reach them.
    for (const char* c : {"Fn_Btn_Scan", "Fn_tv_DB_Scanall", "Button_CancelMark_Click", "Fn_Conf_Button_Filesize",
                          "Fn_Btn_ED_Scanall", "Fn_DB_VACUUM", "Fn_DB_Reset"})
      tk::call({c});
  });
  for (const auto& w : works) {
    countings = 0;
    tried = false;
    // A recount with a new minimum would show in the setting.
    set_min_text(fixtures::ui_state().settings.filesize_min + 100);
    select_marked(home / "a/");
    w.run();
    EXPECT_TRUE(tried) << w.name;
    EXPECT_EQ(countings, 1) << w.name << ": one counting, nothing started inside";
    EXPECT_EQ(count("select count(*) from target_path"), w.marked_after) << w.name;
    EXPECT_EQ(fixtures::ui_state().settings.filesize_min, w.min_after) << w.name;
    EXPECT_EQ(count("select count(*) from target_file where dup_count = 2"), 2) << w.name;
    EXPECT_TRUE(boxes.boxes.empty()) << w.name << ": no reset question";
    EXPECT_TRUE(fixtures::ui_state().empty_dirs.lst_EmptyDir.empty()) << w.name << ": no empty-folder scan";
    expect_idle();
  }
}

TEST_F(ScanEdges, ACatalogueThatCannotBeWrittenEndsTheScanAsFailed) {
  // Enough checksums that writing them back needs new pages.
  for (int i = 0; i < 300; ++i) write_file(home / ("a/f" + std::to_string(i)), "same");
  start();
  mark_content("a");
  select_marked(home / "a/");
  catalog::Db other = catalog::open_connection(fixtures::ui_state().catalog.DB_File);
  struct Case {
    const char* name;
    std::function<void()> before;                    // before the scan
    std::function<void(const std::string&)> during;  // at every status text
    std::function<void()> after;
    std::string want;
  };
  const Case cases[] = {
      // Another process holds the catalogue: the writer of 2/4 cannot begin.
      {"locked", [&] { other.exec("BEGIN EXCLUSIVE"); }, [](const std::string&) {}, [&] { other.exec("ROLLBACK"); },
       "扫描 a ->扫描失败：数据库被其他程序锁定"},
      // The disk fills while the checksums are written back.
      {"full",
       [] {},
       [](const std::string& t) {
         if (t.find("正在更新数据...") == std::string::npos) return;
         auto pages = fixtures::conn().query_int("PRAGMA page_count").value_or(0);
         fixtures::conn().exec("PRAGMA max_page_count = " + std::to_string(pages));
       },
       [] { fixtures::conn().exec("PRAGMA max_page_count = 1073741823"); }, "扫描 3/4 扫描失败：磁盘空间已满"},
  };
  const Case* now = nullptr;
  watch_status([&](const std::string& t) {
    if (now) now->during(t);
  });
  for (const auto& c : cases) {
    fixtures::conn().exec("delete from target_file");
    now = &c;
    c.before();
    invoke(ui::Button_DB_Scan);
    now = nullptr;
    c.after();
    EXPECT_EQ(status(), c.want) << c.name;
    EXPECT_EQ(count("select count(*) from target_file where hashchecksum is not null"), 0) << c.name;
    bool logged = false;
    for (const auto& r : rows(ui::tv_Log)) logged = logged || (r.at(2) == "失败" && r.at(3) == "数据库处理异常");
    EXPECT_TRUE(logged) << c.name;
    expect_idle();
    EXPECT_EQ(state(ui::Button_DB_Scan), "normal") << "the selection is kept";
  }
  // Once the catalogue can be written again, the same scan completes.
  invoke(ui::Button_DB_Scan);
  EXPECT_EQ(status().rfind("扫描 4/4 已完成。", 0), 0u) << status();
  EXPECT_EQ(count("select count(*) from target_file where dup_count = 300"), 300);
}
