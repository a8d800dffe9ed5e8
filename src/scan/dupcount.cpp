#include "scan/dupcount.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>
#include <vector>

#include "app/globals.h"
#include "catalog/catalog.h"
#include "catalog/format.h"
#include "catalog/settings.h"
#include "ui/statuslog.h"
#include "ui/busy.h"
#include "scan/paths.h"

namespace scan {

std::string scan_stamp() { return catalog::local_time_text("%y%m%d%H%M%S"); }

namespace {

// Dense ids for the checksum values of a catalogue. A value that is 128
// lowercase hexadecimal digits (every checksum the scan writes) is kept as its
// 64 bytes; anything else under its type and text, so that values equal as
// SQL compares them, and only those, share an id.
class ChecksumIds {
 public:
  uint32_t id(int type, std::string_view text) {
    // The first byte keeps the two kinds of key apart: 0xFF never starts a
    // type digit.
    key_.clear();
    std::array<unsigned char, 64> d;
    if (type == SQLITE_TEXT && text.size() == 128 && decode(text.data(), d)) {
      key_.push_back('\xFF');
      key_.append(reinterpret_cast<const char*>(d.data()), d.size());
    } else {
      key_.push_back(static_cast<char>('0' + type));
      key_.append(text);
    }
    return static_cast<uint32_t>(ids_.insert(key_));
  }
  uint32_t size() const { return static_cast<uint32_t>(ids_.size()); }

 private:
  static bool decode(const char* t, std::array<unsigned char, 64>& d) {
    static const auto table = [] {
      std::array<int8_t, 256> v;
      v.fill(-1);
      for (int c = 0; c < 10; ++c) v['0' + c] = static_cast<int8_t>(c);
      for (int c = 0; c < 6; ++c) v['a' + c] = static_cast<int8_t>(10 + c);
      return v;
    }();
    int bad = 0;
    for (size_t i = 0; i < 64; ++i) {
      int hi = table[static_cast<unsigned char>(t[2 * i])], lo = table[static_cast<unsigned char>(t[2 * i + 1])];
      bad |= hi | lo;
      d[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return bad >= 0;
  }

  PathSet ids_;  // dense ids in order of first sight
  std::string key_;
};

// A record with a checksum, as the counting found it.
struct Record {
  int64_t rowid;
  int64_t dup;      // dup_count, when `dup_int`
  uint32_t id;      // of its checksum
  bool counted;     // at least the minimum size: it counts in its group
  bool stale;       // would be set back to 1 if its group is not formed
  bool dup_int;     // dup_count is an integer
  bool tag_null;
};

}  // namespace

int64_t count_duplicates(catalog::Db& db, int64_t filesize_min, const std::string& stamp,
                         const std::function<void(int64_t, int64_t)>& progress) {
  // One pass over the table in rowid order gives the groups and every record
  // that may need a write; the writes then go by rowid in the same order, and
  // only to records whose count changes, so an unchanged catalogue is read
  // but not rewritten. A record keeps the stamp of the counting that last
  // changed its count (or first gave it one).
  std::vector<Record> records;
  ChecksumIds ids;
  std::vector<int32_t> size_of;    // records that count, per checksum id
  std::vector<uint32_t> last_of;   // index of the checksum's last record
  catalog::Transaction tx(db);
  {
    // The stale test is the very condition of the reset below, so SQL decides
    // it with its own comparison rules.
    catalog::Stmt q = db.prepare(
        "select rowid, hashchecksum, filesize >= ?1, dup_count, scan_tag is null, "
        "scan_tag <> ?2 and dup_count > 1 and filesize >= ?1 from target_file not indexed "
        "where hashchecksum not NULL ;");
    q.bind(1, filesize_min).bind(2, stamp);
    while (q.step()) {
      Record r{};
      r.rowid = q.col_int(0);
      const int type = q.col_type(1);  // before the text is read, which may convert it
      r.id = ids.id(type, q.col_view(1));
      r.counted = q.col_int(2) != 0;
      r.dup_int = q.col_type(3) == SQLITE_INTEGER;
      r.dup = q.col_int(3);
      r.tag_null = q.col_int(4) != 0;
      r.stale = q.col_int(5) != 0;
      if (r.id >= size_of.size()) {
        size_of.resize(r.id + 1, 0);
        last_of.resize(r.id + 1, 0);
      }
      if (r.counted) ++size_of[r.id];
      last_of[r.id] = static_cast<uint32_t>(records.size());
      records.push_back(r);
    }
  }
  // A group is done once its last record was passed: progress counts those.
  std::vector<uint32_t> group_ends;
  for (uint32_t id = 0; id < size_of.size(); ++id)
    if (size_of[id] > 1) group_ends.push_back(last_of[id]);
  last_of = {};
  std::sort(group_ends.begin(), group_ends.end());
  const auto n = static_cast<int64_t>(group_ends.size());

  {
    catalog::Stmt up = db.prepare("update target_file set dup_count = ?, scan_tag = ? where rowid = ?");
    size_t done = 0;
    int64_t next_mark = 1000;
    for (size_t i = 0; i < records.size(); ++i) {
      const Record& r = records[i];
      const int32_t count = size_of[r.id];
      if (count > 1 && (!r.dup_int || r.dup != count || r.tag_null)) {
        up.reset();
        up.bind(1, static_cast<int64_t>(count)).bind(2, stamp).bind(3, r.rowid);
        up.run();
      }
      while (done < group_ends.size() && group_ends[done] <= i) ++done;
      for (; next_mark <= static_cast<int64_t>(done); next_mark += 1000)
        if (progress) progress(next_mark, n);
    }
  }
  tx.commit();

  // Groups an earlier counting formed that this run no longer forms (a copy
  // was deleted, changed or unmarked) go back to 1; their stamp stays.
  {
    catalog::Transaction reset_tx(db);
    catalog::Stmt reset = db.prepare("update target_file set dup_count = 1 where rowid = ?");
    for (const Record& r : records) {
      if (!r.stale || size_of[r.id] > 1) continue;
      reset.reset();
      reset.bind(1, r.rowid);
      reset.run();
    }
    reset_tx.commit();
  }
  db.commit();
  return n;
}

void Fn_DupFinder() {
  Fn_Scaning_Disable();
  try {
    const std::string stamp = scan_stamp();
    catalog::Fn_Status_Update(app::status_msg + "正在重置重复文件数据");
    count_duplicates(catalog::conn, catalog::filesize_min, stamp, [](int64_t k, int64_t n) {
      catalog::Fn_Status_Update(app::status_msg + "正在更新重复文件数量，" + catalog::Fn_FormatComma(k) + "个文件，共" +
                                catalog::Fn_FormatComma(n) + "，已完成" + std::to_string(k * 100 / n) + "% ...");
    });
    catalog::Fn_Status_Update(app::status_msg + "重复文件数量更新完成。");
  } catch (const std::exception& e) {
    // Never leave the window busy: every control would stay switched off.
    Fn_Scanned_Enable();
    catalog::Fn_Status_Update(app::status_msg + "重复文件数量更新失败：" + e.what());
    throw;
  }
  Fn_Scanned_Enable();
}

}  // namespace scan
