// scanbench: runs the scan phases of the program on marked folders without
// a window, and reports time, throughput and peak memory per phase; it also
// generates test trees.
//
//   scanbench --catalogue FILE [--cores N] [--readers N] [--min-size BYTES]
//             [--no-rescan] [--groups] FOLDER...
//
// --groups adds the number of duplicate groups and of files in them (a query
// over the whole catalogue, outside the timed phases).
//   scanbench --floor SOURCE --catalogue FILE [--floor-sort KIB:THREADS]
// builds the final catalogue SOURCE of a scan anew in FILE in one go and
// times each step: the floor a scan's catalogue work can be set against.
//   scanbench --generate DIR --files N [--dup-share F] [--depth D]
//             [--size-kb MIN:MAX] [--seed S]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>
#include <atomic>

#include "catalog/catalog.h"
#include "platform/platform.h"
#include "scan/dupcount.h"
#include "scan/engine.h"
#include "floor.h"
#include "generate.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::peak_mb;

// Times the phases and keeps the console quiet but for failures counted.
class BenchProgress : public scan::Progress {
 public:
  double seconds[5] = {0, 0, 0, 0, 0};
  double peak[5] = {0, 0, 0, 0, 0};
  int64_t logged = 0;
  // Seconds from the first write-back text of phase 2 or 3 to the phase's end:
  // the catalogue's share of the phase.
  double writing[5] = {0, 0, 0, 0, 0};
  void status(const std::string& text) override {
    if (current_ == 2 || current_ == 3) {
      if (!writing_ && text.find("正在更新数据") != std::string::npos) {
        writing_ = true;
        writing_since_ = Clock::now();
      }
    }
  }
  void log(const scan::LogEntry&) override { ++logged; }
  void log_list(const std::vector<scan::LogEntry>& l) override { logged += static_cast<int64_t>(l.size()); }
  void pause(double s, const std::function<bool()>& done) override {
    auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    while (Clock::now() < end && !done()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  void phase(scan::Phase phase) override {
    const int p = static_cast<int>(phase);
    auto now = Clock::now();
    if (current_ > 0) {
      seconds[current_] += std::chrono::duration<double>(now - since_).count();
      if (writing_) writing[current_] += std::chrono::duration<double>(now - writing_since_).count();
      writing_ = false;
      peak[current_] = std::max(peak[current_], peak_mb());
    }
    current_ = p;
    since_ = now;
  }

 private:
  int current_ = 0;
  Clock::time_point since_;
  bool writing_ = false;
  Clock::time_point writing_since_;
};

void usage() {
  std::fprintf(stderr,
               "usage: scanbench --catalogue FILE [--cores N] [--readers N] [--min-size BYTES] [--no-rescan] [--groups] "
               "FOLDER...\n"
               "       scanbench --generate DIR --files N [--dup-share F] [--depth D] [--size-kb MIN:MAX] "
               "[--seed S]\n"
               "       scanbench --floor SOURCE --catalogue FILE [--floor-sort KIB:THREADS]\n");
  std::exit(2);
}

struct Totals {
  int64_t files = 0;
  int64_t bytes = 0;
};

// The record count alone: counted on the smallest index, not the table, so
// that the report adds little to the time of the whole process.
Totals catalogue_totals(catalog::Db& db) {
  return {db.query_int("select count(*) from target_file").value_or(0), 0};
}

void report(const char* title, const BenchProgress& p, double total, const Totals& t, int64_t hashed_files,
            int64_t hashed_bytes, int64_t changes) {
  const char* names[] = {"", "1/4 walk", "2/4 reconcile", "3/4 checksums", "4/4 counting"};
  std::printf("%s: %.2f s, %lld files, %lld changes, %lld hashed (%.1f MB), peak %.0f MB\n", title, total,
              static_cast<long long>(t.files), static_cast<long long>(changes), static_cast<long long>(hashed_files),
              static_cast<double>(hashed_bytes) / 1e6, peak_mb());
  for (int i = 1; i <= 4; ++i) {
    double s = p.seconds[i];
    std::printf("  %-14s %8.2f s", names[i], s);
    if (s > 0 && (i == 1 || i == 2)) std::printf("  %10.0f files/s", static_cast<double>(t.files) / s);
    if (s > 0 && i == 3)
      std::printf("  %10.0f files/s  %8.1f MB/s", static_cast<double>(hashed_files) / s,
                  static_cast<double>(hashed_bytes) / 1e6 / s);
    if (p.writing[i] > 0) std::printf("  (writing %.2f s)", p.writing[i]);
    std::printf("  peak %.0f MB\n", p.peak[i]);
  }
  if (p.logged) std::printf("  %lld log entries\n", static_cast<long long>(p.logged));
}

}  // namespace

int main(int argc, char** argv) {
  std::string db_path, gen_dir;
  int cores = platform::processor_count(), readers = platform::processor_count();
  int64_t min_size = 0;
  bool rescan = true, groups_report = false;
  bench::TreeSpec spec;
  std::vector<std::string> folders;
  bench::FloorSpec floor;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (a == "--catalogue") db_path = next();
    else if (a == "--cores") cores = std::atoi(next().c_str());
    else if (a == "--readers") readers = std::atoi(next().c_str());
    else if (a == "--min-size") min_size = std::atoll(next().c_str());
    else if (a == "--no-rescan") rescan = false;
    else if (a == "--groups") groups_report = true;
    else if (a == "--generate") gen_dir = next();
    else if (a == "--floor") floor.source = next();
    else if (a == "--floor-sort") {
      std::string v = next();
      auto colon = v.find(':');
      if (colon == std::string::npos) usage();
      floor.checksum_cache_kib = std::atoi(v.substr(0, colon).c_str());
      floor.checksum_threads = std::atoi(v.substr(colon + 1).c_str());
    }
    else if (a == "--files") spec.files = std::atoll(next().c_str());
    else if (a == "--dup-share") spec.dup_share = std::atof(next().c_str());
    else if (a == "--depth") spec.depth = std::atoi(next().c_str());
    else if (a == "--seed") spec.seed = std::strtoull(next().c_str(), nullptr, 10);
    else if (a == "--size-kb") {
      std::string v = next();
      auto colon = v.find(':');
      if (colon == std::string::npos) usage();
      spec.min_bytes = std::atoll(v.substr(0, colon).c_str()) * 1024;
      spec.max_bytes = std::atoll(v.substr(colon + 1).c_str()) * 1024;
    } else if (!a.empty() && a[0] == '-') usage();
    else folders.push_back(a);
  }
  if (!gen_dir.empty()) {
    auto t0 = Clock::now();
    auto made = bench::generate_tree(gen_dir, spec);
    std::printf("generated %lld files, %.1f MB in %.1f s\n", static_cast<long long>(made.files),
                static_cast<double>(made.bytes) / 1e6, std::chrono::duration<double>(Clock::now() - t0).count());
    return 0;
  }
  if (!floor.source.empty()) {
    if (db_path.empty()) usage();
    floor.target = db_path;
    return bench::build_floor(floor);
  }
  if (db_path.empty() || folders.empty()) usage();

