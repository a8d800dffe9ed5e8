// The checksum queue and phase 3/4: SHA-512 of every queued file in the
// reader pool, written back in one transaction on the caller's connection.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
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

void HashQueue::clear() {
  folders.clear();
  folders.shrink_to_fit();
  rowids.clear();
  rowids.shrink_to_fit();
  total_bytes = 0;
  may_repeat = false;
}

void Fn_HashCheckSum_filecheck(catalog::Db& db, int64_t rowid, HashQueue& queue, const Context& ctx,
                               const std::vector<std::string>& extra) {
  ctx.progress.status(ctx.status_prefix + "正在查询需要重新生成SHA512校验码的文件清单...");
  PathList list;
  std::vector<int64_t> ids;
  // One pass gives both the list and its byte total. "+tp_rowid" keeps the
  // planner on the checksum index, where the few unhashed records sit after
  // a rescan.
  catalog::Stmt q = db.prepare(
      "select filename, filesize, rowid from target_file where +tp_rowid = ? and hashchecksum is null ;");
  q.bind(1, rowid);
  while (q.step()) {
    list.push(q.col_view(0));
    if (q.col_type(1) == SQLITE_INTEGER) queue.total_bytes += q.col_int(1);
    ids.push_back(q.col_int(2));
  }
  q.reset();
  if (!extra.empty()) {
    catalog::Stmt s =
        db.prepare("select filesize, rowid from target_file where filename = ? and hashchecksum is null ;");
    for (const auto& path : extra) {
      s.reset();
      s.bind(1, path);
      if (!s.step()) continue;
      list.push(path);
      if (s.col_type(0) == SQLITE_INTEGER) queue.total_bytes += s.col_int(0);
      ids.push_back(s.col_int(1));
      queue.may_repeat = true;
    }
  }
  queue.folders.push_back(std::move(list));
  queue.rowids.push_back(std::move(ids));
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

}  // namespace

