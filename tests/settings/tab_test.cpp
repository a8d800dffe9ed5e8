// The settings tab driven in the real window.
#include <gtest/gtest.h>

#include <map>

#include "ui/window.h"
#include "app/online.h"
#include "ui/tab_conf.h"
#include "ui/tab_db.h"
#include "ui/tab_main.h"
#include "ui/browse.h"
#include "catalog/catalog.h"
#include "catalog/maintenance.h"
#include "catalog/settings.h"
#include "ui/statuslog.h"
#include "config_rows.h"
#include "fixtures/fixtures.h"
#include "fixtures/layout.h"
#include "platform/platform.h"
#include "ui/busy.h"
#include "ui/settings_tab.h"
#include "app/version.h"

using settingstest::int_row;
using settingstest::str_row;

using fixtures::AppTest;
using namespace app;
using namespace ui;

namespace {

class SettingsTab : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    tk::call({MainNoteBook, "select", ConfTab});
    tk::update();
  }
  int64_t count(const std::string& table) { return *fixtures::conn().query_int("select count(*) from " + table); }
  std::string text(const std::string& widget) { return tk::cget(widget, "-text"); }
  std::string title() { return tk::call({"wm", "title", RootWindow}); }
  std::string status() { return ui::label_Status_BarVar.get(); }
  std::pair<int, int> position(const std::string& widget) {
    auto info = fixtures::place_info(widget);
    auto at = [&info](const char* option) { return info.count(option) ? std::stoi(info[option]) : -1; };
    return {at("-x"), at("-y")};
  }
  void choose(const std::string& combobox, const std::string& value) {
    tk::call({combobox, "set", value});
    tk::call({"event", "generate", combobox, "<<ComboboxSelected>>"});
    tk::update();
  }
  // Types into the minimum-size entry and presses its button.
  std::string store_min_size(const std::string& input) {
    tk::call({text_FileSize_Min, "delete", "1.0", "end"});
    tk::call({text_FileSize_Min, "insert", "1.0", input});
    tk::call({Button_Conf_Filesize, "invoke"});
    tk::update();
    return entry();
  }
  std::string entry() {
    std::string s = tk::call({text_FileSize_Min, "get", "1.0", "end"});
    return s.substr(0, s.size() - 1);
  }
  // A marked folder with two copies of 5 bytes, counted when the minimum
  // was above their size, and a stale statistics row.
  void insert_catalogue_data() {
    fixtures::conn().exec("insert into target_path (pathname) values ('/data/')");
    fixtures::conn().exec(
        "insert into target_file (tp_rowid, filename, pathname, filesize, hashchecksum, dup_count) values "
        "(1, '/data/f', '/data/', 5, 'aa', 1), (1, '/data/g', '/data/', 5, 'aa', 1)");
    fixtures::conn().exec("insert into path_stat (pathname, dup_count) values ('/data/', 99)");
  }
  std::optional<int64_t> cached_dups(const std::string& folder) {
    catalog::Stmt q = fixtures::conn().prepare("select dup_count from path_stat where pathname = ?");
    q.bind(1, folder);
    if (!q.step()) return std::nullopt;
    return q.col_opt_int(0);
  }
};

}  // namespace

