// The scan engine, free of the window, so that the program and the headless
// benchmark run the same code.
//
// A scan of the marked folders F1..Fn runs these phases:
//
//   for each Fi:  1/4 walk        list the real path of every entry below Fi
//                 2/4 reconcile   sort paths into new / known / vanished,
//                                 check them in the checker pool, apply the
//                                 changes in the writer thread while the
//                                 spare readers hash the new and changed
//                                 files ahead (held in memory only)
//                 queue           records of Fi without checksum
//   once:         3/4 checksums   hash the queue in the reader pool (a file
//                                 read ahead only has its stamp looked at),
//                                 write the checksums back on the caller's
//                                 thread
//                 4/4 counting    done by the caller (duplicate counting)
//
// Invariants:
//  1. A folder's file records change only inside the writer's transaction:
//     the catalogue holds all of a folder's changes or none of them, also
//     after a stop, a failed statement or a killed process.
//  2. A folder whose walk was stopped, or that cannot be listed at all, is
//     not reconciled: no record is deleted on the strength of a partial walk.
//  3. A walked path that has a record under another folder id (a marked
//     folder inside the one scanned) is checked against that record and
//     keeps its folder id; it is never inserted a second time.
//  4. A known file keeps its checksum unless its size or time changed, so a
//     rescan reads only changed files.
//  5. Every wait ends on its exact count, on a stop, or when every task has
//     ended, so a task that ends short never leaves a scan waiting for ever.
//  6. Nothing a cancelled task produced is written.
//  7. A bulk write (a new catalogue's records, a first scan's checksums) may
//     set target_file's indexes aside, but builds them again inside its own
//     transaction: no committed state lacks an index (scan/bulk.h).
//  8. Checkpoints of the write-ahead log run on a thread of their own during
//     a scan; they never decide what is committed, only when the file
//     catches up with the log.
//  9. A digest read ahead in 2/4 stands for a file in 3/4 only when the
//     stamp (size, time) the file had when it was read equals the record's
//     stored one and the file's stamp in 3/4; any other file is read in 3/4.
//     Read-ahead threads end with their folder's writer and never outlive
//     Fn_Scan_Dir; a file that cannot be read is told only by 3/4.
//
// The engine includes only platform/, catalog/ and its own headers: no Tk,
// no window state. What it needs of its caller comes in a Context.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/db.h"
#include "scan/paths.h"

