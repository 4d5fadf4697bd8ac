#include "core/work_pool.h"

#include <sched.h>

#include <system_error>

namespace kavelo {

WorkPool::WorkPool(unsigned threads) {
  if (threads < 1) threads = 1;
  workers_.reserve(threads - 1);
  try {
    for (unsigned k = 1; k < threads; ++k) workers_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // No thread more to be had (a limit on threads or on memory): work with those there are.
  }
}

WorkPool::~WorkPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& w : workers_) w.join();
}

unsigned WorkPool::machineThreads() {
  // The cores this process may run on (taskset, a container's CPU set), not all the machine's:
  // more threads than cores only queue for them.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int n = CPU_COUNT(&allowed);
    if (n > 0) return unsigned(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

// Takes tasks of the current round until none is left; called with the lock held.
void WorkPool::drain(std::unique_lock<std::mutex>& lock) {
  while (next_ < count_ && !error_) {
    const std::size_t k = next_++;
    ++running_;
    lock.unlock();
    std::exception_ptr failed;
    try {
      (*task_)(k);
    } catch (...) {
      failed = std::current_exception();
    }
    lock.lock();
    --running_;
    if (failed && !error_) error_ = failed;
  }
  if (running_ == 0) done_.notify_all();
}

void WorkPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  unsigned long long seen = 0;
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || round_ != seen; });
    if (stopping_) return;
    seen = round_;
    drain(lock);
  }
}

void WorkPool::run(std::size_t tasks, const std::function<void(std::size_t)>& task) {
  if (tasks == 0) return;
  if (workers_.empty() || tasks == 1) {
    for (std::size_t k = 0; k < tasks; ++k) task(k);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  task_ = &task;
  next_ = 0;
  count_ = tasks;
  error_ = nullptr;
  ++round_;
  wake_.notify_all();
  drain(lock);
  done_.wait(lock, [&] { return running_ == 0 && (next_ >= count_ || error_); });
  // Tasks not started after a failure are dropped with the round.
  next_ = count_ = 0;
  task_ = nullptr;
  std::exception_ptr failed = error_;
  error_ = nullptr;
  lock.unlock();
  if (failed) std::rethrow_exception(failed);
}

}  // namespace kavelo
