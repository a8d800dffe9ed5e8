// Names that are not valid UTF-8, in the real folder-selection and scan tabs:
// every list shows them legibly and with a count equal to its rows, and every
// row acts on its own exact bytes, also when its text equals the real name of
// another row (a folder named a+byte 0xFF beside one literally named "a\xFF").
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "ui/tab_db.h"
#include "ui/tab_main.h"
#include "ui/browse.h"
#include "catalog/catalog.h"
#include "catalog/format.h"
#include "ui/statuslog.h"
#include "fixtures/fixtures.h"
#include "gui.h"
#include "ui/scan_run.h"

using fixtures::AppTest;

namespace {

const std::string kRaw = "a\xFF";         // the byte 0xFF
const std::string kLiteral = "a\\xFF";    // backslash, x, F, F: shown the same
const std::string kRawFile = "b\xFE.txt";
const std::string kLiteralFile = "b\\xFE.txt";

bool all_legible(const std::vector<std::string>& texts) {
  return std::all_of(texts.begin(), texts.end(), [](const std::string& t) { return catalog::legible(t) == t; });
}

}  // namespace

class NonUtf8Names : public AppTest {
 protected:
  void SetUp() override {
    fixtures::make_dirs(home / "ok");
    fixtures::make_dirs(home / "caf\xE9");
    fixtures::make_dirs(home / "\xE4\xB8\xAD\xFE\xE6\x96\x87");
    fixtures::make_dirs(home / (kRaw + "/in-raw"));
    fixtures::make_dirs(home / (kLiteral + "/in-literal"));
    fixtures::write_file(home / (kRaw + "/f\xFF"), "x");
    // A broken link: the scan logs the path it leads to.
    fixtures::symlink_to(home / "nowhere\xFF", home / (kRaw + "/gone\xFF"));
    fixtures::write_file(home / kRawFile, "123");
    fixtures::write_file(home / kLiteralFile, "12345");
    AppTest::SetUp();
    gui::show_tab(ui::MainTab);
  }
  std::vector<std::string> items_showing(const std::string& tv, const std::string& text, size_t col) {
    std::vector<std::string> out;
    for (const auto& item : tk::tv_children(tv))
      if (tk::tv_values(tv, item).at(col) == text) out.push_back(item);
    return out;
  }
  std::set<std::string> stored_marks() {
    std::set<std::string> out;
    catalog::Stmt q = fixtures::conn().prepare("select pathname from target_path");
    while (q.step()) out.insert(q.col_text(0));
    return out;
  }
};

TEST_F(NonUtf8Names, FolderListShowsEveryNameAndEntersEachRowsOwnFolder) {
  const auto shown = gui::column(ui::wg_tv_Main_Path, 0);
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(var("labelDirCountVar"), "5 项");
  EXPECT_TRUE(all_legible(shown));
  std::multiset<std::string> want = {"ok", "caf\\xE9", "中\\xFE文", "a\\xFF", "a\\xFF"};
  EXPECT_EQ(std::multiset<std::string>(shown.begin(), shown.end()), want);

  std::set<std::string> entered;
  for (size_t i = 0; i < 2; ++i) {
    ui::Listbox_dir_reload(fixtures::ui_state(), home.path());
    const auto twins = items_showing(ui::wg_tv_Main_Path, "a\\xFF", 0);
    ASSERT_EQ(twins.size(), 2u);
    gui::double_click(ui::wg_tv_Main_Path, twins[i]);
    entered.insert(fixtures::ui_state().browser.current_path);
    // Each row leads into its own folder, whose sub-folder says which one it is.
    const bool raw = fixtures::ui_state().browser.current_path == home / kRaw;
    EXPECT_EQ(gui::column(ui::wg_tv_Main_Path, 0), (std::vector<std::string>{raw ? "in-raw" : "in-literal"}));
    EXPECT_EQ(gui::text_of(ui::text_Path), catalog::legible(fixtures::ui_state().browser.current_path));
  }
  EXPECT_EQ(entered, (std::set<std::string>{home / kRaw, home / kLiteral}));
  // A single click shows the row's own folder in the content list.
  ui::Listbox_dir_reload(fixtures::ui_state(), home.path());
  for (const auto& item : items_showing(ui::wg_tv_Main_Path, "a\\xFF", 0)) {
    gui::click(ui::wg_tv_Main_Path, item);
    const bool raw = fixtures::ui_state().browser.current_contentPath == home / kRaw;
    EXPECT_TRUE(raw || fixtures::ui_state().browser.current_contentPath == home / kLiteral) << catalog::legible(fixtures::ui_state().browser.current_contentPath);
    EXPECT_EQ(raw ? 2u : 1u, tk::tv_children(ui::tv_Content).size());
  }
}