  catalog::Db db = catalog::open_connection(db_path);
  catalog::Fn_DB_Initial(db);
  std::vector<std::string> stored;
  {
    catalog::Stmt ins = db.prepare("insert or ignore into target_path (pathname) values (?)");
    for (const auto& f : folders) {
      std::string p = platform::with_separator(platform::real_path(f));
      ins.reset();
      ins.bind(1, p);
      ins.run();
      stored.push_back(p);
    }
    db.commit();
  }
  std::printf("cores %d, readers %d, min size %lld\n", cores, readers, static_cast<long long>(min_size));
  std::atomic<int32_t> stop{0};
  std::string prefix;
  auto run = [&](const char* title) {
    BenchProgress p;
    const scan::Context ctx{stop, prefix, p};
    scan::CountSplit split;
    auto t0 = Clock::now();
    auto o = scan::run_scan(db, stored, cores, readers, ctx, {},
                            [&] { scan::count_duplicates(db, min_size, scan::scan_stamp(), {}, 0, &split); });
    double total = std::chrono::duration<double>(Clock::now() - t0).count();
    report(title, p, total, catalogue_totals(db), o.hashing.files, o.hashing.bytes, o.changes);
    std::printf("  counting: read %.2f s, write %.2f s, reset %.2f s\n", split.read, split.write, split.reset);
  };
  run("scan");
  if (rescan) run("rescan");
  if (groups_report) {
    catalog::Stmt groups = db.prepare(
        "select count(distinct hashchecksum), count(*) from target_file where dup_count > 1 and filesize >= ?");
    groups.bind(1, min_size);
    groups.step();
    std::printf("duplicate groups %lld, files in groups %lld\n", static_cast<long long>(groups.col_int(0)),
                static_cast<long long>(groups.col_int(1)));
  }
  // The last connection's close checkpoints what the log still holds: part
  // of what a scan costs the process.
  auto t0 = Clock::now();
  { catalog::Db closing = std::move(db); }
  std::printf("close: %.2f s\n", std::chrono::duration<double>(Clock::now() - t0).count());
  return 0;
}