TEST_F(SettingsTab, RowsStandAtTheirPlaces) {
  // The table holds pointers to the widget paths, so a failure can print the path. The placer
  // counts x and y from each widget's container, so the rows need not share one origin.
  const std::tuple<const std::string*, int, int> places[] = {
      {&wg_lbl_Conf_Core, 10, 13},         {&wg_cbx_core, 140, 10},
      {&wg_lbl_Conf_MultiCore1, 187, 13},  {&wg_lbl_Conf_Readers, 380, 13},
      {&wg_cbx_Readers, 515, 10},          {&wg_lbl_Conf_MultiCore, 560, 13},
      {&button_Conf_DBV, 10, 44},          {&label_Conf_DBV, 130, 47},
      {&button_Conf_DBInfo, 10, 78},       {&label_Conf_DBInfo, 130, 81},
      {&button_Conf_DBReset, 10, 112},     {&label_Conf_DBReset, 130, 115},
      {&text_FileSize_Min, 10, 149},       {&Button_Conf_Filesize, 130, 146},
      {&label_Conf_Currsize, 285, 149},    {&label_Conf_Filesize_Quick, 130, 183},
      {&wg_ConfTab_fr_QuickSize, 340, 180}, {&button_Conf_PurgeDir, 10, 214},
      {&label_Conf_PurgeDir, 130, 217},    {&button_Conf_PurgeDir_new, 130, 248},
      {&label_Conf_PurgeDir_new, 250, 251}, {&frame_donate, 0, 290},
      {&label_donate, 340, 5},             {&label_donate_paypal, 725, 5},
      {&text_donate_paypal, 725, 35},      {&button_donate_paypal, 725, 60},
  };
  for (const auto& [w, x, y] : places) EXPECT_EQ(position(*w), std::make_pair(x, y)) << *w;
  // winfo reports the size in pixels as drawn, as a string. The 290 here is also the y of
  // frame_donate in the table above.
  EXPECT_EQ(tk::call({"winfo", "height", frame_Conf}), "290");
  EXPECT_EQ(tk::call({"winfo", "width", frame_donate}), "979");
  EXPECT_EQ(tk::call({"winfo", "height", frame_donate}), "252");
  EXPECT_EQ(text(button_Conf_DBV), "数据库整理压缩");
  EXPECT_EQ(text(button_Conf_DBReset), "清空数据库");
  EXPECT_EQ(text(Button_Conf_Filesize), "设置为最小处理文件尺寸");
}

TEST_F(SettingsTab, ButtonTextsFitTheirColumns) {
  // A button at x 10 must end before the labels at x 130; the store button
  // before the current-value label.
  for (const auto* b : {&button_Conf_DBV, &button_Conf_DBInfo, &button_Conf_DBReset, &button_Conf_PurgeDir})
    EXPECT_LE(10 + tk::call_int({"winfo", "reqwidth", *b}), Ww_ConfTab_label_x) << *b;
  // reqwidth is the width the text asks for, not the width it got, so a longer caption or wider
  // font is caught even where the placed widget would merely be clipped or overlap.
  EXPECT_LE(Ww_ConfTab_label_x + tk::call_int({"winfo", "reqwidth", Button_Conf_Filesize}), Ww_ConfTab_OrigFilesize_x);
  // 340 is the x of this frame in the place table and 979 the width checked for frame_donate,
  // which leaves 639 pixels for the quick sizes.
  EXPECT_LE(340 + tk::call_int({"winfo", "reqwidth", wg_ConfTab_fr_QuickSize}), 979);
}

TEST_F(SettingsTab, ComboboxesOfferCountsDownAndShowLoadedValues) {
  auto cores = tk::call_list({wg_cbx_core, "cget", "-values"});
  ASSERT_EQ(cores.size(), static_cast<size_t>(fixtures::ui_state().program.int_CPU_Core));
  EXPECT_EQ(cores.front(), std::to_string(fixtures::ui_state().program.int_CPU_Core));
  EXPECT_EQ(cores.back(), "1");
  auto readers = tk::call_list({wg_cbx_Readers, "cget", "-values"});
  ASSERT_EQ(readers.size(), static_cast<size_t>(fixtures::ui_state().program.int_ReadCoreMax));
  // The list of readers starts at 4 or more: a machine with 2 cores offers 4 down, one with 8
  // cores offers 8 down.
  EXPECT_EQ(readers.front(), std::to_string(std::max(4, fixtures::ui_state().program.int_CPU_Core)));
  EXPECT_EQ(tk::call({wg_cbx_core, "get"}), std::to_string(fixtures::ui_state().settings.int_Cores));
  EXPECT_EQ(tk::call({wg_cbx_Readers, "get"}), "1");
  EXPECT_EQ(state(wg_cbx_core), "readonly");
  EXPECT_EQ(fixtures::ui_state().settings.int_Cores, catalog::default_cores(fixtures::ui_state().program.int_CPU_Core));
  // The title is built with the same function the program uses, so this checks which numbers reach
  // it; the reader count is 1 by default.
  EXPECT_EQ(title(), catalog::title_text("Tamsel重复文件清理软件 V" + Version_Current, fixtures::ui_state().settings.int_Cores, fixtures::ui_state().program.int_CPU_Core,
                                         1, fixtures::ui_state().program.int_ReadCoreMax));
}

