// The review tab on a large catalogue: opening a level of the master folder
// tree, choosing a master folder (file list and related folders) and the file
// list of a whole marked folder. Records only, no files: the queries never
// touch the disk.
//
//   review_large [records]     (default 1,000,000; run under xvfb-run for the
//                               timings of the real tab)
//
// Layout: <root>/dNN/sM/fileK, 100 x 10 x records/1000 files. Every fifth file
// has a copy at the same place in the neighbouring dNN folder (d00 with d01,
// d02 with d03, ...), so a fifth of the records are duplicates in pairs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/window.h"
#include "ui/layout.h"
#include "ui/tab_clean.h"
#include "ui/tabs.h"
#include "catalog/catalog.h"
#include "catalog/pathlevel.h"
#include "catalog/settings.h"
#include "catalog/stats.h"
#include "ui/review_tab.h"
#include "tk/tk.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Repeats the id as 16 hex digits eight times, which gives 128 characters, the length of a SHA-512
// in hex. Equal ids give equal checksums: 10 becomes "000000000000000a" eight times over.
std::string checksum_of(long id) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%016lx", id);
  std::string s;
  for (int i = 0; i < 8; ++i) s += buf;
  return s;
}

// Writes whole folders only: 1,000,000 records make 1,000 per folder, 2,500 make 2 per folder and
// so 2,000 in all, and fewer than 1,000 make none. The fixed tp_rowid of 1 is the row of the
// single marked folder, inserted first into a new catalogue.
void fill(catalog::Db& db, const std::string& root, long records) {
  const long per_folder = records / 1000;
  catalog::Transaction tx(db);
  catalog::Stmt mark = db.prepare("insert into target_path (pathname) values (?) ;");
  mark.bind(1, root);
  mark.run();
  catalog::Stmt ins = db.prepare(
      "insert into target_file (tp_rowid, filename, pathname, pathnamel1, pathnamel2, pathnamel3, pathnamel4, "
      "hashchecksum, modifytime, filesize, dup_count) values (1, ?, ?, ?, ?, ?, ?, ?, 1700000000.5, ?, ?) ;");
  // Ids of files without a copy start far above the pair ids, which stay below half the record
  // count.
  long unique = 1L << 40;
  for (int a = 0; a < 100; ++a) {
    for (int b = 0; b < 10; ++b) {
      char sub[32];
      std::snprintf(sub, sizeof sub, "d%02d/s%d/", a, b);
      const std::string folder = root + sub;
      auto lv = catalog::Fn_pathlevel(folder).level;
      for (long i = 0; i < per_folder; ++i) {
        const bool dup = i % 5 == 0;
        // Halving `a` gives both folders of a pair the same id. With 1,000 files per folder,
        // d02/s3 and d03/s3 both compute (1 * 10 + 3) * 1000 + 5 = 13005 for file5.
        const long id = dup ? ((a / 2) * 10 + b) * per_folder + i : unique++;
        ins.reset();
        ins.bind(1, folder + "file" + std::to_string(i) + ".dat").bind(2, folder);
        for (int k = 0; k < 4; ++k) lv[k] ? ins.bind(3 + k, *lv[k]) : ins.bind_null(3 + k);
        // The size depends on i alone, so both copies of a pair agree: file980 has 4096 + 3 = 4099
        // bytes in either folder.
        ins.bind(7, checksum_of(id)).bind(8, static_cast<int64_t>(4096 + i % 977));
        // The counts are written directly, 2 for a pair and NULL for a single file, so no counting
        // pass has to follow.
        dup ? ins.bind(9, 2) : ins.bind_null(9);
        ins.run();
      }
    }
  }
  tx.commit();
}

// Times the queries behind the tab without any widget, which also works without a display. Its
// calls may leave statistics in the catalogue, so real_tab clears them before it measures.
void plain_values(catalog::Db& db, const std::string& root) {
  auto t0 = Clock::now();
  auto kids = review::master_level_children(db, root, 0);
  std::printf("  level children of the marked folder: %zu in %.1f ms\n", kids.size(), since(t0));
  // The same calls run twice, so the second pass can use what the first one stored.
  for (int pass = 0; pass < 2; ++pass) {
    t0 = Clock::now();
    for (const auto& k : kids) catalog::path_statist(db, k.folder, 0);
    std::printf("  statistics of those %zu folders, %s: %.1f ms\n", kids.size(), pass ? "cached" : "cold", since(t0));
  }
  const std::string master = root + "d00/";
  t0 = Clock::now();
  // The time covers both the query and the grouping of its rows. With the default count, d00 holds
  // 2,000 duplicate records, 200 in each of its ten sub-folders.
  auto rows = review::master_only_rows(db, master, 0);
  auto shown = review::group_rows(rows, master, "");
  std::printf("  file list of %s: %zu rows in %.1f ms\n", master.c_str(), shown.size(), since(t0));
  t0 = Clock::now();
  auto cands = review::related_candidates(db, master, 0);
  // The comma makes both calls run for each candidate. Their results are dropped, as only the time
  // matters.
  for (const auto& c : cands) review::related_shared(db, c, master, 0), review::own_size(db, c);
  std::printf("  related folders of it: %zu candidates in %.1f ms\n", cands.size(), since(t0));
  t0 = Clock::now();
  // The same two steps for the largest case, the marked folder with its 200,000 duplicate records
  // by default.
  rows = review::master_only_rows(db, root, 0);
  shown = review::group_rows(rows, root, "");
  std::printf("  file list of the whole marked folder: %zu rows in %.1f ms\n", shown.size(), since(t0));
}