namespace scan {

using LogEntry = std::array<std::string, 3>;

enum class Phase { None = 0, Walk = 1, Reconcile = 2, Checksums = 3, Counting = 4 };

// What the engine needs of its surroundings: the window's status line and
// operation log, or the benchmark's console.
class Progress {
 public:
  virtual ~Progress() = default;
  // A status text, status prefix included.
  virtual void status(const std::string& text) = 0;
  virtual void log(const LogEntry& entry) = 0;
  virtual void log_list(const std::vector<LogEntry>& entries) = 0;
  // Waits up to `seconds`, returning early once `done()` holds or a stop was
  // requested. The window keeps handling events meanwhile.
  virtual void pause(double seconds, const std::function<bool()>& done) = 0;
  // Called often during long stretches without status texts (the walk), so
  // that a window can stay responsive; cheap when nothing is due.
  virtual void keep_alive() {}
  // Phase markers for timing: a phase as it starts, Phase::None when it ends.
  virtual void phase(Phase) {}
};

// What a scan is handed by its caller (the window, the benchmark, a test).
struct Context {
  // 0 run, 1 stop requested; set by the caller's thread (a click, a test).
  const std::atomic<int32_t>& stop;
  // "扫描 <folder> ->", "扫描 3/4 ": the scan writes it, every status text
  // starts with it, and the caller reads it after the run.
  std::string& status_prefix;
  Progress& progress;
  // Folders and files that could not be read, each counted where its log row
  // is written: the scan completes without them and the catalogue keeps what
  // it knew of them. The caller reads it at the end, also from inside the
  // counting of 4/4.
  mutable std::atomic<int64_t> unread{0};
  void count_unread(int64_t n = 1) const { unread.fetch_add(n, std::memory_order_relaxed); }
  bool stop_requested() const { return stop.load(std::memory_order_relaxed) != 0; }
};

// ---- phase 1/4 -------------------------------------------------------------

struct WalkList {
  PathSet paths;      // each path once, in walk order
  int64_t listed = 0; // appended entries, a path reached twice counted twice
};

// Walks `folder` (a real path without trailing separator) depth first into
// `out`. Links are never followed: a link to a file (or a broken one) is
// listed by its target, a link to a folder not at all. Pseudo file systems
// (proc, sysfs, ...) are neither walked nor listed. A sub-folder that cannot be listed
// is logged and skipped. Throws std::system_error when `folder` itself cannot
// be listed.
void Fn_scandirdeep(const std::string& folder, WalkList& out, const Context& ctx);

// How a walk shares out its work. The first `serial_entries` entries are
// walked on the calling thread; if folders remain after them, the rest is
// walked by `threads` threads (1: none) and put together in walk order, so
// the list and the log entries are the same whatever the numbers. Status
// texts and keep_alive() stay on the calling thread.
struct WalkShare {
  int threads = 0;  // 0: as many as the machine's processors pay for
  int64_t serial_entries = 4096;
};
void Fn_scandirdeep(const std::string& folder, WalkList& out, const Context& ctx, const WalkShare& share);

// ---- phase 2/4 -------------------------------------------------------------

// The contiguous slices [begin, end) into which `n` items are split for
// `chunks` tasks, by the running sum of real-number steps.
std::vector<std::pair<size_t, size_t>> Fn_split_list(size_t n, int chunks);

// Decides whether a known file changed: stored time (INTEGER or REAL) or,
// times being equal, stored size differ from what was read. A stored value
// that is NULL or not a number always differs.
struct StoredStamp {
  double mtime = 0;
  int64_t size = 0;
  bool usable = false;
};
bool was_modified(const StoredStamp& stored, double mtime, int64_t size);
// The stored time and size of a record from two columns of a query row.
StoredStamp stored_stamp(const catalog::Stmt& q, int time_col, int size_col);

// The folder text and levels a new record gets for its path.
std::string folder_of(std::string_view filename);

// ---- digests read ahead ------------------------------------------------------

// A file as the checksum phases compare it: size and time as the checker
// reads them (the time in seconds with fraction), and the time of its last
// change of any kind, which tells a file that was written, renamed over or
// made unreadable since.
struct FileStamp {
  int64_t size = -1;  // -1: nothing read
  double mtime = 0;
  int64_t ctime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// Memory mapped for one block of a Blocks: it goes back to the system when
// unmapped, where a heap would keep it. Throws std::bad_alloc.
void* map_block(size_t bytes);
void unmap_block(void* p, size_t bytes);

// Elements in blocks that never move while more are added.
template <class T>
class Blocks {
 public:
  static constexpr size_t kPer = (size_t{1} << 20) / sizeof(T);
  // `n` more elements, zero-filled; the first one's index.
  size_t add(size_t n) {
    const size_t first = size_;
    while (blocks_.size() * kPer < first + n) blocks_.emplace_back(static_cast<T*>(map_block(kPer * sizeof(T))));
    size_ = first + n;
    return first;
  }
  T& operator[](size_t i) { return blocks_[i / kPer][i % kPer]; }
  const T& operator[](size_t i) const { return blocks_[i / kPer][i % kPer]; }
  size_t size() const { return size_; }