TEST_F(SettingsTab, ChoosingAPoolSizeStoresItAndRetitles) {
  // Both choices exist on any machine: the core list ends at 1, and the reader list starts at 4 or
  // higher and so includes 3.
  choose(wg_cbx_core, "1");
  EXPECT_EQ(fixtures::ui_state().settings.int_Cores, 1);
  EXPECT_EQ(int_row("Cores"), 1);
  // With 8 cores the title must contain "(1/8)": the chosen value first, then the machine's limit.
  EXPECT_NE(title().find("使用核心数量(1/" + std::to_string(fixtures::ui_state().program.int_CPU_Core) + ")"), std::string::npos) << title();
  choose(wg_cbx_Readers, "3");
  EXPECT_EQ(fixtures::ui_state().settings.int_ReadCores, 3);
  EXPECT_EQ(int_row("ReadCores"), 3);
  EXPECT_NE(title().find("文件并发读取数量(3/" + std::to_string(fixtures::ui_state().program.int_ReadCoreMax) + ")"), std::string::npos) << title();
  // The stored values come back at the next load.
  fixtures::ui_state().settings.int_Cores = fixtures::ui_state().settings.int_ReadCores = 99;
  // Memory holds 99 for both settings at this point, so 1 and 3 can come back only from the stored
  // rows.
  ui::Fn_Conf_Set(fixtures::ui_state());
  EXPECT_EQ(fixtures::ui_state().settings.int_Cores, 1);
  EXPECT_EQ(fixtures::ui_state().settings.int_ReadCores, 3);
}

TEST_F(SettingsTab, MinimumSizeIsStoredThenUpdatedThenUnchanged) {
  EXPECT_EQ(text(label_Conf_Currsize), "原设值：0 B。设值后，将重新统计重复文件数据，请留意状态栏。（扫描时无法更改）");
  insert_catalogue_data();
  // No row exists yet, so the store reports "set"; later stores find the row and report "updated".
  EXPECT_EQ(store_min_size("1"), "已设置");
  EXPECT_EQ(fixtures::ui_state().settings.filesize_min, 1);
  EXPECT_EQ(int_row("filesize_min"), 1);
  EXPECT_EQ(status(), "最小处理文件尺寸设置已更新！相关数据也已完成更新！");
  // Both files have 5 bytes and pass a minimum of 1, so each count goes from 1 to 2. Taking the
  // smallest count proves that neither row was left behind.
  EXPECT_EQ(*fixtures::conn().query_int("select min(dup_count) from target_file"), 2) << "recounted under the new minimum";
  EXPECT_NE(cached_dups("/data/"), 99) << "statistics under the old minimum must go";

  EXPECT_EQ(store_min_size("1024"), "已更新");
  EXPECT_EQ(int_row("filesize_min"), 1024);
  EXPECT_EQ(text(label_Conf_Currsize), "原设值：1.0K。设值后，将重新统计重复文件数据，请留意状态栏。（扫描时无法更改）");
  EXPECT_EQ(state(Button_Conf_Filesize), "normal");
  EXPECT_EQ(state(text_FileSize_Min), "normal");

  // Full-width digits are accepted and stored as the ordinary number.
  EXPECT_EQ(store_min_size("\uFF12\uFF10\uFF14\uFF18"), "已更新");  // full-width 2048
  EXPECT_EQ(int_row("filesize_min"), 2048);

  fixtures::conn().exec("insert into path_stat (pathname, dup_count) values ('/kept/', 77)");
  // The comparison is by number, not by text: 002048 equals the stored 2048. The extra statistics
  // row, added just before, shows whether a recount cleared the table.
  EXPECT_EQ(store_min_size("002048"), "和原值相同");
  EXPECT_EQ(status(), "最小处理文件尺寸设置已更新！相关数据也已完成更新！");
  EXPECT_EQ(cached_dups("/kept/"), 77) << "an unchanged value recounts nothing";
}

