// A small pool of worker threads for work split into independent tasks: run(n, task) calls
// task(0) … task(n − 1) spread over the workers and the calling thread, and returns when all are
// done. Waiting threads sleep on condition variables; nobody spins.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kavelo {

class WorkPool {
 public:
  // threads: how many run tasks at once, the caller included (1: the caller alone).
  explicit WorkPool(unsigned threads);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  unsigned threads() const { return unsigned(workers_.size()) + 1; }

  // Runs every task once; the first exception a task throws is rethrown here, after all have
  // stopped (the remaining tasks are not started).
  void run(std::size_t tasks, const std::function<void(std::size_t)>& task);

  // The cores this process may run on (at least 1).
  static unsigned machineThreads();

  // Files shorter than this are read on one thread: starting the workers would cost more than
  // they save.
  static constexpr unsigned long long kParallelFileBytes = 1ull << 20;

 private:
  void work();
  void drain(std::unique_lock<std::mutex>& lock);

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(std::size_t)>* task_ = nullptr;
  std::size_t next_ = 0, count_ = 0, running_ = 0;
  unsigned long long round_ = 0;
  std::exception_ptr error_;
  bool stopping_ = false;
};

}  // namespace kavelo
