// Phase 1/4: the folder walk.
//
// A walk starts on the calling thread. Once it has handled enough entries to
// be worth threads, the rest of every open level (deepest first) is handed to
// a pool: each task walks its folders depth first into a list of its own and
// leaves a mark where a sub-folder went to a task of its own or could not be
// listed. The lists are put together in walk order at the end, so the result
// is that of the walk on one thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "catalog/format.h"
#include "platform/mounts.h"
#include "platform/platform.h"
#include "scan/engine.h"

namespace scan {

namespace {

using platform::DirEntry;
using platform::EntryType;

// More walkers than this gain nothing: the listings of one disk's folders
// are the limit.
constexpr int kMaxWalkThreads = 12;
// Entries a walker lists between two updates of the shared count.
constexpr int64_t kCountBatch = 64;

// A link to a folder is no file, and a link into a kernel interface leads to
// no content; a link to a file, or a broken one, is listed by its target.
bool listed_link(const std::string& path) {
  auto target = platform::stat_path(path);
  if (!target) return true;
  return !target->is_folder && !platform::is_pseudo_filesystem(path);
}

// platform::join into a buffer that keeps its capacity from entry to entry.
void join_into(std::string& out, const std::string& folder, const std::string& name) {
  out.assign(folder);
  if (!folder.empty() && folder.back() != '/') out.push_back('/');
  out.append(name);
}

void show_count(const Context& ctx, int64_t n) {
  ctx.progress.status(ctx.status_prefix + "1/4 扫描目录。已扫描 " + catalog::Fn_FormatComma(n) + "个文件 ...");
}

// What is left of an open level of the walk on the calling thread.
struct Rest {
  std::string folder;
  std::vector<DirEntry> entries;
  size_t next = 0;
  bool top = false;  // the walked folder's own level
};

// The walk on the calling thread, until it hands over.
struct SerialWalk {
  WalkList& out;
  const Context& ctx;
  int64_t hand_over_at;        // entries handled before the rest goes to the pool
  int64_t handled = 0;
  int64_t folders_ahead = 0;   // folder entries listed at open levels, not yet reached
  std::vector<Rest> rests;     // deepest level first

  enum class End { Done, HandedOver };

  End walk(const std::string& folder, bool top) {
    // Kernel interfaces (proc, sysfs, ...) hold no files: nothing in them is
    // walked or listed, also when a bind mount puts one inside the folder.
    if (platform::is_pseudo_filesystem(folder)) return End::Done;
    // Throws when the folder cannot be listed: the caller decides what that means.
    std::vector<DirEntry> entries = platform::list_dir(folder);
    for (const auto& e : entries) folders_ahead += e.type == EntryType::Folder;
    std::string path;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (ctx.stop_requested()) return End::Done;
      if (handled >= hand_over_at && folders_ahead > 0) {
        rests.push_back({folder, std::move(entries), i, top});
        return End::HandedOver;
      }
      const DirEntry& e = entries[i];
      // The real path of an entry that is no link is its folder's real path
      // plus its name: no resolution per file.
      path = platform::join(folder, e.name);
      if (e.type == EntryType::Folder) {
        --folders_ahead;
        End end = End::Done;
        try {
          end = walk(path, false);
        } catch (const std::exception&) {
          rests.clear();  // a failure while handing over: what the sub-folder handed is lost with it
          ctx.progress.log({"扫描目录", "失败", path});
          ctx.count_unread();
        }
        if (end == End::HandedOver) {
          if (i + 1 < entries.size()) rests.push_back({folder, std::move(entries), i + 1, top});
          return end;
        }
      } else if (e.type != EntryType::Link) {
        out.paths.insert(path);
        ++out.listed;
      } else if (listed_link(path)) {
        out.paths.insert(platform::real_path(path));
        ++out.listed;
      }
      ++handled;
      if (out.listed % 1000 == 0)
        show_count(ctx, out.listed);
      else
        ctx.progress.keep_alive();
    }
    return End::Done;
  }
};

// A folder, or the rest of one, walked by one thread of the pool.
struct Task {
  std::string folder;
  std::vector<DirEntry> entries;
  size_t next = 0;
  bool listed = false;  // entries hold the folder's listing already
  bool top = false;     // the rest of the walked folder itself: its failure is the walk's