TEST_F(SettingsTab, ZeroAtStartCreatesNoRow) {
  // Zero is already the value in force without a row, so this counts as unchanged and writes
  // nothing.
  EXPECT_EQ(store_min_size("0"), "和原值相同");
  EXPECT_EQ(int_row("filesize_min"), std::nullopt);
}

TEST_F(SettingsTab, InvalidMinimumSizeIsRefused) {
  // The less obvious inputs are a circled one, which is a digit character but not a decimal digit,
  // and 9223372036854775808, one more than a signed 64-bit integer holds. Leading blanks and a
  // typed newline are refused too, not trimmed.
  for (const char* input : {"", "12a", "1.5", "-1", " 12", "12\n", "\u2460", "9223372036854775808"}) {
    EXPECT_EQ(store_min_size(input), "非数字字符") << input;
    EXPECT_EQ(status(), "最小处理文件尺寸设置错误，输入包含非数字字符！") << input;
    EXPECT_EQ(fixtures::ui_state().settings.filesize_min, 0) << input;
    EXPECT_EQ(state(Button_Conf_Filesize), "normal");
  }
  EXPECT_EQ(int_row("filesize_min"), std::nullopt);
  // Pressing again finds the outcome word in the entry.
  store_min_size("5");
  // After the successful store the entry holds the outcome word instead of 5. This press reads
  // that word as input and refuses it, and the stored 5 must survive.
  tk::call({Button_Conf_Filesize, "invoke"});
  EXPECT_EQ(entry(), "非数字字符");
  EXPECT_EQ(fixtures::ui_state().settings.filesize_min, 5);
}

TEST_F(SettingsTab, FailingStoreLeavesEntryAndButtonUsable) {
  // Without the table the store's SQL fails. The value in memory must then stay at 0, since it
  // would otherwise differ from what the next load finds, and the controls disabled for the store
  // must be released.
  fixtures::conn().exec("drop table sys_config");
  EXPECT_EQ(store_min_size("4096"), "4096");
  EXPECT_EQ(fixtures::ui_state().settings.filesize_min, 0);
  EXPECT_EQ(state(Button_Conf_Filesize), "normal");
  EXPECT_EQ(state(text_FileSize_Min), "normal");
}

