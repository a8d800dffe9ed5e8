#include "scan/pool.h"

#include <cassert>
#include <chrono>

namespace scan {

Pool::Pool(int threads) {
  if (threads < 1) threads = 1;
  threads_.reserve(static_cast<size_t>(threads));
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this, i] { run(i); });
}

Pool::~Pool() {
  terminate();
  wait();
}

void Pool::submit(Task task) {
  {
    std::lock_guard lk(mu_);
    if (closed_ || cancelled()) return;
    queue_.push_back(std::move(task));
  }
  work_cv_.notify_one();
}

void Pool::close() {
  {
    std::lock_guard lk(mu_);
    closed_ = true;
  }
  work_cv_.notify_all();
}

void Pool::terminate() {
  std::deque<Task> dropped;
  {
    std::lock_guard lk(mu_);
    cancelled_.store(true);
    closed_ = true;
    dropped.swap(queue_);
  }
  work_cv_.notify_all();
  idle_cv_.notify_all();
  // `dropped` dies outside the lock: captured state may be large.
}

void Pool::wait() {
#ifndef NDEBUG
  {
    // Without close() or terminate() the workers would wait for tasks for ever.
    std::lock_guard lk(mu_);
    assert(closed_);
  }
#endif
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

bool Pool::idle() const {
  std::lock_guard lk(mu_);
  return queue_.empty() && running_ == 0;
}

bool Pool::wait_idle_for(int timeout_ms) {
  std::unique_lock lk(mu_);
  return idle_cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms),
                           [this] { return queue_.empty() && running_ == 0; });
}

void Pool::run(int worker) {
  for (;;) {
    Task task;
    {
      std::unique_lock lk(mu_);
      work_cv_.wait(lk, [this] { return !queue_.empty() || closed_; });
      if (queue_.empty()) return;  // closed (or ended) and drained
      task = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
    }
    if (!cancelled()) {
      try {
        task(worker);
      } catch (...) {
        // A task reports through its shared results; one that throws simply
        // ends short, which the waits notice through idle().
      }
    }
    {
      std::lock_guard lk(mu_);
      --running_;
      if (queue_.empty() && running_ == 0) idle_cv_.notify_all();
    }
  }
}

}  // namespace scan