  // Output: the listed paths, and marks at the places in them where a
  // sub-folder's task goes or a sub-folder that could not be listed is logged.
  struct Mark {
    size_t at;
    const Task* child;   // null: `failed` is logged here
    std::string failed;
  };
  std::vector<std::string_view> paths;
  std::vector<Mark> marks;
  bool whole = false;   // walked to its end (else a stop cut it short)
  bool failed = false;  // its folder could not be walked: logged after what it listed
};

class PoolWalk {
 public:
  PoolWalk(const Context& ctx, int threads) : ctx_(ctx), threads_(threads), texts_(static_cast<size_t>(threads)) {}

  // Walks the rests, deepest first, and appends the result to `out`.
  void run(std::vector<Rest>&& rests, WalkList& out) {
    std::vector<const Task*> tops;
    for (size_t r = 0; r < rests.size(); ++r) {
      auto t = std::make_unique<Task>();
      t->folder = std::move(rests[r].folder);
      t->entries = std::move(rests[r].entries);
      t->next = rests[r].next;
      t->listed = true;
      t->top = rests[r].top;
      tops.push_back(t.get());
      queue_.push_back(t.get());
      tasks_.push_back(std::move(t));
    }
    pending_ = queue_.size();
    queued_ = static_cast<int>(queue_.size());

    std::vector<std::thread> pool;
    try {
      for (int w = 0; w < threads_; ++w) pool.emplace_back([this, w] { work(static_cast<size_t>(w)); });
    } catch (...) {
      if (pool.empty()) work(0);  // no thread to be had: walk here
    }
    try {
      wait(out.listed);
    } catch (...) {
      // The window's side failed: the walkers end at their next entry.
      abort_ = true;
      for (auto& th : pool) th.join();
      throw;
    }
    for (auto& th : pool) th.join();
    if (fatal_) std::rethrow_exception(fatal_);

    const int64_t total = out.listed + listed_.load();
    if (total / 1000 > shown_) show_count(ctx_, total / 1000 * 1000);

    PathList all;
    size_t n = 0;
    for (const auto& t : tasks_) n += t->paths.size();
    // Room for what the calling thread listed too: the set puts it in front.
    all.reserve(n + out.paths.size());
    for (auto& tb : texts_) all.adopt(std::move(tb));
    for (const Task* t : tops)
      if (!put_together(*t, all)) break;
    out.listed += static_cast<int64_t>(all.size());
    tasks_.clear();
    out.paths.append(std::move(all), threads_);
  }

 private:
  bool stopping() const { return ctx_.stop_requested() || abort_.load(std::memory_order_relaxed); }

  // The calling thread's share: it waits for the pool, keeps the window
  // alive and shows the count as it passes each thousand.
  void wait(int64_t before) {
    shown_ = before / 1000;
    std::unique_lock lk(mu_);
    while (pending_ > 0) {
      done_.wait_for(lk, std::chrono::microseconds(250));
      if (pending_ == 0) break;
      lk.unlock();
      ctx_.progress.keep_alive();
      const int64_t k = (before + listed_.load(std::memory_order_relaxed)) / 1000;
      if (k > shown_) {
        shown_ = k;
        show_count(ctx_, k * 1000);
      }
      lk.lock();
    }
  }

  void work(size_t w) {
    for (;;) {
      Task* t = nullptr;
      {
        std::unique_lock lk(mu_);
        more_.wait(lk, [&] { return !queue_.empty() || pending_ == 0; });
        if (queue_.empty()) return;
        t = queue_.front();
        queue_.pop_front();
        queued_.fetch_sub(1, std::memory_order_relaxed);
      }
      run_task(*t, w);
      std::lock_guard lk(mu_);
      if (--pending_ == 0) {
        more_.notify_all();
        done_.notify_all();
      }
    }
  }

  void run_task(Task& t, size_t w) {
    int64_t counted = 0;
    try {
      if (!t.listed) {
        if (stopping()) return;
        if (platform::is_pseudo_filesystem(t.folder)) {
          t.whole = true;
          return;
        }
        t.entries = platform::list_dir(t.folder);
      }
      t.whole = walk(t, w, t.folder, t.entries, t.next, counted);
    } catch (const std::exception&) {
      if (t.top) {
        fail(std::current_exception());
      } else {
        t.failed = true;
        t.whole = true;
      }
    } catch (...) {
      fail(std::current_exception());
    }
    listed_.fetch_add(counted, std::memory_order_relaxed);
    std::vector<DirEntry>().swap(t.entries);
  }