TEST_F(SettingsTab, QuickSizeButtonsFillTheEntryOnPress) {
  // All twelve, left to right in the odd grid columns, a spacer in each
  // even column between two of them and none after the last.
  std::map<int, std::string> by_column;
  // Tk does not list grid children from left to right, so the map keyed by column puts them in
  // order. Two widgets sharing a column would overwrite each other and show up as a gap in the row
  // text.
  for (const auto& w : tk::call_list({"grid", "slaves", wg_ConfTab_fr_QuickSize})) {
    int column = std::stoi(tk::call({"dict", "get", tk::call({"grid", "info", w}), "-column"}));
    bool button = tk::call({"winfo", "class", w}) == "TButton";
    EXPECT_EQ(column % 2 == 1, button) << w << " at column " << column;
    by_column[column] = button ? text(w) : "|";
  }
  std::string row;
  for (const auto& [column, shown] : by_column) row += shown + " ";
  // Twelve buttons and eleven spacers fill columns 1 to 23. Each item adds a blank, hence the one
  // at the end.
  EXPECT_EQ(row, "0B | 1B | 1K | 10K | 50K | 100K | 500K | 1M | 5M | 10M | 50M | 100M ");
  EXPECT_EQ(by_column.begin()->first, 1);

  const std::pair<const char*, const char*> presses[] = {
      {"1M", "1048576"}, {"100M", "104857600"}, {"50M", "52428800"}, {"0B", "0"}, {"50K", "51200"}};
  for (const auto& [button, digits] : presses) {
    // The buttons react to the mouse press itself, so the event is generated instead of invoking a
    // command. The unit is 1024: 50K gives 50 * 1024 = 51200.
    tk::call({"event", "generate", quick_size_button(button), "<Button-1>"});
    EXPECT_EQ(entry(), digits) << button;
  }
  EXPECT_EQ(fixtures::ui_state().settings.filesize_min, 0) << "a quick size stores nothing";
  // While a value is being stored the entry is disabled and ignores presses.
  tk::set_state(text_FileSize_Min, "disabled");
  // The last press in the loop left 51200. A press that got through would show 0.
  tk::call({"event", "generate", quick_size_button("0B"), "<Button-1>"});
  EXPECT_EQ(entry(), "51200");
}

TEST_F(SettingsTab, ArchiveFolderIsChosenThenSaved) {
  const std::string upper = "用于归档重复文件，以便手动清理。 已设置目录：";
  EXPECT_EQ(text(label_Conf_PurgeDir), upper + "未设置");
  std::string answer;
  // The hook stands in for the folder dialog. It captures the answer by reference, so each
  // assignment further down decides what the next press picks.
  tk::set_directory_hook([&](const std::string&, const std::string&) { return answer; });

  tk::call({button_Conf_PurgeDir, "invoke"});  // cancelled
  EXPECT_EQ(text(label_Conf_PurgeDir_new), "新选择目录：");
  tk::call({button_Conf_PurgeDir_new, "invoke"});
  EXPECT_EQ(text(label_Conf_PurgeDir_new), "新选择目录： - 未选新目录，请先选择目录。");
  EXPECT_EQ(str_row("purge_dir"), std::nullopt);

  fixtures::TempDir arch;
  fixtures::make_dirs(arch / "real dir");
  fixtures::symlink_to(arch / "real dir", arch / "link");
  answer = arch / "link";
  tk::call({button_Conf_PurgeDir, "invoke"});
  // The folder was picked through the link, yet the label shows the real path, so links are
  // resolved when choosing, before anything is saved. The blank in the name also checks that Tcl
  // does not split the path.
  EXPECT_EQ(text(label_Conf_PurgeDir_new), "新选择目录：" + arch / "real dir");
  tk::call({button_Conf_PurgeDir_new, "invoke"});
  EXPECT_EQ(status(), "归档目录已设置！");
  EXPECT_EQ(text(label_Conf_PurgeDir_new), "新选择目录：" + arch / "real dir" + " - 已设置");
  EXPECT_EQ(text(label_Conf_PurgeDir), upper + arch / "real dir");
  EXPECT_EQ(fixtures::ui_state().settings.purge_dir, arch / "real dir");
  EXPECT_EQ(str_row("purge_dir"), arch / "real dir");
  // A second save without a new choice.
  tk::call({button_Conf_PurgeDir_new, "invoke"});
  // A save uses up the pending choice, so the next one behaves as if no folder had been picked.
  EXPECT_EQ(text(label_Conf_PurgeDir_new), "新选择目录： - 未选新目录，请先选择目录。");

  answer = arch / "real dir";
  tk::call({button_Conf_PurgeDir, "invoke"});
  // The status still holds the text of the earlier save. Clearing it makes the check below prove
  // that an unchanged folder writes no status.
  ui::label_Status_BarVar.set("");
  tk::call({button_Conf_PurgeDir_new, "invoke"});
  EXPECT_EQ(text(label_Conf_PurgeDir_new), "新选择目录：" + arch / "real dir" + " - 与原目录相同，无需更新。");
  EXPECT_EQ(status(), "");

  answer = arch.path();
  tk::call({button_Conf_PurgeDir, "invoke"});
  tk::call({button_Conf_PurgeDir_new, "invoke"});
  // A row exists by now, so the wording is "updated" where the first save said "set".
  EXPECT_EQ(status(), "归档目录已更新！");
  EXPECT_EQ(text(label_Conf_PurgeDir_new), "新选择目录：" + arch.path() + " - 已更新");
  EXPECT_EQ(str_row("purge_dir"), arch.path());
  // The hook refers to a local variable of this test and must not outlive it.
  tk::set_directory_hook(nullptr);
}

