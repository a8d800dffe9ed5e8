/*
 * Checks the window and data files as they stand after start-up, and what a start that cannot
 * finish tells the user. Most tests run on a window the fixture has already started and read
 * widgets, variables and the database back. The failure tests hold that start back, spoil the
 * files in the program folder, and then call app::startup themselves. For these the order is
 * fixed: the files first, then the box recorder, then the start, whose return value and single
 * message box are compared.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <tuple>

#include "ui/window.h"
#include "app/startup.h"
#include "catalog/catalog.h"
#include "ui/statuslog.h"
#include "fixtures/fixtures.h"
#include "fixtures/layout.h"
#include "platform/platform.h"
#include "ui/scan_run.h"

using fixtures::AppTest;

TEST(Geometry, CentresWithTruncation) {
  // Each offset is half the space left over: (1920 - 985) / 2 = 467.5 becomes 467, and (1080 -
  // 600) / 2 = 240.
  EXPECT_EQ(app::centred_geometry(1920, 1080, 985, 600), "985x600+467+240");
  EXPECT_EQ(app::centred_geometry(1366, 768, 985, 600), "985x600+190+84");
  // A screen narrower than the window gives a negative offset: (800 - 985) / 2 = -92.5 is cut
  // towards zero to -92, where rounding down would give -93. Tk reads "+-92" as 92 pixels beyond
  // the left edge.
  EXPECT_EQ(app::centred_geometry(800, 600, 985, 600), "985x600+-92+0");
}

class StartupTest : public AppTest {};

TEST_F(StartupTest, OpensCatalogueBesideProgramAndShowsNineTabs) {
  EXPECT_TRUE(platform::exists(program / "tamseldupfilekiller.db"));
  EXPECT_TRUE(platform::exists(program / "tamseldonate.gif"));
  EXPECT_EQ(fixtures::ui_state().catalog.DB_File, program / "tamseldupfilekiller.db");
  // The spaces around each text are part of the tab label and are compared too. The order of the
  // array is the order of the tabs.
  const std::pair<std::string, const char*> tabs[] = {
      {ui::GuideTab, "  ★ 向导  "},         {ui::MainTab, "  1、目录选取  "},   {ui::DBTab, "  2、文件扫描  "},
      {ui::CleanTab, "  3、重复处理  "},     {ui::EmptyDirTab, "  空目录清理  "}, {ui::LogTab, "  操作记录  "},
      {ui::ConfTab, "  软件设置、捐助  "}, {ui::ManualTab, "  使用简介  "},     {ui::AboutTab, "  软件信息  "}};
  auto frames = tk::call_list({ui::MainNoteBook, "tabs"});
  // A fatal check, because the loop below indexes frames up to 8.
  ASSERT_EQ(frames.size(), 9u);
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(frames[i], tabs[i].first);
    EXPECT_EQ(tk::call({ui::MainNoteBook, "tab", static_cast<int>(i), "-text"}), tabs[i].second);
  }
  EXPECT_EQ(tk::call({ui::MainNoteBook, "index", "current"}), "0");
  EXPECT_EQ(ui::label_Status_BarVar.get(), "准备就绪！");
  EXPECT_EQ(tk::call({ui::label_Status_Bar_title, "cget", "-text"}), "状态：");
  // The label is tied to the variable by name, so writing the variable is enough to change what
  // the label shows.
  EXPECT_EQ(tk::call({ui::label_Status_Bar, "cget", "-textvariable"}), "label_Status_BarVar");
  EXPECT_EQ(tk::call({"winfo", "width", "."}), "985");
  EXPECT_EQ(tk::call({"winfo", "height", "."}), "600");
  EXPECT_EQ(tk::call({"wm", "resizable", "."}), "0 0");
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  // The start leaves the process in the home folder, so relative paths resolve there and not
  // beside the program.
  EXPECT_EQ(std::string(cwd), home.path());
}

TEST_F(StartupTest, StatusLineShowsEachTextWhole) {
  // The text holds a space, so it has to reach Tcl as one value and not as a list of words.
  ui::Fn_Status_Update("正在扫描：/a b/");
  EXPECT_EQ(var("label_Status_BarVar"), "正在扫描：/a b/");
  ui::Fn_Status_Update(12);
  EXPECT_EQ(var("label_Status_BarVar"), "12");
  // Pending events run inside the call: a queued script has run when it returns.
  tk::call({"after", "idle", "set", "ran_inside", "1"});
  ui::Fn_Status_Update("x");
  EXPECT_EQ(var("ran_inside"), "1");
}

TEST_F(StartupTest, FolderIdFillShowsItsStatusOnlyWhenNeeded) {
  ui::Fn_Status_Update("before");
  // No target_file row lacks its folder id yet, so the call must leave the status line alone.
  ui::Fn_tprowid_update(fixtures::ui_state());
  EXPECT_EQ(var("label_Status_BarVar"), "before");
  fixtures::conn().exec(
      "insert into target_path (pathname) values ('/m/');"
      "insert into target_file (filename, pathname) values ('/m/f', '/m/');");
  ui::Fn_tprowid_update(fixtures::ui_state());
  EXPECT_EQ(var("label_Status_BarVar"), "正在更新升级数据库...");
  // The file row was inserted without tp_rowid. The fill finds its folder by pathname, and the
  // first row of an empty SQLite table has rowid 1.
  EXPECT_EQ(fixtures::conn().query_int("select tp_rowid from target_file"), 1);
}

namespace {
// "x,y" of a placed widget.
std::string placed_at(const std::string& w) {
  auto info = fixtures::place_info(w);
  return info["-x"] + "," + info["-y"];
}
}  // namespace

TEST_F(StartupTest, LogTabLayout) {
  EXPECT_EQ(tk::call({ui::label_Log, "cget", "-text"}), "记录数量：");
  EXPECT_EQ(placed_at(ui::label_Log), "10,10");
  EXPECT_EQ(placed_at(ui::label_Log_Count), "88,12");
  EXPECT_EQ(placed_at(ui::frame_Log_Log), "10,33");
  EXPECT_EQ(tk::call({ui::tv_Log, "cget", "-selectmode"}), "browse");
  EXPECT_EQ(tk::call({ui::tv_Log, "cget", "-height"}), "23");
  const std::tuple<const char*, const char*, int, const char*> cols[] = {
      {"c1", "时间", 150, "center"}, {"c2", "操作", 100, "center"}, {"c3", "处理结果", 100, "center"},
      {"c4", "文件、目录", 590, "w"}};
  for (const auto& [c, heading, w, anchor] : cols) {
    EXPECT_EQ(tk::call({ui::tv_Log, "heading", c, "-text"}), heading);
    EXPECT_EQ(tk::call({ui::tv_Log, "column", c, "-width"}), std::to_string(w));
    EXPECT_EQ(tk::call({ui::tv_Log, "column", c, "-anchor"}), anchor);
  }
  EXPECT_EQ(placed_at(ui::frame_Status), "0,568");
  EXPECT_EQ(placed_at(ui::label_Status_Bar_title), "7,575");
  EXPECT_EQ(placed_at(ui::label_Status_Bar), "47,575");
}

TEST_F(StartupTest, LogInsertsNewestOnTopAndCounts) {
  // An empty batch adds no row but still writes the count.
  ui::Fn_Log_InsertList(fixtures::ui_state(), {});
  EXPECT_EQ(var("label_Log_CountVar"), "0 项");
  // Entries go in one by one at the top, so the last of a batch ends highest: with "d" added
  // afterwards the list reads d, c, b, a.
  ui::Fn_Log_InsertList(fixtures::ui_state(), {{"op", "失败", "a"}, {"op", "失败", "b"}, {"op", "完成", "c"}});
  ui::Fn_Log_Insert(fixtures::ui_state(), "删除", "完成", "d");
  auto r = rows(ui::tv_Log);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0][3], "d");
  EXPECT_EQ(r[1][3], "c");
  EXPECT_EQ(r[3][3], "a");
  // 19 characters is the length of a time written as YYYY-MM-DD HH:MM:SS.
  EXPECT_EQ(r[0][0].size(), 19u);
  EXPECT_EQ(var("label_Log_CountVar"), "4 项");
  // 4 + 1230 = 1234 rows, enough to bring in the thousands comma of the count.
  ui::Fn_Log_InsertList(fixtures::ui_state(), std::vector<ui::LogEntry>(1230, {"op", "完成", "x"}));
  EXPECT_EQ(var("label_Log_CountVar"), "1,234 项");
  EXPECT_EQ(rows(ui::tv_Log).size(), 1234u);
}

class StartupFailureTest : public AppTest {
 protected:
  // AppTest::SetUp is not called from here, so a test can prepare the program folder before
  // anything starts.
  void SetUp() override { start_in_setup = false; }
};

TEST_F(StartupFailureTest, UnwritableDonationPictureShowsSystemErrorAndEnds) {
  // A folder in the picture's place cannot be written, whoever runs the test.
  fixtures::make_dirs(program / "tamseldonate.gif");
  // Must come before the start, so that the message box is recorded in boxes.boxes for counting
  // and reading.
  boxes.install();
  app::StartOptions opts{program.path(), home.path(), false};
  EXPECT_EQ(app::startup(opts), 1);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "系统错误");
  EXPECT_EQ(boxes.boxes[0].message, "无法创建数据文件！\n请检查 " + program.path() + " 目录的写入权限。");
}

TEST_F(StartupFailureTest, FailingSchemaStepShowsSchemaMessage) {
  {
    // The inner block ends this connection before app::startup opens the same file.
    catalog::Db db(program / "tamseldupfilekiller.db");
    // SQLite keeps tables and indexes in one namespace, so a schema step that creates an index of
    // this name fails on the table.
    db.exec("create table hashchecksum_idx (x);");
  }
  boxes.install();
  app::StartOptions opts{program.path(), home.path(), false};
  EXPECT_EQ(app::startup(opts), 1);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "系统错误");
  EXPECT_EQ(boxes.boxes[0].message, "数据库初始失败！\n请删除 " + program.path() +
                                        " 目录下的数据文件。\n数据库结构与本软件不符");
}

TEST_F(StartupFailureTest, LaterStartupMessageReplacesEarlierOne) {
  fixtures::make_dirs(program / "tamseldonate.gif");
  {
    catalog::Db db(program / "tamseldupfilekiller.db");
    db.exec("create table pathname_idx (x);");
  }
  boxes.install();
  app::StartOptions opts{program.path(), home.path(), false};
  EXPECT_EQ(app::startup(opts), 1);
  // Both the picture and the schema fail here, yet one box appears: a start reports a single
  // message, not a queue of them.
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].message, "数据库初始失败！\n请删除 " + program.path() +
                                        " 目录下的数据文件。\n数据库结构与本软件不符");
}

TEST_F(StartupFailureTest, CatalogueThatIsNoDatabaseShowsWhyAndStaysAsItWas) {
  // The file can be opened, but its first bytes are not the header of an SQLite database, so it
  // fails only when it is read as one.
  const std::string junk(4096, 'x');
  fixtures::write_file(program / "tamseldupfilekiller.db", junk);
  boxes.install();
  app::StartOptions opts{program.path(), home.path(), false};
  EXPECT_EQ(app::startup(opts), 1);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "系统错误");
  EXPECT_EQ(boxes.boxes[0].message,
            "数据库初始失败！\n请删除 " + program.path() + " 目录下的数据文件。\n数据文件已损坏或不是数据库");
  EXPECT_FALSE(fixtures::conn().is_open());
  std::ifstream in(program / "tamseldupfilekiller.db", std::ios::binary);
  // Compared byte for byte: a file that is not a catalogue must not be overwritten or emptied by
  // the failed start.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), junk);
}

TEST_F(StartupFailureTest, CatalogueThatDidNotOpenOutranksLaterMessages) {
  // The donation picture fails after the catalogue did: the box names the
  // catalogue, which is what keeps the program from running.
  fixtures::make_dirs(program / "tamseldupfilekiller.db");
  fixtures::make_dirs(program / "tamseldonate.gif");
  boxes.install();
  app::StartOptions opts{program.path(), home.path(), false};
  EXPECT_EQ(app::startup(opts), 1);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  // The last line of the message tells the causes apart. A folder cannot be opened as a database
  // file at all, unlike the wrong structure and the junk content above.
  EXPECT_EQ(boxes.boxes[0].message,
            "数据库初始失败！\n请删除 " + program.path() + " 目录下的数据文件。\n无法打开数据文件");
}
