#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>

#include "core/work_pool.h"

using kavelo::WorkPool;

// The default thread count follows the cores the process may run on: a run bound to fewer cores
// (taskset) gets no more threads than it has cores.
TEST(WorkPool, MachineThreadsAreTheCoresThisProcessMayUse) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(WorkPool::machineThreads(), unsigned(CPU_COUNT(&before)));
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned bound = WorkPool::machineThreads();
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(bound, 1u);
}

TEST(WorkPool, RunsEveryTaskOnce) {
  WorkPool pool(3);
  std::atomic<int> hits[50] = {};
  pool.run(50, [&](std::size_t k) { ++hits[k]; });
  for (const auto& h : hits) EXPECT_EQ(h.load(), 1);
}