TEST_F(SettingsTab, ResetAskedNoChangesNothing) {
  insert_catalogue_data();
  // The answer has to be queued before the press, because the question is answered while the
  // handler runs.
  boxes.answers.push_back("no");
  tk::call({button_Conf_DBReset, "invoke"});
  // A hard assertion, since the next lines index the first box.
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, "askyesno");
  EXPECT_EQ(boxes.boxes[0].title, "清空数据库确认");
  EXPECT_EQ(boxes.boxes[0].message, "确定要清空数据库？");
  EXPECT_EQ(count("target_path"), 1);
  EXPECT_EQ(count("target_file"), 2);
  EXPECT_EQ(count("path_stat"), 1);
}

TEST_F(SettingsTab, ResetEmptiesCatalogueAndKeepsSettings) {
  choose(wg_cbx_core, "2");
  store_min_size("100");
  fixtures::TempDir arch;
  tk::set_directory_hook([&](const std::string&, const std::string&) { return arch.path(); });
  tk::call({button_Conf_PurgeDir, "invoke"});
  tk::call({button_Conf_PurgeDir_new, "invoke"});
  tk::set_directory_hook(nullptr);
  // This row is normally written after a network request, which fails in tests, so it is put in by
  // hand to show that the reset leaves it alone.
  fixtures::conn().exec("insert into sys_config (item, int_value) values ('DB_Initialed_Counter', 1)");
  insert_catalogue_data();
  std::string title_before = title();
  std::string info_before = text(label_Conf_DBInfo);

  // No answer is queued this time; the counts below show that the reset went ahead.
  tk::call({button_Conf_DBReset, "invoke"});
  EXPECT_EQ(count("target_path"), 0);
  EXPECT_EQ(count("target_file"), 0);
  EXPECT_EQ(count("path_stat"), 0);
  EXPECT_EQ(int_row("Cores"), 2);
  EXPECT_EQ(int_row("filesize_min"), 100);
  EXPECT_EQ(str_row("purge_dir"), arch.path());
  EXPECT_EQ(int_row("DB_Initialed_Counter"), 1);
  EXPECT_EQ(title(), title_before);
  EXPECT_EQ(text(label_Conf_DBInfo), info_before) << "the size label waits for its button";
  // The settings load after a reset finds every setting again.
  ui::Fn_Conf_Set(fixtures::ui_state());
  EXPECT_EQ(fixtures::ui_state().settings.int_Cores, 2);
  EXPECT_EQ(fixtures::ui_state().settings.filesize_min, 100);
  EXPECT_EQ(fixtures::ui_state().settings.purge_dir, arch.path());
}

