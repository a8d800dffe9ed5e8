// The marked-folder list on a large catalogue: builds synthetic file records
// under a few marked folders, then times the list's queries (the part of
// DBMark_reload that is not widget work) with an empty and a full statistics
// cache, and the duplicate counting over the same catalogue.
//
//   markbench [--records N] [--marked K] [--catalogue FILE]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/browse.h"
#include "catalog/catalog.h"
#include "catalog/pathlevel.h"
#include "catalog/settings.h"
#include "catalog/stats.h"
#include "scan/dupcount.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Splits the records evenly and drops the remainder: 1,000 records under 3 marked folders give 333
// each, 999 in all. `marked` must be above 0, which main checks.
void build(catalog::Db& db, int64_t records, int marked) {
  catalog::Transaction tx(db);
  catalog::Stmt mark = db.prepare("insert into target_path (pathname) values (?)");
  catalog::Stmt ins = db.prepare(
      "insert into target_file (tp_rowid, filename, pathname, pathnamel1, pathnamel2, pathnamel3, pathnamel4, "
      "hashchecksum, modifytime, filesize, dup_count) values (?,?,?,?,?,?,?,?,0,?,?)");
  const int64_t per_mark = records / marked;
  for (int m = 0; m < marked; ++m) {
    const std::string root = "/bench/mark" + std::to_string(m) + "/";
    mark.reset();
    mark.bind(1, root).run();
    // Read straight after the marked folder's insert, because the file inserts below change the
    // last row id. It links the files to their folder through tp_rowid.
    const int64_t id = db.query_int("select last_insert_rowid()").value_or(0);
    for (int64_t i = 0; i < per_mark; ++i) {
      // Runs on across the marked folders, so file numbers and keys do not start again in each of
      // them.
      const int64_t n = m * per_mark + i;
      // 100 x 20 folders per marked folder, two levels deep.
      const std::string folder = root + "d" + std::to_string(i % 100) + "/s" + std::to_string((i / 100) % 20) + "/";
      catalog::PathLevels lv = catalog::Fn_pathlevel(folder);
      // One record in five shares its checksum with one other record.
      const bool dup = n % 5 == 0;
      // Dividing by 10 joins two multiples of 5: n = 10 and n = 15 both get key 1. The other keys
      // start at `records`, above every shared key, so they cannot meet one.
      const int64_t key = dup ? n / 10 : records + n;
      ins.reset();
      ins.bind(1, id).bind(2, folder + "f" + std::to_string(n)).bind(3, folder);
      for (int k = 0; k < 4; ++k) {
        if (lv.level[k]) ins.bind(4 + k, *lv.level[k]); else ins.bind_null(4 + k);
      }
      // The size is derived from the key, so two records with the same checksum also have the same
      // size. The count of 1 is a starting value, as count_duplicates runs later in main.
      ins.bind(8, "h" + std::to_string(key)).bind(9, 1000 + (key % 100000)).bind(10, 1);
      ins.run();
    }
  }
  tx.commit();
}

}  // namespace

int main(int argc, char** argv) {
  int64_t records = 1000000;
  int marked = 5;
  std::string file;
  // Options are read in pairs; an unknown pair or a single last word is ignored. A value that is
  // no number becomes 0 and ends in the usage message.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--records")) records = std::atoll(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--marked")) marked = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--catalogue")) file = argv[i + 1];
  }
  if (records <= 0 || marked <= 0) {
    std::fprintf(stderr, "usage: markbench [--records N] [--marked K] [--catalogue FILE]\n");
    return 2;
  }
  const bool temporary = file.empty();
  if (temporary) file = "/tmp/markbench-" + std::to_string(getpid()) + ".db";

  auto t0 = std::chrono::steady_clock::now();
  catalog::Db db = catalog::open_connection(file);
  catalog::Fn_DB_Initial(db);
  // A catalogue that already has marked folders is used as it is, and --records then has no
  // effect.
  if (!db.query_int("select count(*) from target_path").value_or(0)) build(db, records, marked);
  const int64_t n = db.query_int("select count(*) from target_file").value_or(0);
  std::printf("catalogue: %lld file records under %d marked folders, built in %.2f s\n", static_cast<long long>(n),
              marked, seconds_since(t0));

  t0 = std::chrono::steady_clock::now();
  const int64_t groups = scan::count_duplicates(db, 0, scan::scan_stamp());
  std::printf("duplicate counting: %lld groups in %.3f s\n", static_cast<long long>(groups), seconds_since(t0));

  // Emptied after the duplicate counting, so the first listing has to compute its statistics and
  // the 100 repeats can use the stored ones.
  catalog::Fn_Path_stat_del_all(db);
  t0 = std::chrono::steady_clock::now();
  auto rows = ui::marked_rows(db, 0);
  std::printf("marked-folder rows, empty cache: %.3f s\n", seconds_since(t0));
  const int repeats = 100;
  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < repeats; ++i) rows = ui::marked_rows(db, 0);
  std::printf("marked-folder rows, full cache: %.3f ms per reload\n", seconds_since(t0) * 1000.0 / repeats);
  for (const auto& r : rows) {
    auto t = r.texts();
    std::printf("  %s | %s files | %s dups | %s | %s\n", t[7].c_str(), t[1].c_str(), t[4].c_str(), t[3].c_str(),
                t[5].c_str());
  }
  // Assigning an empty Db lets go of the connection before the database and SQLite's side files
  // are unlinked. A catalogue named by the user is kept.
  db = catalog::Db();
  if (temporary) {
    for (const char* ext : {"", "-wal", "-shm"}) unlink((file + ext).c_str());
  }
  return 0;
}
