// The checksum queue and phase 3/4: SHA-512 of every queued file in the
// reader pool, written back in one transaction on the caller's connection.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include "catalog/db.h"
#include "catalog/format.h"
#include "scan/bulk.h"
#include "scan/engine.h"
#include "scan/pool.h"
#include "scan/wait.h"

namespace scan {

size_t HashQueue::size() const {
  size_t n = 0;
  for (const auto& f : folders) n += f.size();
  return n;
}

void* map_block(size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

void unmap_block(void* p, size_t bytes) { ::munmap(p, bytes); }

void HashQueue::clear() {
  folders.clear();
  folders.shrink_to_fit();
  rowids.clear();
  rowids.shrink_to_fit();
  ahead.clear();
  ahead.shrink_to_fit();
  digests = {};
  total_bytes = 0;
  may_repeat = false;
}

void Fn_HashCheckSum_filecheck(catalog::Db& db, int64_t rowid, HashQueue& queue, const Context& ctx,
                               const std::vector<std::string>& extra, const FolderAhead* ahead) {
  ctx.progress.status(ctx.status_prefix + "正在查询需要重新生成SHA512校验码的文件清单...");
  PathList list;
  std::vector<int64_t> ids;
  std::vector<uint32_t> slots;
  // A digest read ahead may stand for the record only if the file had the
  // record's size and time when it was read.
  auto slot_at = [&](size_t w, const StoredStamp& stored) {
    if (ahead->slot[w] == kNoSlot) return kNoSlot;
    const uint32_t slot = ahead->slot[w];
    const FileStamp& read = queue.digests.ahead[slot];
    return read.size >= 0 && !was_modified(stored, read.mtime, read.size) ? slot : kNoSlot;
  };
  auto slot_of = [&](std::string_view name, const catalog::Stmt& q, int size_col, int time_col) {
    if (!ahead || ahead->empty()) return kNoSlot;
    auto w = ahead->walk.find(name);
    return w ? slot_at(*w, stored_stamp(q, time_col, size_col)) : kNoSlot;
  };
  // One pass gives both the list and its byte total. "+tp_rowid" keeps the
  // planner on the checksum index, where the few unhashed records sit after
  // a rescan. Records the writer just inserted follow the older ones in
  // rowid order, and are taken from what it inserted.
  const bool known = ahead && ahead->knows_inserted();
  catalog::Stmt q = db.prepare(
      std::string("select filename, filesize, rowid, modifytime from target_file where +tp_rowid = ? and "
                  "hashchecksum is null") +
      (known ? " and rowid < ?" : "") + " ;");
  q.bind(1, rowid);
  if (known) q.bind(2, ahead->first_new);
  while (q.step()) {
    list.push(q.col_view(0));
    slots.push_back(slot_of(list[list.size() - 1], q, 1, 3));
    if (q.col_type(1) == SQLITE_INTEGER) queue.total_bytes += q.col_int(1);
    ids.push_back(q.col_int(2));
  }
  if (known) {
    const auto& inserted = ahead->inserted;
    list.reserve(list.size() + inserted.size());
    ids.reserve(ids.size() + inserted.size());
    slots.reserve(slots.size() + inserted.size());
    for (size_t i = 0; i < inserted.size(); ++i) {
      const NewRecord& r = inserted[i];
      list.push(ahead->walk[r.walk]);
      slots.push_back(ahead->empty() ? kNoSlot : slot_at(r.walk, StoredStamp{r.mtime, r.size, true}));
      queue.total_bytes += r.size;
      ids.push_back(ahead->first_new + static_cast<int64_t>(i));
    }
  }
  q.reset();
  if (!extra.empty()) {
    catalog::Stmt s = db.prepare(
        "select filesize, rowid, modifytime from target_file where filename = ? and hashchecksum is null ;");
    for (const auto& path : extra) {
      s.reset();
      s.bind(1, path);
      if (!s.step()) continue;
      list.push(path);
      slots.push_back(slot_of(path, s, 0, 2));
      if (s.col_type(0) == SQLITE_INTEGER) queue.total_bytes += s.col_int(0);
      ids.push_back(s.col_int(1));
      queue.may_repeat = true;
    }
  }
  queue.folders.push_back(std::move(list));
  queue.rowids.push_back(std::move(ids));
  queue.ahead.push_back(std::move(slots));
}

namespace {

const EVP_MD* sha512() {
  static const EVP_MD* md = [] {
    const EVP_MD* m = EVP_MD_fetch(nullptr, "SHA512", nullptr);
    return m ? m : EVP_sha512();
  }();
  return md;
}

struct DigestCtx {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~DigestCtx() { EVP_MD_CTX_free(ctx); }
};

// The time as the checker reads it (platform::stat_path), so that stamps of
// both compare exactly.
double mtime_of(const struct stat& st) {
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

FileStamp stamp_of(const struct stat& st) {
  return {static_cast<int64_t>(st.st_size), mtime_of(st),
          static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// Opens `path` for reading; -1 when it cannot be opened or is no regular
// file. `st` is the opened file's.
int open_regular(const std::string& path, struct stat& st) {
  // Non-blocking open: a named pipe among the files must not hang a reader.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  // Only regular files have a content to compare; a device would never end.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct Closer {
  int fd;
  ~Closer() { ::close(fd); }
};

// hash_file into a buffer of kReadBlock bytes; `stamp` gets the opened
// file's size and time.
bool read_digest(const std::string& path, unsigned char* buffer, unsigned char digest[64],
                 const std::function<void(int64_t)>& on_block, const std::function<bool()>& cancel,
                 FileStamp* stamp) {
  thread_local DigestCtx dc;
  if (!dc.ctx) return false;
  struct stat st {};
  int fd = open_regular(path, st);
  if (fd < 0) return false;
  Closer closer{fd};
  if (stamp) *stamp = stamp_of(st);
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (EVP_DigestInit_ex(dc.ctx, sha512(), nullptr) != 1) return false;
  // No more than the size at opening: a file that grows meanwhile is a
  // changed file (the next scan sees its new size), not an endless one.
  int64_t left = static_cast<int64_t>(st.st_size);
  while (left > 0) {
    ssize_t n = ::read(fd, buffer, static_cast<size_t>(std::min<int64_t>(kReadBlock, left)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    left -= n;
    if (EVP_DigestUpdate(dc.ctx, buffer, static_cast<size_t>(n)) != 1) return false;
    if (on_block) on_block(n);
    if (cancel && cancel()) return false;
  }
  unsigned int len = 0;
  return EVP_DigestFinal_ex(dc.ctx, digest, &len) == 1 && len == 64;
}

// A read block that is not filled in advance: a reader of small files
// touches only the pages it reads into.
std::unique_ptr<unsigned char[]> read_block() { return std::unique_ptr<unsigned char[]>(new unsigned char[kReadBlock]); }

}  // namespace

bool hash_file(const std::string& path, std::vector<unsigned char>& buffer, unsigned char digest[64],
               const std::function<void(int64_t)>& on_block, const std::function<bool()>& cancel) {
  if (buffer.size() < static_cast<size_t>(kReadBlock)) buffer.resize(static_cast<size_t>(kReadBlock));
  return read_digest(path, buffer.data(), digest, on_block, cancel, nullptr);
}

struct ReadAhead::Run {
  const PathSet& walk;
  const std::vector<uint32_t> list;
  DigestStore& store;
  const size_t first;
  std::atomic<size_t> next{0};
  std::vector<std::unique_ptr<unsigned char[]>> buffers;
  Pool pool;  // last: its threads end before the rest goes

  Run(const PathSet& w, std::vector<uint32_t> l, DigestStore& s, size_t f, int threads)
      : walk(w), list(std::move(l)), store(s), first(f), buffers(static_cast<size_t>(threads)), pool(threads) {}

  // Each thread takes the next file until none is left: no task per file.
  void work(int w) {
#ifdef __linux__
    // The writer holds up the phase, the read-ahead only saves 3/4 some
    // work: it takes the time the writer (and the window) leave over. A nice
    // value is a thread's own on Linux.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
#endif
    auto& buffer = buffers[static_cast<size_t>(w)];
    if (!buffer) buffer = read_block();
    const auto cancelled = [this] { return pool.cancelled(); };
    for (size_t k = next.fetch_add(1, std::memory_order_relaxed); k < list.size() && !cancelled();
         k = next.fetch_add(1, std::memory_order_relaxed)) {
      FileStamp stamp;
      const size_t slot = first + k;
      if (read_digest(std::string(walk[list[k]]), buffer.get(), store[slot].data(), {}, cancelled, &stamp) &&
          !cancelled())
        store.ahead[slot] = stamp;
    }
  }
};

ReadAhead::ReadAhead(const PathSet& walk, std::vector<uint32_t> list, DigestStore& store, size_t first, int threads)
    : run_(std::make_unique<Run>(walk, std::move(list), store, first, std::max(1, threads))) {
  for (int w = 0; w < run_->pool.size(); ++w) run_->pool.submit([r = run_.get()](int worker) { r->work(worker); });
  run_->pool.close();
}

ReadAhead::~ReadAhead() = default;

void ReadAhead::end() { run_->pool.terminate(); }

void ReadAhead::join() { run_->pool.wait(); }

namespace {

// The 128 lower-case hex digits of a digest into `out`, two per byte.
void hex_into(const unsigned char digest[64], char* out) {
  static const auto pairs = [] {
    std::array<char, 512> t{};
    const char* hex = "0123456789abcdef";
    for (int b = 0; b < 256; ++b) {
      t[static_cast<size_t>(2 * b)] = hex[b >> 4];
      t[static_cast<size_t>(2 * b + 1)] = hex[b & 15];
    }
    return t;
  }();
  for (int i = 0; i < 64; ++i) std::memcpy(out + 2 * i, pairs.data() + 2 * digest[i], 2);
}

}  // namespace

std::string hex_digest(const unsigned char digest[64]) {
  std::string s(128, '0');
  hex_into(digest, s.data());
  return s;
}

namespace {

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The queue in hashing order: the folder queued last goes first, and a path
// queued twice is hashed once.
struct HashOrder {
  std::vector<std::string_view> files;  // into the queue's lists
  std::vector<int64_t> rowids;
  std::vector<uint32_t> ahead;  // read-ahead slot or kNoSlot
};

HashOrder hash_order(const HashQueue& queue) {
  HashOrder o;
  PathSet unique;
  for (size_t q = queue.folders.size(); q-- > 0;)
    for (size_t j = 0; j < queue.folders[q].size(); ++j) {
      std::string_view f = queue.folders[q][j];
      if (queue.may_repeat) {
        bool added = false;
        unique.insert(f, &added);
        if (!added) continue;
      }
      o.files.push_back(f);
      o.rowids.push_back(queue.rowids[q][j]);
      o.ahead.push_back(queue.ahead[q][j]);
    }
  return o;
}

// The digest of each file of a run, by position: a slot of the scan's store,
// read ahead or read here.
class RunDigests {
 public:
  RunDigests() = default;
  RunDigests(DigestStore store, std::vector<uint32_t> slots) : store_(std::move(store)), slots_(std::move(slots)) {}
  DigestStore::Digest& operator[](size_t i) { return store_[slots_[i]]; }
  const DigestStore::Digest& operator[](size_t i) const { return store_[slots_[i]]; }
  const DigestStore& store() const { return store_; }

 private:
  DigestStore store_;
  std::vector<uint32_t> slots_;
};

// What the readers produced, file by file.
struct HashResults {
  RunDigests digests;
  std::vector<uint8_t> state;  // 0 not done, 1 hashed, 2 failed
  int64_t bytes = 0;           // bytes hashed, here or ahead
  int64_t read_ahead = 0;      // digests read ahead that were taken
  bool stopped = false;
};

// What the reader tasks of one run share; each task writes only its own slot.
struct HashRun {
  const HashOrder* order = nullptr;
  HashResults* results = nullptr;
  std::vector<std::unique_ptr<unsigned char[]>> buffers;  // one read block per worker
  std::atomic<int64_t> hashed{0};
  std::atomic<int64_t> finished{0};
  std::atomic<int64_t> taken{0};
  std::atomic<int64_t> next{0};
  Pool* pool = nullptr;

  // Files one after another until none is left or the pool is ended (the
  // rest of the queue is dropped).
  void take(int w) {
    const auto n = static_cast<int64_t>(order->files.size());
    for (int64_t i = next.fetch_add(1, std::memory_order_relaxed); i < n && !pool->cancelled();
         i = next.fetch_add(1, std::memory_order_relaxed))
      run(i, w);
  }

  void run(int64_t i, int w) {
    auto k = static_cast<size_t>(i);
    const std::string path(order->files[k]);
    const uint32_t ahead = order->ahead[k];
    if (ahead != kNoSlot) {
      // Read ahead with the record's stamp: taken while the file still has
      // the stamp it was read with, read again otherwise (into the same
      // slot). A look at the path, not an open: opening and closing files
      // costs more than reading a small one, and the threads contend for
      // the process's file table.
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (pool->cancelled()) return;
        results->state[k] = 2;
        finished.fetch_add(1, std::memory_order_release);
        return;
      }
      const FileStamp now = stamp_of(st);
      if (now == results->digests.store().ahead[ahead]) {
        if (pool->cancelled()) return;
        hashed.fetch_add(now.size, std::memory_order_relaxed);
        taken.fetch_add(1, std::memory_order_relaxed);
        results->state[k] = 1;
        finished.fetch_add(1, std::memory_order_release);
        return;
      }
    }
    auto& buffer = buffers[static_cast<size_t>(w)];
    if (!buffer) buffer = read_block();
    bool ok = read_digest(
        path, buffer.get(), results->digests[k].data(),
        [this](int64_t b) { hashed.fetch_add(b, std::memory_order_relaxed); }, [this] { return pool->cancelled(); },
        nullptr);
    if (pool->cancelled()) return;  // nothing of an ended task is used
    results->state[k] = ok ? 1 : 2;
    finished.fetch_add(1, std::memory_order_release);
  }
};

// Hashes the files of `order` (`total` bytes) in a pool of `readers`, into
// `store` (the digests read ahead among them), the status line telling files
// and bytes done and the time left.
HashResults hash_files(const HashOrder& order, DigestStore store, int64_t total, int readers, const Context& ctx) {
  using catalog::Fn_FormatComma;
  using catalog::Fn_FormatSize;
  using catalog::Fn_FormatTinme;
  const std::string& prefix = ctx.status_prefix;
  const std::vector<std::string_view>& files = order.files;
  const int64_t n = static_cast<int64_t>(files.size());
  const std::string n_text = Fn_FormatComma(n);
  const std::string total_text = Fn_FormatSize(total);
  HashResults res;
  {
    // A file without a digest read ahead gets a slot of its own.
    size_t own = 0;
    for (uint32_t a : order.ahead) own += a == kNoSlot;
    size_t next = store.add(own);
    std::vector<uint32_t> slots(files.size());
    for (size_t i = 0; i < files.size(); ++i)
      slots[i] = order.ahead[i] != kNoSlot ? order.ahead[i] : static_cast<uint32_t>(next++);
    res.digests = RunDigests(std::move(store), std::move(slots));
  }
  res.state.assign(files.size(), 0);
  if (readers < 1) readers = 1;
  HashRun hr;
  hr.order = &order;
  hr.results = &res;
  hr.buffers.resize(static_cast<size_t>(readers));
  Pool pool(readers);
  hr.pool = &pool;
  const double start = now_seconds();
  HashRun* run = &hr;
  // One task per reader, taking the files in queue order: a file read ahead
  // costs an open, and a million tasks of that size would queue on the pool.
  if (!ctx.stop_requested())
    for (int w = 0; w < pool.size(); ++w) pool.submit([run](int worker) { run->take(worker); });
  pool.close();
  double estimate = 0;
  res.stopped = wait_with_progress(
      pool, n, [&] { return hr.finished.load(std::memory_order_acquire); },
      [&](int64_t done) {
        int64_t bytes = hr.hashed.load();
        double elapsed = now_seconds() - start;
        // Nothing to read at all counts as read through.
        double fraction =
            total > 0 ? static_cast<double>(bytes) / static_cast<double>(total) : (done == n ? 1.0 : 0.0);
        if (fraction > 0) estimate = elapsed / fraction;
        double remaining = std::max(0.0, estimate - elapsed);
        ctx.progress.status(prefix + "生成校重码：第" + Fn_FormatComma(done) + "/共" + n_text + "，进度" +
                            std::to_string(done * 100 / n) + "%（" + Fn_FormatSize(bytes) + "/" + total_text + "，" +
                            std::to_string(static_cast<int64_t>(fraction * 100)) + "%）；已耗时" +
                            Fn_FormatTinme(static_cast<int64_t>(elapsed)) + "，剩余" +
                            Fn_FormatTinme(static_cast<int64_t>(remaining)));
      },
      ctx);
  ctx.progress.status(prefix + "生成校验码：已完成校验，共" + n_text + "个文件。正在更新数据...");
  pool.wait();
  res.bytes = hr.hashed.load();
  res.read_ahead = hr.taken.load();
  return res;
}

// The hashed files in table order: each update goes to the page after the
// last one's.
std::vector<uint32_t> in_table_order(const HashOrder& order, const HashResults& res) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < order.files.size(); ++i)
    if (res.state[i] == 1) out.push_back(static_cast<uint32_t>(i));
  std::sort(out.begin(), out.end(), [&](uint32_t a, uint32_t b) { return order.rowids[a] < order.rowids[b]; });
  return out;
}

// The checksums of a stretch of the hashed records (in table order) for SQL:
// scan_queued_checksum(?, rowid, filename), with this object bound as a
// pointer to the first argument, is the record's checksum when it is one of
// the stretch's and still has the queued name, NULL otherwise.
class QueuedChecksums {
 public:
  static constexpr const char* kType = "scan::QueuedChecksums";

  QueuedChecksums(const HashOrder& order, const HashResults& res, const std::vector<uint32_t>& hashed)
      : order_(order), res_(res), hashed_(hashed) {}

  static void register_on(catalog::Db& db) { register_function(db, "scan_queued_checksum", 3, &call); }

  // hashed[lo, hi) from now on; the texts stay put until the next stretch.
  void stretch(size_t lo, size_t hi) {
    lo_ = lo;
    hi_ = hi;
    near_ = 0;
    hex_.resize((hi - lo) * 128);
    for (size_t j = lo; j < hi; ++j) hex_into(res_.digests[hashed_[j]].data(), hex_.data() + (j - lo) * 128);
  }

 private:
  static void call(sqlite3_context* c, int, sqlite3_value** v) {
    const auto* self = static_cast<const QueuedChecksums*>(sqlite3_value_pointer(v[0], kType));
    if (!self) return sqlite3_result_null(c);
    const int64_t rowid = sqlite3_value_int64(v[1]);
    const auto first = self->hashed_.begin() + static_cast<std::ptrdiff_t>(self->lo_);
    const auto last = self->hashed_.begin() + static_cast<std::ptrdiff_t>(self->hi_);
    // The statement meets the rowids in ascending order, each twice (its
    // test, its value): the record of the last call or the next one is the
    // usual answer, a search the rest.
    auto it = first + static_cast<std::ptrdiff_t>(self->near_);
    if (it < last && self->order_.rowids[*it] != rowid) ++it;
    if (it >= last || self->order_.rowids[*it] != rowid)
      it = std::lower_bound(first, last, rowid, [&](uint32_t i, int64_t r) { return self->order_.rowids[i] < r; });
    if (it == last || self->order_.rowids[*it] != rowid) return sqlite3_result_null(c);
    self->near_ = static_cast<size_t>(it - first);
    const auto* name = reinterpret_cast<const char*>(sqlite3_value_text(v[2]));
    if (!name || std::string_view(name, static_cast<size_t>(sqlite3_value_bytes(v[2]))) != self->order_.files[*it])
      return sqlite3_result_null(c);
    sqlite3_result_text(c, self->hex_.data() + (it - first) * 128, 128, SQLITE_STATIC);
  }

  const HashOrder& order_;
  const HashResults& res_;
  const std::vector<uint32_t>& hashed_;
  size_t lo_ = 0, hi_ = 0;
  mutable size_t near_ = 0;  // the stretch's record of the last call
  std::string hex_;
};

// Checksums written per statement, and per status text.
constexpr int64_t kWriteBackStep = 1000;

// Writes the checksums of `hashed` (in table order) inside the caller's
// transaction; a stop ends it early. Returns the checksums written. A bulk
// write-back updates the table stretch by stretch, one statement per step
// over the stretch's rowids; otherwise each record is one statement.
int64_t write_back(catalog::Db& db, const HashOrder& order, const HashResults& res,
                   const std::vector<uint32_t>& hashed, bool bulk, const Context& ctx) {
  const int64_t n = static_cast<int64_t>(order.files.size());
  const std::string n_text = catalog::Fn_FormatComma(n);
  auto told = [&](int64_t k) {
    if (k % kWriteBackStep == 0)
      ctx.progress.status(ctx.status_prefix + "生成校验码：已完成校验，共" + n_text + "个文件。正在更新数据，已完成" +
                          catalog::Fn_FormatComma(k) + "个，" + std::to_string(k * 100 / n) + "% ...");
  };
  int64_t k = 0;
  if (bulk) {
    // Stretches are disjoint ranges of rowids, so the statements read the
    // table at most once in all, however the hashed records lie in it.
    QueuedChecksums feed(order, res, hashed);  // registered by the caller
    catalog::Stmt up = db.prepare(
        "update target_file set hashchecksum = scan_queued_checksum(?3, rowid, filename) "
        "where rowid between ?1 and ?2 and scan_queued_checksum(?3, rowid, filename) is not null");
    up.bind_pointer(3, &feed, QueuedChecksums::kType);
    const auto total = static_cast<int64_t>(hashed.size());
    while (k < total) {
      if (ctx.stop_requested()) break;
      const int64_t next = std::min(total, k + kWriteBackStep);
      feed.stretch(static_cast<size_t>(k), static_cast<size_t>(next));
      up.rewind();
      up.bind(1, order.rowids[hashed[static_cast<size_t>(k)]]).bind(2, order.rowids[hashed[static_cast<size_t>(next - 1)]]);
      up.run();
      k = next;
      told(k);
    }
    return k;
  }
  // Bound without a copy: the names live in the queue, and the checksum's
  // text is declared before the statement and bound again on every run.
  std::string hex;
  // The name test keeps the update to the record that was queued.
  catalog::Stmt up = db.prepare("update target_file set hashchecksum = ? where rowid = ? and filename = ?");
  for (uint32_t i : hashed) {
    if (ctx.stop_requested()) break;
    ++k;
    up.rewind();
    hex = hex_digest(res.digests[i].data());
    up.bind_static(1, hex).bind(2, order.rowids[i]).bind_static(3, order.files[i]);
    up.run();
    told(k);
  }
  return k;
}

}  // namespace

HashOutcome hash_queue(catalog::Db& db, HashQueue& queue, int readers, const Context& ctx) {
  HashOutcome out;
  const std::string& prefix = ctx.status_prefix;
  HashOrder order = hash_order(queue);
  const int64_t n = static_cast<int64_t>(order.files.size());
  out.files = n;
  if (n == 0) {
    ctx.progress.status(prefix + "没有文件需要校验");
    queue.clear();
    return out;
  }
  const std::string n_text = catalog::Fn_FormatComma(n);

  HashResults res = hash_files(order, std::move(queue.digests), queue.total_bytes, readers, ctx);
  out.bytes = res.bytes;
  out.read_ahead = res.read_ahead;
  out.stopped = res.stopped;

  std::vector<LogEntry> er;
  for (size_t i = 0; i < order.files.size(); ++i)
    if (res.state[i] == 2) er.push_back({"文件生成校验码", "失败", std::string(order.files[i])});
  std::vector<uint32_t> hashed = in_table_order(order, res);
  try {
    // Checksums are random keys: written one by one into a large index they
    // land all over it. When most of the catalogue gets one, the index is
    // built anew after the writes (one sort), in the same transaction.
    const bool bulk = bulk_pays(db, static_cast<int64_t>(hashed.size()));
    // In memory from the transaction's start, which the journals of its
    // statements follow: each stretch of the write-back keeps the pages it
    // changes, as they were (a few hundred KB). The rebuild sorts on file.
    std::optional<TempStore> in_memory;
    if (bulk) {
      in_memory.emplace(db, TempStore::kMemory);
      QueuedChecksums::register_on(db);
    }
    catalog::Transaction tx(db);
    std::optional<IndexesAside> aside;
    if (bulk) aside.emplace(db, std::vector<std::string>{"hashchecksum"});
    const int64_t k = write_back(db, order, res, hashed, bulk, ctx);
    if (aside) {
      // The lists are written: their memory is the sort's now.
      hashed = {};
      res.digests = {};
      order = {};
      queue.clear();
      aside->rebuild({}, kRandomKeys);
    }
    tx.commit();
    out.written = k;
  } catch (const std::exception& e) {
    // Rolled back: the next phase must not run inside a broken transaction.
    out.written = 0;
    out.failure = failure_of(e);
    ctx.progress.log({"生成文件校验码", "失败", "数据库处理异常"});
  }
  out.failed = static_cast<int64_t>(er.size());
  ctx.progress.log_list(er);
  ctx.count_unread(out.failed);
  ctx.progress.status(prefix + "生成校验码：已完成校验。共" + n_text + "个文件。");
  // The paths of the tasks live in the queue: it goes once they are written.
  order = {};
  queue.clear();
  if (ctx.stop_requested()) out.stopped = true;
  return out;
}

}  // namespace scan