TEST_F(SettingsTab, CompactionAndResetWaitWhileOtherWorkRuns) {
  // Either flag alone must hold back both buttons, so they are raised one at a time.
  for (bool* flag : {&fixtures::ui_state().run.window_busy, &fixtures::ui_state().run.cleanup_running}) {
    insert_catalogue_data();
    // The open transaction with its uncommitted row plays the part of another handler's unfinished
    // work.
    fixtures::conn().exec("BEGIN TRANSACTION");
    fixtures::conn().exec("insert into target_path (pathname) values ('/pending/')");
    *flag = true;
    tk::call({button_Conf_DBReset, "invoke"});
    tk::call({button_Conf_DBV, "invoke"});
    *flag = false;
    EXPECT_TRUE(boxes.boxes.empty()) << "no question while other work runs";
    EXPECT_TRUE(fixtures::conn().in_transaction()) << "the other handler's transaction stays open";
    fixtures::conn().rollback();
    // Only '/data/' remains after the rollback. If a button had committed the transaction,
    // '/pending/' would have survived and the count would be 2.
    EXPECT_EQ(count("target_path"), 1);
    EXPECT_EQ(count("target_file"), 2);
    // Empty the tables so the second round starts like the first and its counts hold.
    fixtures::conn().exec("delete from target_path; delete from target_file; delete from path_stat;");
  }
}

TEST_F(SettingsTab, SizeLabelFollowsTheFileAndCompactionShrinksIt) {
  // Computed anew at each call, because the file size changes during the test. The label shows the
  // resolved path.
  auto expected = [] { return catalog::db_info_text(catalog::Fn_DB_Getsize(fixtures::ui_state().catalog.DB_File), platform::real_path(fixtures::ui_state().catalog.DB_File)); };
  EXPECT_EQ(text(label_Conf_DBInfo), expected());
  EXPECT_NE(text(label_Conf_DBInfo).find(program / "tamseldupfilekiller.db"), std::string::npos);
  {
    // One transaction spares a commit for each of the 4000 rows.
    catalog::Transaction tx(fixtures::conn());
    catalog::Stmt ins = fixtures::conn().prepare("insert into target_file (filename, pathname) values (?, '/a/')");
    for (int i = 0; i < 4000; ++i) {
      // SQLite requires a statement that has run to be reset before new values are bound.
      ins.reset();
      ins.bind(1, "/a/" + std::string(300, 'y') + std::to_string(i)).run();
    }
    tx.commit();
  }
  tk::call({button_Conf_DBInfo, "invoke"});
  int64_t grown = catalog::Fn_DB_Getsize(fixtures::ui_state().catalog.DB_File);
  EXPECT_EQ(text(label_Conf_DBInfo), expected());
  tk::call({button_Conf_DBReset, "invoke"});
  // Deleting rows leaves SQLite's free pages inside the file, so it does not shrink until it is
  // compacted.
  EXPECT_GE(catalog::Fn_DB_Getsize(fixtures::ui_state().catalog.DB_File), grown) << "a reset keeps the freed pages";
  tk::call({button_Conf_DBV, "invoke"});
  // The names alone take more than 4000 * 300 = 1.2 million bytes, so the compacted file must fall
  // below a quarter of the grown size.
  EXPECT_LT(catalog::Fn_DB_Getsize(fixtures::ui_state().catalog.DB_File) * 4, grown);
  // Compaction refreshes the label by itself; the size button is not pressed again here.
  EXPECT_EQ(text(label_Conf_DBInfo), expected());
}

TEST_F(SettingsTab, CounterRowIsWrittenOnlyAfterASuccessfulRequest) {
  // Tests run without network: the request of the settings load fails.
  EXPECT_EQ(int_row("DB_Initialed_Counter"), std::nullopt);
  fixtures::ui_state().program.DevMode = 1;
  // The load in SetUp left no row, and this second load with DevMode at 1 must leave none either.
  ui::Fn_Conf_Set(fixtures::ui_state());
  EXPECT_EQ(int_row("DB_Initialed_Counter"), std::nullopt);
  fixtures::ui_state().program.DevMode = 0;
}

