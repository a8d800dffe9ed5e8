// Folder statistics on a large catalogue: one marked folder holding N file
// records in a tree of folders, cold cache and cached, for the marked folder
// and for the folder list of its first level (what the views ask for).
//
//   catalog_stats [records=1000000] [catalogue file=/tmp/tamsel_bench_stats.db]
// An existing catalogue file with the same record count is reused.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/pathlevel.h"
#include "catalog/stats.h"
#include "platform/platform.h"

using namespace catalog;

namespace {

double now_s() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A checksum shared by every record of the same group.
std::string hex128(int group) {
  static const char* d = "0123456789abcdef";
  std::mt19937_64 g(static_cast<uint64_t>(group) * 2654435761u + 1);
  std::string s(128, '0');
  for (auto& c : s) c = d[g() % 16];
  return s;
}

void generate(Db& db, int64_t n, const std::string& root) {
  std::mt19937_64 rng(42);
  db.exec("delete from target_file; delete from target_path; delete from path_stat;");
  Transaction tx(db);
  Stmt mark = db.prepare("insert into target_path (pathname) values (?)");
  mark.bind(1, root).run();
  Stmt ins = db.prepare(
      "insert into target_file (tp_rowid, filename, pathname, pathnamel1, pathnamel2, pathnamel3, pathnamel4, "
      "hashchecksum, modifytime, filesize, dup_count, scan_tag) values (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'b')");
  // 20 first-level folders, 20 second-level, 25 third-level below each: 10,000
  // folders at depth 3 below the root, 100 files each in the default run,
  // stored folder by folder as a walk stores them.
  const int64_t folders = 20 * 20 * 25;
  for (int64_t i = 0; i < n; ++i) {
    int64_t f = i * folders / n;
    std::string folder = root + "项目" + std::to_string(f / 500) + "/sub_" + std::to_string((f / 25) % 20) + "/d" +
                         std::to_string(f % 25) + "/";
    PathLevels lv = Fn_pathlevel(folder);
    ins.reset();
    ins.bind(1, folder + "file_" + std::to_string(i) + ".dat").bind(2, folder);
    for (int k = 0; k < 4; ++k) {
      if (lv.level[static_cast<size_t>(k)])
        ins.bind(3 + k, *lv.level[static_cast<size_t>(k)]);
      else
        ins.bind_null(3 + k);
    }
    bool dup = rng() % 3 == 0;
    ins.bind(7, hex128(dup ? static_cast<int>(rng() % 50000) : static_cast<int>(1000000 + i)));
    ins.bind(8, 1.7e9 + static_cast<double>(i));
    ins.bind(9, static_cast<int64_t>(rng() % (4 << 20)));
    ins.bind(10, static_cast<int64_t>(dup ? 2 + rng() % 3 : 1));
    ins.run();
  }
  tx.commit();
}

}  // namespace

int main(int argc, char** argv) {
  int64_t n = argc > 1 ? std::atoll(argv[1]) : 1000000;
  std::string file = argc > 2 ? argv[2] : "/tmp/tamsel_bench_stats.db";
  const std::string root = "/bench/marked/";
  Db db = open_connection(file);
  Fn_DB_Initial(db);
  if (db.query_int("select count(*) from target_file").value_or(0) != n) {
    double t = now_s();
    generate(db, n, root);
    std::printf("generated %lld records in %.1f s\n", static_cast<long long>(n), now_s() - t);
  }
  auto sz = platform::stat_path(file);
  std::printf("catalogue: %lld records, %.0f MB\n", static_cast<long long>(n),
              sz ? static_cast<double>(sz->size) / 1048576.0 : 0.0);

  Fn_Path_stat_del_all(db);
  double t = now_s();
  PathStat s = path_statist(db, root, 0);
  double cold = now_s() - t;
  t = now_s();
  const int reps = 1000;
  for (int i = 0; i < reps; ++i) s = path_statist(db, root, 0);
  double cached = (now_s() - t) / reps;
  std::printf("marked folder: %lld files, %lld folders, %lld sub-folders, %lld duplicates\n",
              static_cast<long long>(s.file_count), static_cast<long long>(s.alldir_count),
              static_cast<long long>(s.subdir_count), static_cast<long long>(s.dup_count));
  std::printf("Fn_Path_Statist marked folder: cold %.3f s, cached %.1f us\n", cold, cached * 1e6);

  // The folder-content list of the marked folder: one call per sub-folder.
  std::vector<std::string> subs;
  for (int i = 0; i < 20; ++i) subs.push_back(root + "项目" + std::to_string(i) + "/");
  t = now_s();
  for (const auto& f : subs) path_statist(db, f, 0);
  double list_cold = now_s() - t;
  t = now_s();
  for (const auto& f : subs) path_statist(db, f, 0);
  double list_cached = now_s() - t;
  std::printf("list of %zu sub-folders: cold %.3f s, cached %.3f ms\n", subs.size(), list_cold, list_cached * 1e3);

  // A deep folder (path level 4 shared with its 24 siblings).
  std::string deep = root + "项目3/sub_7/d11/";
  t = now_s();
  PathStat d = compute_path_stat(db, deep, 0);
  std::printf("deep folder (%lld files): %.2f ms\n", static_cast<long long>(d.file_count), (now_s() - t) * 1e3);
  return 0;
}
