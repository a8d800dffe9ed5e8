// Helpers of the scan tests: a catalogue in a temporary folder, marked
// folders, a progress recorder that can press "stop" when a chosen status
// text appears, and a way to lose root's right to read everything.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "catalog/db.h"
#include "fixtures/fixtures.h"
#include "scan/engine.h"

namespace scantest {

struct Record {
  int64_t tp_rowid = 0;
  std::string pathname;
  std::vector<std::optional<std::string>> levels;
  std::optional<std::string> checksum;
  double mtime = 0;
  int64_t size = 0;
  std::optional<int64_t> dup_count;
  bool operator==(const Record&) const = default;
};
void PrintTo(const Record& r, std::ostream* os);

class Catalogue {
 public:
  Catalogue();
  catalog::Db db;
  std::string path;
  int64_t mark(const std::string& folder);  // stores folder + "/"; returns its id
  std::map<std::string, Record> records();
  std::string integrity();

 private:
  fixtures::TempDir dir_;
};

// The stop flag and status prefix the scans of these tests are handed.
inline std::atomic<int32_t> stop_flag{0};
inline std::string status_prefix;

// Each test starts with no stop requested and no status prefix, and leaves no stop behind.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stop_flag.store(0);
    status_prefix.clear();
  }
  void TearDown() override { stop_flag.store(0); }
};

class Recorder : public scan::Progress {
 public:
  scan::Context ctx() { return {stop_flag, status_prefix, *this}; }
  std::vector<std::string> texts;
  std::vector<scan::LogEntry> logs;
  // Called with every status text; return true to request a stop.
  std::function<bool(const std::string&)> stop_when;
  std::function<void(const std::string&)> on_status;
  void status(const std::string& text) override;
  void log(const scan::LogEntry& e) override { logs.push_back(e); }
  void log_list(const std::vector<scan::LogEntry>& l) override { logs.insert(logs.end(), l.begin(), l.end()); }
  void pause(double seconds, const std::function<bool()>& done) override;
  bool shown(const std::string& part) const;
  size_t logged(const std::string& op) const;
};

// Runs a whole scan of the stored paths with plain duplicate counting (min 1).
scan::ScanOutcome scan(Catalogue& c, const std::vector<std::string>& stored, Recorder& r, int cores = 3,
                       int readers = 2);
std::string sha512_hex(const std::string& content);

// While alive, file access of this thread (and threads it starts) is checked
// as an ordinary user's even when the tests run as root.
class AsNobody {
 public:
  AsNobody();
  ~AsNobody();
};

}  // namespace scantest
