// cleanbench: what the review tab's delete costs, through the real window and
// its handler: many small duplicates, and a few large ones.
//
//   cleanbench [--small N] [--small-kb K] [--large N] [--large-mb MB]
//              [--dir DIR] [--cold] [--engine]
//
// Defaults: 10,000 pairs of 4 KB files (one copy of each deleted) and one
// 200 MB file with 20 copies (the 20 copies deleted). The tree and the
// program folder are made below DIR (default: the temporary folder) and
// removed at the end. --cold drops the page cache before each delete (root
// only), so the contents are read from the disk. Run under xvfb-run.
// --engine runs the same deletes through the window-free engine instead, with
// no status line, where the build has one.
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/session.h"
#include "app/startup.h"
#include "ui/tab_clean.h"
#include "catalog/catalog.h"
#include "catalog/pathlevel.h"
#include "catalog/settings.h"
#include "platform/platform.h"
#include "ui/review_tab.h"
#include "ui/state.h"
#include "tk/tk.h"
#if __has_include("review/cleanup_core.h")
#include "review/cleanup_core.h"
// Defined only when the engine's header is found at compile time, so this file also builds where
// the engine does not exist. In that case delete_through_the_engine prints a message and ends the
// program with status 2.
#define HAVE_ENGINE 1
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Hashes the file in blocks of 1 MiB, so a 200 MB file is never held in memory whole. The result
// is 128 lowercase hex digits, two for each of the 64 digest bytes.
std::string sha512_hex(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha512(), nullptr);
  std::vector<char> buf(1 << 20);
  // The last read usually comes up short and marks the stream as failed, so gcount() and not the
  // buffer size says how much to hash. A 4,096-byte file takes one pass: gcount() is 4,096, the
  // bytes are hashed, then the loop ends.
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    EVP_DigestUpdate(ctx, buf.data(), static_cast<size_t>(in.gcount()));
  }
  unsigned char md[64];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx, md, &n);
  EVP_MD_CTX_free(ctx);
  std::string out;
  char hex[3];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", md[i]);
    out += hex;
  }
  return out;
}

// Fills one block from the seed and writes it as often as needed, creating the parent folder
// first. The last write is cut to what is left: 4,096 bytes take one short write, 200 MB take 200
// full blocks.
void write_pattern(const std::string& path, int64_t bytes, unsigned seed) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131 + seed * 7919) >> 3);
  for (int64_t left = bytes; left > 0;) {
    const auto n = static_cast<std::streamsize>(std::min<int64_t>(left, static_cast<int64_t>(block.size())));
    out.write(block.data(), n);
    left -= n;
    // Changes the first byte after each write, so that neighbouring blocks of a large file are not
    // identical.
    block[0] = static_cast<char>(block[0] + 1);
  }
}

// A record as a scan leaves it.
void add_record(catalog::Db& db, const std::string& path, const std::string& checksum) {
  // The statement is prepared on the first call and kept for the later ones, which saves parsing
  // the SQL for each record. An unprepared statement reports no parameters, which is the test used
  // here. Every call must therefore pass the same connection.
  static catalog::Stmt st;
  if (!st.bind_count())
    st = db.prepare(
        "insert into target_file (tp_rowid, filename, pathname, pathnamel1, pathnamel2, pathnamel3, pathnamel4, "
        "hashchecksum, modifytime, filesize) values (1, ?, ?, ?, ?, ?, ?, ?, ?, ?) ;");
  // Time and size come from the file itself, so it must be on disk before its record is added.
  const auto fi = platform::lstat_path(path);
  const std::string folder = platform::with_separator(platform::parent_folder(path));
  auto lv = catalog::Fn_pathlevel(folder).level;
  st.reset();
  st.bind(1, path).bind(2, folder);
  // Parameters 3 to 6 are the four path levels. A missing level is bound as NULL explicitly, so no
  // row depends on what the previous one left in that slot.
  for (int k = 0; k < 4; ++k) lv[k] ? st.bind(3 + k, *lv[k]) : st.bind_null(3 + k);
  st.bind(7, checksum).bind(8, fi->mtime).bind(9, fi->size);
  st.run();
}

