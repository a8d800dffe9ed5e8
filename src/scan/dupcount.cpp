#include "scan/dupcount.h"

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <array>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "catalog/format.h"
#include "platform/platform.h"
#include "scan/bulk.h"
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
  // The key of a checksum value: the first byte keeps the two kinds apart
  // (0xFF never starts a type digit).
  static void key_of(int type, std::string_view text, std::string& key) {
    key.clear();
    std::array<unsigned char, 64> d;
    if (type == SQLITE_TEXT && text.size() == 128 && decode(text.data(), d)) {
      key.push_back('\xFF');
      key.append(reinterpret_cast<const char*>(d.data()), d.size());
    } else {
      key.push_back(static_cast<char>('0' + type));
      key.append(text);
    }
  }
  uint32_t id(int type, std::string_view text) {
    key_of(type, text, key_);
    return id_of_key(key_);
  }
  uint32_t id_of_key(std::string_view key) { return static_cast<uint32_t>(ids_.insert(key)); }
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

// The hash of a key: a digest's own bytes are as good as any.
uint64_t key_hash(std::string_view key) {
  if (key.size() == 65 && key[0] == '\xFF') {
    uint64_t h;
    std::memcpy(&h, key.data() + 1, sizeof h);
    return h;
  }
  return std::hash<std::string_view>{}(key);
}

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

// The stale test is the very condition of the reset, so SQL decides it with
// its own comparison rules.
constexpr const char* kReadSql =
    "select rowid, hashchecksum, filesize >= ?1, dup_count, scan_tag is null, "
    "scan_tag <> ?2 and dup_count > 1 and filesize >= ?1 from target_file not indexed "
    "where hashchecksum not NULL and rowid between ?3 and ?4 ;";

// The fields of one row, its checksum left to `key` (type before text:
// reading the text may convert the value).
Record take_row(const catalog::Stmt& q, std::string& key) {
  Record r{};
  r.rowid = q.col_int(0);
  const int type = q.col_type(1);
  ChecksumIds::key_of(type, q.col_view(1), key);
  r.counted = q.col_int(2) != 0;
  r.dup_int = q.col_type(3) == SQLITE_INTEGER;
  r.dup = q.col_int(3);
  r.tag_null = q.col_int(4) != 0;
  r.stale = q.col_int(5) != 0;
  return r;
}