bool hash_file(const std::string& path, std::vector<unsigned char>& buffer, unsigned char digest[64],
               const std::function<void(int64_t)>& on_block, const std::function<bool()>& cancel) {
  thread_local DigestCtx dc;
  if (!dc.ctx) return false;
  // Non-blocking open: a named pipe among the files must not hang a reader.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Only regular files have a content to compare; a device would never end.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (buffer.size() < static_cast<size_t>(kReadBlock)) buffer.resize(static_cast<size_t>(kReadBlock));
  if (EVP_DigestInit_ex(dc.ctx, sha512(), nullptr) != 1) return false;
  // No more than the size at opening: a file that grows meanwhile is a
  // changed file (the next scan sees its new size), not an endless one.
  int64_t left = static_cast<int64_t>(st.st_size);
  while (left > 0) {
    ssize_t n = ::read(fd, buffer.data(), static_cast<size_t>(std::min<int64_t>(kReadBlock, left)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    left -= n;
    if (EVP_DigestUpdate(dc.ctx, buffer.data(), static_cast<size_t>(n)) != 1) return false;
    if (on_block) on_block(n);
    if (cancel && cancel()) return false;
  }
  unsigned int len = 0;
  return EVP_DigestFinal_ex(dc.ctx, digest, &len) == 1 && len == 64;
}

std::string hex_digest(const unsigned char digest[64]) {
  static const char* hex = "0123456789abcdef";
  std::string s(128, '0');
  for (int i = 0; i < 64; ++i) {
    s[2 * i] = hex[digest[i] >> 4];
    s[2 * i + 1] = hex[digest[i] & 15];
  }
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
    }
  return o;
}

// What the readers produced, file by file.
struct HashResults {
  std::vector<std::array<unsigned char, 64>> digests;
  std::vector<uint8_t> state;  // 0 not done, 1 hashed, 2 failed
  int64_t bytes = 0;           // bytes read
  bool stopped = false;
};

// What the reader tasks of one run share; each task writes only its own slot.
struct HashRun {
  const std::vector<std::string_view>* files = nullptr;
  HashResults* results = nullptr;
  std::vector<std::vector<unsigned char>> buffers;  // one read block per worker
  std::atomic<int64_t> hashed{0};
  std::atomic<int64_t> finished{0};
  Pool* pool = nullptr;

  void run(int64_t i, int w) {
    auto k = static_cast<size_t>(i);
    bool ok = hash_file(
        std::string((*files)[k]), buffers[static_cast<size_t>(w)], results->digests[k].data(),
        [this](int64_t b) { hashed.fetch_add(b, std::memory_order_relaxed); }, [this] { return pool->cancelled(); });
    if (pool->cancelled()) return;  // nothing of an ended task is used
    results->state[k] = ok ? 1 : 2;
    finished.fetch_add(1, std::memory_order_release);
  }
};

// Hashes `files` (`total` bytes) in a pool of `readers`, the status line
// telling files and bytes done and the time left.
HashResults hash_files(const std::vector<std::string_view>& files, int64_t total, int readers, const Context& ctx) {
  using catalog::Fn_FormatComma;
  using catalog::Fn_FormatSize;
  using catalog::Fn_FormatTinme;
  const std::string& prefix = ctx.status_prefix;
  const int64_t n = static_cast<int64_t>(files.size());
  const std::string n_text = Fn_FormatComma(n);
  const std::string total_text = Fn_FormatSize(total);
  HashResults res;
  res.digests.resize(files.size());
  res.state.assign(files.size(), 0);
  if (readers < 1) readers = 1;
  HashRun hr;
  hr.files = &files;
  hr.results = &res;
  hr.buffers.resize(static_cast<size_t>(readers));
  Pool pool(readers);
  hr.pool = &pool;
  const double start = now_seconds();
  HashRun* run = &hr;
  for (int64_t i = 0; i < n; ++i) {
    if (ctx.stop_requested()) break;  // the rest of the queue is dropped
    // Two words: the task fits inside the function object, no allocation.
    pool.submit([run, i](int w) { run->run(i, w); });
  }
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
    hex_.resize((hi - lo) * 128);
    for (size_t j = lo; j < hi; ++j) {
      const std::string h = hex_digest(res_.digests[hashed_[j]].data());
      std::copy(h.begin(), h.end(), hex_.begin() + static_cast<std::ptrdiff_t>((j - lo) * 128));
    }
  }

 private:
  static void call(sqlite3_context* c, int, sqlite3_value** v) {
    const auto* self = static_cast<const QueuedChecksums*>(sqlite3_value_pointer(v[0], kType));
    if (!self) return sqlite3_result_null(c);
    const int64_t rowid = sqlite3_value_int64(v[1]);
    const auto first = self->hashed_.begin() + static_cast<std::ptrdiff_t>(self->lo_);
    const auto last = self->hashed_.begin() + static_cast<std::ptrdiff_t>(self->hi_);
    const auto it = std::lower_bound(first, last, rowid,
                                     [&](uint32_t i, int64_t r) { return self->order_.rowids[i] < r; });
    if (it == last || self->order_.rowids[*it] != rowid) return sqlite3_result_null(c);
    const auto* name = reinterpret_cast<const char*>(sqlite3_value_text(v[2]));
    if (!name || std::string_view(name, static_cast<size_t>(sqlite3_value_bytes(v[2]))) != self->order_.files[*it])
      return sqlite3_result_null(c);
    sqlite3_result_text(c, self->hex_.data() + (it - first) * 128, 128, SQLITE_STATIC);
  }

  const HashOrder& order_;
  const HashResults& res_;
  const std::vector<uint32_t>& hashed_;
  size_t lo_ = 0, hi_ = 0;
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

  HashResults res = hash_files(order.files, queue.total_bytes, readers, ctx);
  out.bytes = res.bytes;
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
    out.failure = failure_reason(e);
    ctx.progress.log({"生成文件校验码", "失败", "数据库处理异常"});
  }
  out.failed = static_cast<int64_t>(er.size());
  ctx.progress.log_list(er);
  ctx.progress.status(prefix + "生成校验码：已完成校验。共" + n_text + "个文件。");
  // The paths of the tasks live in the queue: it goes once they are written.
  order = {};
  queue.clear();
  if (ctx.stop_requested()) out.stopped = true;
  return out;
}

}  // namespace scan