 private:
  struct Unmap {
    void operator()(T* p) const { unmap_block(p, kPer * sizeof(T)); }
  };
  std::vector<std::unique_ptr<T[], Unmap>> blocks_;
  size_t size_ = 0;
};

// The digests of one scan, 64 bytes each, by slot. Slots below ahead.size()
// were read ahead during 2/4, each with the stamp its file had then (size
// -1 when it could not be read); phase 3/4 adds the slots of the files it
// reads itself.
class DigestStore {
 public:
  using Digest = std::array<unsigned char, 64>;
  size_t add(size_t n) { return digests_.add(n); }
  Digest& operator[](size_t slot) { return digests_[slot]; }
  const Digest& operator[](size_t slot) const { return digests_[slot]; }
  size_t size() const { return digests_.size(); }
  Blocks<FileStamp> ahead;

 private:
  Blocks<Digest> digests_;
};

inline constexpr uint32_t kNoSlot = UINT32_MAX;

// A record the writer inserted: its walk index and the stamp it was stored
// with.
struct NewRecord {
  uint32_t walk;
  double mtime;
  int64_t size;
};

// Records from which sort_by_name works on several threads.
inline constexpr size_t kParallelSortFrom = 65536;
// Sorts `rows` by their names in `names`, on up to `threads` threads from
// `parallel_from` rows on; the order is the one std::sort gives.
void sort_by_name(std::vector<NewRecord>& rows, const PathSet& names, int threads,
                  size_t parallel_from = kParallelSortFrom);

// What a folder read ahead and inserted, kept until its records are queued:
// its walk, to find a record's walk index and name, the read-ahead slot of
// each walk index, and the records inserted.
struct FolderAhead {
  PathSet walk;
  std::vector<uint32_t> slot;  // by walk index, kNoSlot when none
  // The inserted records in rowid order, their rowids first_new ..
  // first_new + inserted.size() - 1; first_new is 0 when the writer could
  // not tell them (the queue then reads them back).
  std::vector<NewRecord> inserted;
  int64_t first_new = 0;
  bool empty() const { return slot.empty(); }
  bool knows_inserted() const { return first_new > 0; }
};

// Why a scan's catalogue work failed, as a code: the window puts it into
// words, and no engine holds a sentence of SQLite's or the system's.
struct Failure {
  enum class Kind { None, Catalogue, System, Memory, Internal };
  Kind kind = Kind::None;
  int code = 0;  // SQLite's extended result code (Catalogue), errno (System)
  explicit operator bool() const { return kind != Kind::None; }
};
// The code of an exception that ended a phase.
Failure failure_of(const std::exception& e);

struct FolderOutcome {
  bool listed = false;      // the marked folder could be listed
  bool stopped = false;     // a stop ended the folder's phases
  bool wrote = false;       // the writer committed at least one change
  int64_t changes = 0;      // inserts + updates + deletes committed
  // Records of other folder ids whose checksum the writer cleared (to queue).
  std::vector<std::string> foreign_cleared;
  Failure failure;          // why the writer's transaction failed, if it did
  // Set once the writer committed and nothing stopped the folder.
  FolderAhead ahead;
};

// Phases 1/4 and 2/4 of one marked folder. `stored_path` is the folder's
// pathname as stored (with trailing separator), `rowid` its folder id.
// `cores` is the size of the checker pool. With a `store` and `ahead_threads`
// above 0, that many threads hash the new and changed files into it while
// the writer runs.
FolderOutcome Fn_Scan_Dir(catalog::Db& db, const std::string& stored_path, int64_t rowid, int cores,
                          const Context& ctx, DigestStore* store = nullptr, int ahead_threads = 0);

// Hashes the `walk` paths at `list` into the store's slots first ..
// first + list.size() - 1 (allocated, with their `ahead` stamps, by the
// caller) on `threads` threads of its own, until done or ended.
class ReadAhead {
 public:
  ReadAhead(const PathSet& walk, std::vector<uint32_t> list, DigestStore& store, size_t first, int threads);
  ~ReadAhead();  // ends and joins
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  // No further file; a file being read is left between two blocks.
  void end();
  // Waits for the threads (after end(), or to let them finish).
  void join();