  void fail(std::exception_ptr e) {
    std::lock_guard lk(mu_);
    if (!fatal_) fatal_ = e;
    abort_ = true;
  }

  // A sub-folder goes to a task of its own while some walker may lack work.
  const Task* spawn(const std::string& folder) {
    auto t = std::make_unique<Task>();
    t->folder = folder;
    Task* p = t.get();
    {
      std::lock_guard lk(mu_);
      tasks_.push_back(std::move(t));
      queue_.push_back(p);
      ++pending_;
    }
    queued_.fetch_add(1, std::memory_order_relaxed);
    more_.notify_one();
    return p;
  }

  // The walk on the calling thread, the same rules; false when a stop cut it short.
  bool walk(Task& t, size_t w, const std::string& folder, const std::vector<DirEntry>& entries, size_t from,
            int64_t& counted) {
    TextBlocks& texts = texts_[w];
    std::string path;
    for (size_t i = from; i < entries.size(); ++i) {
      if (stopping()) return false;
      const DirEntry& e = entries[i];
      join_into(path, folder, e.name);
      if (e.type == EntryType::Folder) {
        if (queued_.load(std::memory_order_relaxed) < threads_) {
          t.marks.push_back({t.paths.size(), spawn(path), {}});
          continue;
        }
        try {
          if (!platform::is_pseudo_filesystem(path)) {
            const std::vector<DirEntry> sub = platform::list_dir(path);
            if (!walk(t, w, path, sub, 0, counted)) return false;
          }
        } catch (const std::exception&) {
          t.marks.push_back({t.paths.size(), nullptr, path});
        }
        continue;
      }
      if (e.type != EntryType::Link) {
        t.paths.push_back(texts.store(path));
      } else if (listed_link(path)) {
        t.paths.push_back(texts.store(platform::real_path(path)));
      } else {
        continue;
      }
      if (++counted == kCountBatch) {
        listed_.fetch_add(counted, std::memory_order_relaxed);
        counted = 0;
      }
    }
    return true;
  }

  // Appends what `t` and the tasks it marked listed, in walk order; false
  // where a stop cut the walk short, which ends the list there.
  bool put_together(const Task& t, PathList& all) {
    size_t from = 0;
    for (const Task::Mark& m : t.marks) {
      for (; from < m.at; ++from) all.push_stored(t.paths[from]);
      if (m.child) {
        if (!put_together(*m.child, all)) return false;
      } else {
        ctx_.progress.log({"扫描目录", "失败", m.failed});
        ctx_.count_unread();
      }
    }
    for (; from < t.paths.size(); ++from) all.push_stored(t.paths[from]);
    if (t.failed) {
      ctx_.progress.log({"扫描目录", "失败", t.folder});
      ctx_.count_unread();
    }
    return t.whole;
  }

  const Context& ctx_;
  const int threads_;
  std::vector<TextBlocks> texts_;  // one per walker: the listed texts
  std::mutex mu_;
  std::condition_variable more_;   // a task was queued, or the last one ended
  std::condition_variable done_;   // the last task ended
  std::deque<std::unique_ptr<Task>> tasks_;
  std::deque<Task*> queue_;
  size_t pending_ = 0;             // tasks queued or running
  std::atomic<int> queued_{0};
  std::atomic<int64_t> listed_{0};
  std::atomic<bool> abort_{false};
  std::exception_ptr fatal_;
  int64_t shown_ = 0;              // thousands shown in the status line
};

int default_threads() { return std::min(kMaxWalkThreads, platform::processor_count()); }

}  // namespace

void Fn_scandirdeep(const std::string& folder, WalkList& out, const Context& ctx, const WalkShare& share) {
  const int threads = share.threads > 0 ? share.threads : default_threads();
  SerialWalk serial{out, ctx, threads > 1 ? share.serial_entries : INT64_MAX, 0, 0, {}};
  if (serial.walk(folder, true) != SerialWalk::End::HandedOver || ctx.stop_requested()) return;
  PoolWalk(ctx, threads).run(std::move(serial.rests), out);
}

void Fn_scandirdeep(const std::string& folder, WalkList& out, const Context& ctx) {
  Fn_scandirdeep(folder, out, ctx, WalkShare{});
}

}  // namespace scan