// Every record with a checksum, in rowid order, its checksum as an id.
// A large catalogue is read in rowid ranges by several connections, and the
// ids are given by as many threads, each owning the checksums of one share
// of the hash; the ids are then no longer dense, only distinct.
void read_records(catalog::Db& db, int64_t filesize_min, const std::string& stamp, int threads,
                  std::vector<Record>& records) {
  const int64_t lo = db.query_int("select min(rowid) from target_file").value_or(0);
  const int64_t hi = db.query_int("select max(rowid) from target_file").value_or(0);
  const char* file = sqlite3_db_filename(db.handle(), "main");
  // Rowids may lie anywhere in 64 bits (SQLite picks them at random once the
  // largest is taken): the range is counted without a sign.
  const uint64_t range = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo);
  if (threads <= 0)
    threads = static_cast<int>(std::clamp<uint64_t>(range / kCountRowsPerReader + 1, 1,
                                                    static_cast<uint64_t>(std::min(8, platform::processor_count()))));
  // A catalogue in memory has no file another connection could open. (The
  // caller's transaction has not written yet: other connections see what
  // it sees.)
  if (!file || !*file) threads = 1;
  if (threads == 1) {
    ChecksumIds ids;
    std::string key;
    catalog::Stmt q = db.prepare(kReadSql);
    q.bind(1, filesize_min).bind(2, stamp).bind(3, lo).bind(4, hi);
    while (q.step()) {
      Record r = take_row(q, key);
      r.id = ids.id_of_key(key);
      records.push_back(r);
    }
    return;
  }
  const auto n = static_cast<size_t>(threads);
  std::vector<std::vector<Record>> parts(n);
  std::vector<PathList> keys;
  keys.resize(n);
  // By reader, then by giver: the indexes of the reader's keys that giver
  // owns, so that no giver passes over the keys of the others.
  std::vector<std::vector<std::vector<uint32_t>>> owned(n, std::vector<std::vector<uint32_t>>(n));
  std::vector<std::exception_ptr> errors(n);
  const uint64_t span = range / n + 1;
  // The first share is read on the caller's connection, whose cache then
  // holds some of the pages its writes will need.
  auto read_share = [&](size_t t, catalog::Db& c) {
    try {
      catalog::Stmt q = c.prepare(kReadSql);
      // The share's first and last offsets from lo, the last one no further than hi.
      const uint64_t first = t * span;
      if (first > range) return;
      const uint64_t last = range - first < span - 1 ? range : first + span - 1;
      q.bind(1, filesize_min).bind(2, stamp);
      q.bind(3, static_cast<int64_t>(static_cast<uint64_t>(lo) + first));
      q.bind(4, static_cast<int64_t>(static_cast<uint64_t>(lo) + last));
      std::string key;
      while (q.step()) {
        parts[t].push_back(take_row(q, key));
        const size_t i = keys[t].push(key);
        owned[t][(key_hash(key) >> 32) % n].push_back(static_cast<uint32_t>(i));
      }
    } catch (...) {
      errors[t] = std::current_exception();
    }
  };
  {
    std::vector<std::thread> readers;
    for (size_t t = 1; t < n; ++t)
      readers.emplace_back([&, t] {
        try {
          catalog::Db c(file);
          read_share(t, c);
        } catch (...) {
          errors[t] = std::current_exception();
        }
      });
    read_share(0, db);
    for (auto& r : readers) r.join();
  }
  // A reader's own failure, with its code.
  for (const auto& e : errors)
    if (e) std::rethrow_exception(e);
  {
    // Records are numbered across the readers' parts; a giver's table holds,
    // per slot, 32 bits of the key's hash and the number (+1, 0 free) of the
    // key's first record, so that a probe rarely reads a key and no key is
    // copied a second time. Sized for every record it owns, it never grows.
    std::vector<size_t> first(n + 1, 0);
    for (size_t t = 0; t < n; ++t) first[t + 1] = first[t] + parts[t].size();
    auto key_of_number = [&](size_t g) {
      size_t t = 0;
      while (first[t + 1] <= g) ++t;
      return keys[t][g - first[t]];
    };
    std::vector<std::thread> givers;
    for (size_t p = 0; p < n; ++p)
      givers.emplace_back([&, p] {
        size_t count = 0;
        for (size_t t = 0; t < n; ++t) count += owned[t][p].size();
        size_t size = 64;
        while (size < 2 * count) size *= 2;
        const size_t mask = size - 1;
        std::vector<uint64_t> slots(size);
        std::vector<uint32_t> slot_id(size);
        uint32_t next = 0;
        for (size_t t = 0; t < n; ++t) {
          for (const uint32_t i : owned[t][p]) {
            const std::string_view k = keys[t][i];
            const uint64_t h = key_hash(k);
            const uint64_t tag = h & 0xFFFFFFFF00000000u;
            size_t s = h & mask;
            while (slots[s] != 0 &&
                   ((slots[s] & 0xFFFFFFFF00000000u) != tag || key_of_number((slots[s] & 0xFFFFFFFFu) - 1) != k))
              s = (s + 1) & mask;
            if (slots[s] == 0) {
              slots[s] = tag | (first[t] + i + 1);
              slot_id[s] = next++;
            }
            parts[t][i].id = slot_id[s] * static_cast<uint32_t>(n) + static_cast<uint32_t>(p);
          }
          owned[t][p] = {};
        }
      });
    for (auto& g : givers) g.join();
  }
  keys.clear();
  size_t total = 0;
  for (const auto& part : parts) total += part.size();
  records.reserve(total);
  for (auto& part : parts) {
    records.insert(records.end(), part.begin(), part.end());
    part = {};
  }
}

// Records whose count changes, written per statement.
constexpr size_t kCountStep = 1000;

// The new counts of a stretch of the records to write (in rowid order) for
// SQL: scan_new_count(?, rowid), with this bound as a pointer to the first
// argument, is the count of the record when it is one of the stretch's, NULL
// otherwise (it keeps its count and stamp).
struct NewCounts {
  static constexpr const char* kType = "scan::NewCounts";
  const std::vector<Record>& records;
  const std::vector<int32_t>& size_of;
  std::vector<uint32_t> writes;  // into records, in rowid order
  size_t lo, hi;                 // the stretch of writes
  size_t at;                     // where the last search ended

  static void register_on(catalog::Db& db) { register_function(db, "scan_new_count", 2, &call); }
  static void call(sqlite3_context* c, int, sqlite3_value** v) {
    auto* self = static_cast<NewCounts*>(sqlite3_value_pointer(v[0], kType));
    if (!self) return sqlite3_result_null(c);
    const int64_t rowid = sqlite3_value_int64(v[1]);
    // The statement walks its range upwards and asks twice for a row it
    // writes: the search goes on from where the last one ended, and starts
    // over only should a row come out of order.
    size_t& at = self->at;
    if (at < self->lo || at > self->hi || (at > self->lo && self->rowid_at(at - 1) >= rowid)) at = self->lo;
    while (at < self->hi && self->rowid_at(at) < rowid) ++at;
    if (at == self->hi || self->rowid_at(at) != rowid) return sqlite3_result_null(c);
    sqlite3_result_int64(c, self->size_of[self->records[self->writes[at]].id]);
  }
  int64_t rowid_at(size_t i) const { return records[writes[i]].rowid; }
};

}  // namespace

