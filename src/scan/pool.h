// A fixed set of worker threads taking tasks in submission order.
//
// It stands where a pool of worker processes would: tasks are handed over
// without waiting, the pool can be closed to further tasks, ended at once and
// waited for. Ending is cooperative: queued tasks are dropped unrun, and a
// running task is expected to test cancelled() between files and between
// read blocks and to leave without publishing anything once it is set.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace scan {

class Pool {
 public:
  // A task gets the index (0 .. threads-1) of the worker that runs it, so it
  // can keep per-worker buffers and results without locking.
  using Task = std::function<void(int worker)>;

  explicit Pool(int threads);
  ~Pool();  // ends at once and joins
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  int size() const { return static_cast<int>(threads_.size()); }
  // Queues a task; ignored once the pool is closed or ended.
  void submit(Task task);
  // No further tasks are taken; queued ones still run.
  void close();
  // Ends at once: queued tasks never run, running ones see cancelled().
  void terminate();
  // Blocks until every worker has left (close() or terminate() first).
  void wait();
  bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
  // True when nothing is queued or running: after close(), the work is over.
  bool idle() const;
  // Blocks until idle() or until `timeout_ms` passed; true when idle.
  bool wait_idle_for(int timeout_ms);

 private:
  void run(int worker);

  mutable std::mutex mu_;
  std::condition_variable work_cv_;
  std::condition_variable idle_cv_;
  std::deque<Task> queue_;
  int running_ = 0;
  bool closed_ = false;
  std::atomic<bool> cancelled_{false};
  std::vector<std::thread> threads_;
};

}  // namespace scan