void real_tab(catalog::Catalog& cat, catalog::Settings& settings) {
  using namespace review;
  using namespace ui;
  // The tab stands on its own: its state, with no program around it.
  ui::ProgramInfo program;
  ui::State st(cat, settings, program);
  tk::init("review_large");
  ui::layout::apply_styles();
  // Order matters: Tk needs the notebook before the frame inside it, and the frame before it can
  // be added as a tab. build_clean_tab then fills that frame.
  tk::call({"ttk::notebook", ui::MainNoteBook});
  tk::call({"ttk::frame", ui::CleanTab});
  tk::call({ui::MainNoteBook, "add", ui::CleanTab});
  tk::call({"pack", ui::MainNoteBook});
  register_review_commands(st);
  ui::build_clean_tab();
  catalog::Fn_Path_stat_del_all(cat.conn);

  auto t0 = Clock::now();
  treeview_clean_MasterPath_GoHome(st);
  std::printf("  main list, cold cache: %.1f ms\n", since(t0));
  for (const char* pass : {"cold", "cached"}) {
    t0 = Clock::now();
    // Selects the only marked folder and calls the double-click handler directly. The update
    // inside the timed part runs the selection handler too, so its work is counted.
    tk::call({treeview_Clean_MasterPath, "selection", "set", tk::tv_children(treeview_Clean_MasterPath).at(0)});
    treeview_Master_Double1(st, "bench");
    tk::update();
    std::printf("  open the marked folder's level (%s statistics; file list %s, related %s): %.1f ms\n", pass,
                label_Clean_File_CountVar.get().c_str(), label_Clean_RelativePath_Count_Value.get().c_str(),
                since(t0));
    // Back to the main list, untimed, so that the next pass starts from the same row.
    treeview_clean_MasterPath_GoHome(st);
    tk::update();
  }
  // Opens the level once more without timing it, because the measurements below need it open.
  tk::call({treeview_Clean_MasterPath, "selection", "set", tk::tv_children(treeview_Clean_MasterPath).at(0)});
  treeview_Master_Double1(st, "bench");
  tk::update();
  t0 = Clock::now();
  // Called alone to show how much of the opening time above belongs to the file list.
  treeview_Clean_File_filter(st);
  std::printf("    of which the file list of the marked folder (%s): %.1f ms\n", label_Clean_File_CountVar.get().c_str(),
              since(t0));
  st.review.treeview_Master_Selected_Path_Pre.clear();
  t0 = Clock::now();
  treeview_Clean_RelativePath_Filter(st);
  std::printf("    and its related folders (%s): %.1f ms\n", label_Clean_RelativePath_Count_Value.get().c_str(),
              since(t0));
  for (const std::string& child : {std::string("d00"), std::string("d07")}) {
    // Inside the opened level the fifth column holds the short name without a slash. Searching and
    // selecting happen before the clock starts; the handler waits for the update.
    for (const auto& item : tk::tv_children(treeview_Clean_MasterPath))
      if (tk::tv_values(treeview_Clean_MasterPath, item).at(4) == child)
        tk::call({treeview_Clean_MasterPath, "selection", "set", item});
    t0 = Clock::now();
    tk::update();  // runs the selection handler: file list, then related folders
    std::printf("  select master %s (file list %s, related %s): %.1f ms\n", child.c_str(),
                label_Clean_File_CountVar.get().c_str(), label_Clean_RelativePath_Count_Value.get().c_str(),
                since(t0));
  }
  // Here the clock starts before the row is looked up, so the search through the child rows counts
  // as well.
  t0 = Clock::now();
  for (const auto& item : tk::tv_children(treeview_Clean_MasterPath))
    if (tk::tv_values(treeview_Clean_MasterPath, item).at(4) == "d00")
      tk::call({treeview_Clean_MasterPath, "selection", "set", item});
  treeview_Master_Double1(st, "bench");
  tk::update();
  std::printf("  open level d00 (%s child rows): %.1f ms\n", label_Clean_Master_Path_Count.get().c_str(), since(t0));
  tk::shutdown();
}

}  // namespace

int main(int argc, char** argv) {
  const long records = argc > 1 ? std::atol(argv[1]) : 1000000;
  auto dir = std::filesystem::temp_directory_path() / ("review_large_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  catalog::Catalog cat;
  catalog::Settings settings;
  cat.DB_File = (dir / "tamseldupfilekiller.db").string();
  cat.conn = catalog::open_connection(cat.DB_File);
  catalog::Fn_DB_Initial(cat.conn);
  // Ends with a slash because fill and plain_values append folder names to it directly.
  const std::string root = "/bench/data/root/";
  auto t0 = Clock::now();
  fill(cat.conn, root, records);
  std::printf("catalogue of %ld records written in %.0f ms\n", records, since(t0));
  settings.filesize_min = 0;

  std::printf("queries (plain values):\n");
  plain_values(cat.conn, root);
  // Without a display only the plain queries are timed, and the run still ends normally.
  if (std::getenv("DISPLAY")) {
    std::printf("the real tab:\n");
    real_tab(cat, settings);
  }
  // Replacing the connection with an empty one releases the database before its folder is deleted.
  cat.conn = catalog::Db();
  std::filesystem::remove_all(dir);
  return 0;
}