int64_t count_duplicates(catalog::Db& db, int64_t filesize_min, const std::string& stamp,
                         const std::function<void(int64_t, int64_t)>& progress, int threads, CountSplit* split) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point since = Clock::now();
  auto lap = [&](double CountSplit::*part) {
    const Clock::time_point now = Clock::now();
    if (split) (*split).*part += std::chrono::duration<double>(now - since).count();
    since = now;
  };
  // One pass over the table in rowid order gives the groups and every record
  // that may need a write; the writes then go by rowid in the same order, and
  // only to records whose count changes, so an unchanged catalogue is read
  // but not rewritten. A record keeps the stamp of the counting that last
  // changed its count (or first gave it one).
  std::vector<Record> records;
  std::vector<int32_t> size_of;    // records that count, per checksum id
  std::vector<uint32_t> last_of;   // index of the checksum's last record
  // Before the transaction's first write, which its statements' journals
  // follow: each stretch keeps the pages it changes, as they were (a few
  // hundred KB), in memory.
  TempStore in_memory(db, TempStore::kMemory);
  NewCounts::register_on(db);
  catalog::Transaction tx(db);
  read_records(db, filesize_min, stamp, threads, records);
  uint32_t ids = 0;
  for (const Record& r : records) ids = std::max(ids, r.id + 1);
  size_of.assign(ids, 0);
  last_of.assign(ids, 0);
  for (uint32_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    if (r.counted) ++size_of[r.id];
    last_of[r.id] = i;
  }
  // A group is done once its last record was passed: progress counts those.
  std::vector<uint32_t> group_ends;
  for (uint32_t id = 0; id < size_of.size(); ++id)
    if (size_of[id] > 1) group_ends.push_back(last_of[id]);
  last_of = {};
  std::sort(group_ends.begin(), group_ends.end());
  const auto n = static_cast<int64_t>(group_ends.size());
  lap(&CountSplit::read);

  {
    NewCounts counts{records, size_of, {}, 0, 0, 0};
    for (uint32_t i = 0; i < records.size(); ++i) {
      const Record& r = records[i];
      const int32_t count = size_of[r.id];
      if (count > 1 && (!r.dup_int || r.dup != count || r.tag_null)) counts.writes.push_back(i);
    }
    catalog::Stmt up = db.prepare(
        "update target_file set dup_count = scan_new_count(?3, rowid), scan_tag = ?4 "
        "where rowid between ?1 and ?2 and scan_new_count(?3, rowid) is not null");
    up.bind_pointer(3, &counts, NewCounts::kType);
    up.bind_static(4, stamp);  // the caller's, for the whole loop
    size_t done = 0;
    int64_t next_mark = 1000;
    // The marks of the groups whose last record is at `i` or before.
    auto passed = [&](size_t i) {
      while (done < group_ends.size() && group_ends[done] <= i) ++done;
      for (; next_mark <= static_cast<int64_t>(done); next_mark += 1000)
        if (progress) progress(next_mark, n);
    };
    for (size_t lo = 0; lo < counts.writes.size(); lo += kCountStep) {
      counts.lo = lo;
      counts.hi = std::min(counts.writes.size(), lo + kCountStep);
      up.rewind();
      up.bind(1, records[counts.writes[counts.lo]].rowid).bind(2, records[counts.writes[counts.hi - 1]].rowid);
      up.run();
      passed(counts.writes[counts.hi - 1]);
    }
    if (!records.empty()) passed(records.size() - 1);
  }
  tx.commit();
  lap(&CountSplit::write);

  // Groups an earlier counting formed that this run no longer forms (a copy
  // was deleted, changed or unmarked) go back to 1; their stamp stays.
  {
    catalog::Transaction reset_tx(db);
    catalog::Stmt reset = db.prepare("update target_file set dup_count = 1 where rowid = ?");
    for (const Record& r : records) {
      if (!r.stale || size_of[r.id] > 1) continue;
      reset.rewind();
      reset.bind(1, r.rowid);
      reset.run();
    }
    reset_tx.commit();
  }
  db.commit();
  lap(&CountSplit::reset);
  return n;
}

}  // namespace scan