 private:
  struct Run;
  std::unique_ptr<Run> run_;
};

// ---- queue and phase 3/4 ---------------------------------------------------

struct HashQueue {
  // One list per queued folder, in queueing order; the phase takes the last
  // queued folder first.
  std::vector<PathList> folders;
  // The records' rowids, list by list: the write-back finds a record by
  // rowid (and checks its name) instead of through the name's index.
  std::vector<std::vector<int64_t>> rowids;
  // List by list: the read-ahead slot whose digest may stand for the file
  // (its stamp equals the record's), or kNoSlot.
  std::vector<std::vector<uint32_t>> ahead;
  DigestStore digests;
  int64_t total_bytes = 0;
  bool may_repeat = false;  // some path may be queued twice
  size_t size() const;
  void clear();
};

// Queues the folder's records without checksum, and `extra` paths; with
// what the folder read ahead, each with the slot that may stand for it. The
// records the writer inserted, when it could tell their rowids, come from
// memory: only the older records are read from the catalogue.
void Fn_HashCheckSum_filecheck(catalog::Db& db, int64_t rowid, HashQueue& queue, const Context& ctx,
                               const std::vector<std::string>& extra = {}, const FolderAhead* ahead = nullptr);

// SHA-512 of a file, read in blocks up to the size it had when opened; false
// when it cannot be read to its end or is no regular file. `on_block(n)` follows every block read; the read
// ends early (false) when `cancel()` holds between blocks.
bool hash_file(const std::string& path, std::vector<unsigned char>& buffer, unsigned char digest[64],
               const std::function<void(int64_t)>& on_block, const std::function<bool()>& cancel);
std::string hex_digest(const unsigned char digest[64]);

struct HashOutcome {
  int64_t files = 0;    // queued files
  int64_t written = 0;  // checksums committed
  int64_t failed = 0;   // files that could not be read
  int64_t bytes = 0;    // bytes hashed, here or ahead
  int64_t read_ahead = 0;  // files whose digest read ahead was taken
  bool stopped = false;
  Failure failure;  // why the write-back failed, if it did
};

// Phase 3/4 without the review refresh: hashes the queue with `readers`
// threads and writes the checksums back on `db` in one transaction.
HashOutcome hash_queue(catalog::Db& db, HashQueue& queue, int readers, const Context& ctx);

// ---- one whole scan ----------------------------------------------------------

inline constexpr int64_t kReadBlock = 5242880;
// Page cache of the connections that write a scan's records (KiB, as
// PRAGMA cache_size takes it when negative): the checksum and path indexes
// of a large catalogue are written in no useful order, and the default 2 MB
// makes every other write a read from the file.
inline constexpr int kScanCacheKiB = 65536;

struct ScanOutcome {
  bool stopped = false;
  // The first catalogue failure; the scan ended there (the later folders and
  // phases write the same catalogue). Kind::None when there was none.
  Failure failure;
  // ctx.unread at the end.
  int64_t unread = 0;
  bool wrote = false;  // some file record changed (the statistics are stale)
  int64_t folders = 0;
  int64_t changes = 0;
  HashOutcome hashing;
};

// Steps of the scan from the folder loop to the duplicate counting, over the
// folders' stored paths in the given order. `after_checksums` follows phase
// 3/4 (the window refreshes its review tab); `count_duplicates` runs phase
// 4/4 and is skipped after a stop. A folder that cannot be listed is logged
// and the scan goes on; a catalogue failure is logged and ends the scan with
// its reason in `failure`. Nothing escapes but failures of the first lookup
// and of `count_duplicates`.
ScanOutcome run_scan(catalog::Db& db, const std::vector<std::string>& folders, int cores, int readers,
                     const Context& ctx, const std::function<void()>& after_checksums,
                     const std::function<void()>& count_duplicates);


}  // namespace scan