TEST_F(NonUtf8Names, ContentAndMarkedListsShowLegiblyAndActOnTheExactBytes) {
  const auto names = gui::column(ui::tv_Content, 0);
  EXPECT_EQ(var("labelContentCountVar"), "7 项");
  ASSERT_EQ(names.size(), 7u);
  EXPECT_TRUE(all_legible(names));

  // Two file rows with one text: each selects, by its size, its own file.
  const auto files = items_showing(ui::tv_Content, "b\\xFE.txt", 0);
  ASSERT_EQ(files.size(), 2u);
  for (const auto& item : files) {
    gui::click(ui::tv_Content, item);
    const std::string size = tk::tv_values(ui::tv_Content, item).at(3);
    EXPECT_EQ(fixtures::ui_state().browser.tv_Content_Selected_Value, home / (size == "3 B" ? kRawFile : kLiteralFile)) << size;
    EXPECT_EQ(state(ui::Button_Content_Mark), "disabled");
  }

  // Mark both look-alike folders: each row marks its own.
  for (size_t i = 0; i < 2; ++i) {
    // Marking rebuilds the list: take the rows afresh.
    const auto twins = items_showing(ui::tv_Content, "a\\xFF", 0);
    ASSERT_EQ(twins.size(), 2u);
    gui::click(ui::tv_Content, twins[i]);
    gui::invoke(ui::Button_Content_Mark);
  }
  EXPECT_EQ(stored_marks(), (std::set<std::string>{home / (kRaw + "/"), home / (kLiteral + "/")}));
  // The content list was rebuilt by the marking; both rows carry the mark.
  for (const auto& item : items_showing(ui::tv_Content, "a\\xFF", 0))
    EXPECT_EQ(tk::tv_values(ui::tv_Content, item).at(2), "√");

  gui::show_tab(ui::DBTab);
  EXPECT_EQ(var("label_Mark_CountVar"), "2 项");
  const std::string shown_path = catalog::legible(home / (kRaw + "/"));
  const auto marked = items_showing(ui::tv_DB, shown_path, 7);
  ASSERT_EQ(marked.size(), 2u);
  std::set<std::string> chosen;
  for (const auto& item : marked) {
    gui::click(ui::tv_DB, item);
    ASSERT_EQ(fixtures::ui_state().scan_list.lst_ScanSelectedPaths.size(), 1u);
    chosen.insert(fixtures::ui_state().scan_list.lst_ScanSelectedPaths.front());
  }
  EXPECT_EQ(chosen, stored_marks());

  // Scan the folder with the byte 0xFF: the status line and the log name it
  // legibly, and its row, found by its figures, stands for it.
  std::vector<std::string> statuses;
  tk::command("names_status_written",
              [&statuses](const std::vector<std::string>&) { statuses.push_back(ui::label_Status_BarVar.get()); });
  tk::call({"trace", "add", "variable", ui::label_Status_BarVar.name(), "write", "names_status_written"});
  for (const auto& item : marked) {
    gui::click(ui::tv_DB, item);
    if (fixtures::ui_state().scan_list.lst_ScanSelectedPaths.front() == home / (kRaw + "/")) break;
  }
  gui::invoke(ui::Button_DB_Scan);
  // The broken link below could not be read.
  EXPECT_EQ(ui::label_Status_BarVar.get().rfind("扫描 4/4 已完成，但有1个目录或文件无法读取，详见“操作记录”标签页。", 0), 0u)
      << ui::label_Status_BarVar.get();
  EXPECT_TRUE(all_legible(statuses));
  EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(),
                          [](const std::string& s) { return s.rfind("扫描 a\\xFF ->", 0) == 0; }));
  auto log = rows(ui::tv_Log);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0][2], "失败");
  EXPECT_EQ(log[0][3], catalog::legible(home / "nowhere\xFF"));

  const auto after = items_showing(ui::tv_DB, shown_path, 7);
  ASSERT_EQ(after.size(), 2u);
  for (const auto& item : after) {
    gui::click(ui::tv_DB, item);
    const std::string files_count = tk::tv_values(ui::tv_DB, item).at(1);
    EXPECT_EQ(fixtures::ui_state().scan_list.lst_ScanSelectedPaths.front(), home / ((files_count == "1" ? kRaw : kLiteral) + "/"))
        << files_count;
  }
  {
    catalog::Stmt q = fixtures::conn().prepare("select filename from target_file ;");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.col_text(0), home / (kRaw + "/f\xFF")) << "catalogued byte for byte";
    EXPECT_FALSE(q.step());
  }

  // Unmarking the selected row drops that folder only.
  const std::string last = fixtures::ui_state().scan_list.lst_ScanSelectedPaths.front();
  gui::invoke(ui::Button_DB_Cancel);
  std::set<std::string> left = {home / (kRaw + "/"), home / (kLiteral + "/")};
  left.erase(last);
  EXPECT_EQ(stored_marks(), left);
  EXPECT_EQ(var("label_Mark_CountVar"), "1 项");
  EXPECT_EQ(gui::column(ui::tv_DB, 7), (std::vector<std::string>{shown_path}));
}