// Needs the complete set of records, because each count is the size of its checksum group: the
// large original and its 20 copies all get 21. A count of 1 then becomes NULL, which marks a file
// without duplicates.
void recount(catalog::Db& db) {
  db.exec(
      "update target_file set dup_count = (select count(*) from target_file t "
      "where t.hashchecksum = target_file.hashchecksum) where hashchecksum is not null;");
  db.exec("update target_file set dup_count = NULL where dup_count < 2;");
  // Stored folder statistics would describe the records as they were before the recount.
  db.exec("delete from path_stat;");
}

void drop_page_cache() {
  ::sync();
  // The sync above comes first because the kernel can drop only pages already written to disk. If
  // the open fails, the stream stays failed and the run continues with a warning.
  std::ofstream f("/proc/sys/vm/drop_caches");
  f << "3\n";
  if (!f) std::fprintf(stderr, "cannot drop the page cache (not root?): the figures are warm\n");
}

// Shows `marked` as the master folder, selects the rows under `chosen` and
// presses delete; returns the seconds the handler took.
double delete_through_the_tab(const std::string& marked, const std::string& chosen, bool cold, size_t& selected) {
  using namespace review;
  using namespace ui;
  // Each delete starts from the home list, since an earlier one in the same run leaves the tab at
  // another master folder.
  treeview_clean_MasterPath_GoHome(app::session().state);
  tk::update();
  // The fifth column is compared as exact text, so `marked` needs its closing slash. The update
  // after the loop lets the selection handler fill the file list before its rows are read.
  for (const auto& item : tk::tv_children(treeview_Clean_MasterPath))
    if (tk::tv_values(treeview_Clean_MasterPath, item).at(4) == marked)
      tk::call({treeview_Clean_MasterPath, "selection", "set", item});
  tk::update();
  std::vector<std::string> ids;
  // The second column holds the file path. Testing it against `chosen` keeps the originals, which
  // lie outside that folder, out of the selection.
  for (const auto& item : tk::tv_children(treeview_Clean_File))
    if (platform::path_has_prefix(tk::tv_values(treeview_Clean_File, item).at(1), chosen)) ids.push_back(item);
  // All ids go as one list argument, so the selection changes once and not once per row.
  tk::call({treeview_Clean_File, "selection", "set", tk::Word(ids)});
  tk::update();
  selected = ids.size();
  // Dropped as the last step before the clock starts, so neither listing nor selecting can warm
  // the cache or count in the result.
  if (cold) drop_page_cache();
  const auto t0 = Clock::now();
  Fn_Clean_File_Remove(app::session().state);
  return seconds_since(t0);
}

// The same deletes through the engine alone.
double delete_through_the_engine(const std::string& chosen, bool cold, size_t& selected) {
#ifdef HAVE_ENGINE
  // Takes the paths from the catalogue in file name order, with the same prefix test as the tab
  // run, and collects them all before the clock starts.
  std::vector<std::string> files;
  catalog::Stmt st = app::session().state.catalog.conn.prepare("select filename from target_file order by filename ;");
  while (st.step())
    if (platform::path_has_prefix(st.col_text(0), chosen)) files.push_back(st.col_text(0));
  selected = files.size();
  if (cold) drop_page_cache();
  const auto t0 = Clock::now();
  review::clean_files(app::session().state.catalog.conn, "删除", files, {});
  return seconds_since(t0);
#else
  (void)chosen, (void)cold, (void)selected;
  std::fprintf(stderr, "this build has no window-free delete engine\n");
  std::exit(2);
#endif
}