TEST_F(SettingsTab, DonationFrameShowsPictureAndReadOnlyAddress) {
  EXPECT_EQ(tk::call({"image", "width", donate_img}), "360");
  EXPECT_EQ(tk::call({"image", "height", donate_img}), "240");
  EXPECT_EQ(tk::cget(label_donate, "-image"), donate_img);
  EXPECT_EQ(tk::call({text_donate_paypal, "get", "1.0", "end-1c"}), URL_PayPal);
  // A disabled Tk text ignores inserts without raising an error, so the check is that the content
  // stays the same.
  tk::call({text_donate_paypal, "insert", "1.0", "typed"});
  EXPECT_EQ(tk::call({text_donate_paypal, "get", "1.0", "end-1c"}), URL_PayPal);
  // The command is compared by name, as invoking it would open a browser.
  EXPECT_EQ(tk::cget(button_donate_paypal, "-command"), "Fn_OpenPayPal");
  EXPECT_EQ(text(button_donate_paypal), "在浏览器中打开");
  // Counting starts at 1 because 14 lines are separated by 13 newlines.
  size_t lines = 1;
  for (char c : donate_word) lines += c == '\n';
  EXPECT_EQ(lines, 14u);
  EXPECT_EQ(donate_word.substr(0, donate_word.find('\n')), "       捐    助");
}

TEST_F(SettingsTab, ResetBringsTheFolderViewsInLineWithTheEmptyCatalogue) {
  fixtures::make_dirs(home / "sub");
  // The path is joined into the SQL text, so it must not contain a single quote.
  fixtures::conn().exec("insert into target_path (pathname) values ('" + home / "sub/" + "')");
  // Both views are loaded from the marked state first; otherwise they could look right after the
  // reset without having been refreshed.
  ui::DBMark_reload(fixtures::ui_state());
  ui::Fn_wg_tv_content_reload_force(fixtures::ui_state());
  ASSERT_EQ(rows(tv_DB).size(), 1u);
  auto content = rows(tv_Content);
  ASSERT_EQ(content.size(), 1u);
  ASSERT_EQ(content[0][2], "√");
  ui::Fn_Status_Update("准备就绪！");

  tk::call({button_Conf_DBReset, "invoke"});
  // Let pending events run before the status and the rows are read.
  tk::update();
  EXPECT_EQ(status(), "准备就绪！") << "the reset shows no status text";
  EXPECT_TRUE(rows(tv_DB).empty());
  EXPECT_EQ(label_Mark_CountVar.get(), "0 项");
  // The rows were read into a local list before the reset, so they must be fetched again.
  content = rows(tv_Content);
  ASSERT_EQ(content.size(), 1u);
  EXPECT_EQ(content[0][2], "") << "the folder is no longer marked";
}

TEST_F(SettingsTab, BusyStateSwitchesPoolSizesAndUpkeepButNotTheSizeButton) {
  const std::string* switched[] = {&wg_cbx_core, &wg_cbx_Readers, &button_Conf_DBV, &button_Conf_DBReset,
                                   &Button_Conf_Filesize};
  ui::Fn_Scaning_Disable(fixtures::ui_state());
  for (const auto* w : switched) EXPECT_EQ(state(*w), "disabled") << *w;
  EXPECT_EQ(state(button_Conf_DBInfo), "normal");
  // Blank the label first, so that any text in it afterwards comes from the button press.
  tk::call({label_Conf_DBInfo, "configure", "-text", ""});
  tk::call({button_Conf_DBInfo, "invoke"});
  EXPECT_NE(text(label_Conf_DBInfo), "") << "the size can be refreshed during a scan";
  ui::Fn_Scanned_Enable(fixtures::ui_state());
  // Compared with "disabled" instead of "normal", because the comboboxes go back to "readonly".
  for (const auto* w : switched) EXPECT_NE(state(*w), "disabled") << *w;
}