// Counts regular files at any depth. The folder itself must still exist, since the iterator throws
// otherwise.
size_t count_files(const std::string& folder) {
  size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder)) n += e.is_regular_file();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  long small = 10000, small_kb = 4, large = 20, large_mb = 200;
  bool cold = false, engine = false;
  std::string base = fs::temp_directory_path().string();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the following argument and moves i past it. Without one it yields an empty string,
    // which atol turns into 0, so a closing "--small" skips the small files.
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--small") small = std::atol(next().c_str());
    else if (a == "--small-kb") small_kb = std::atol(next().c_str());
    else if (a == "--large") large = std::atol(next().c_str());
    else if (a == "--large-mb") large_mb = std::atol(next().c_str());
    else if (a == "--dir") base = next();
    else if (a == "--cold") cold = true;
    else if (a == "--engine") engine = true;
    else {
      std::fprintf(stderr, "usage: cleanbench [--small N] [--small-kb K] [--large N] [--large-mb MB] [--dir DIR] [--cold] [--engine]\n");
      return 2;
    }
  }
  // Checked before anything is created, so this early return leaves nothing on disk.
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "cleanbench drives the real window: run it under xvfb-run\n");
    return 2;
  }
  // The process id keeps parallel runs apart, and the removal at the end touches this folder only,
  // not DIR itself.
  const fs::path root = fs::path(base) / ("cleanbench_" + std::to_string(::getpid()));
  fs::create_directories(root / "program");
  fs::create_directories(root / "home");
  // Records, marked folders and prefix tests are all built from this resolved path, so they
  // compare equal as text.
  const std::string data = platform::real_path(root.string()) + "/data/";

  // Set before start-up, so that no message box can hold up the run or its timing.
  tk::set_message_box_hook([](const tk::MessageBox&) { return std::string("yes"); });
  app::StartOptions opts;
  opts.program_folder = (root / "program").string();
  opts.home_folder = (root / "home").string();
  opts.network = false;
  if (app::startup(opts) != 0) {
    std::fprintf(stderr, "start-up failed\n");
    return 1;
  }
  catalog::Db& db = app::session().state.catalog.conn;
  app::session().state.settings.filesize_min = 0;

  auto t0 = Clock::now();
  const std::string sm = data + "small/";
  const std::string lg = data + "large/";
  {
    // One transaction covers all inserts, 20,021 file records by default. Otherwise SQLite would
    // commit each one separately.
    catalog::Transaction tx(db);
    for (const std::string& m : {sm, lg}) {
      catalog::Stmt st = db.prepare("insert into target_path (pathname) values (?) ;");
      st.bind(1, m);
      st.run();
    }
    // copy_file does not create folders, whereas write_pattern makes "a" by itself.
    fs::create_directories(sm + "b");
    for (long i = 0; i < small; ++i) {
      const std::string name = std::to_string(i) + ".dat";
      write_pattern(sm + "a/" + name, small_kb * 1024, static_cast<unsigned>(i));
      fs::copy_file(sm + "a/" + name, sm + "b/" + name);
      // Hashed once for both records, because the file in "b" is a byte copy.
      const std::string sum = sha512_hex(sm + "a/" + name);
      add_record(db, sm + "a/" + name, sum);
      add_record(db, sm + "b/" + name, sum);
    }
    if (large > 0) {
      // The shift turns megabytes into bytes: 200 << 20 is 209,715,200.
      write_pattern(lg + "orig.bin", large_mb << 20, 1);
      const std::string sum = sha512_hex(lg + "orig.bin");
      add_record(db, lg + "orig.bin", sum);
      for (long i = 0; i < large; ++i) {
        const std::string p = lg + "copies/" + std::to_string(i) + ".bin";
        fs::create_directories(lg + "copies");
        fs::copy_file(lg + "orig.bin", p);
        add_record(db, p, sum);
      }
    }
    recount(db);
    tx.commit();
  }
  std::printf("tree and catalogue made in %.1f s (%s page cache)\n", seconds_since(t0), cold ? "cold" : "warm");

  size_t selected = 0;
  if (small > 0) {
    const double s = engine ? delete_through_the_engine(sm + "b/", cold, selected)
                            : delete_through_the_tab(sm, sm + "b/", cold, selected);
    std::printf("delete %zu small duplicates (%ld KB): %.2f s, %.0f files/s; %zu of %ld copies left\n", selected,
                small_kb, s, static_cast<double>(selected) / s, count_files(sm + "b"), small);
  }
  if (large > 0) {
    // The rate printed below relates the size of the deleted files to the time: 20 copies of 200
    // MB in 2 s give 2,000 MB/s.
    const double s = engine ? delete_through_the_engine(lg + "copies/", cold, selected)
                            : delete_through_the_tab(lg, lg + "copies/", cold, selected);
    std::printf("delete %zu duplicates of %ld MB: %.2f s, %.0f MB/s of deleted files; %zu of %ld copies left\n",
                selected, large_mb, s, static_cast<double>(selected * static_cast<size_t>(large_mb)) / s,
                count_files(lg + "copies"), large);
  }
  // The program is shut down before its own folder below root is removed. A failed removal goes
  // into ec and does not change the exit status.
  app::teardown();
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
