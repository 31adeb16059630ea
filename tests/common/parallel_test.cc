// Job sets: every job runs once, the lowest failing job's error comes back
// only after all have ended, and spans are cut into ranges that cover every
// number once. Workers: tasks in the order posted, every one queued run
// before stop() returns, a repeated task as a timer. Every thread started
// is counted under its starter.
#include "common/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/range_handoff.h"
#include "dbhost/error.h"

namespace dbhost::parallel {
namespace {

TEST(Parallel, RunsEveryJobOnceOnAtMostThePoolsThreads) {
  for (const int count : {0, 1, 3, 64}) {
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    runJobs(count, [&](int i) {
      const int now = ++running;
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      ++runs[static_cast<std::size_t>(i)];
      --running;
    });
    for (int i = 0; i < count; ++i) EXPECT_EQ(runs[static_cast<std::size_t>(i)], 1) << count << " jobs, job " << i;
    EXPECT_LE(most.load(), poolThreads()) << count << " jobs";
  }
}

TEST(Parallel, RethrowsTheLowestFailingJobsErrorAfterEveryJobEnded) {
  std::atomic<int> ended{0};
  try {
    runJobs(16, [&](int i) {
      // The later failure is thrown first in time.
      if (i == 9) throw std::runtime_error("job 9");
      if (i == 4) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++ended;
        throw Error("job 4");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++ended;
    });
    FAIL() << "no error came back";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "job 4");
  }
  EXPECT_EQ(ended.load(), 15);
}

TEST(Parallel, BackgroundJobsRunBesideTheCallerWhoConsumesInOrder) {
  // Each job hands its value over and waits for the caller to take it: a
  // set that needed the caller's thread for a job would never end.
  constexpr int kJobs = 12;
  std::vector<std::atomic<int>> handed(kJobs);
  std::atomic<int> taken{0};
  BackgroundJobs jobs(
      kJobs,
      [&](int i) {
        handed[static_cast<std::size_t>(i)] = i + 1;
        while (taken.load() <= i) std::this_thread::yield();
        if (i == 7) throw Error("job 7");
      },
      "consumer test");
  long sum = 0;
  for (int i = 0; i < kJobs; ++i) {
    while (handed[static_cast<std::size_t>(i)].load() == 0) std::this_thread::yield();
    sum += handed[static_cast<std::size_t>(i)];
    ++taken;
  }
  EXPECT_EQ(sum, kJobs * (kJobs + 1) / 2);
  EXPECT_THROW(jobs.wait(), Error);
  EXPECT_NO_THROW(jobs.wait());  // the error was given once
}

TEST(Parallel, SplitSpanCoversEveryNumberInRangesOfEqualWidth) {
  struct Case {
    std::int64_t low, high;
    int parts;
    std::size_t ranges;
  };
  const Case cases[] = {
      {1, 1'000'000, 4, 4},    // an even table
      {5, 5, 8, 1},            // one position
      {0, 2, 8, 1},            // fewer positions than parts: width 0
      {0, 80, 8, 8},           //
      {-10, 10, 1, 1},         // one part
      {INT64_MIN, INT64_MAX, 8, 8},  // the widest span
  };
  for (const Case& c : cases) {
    const std::vector<Range> ranges = splitSpan(c.low, c.high, c.parts);
    ASSERT_EQ(ranges.size(), c.ranges) << c.low << ".." << c.high << " in " << c.parts;
    EXPECT_EQ(ranges.front().first, INT64_MIN);
    EXPECT_EQ(ranges.back().last, INT64_MAX);
    for (std::size_t i = 1; i < ranges.size(); ++i) {
      EXPECT_EQ(ranges[i].first, ranges[i - 1].last + 1) << "a gap or an overlap before range " << i;
      if (i + 1 < ranges.size()) {
        EXPECT_EQ(ranges[i].last - ranges[i].first, ranges[1].last - ranges[1].first) << "range " << i;
      }
    }
  }
}

TEST(Parallel, OnlyAFileOfTheSplitSizeIsSplit) {
  EXPECT_EQ(rangesFor(0), 1);
  EXPECT_EQ(rangesFor(kSplitBytes - 1), 1);
  EXPECT_EQ(rangesFor(kSplitBytes), poolThreads());
  EXPECT_GE(poolThreads(), 1);
  EXPECT_LE(poolThreads(), kMaxThreads);
}

TEST(Parallel, SorterHelpersAreTheConnectionsThreadsLessItsOwnWithinTheCap) {
  const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {2, 1}, {kMaxSorterHelpers + 1, kMaxSorterHelpers}, {64, kMaxSorterHelpers}};
  for (const auto& [threads, helpers] : cases) EXPECT_EQ(sorterHelpers(threads), helpers) << threads << " threads";
}

std::int64_t startsOf(const std::string& starter) {
  const auto starts = threadStarts();
  const auto it = starts.find(starter);
  return it == starts.end() ? 0 : it->second;
}

TEST(Parallel, EveryThreadStartedIsCountedUnderItsStarter) {
  const std::int64_t before = startsOf("count test");
  std::atomic<int> ran{0};
  runJobs(poolThreads() * 2, [&](int) { ++ran; }, "count test");
  EXPECT_EQ(ran.load(), poolThreads() * 2);
  // The caller's thread is one of the pool: it is started by nobody.
  EXPECT_EQ(startsOf("count test") - before, poolThreads() - 1);
  {
    Worker worker("count test worker");
    worker.post([] {});
    worker.post([] {});  // the same thread
    worker.stop();
    worker.post([] {});  // started again
  }
  EXPECT_EQ(startsOf("count test worker"), 2);
}

TEST(Parallel, AWorkerRunsItsTasksInOrderAndEveryQueuedOneBeforeStopReturns) {
  std::vector<int> done;  // the worker's own until stop() returns
  std::atomic<bool> release{false};
  Worker worker("order test");
  EXPECT_FALSE(worker.running());
  worker.post([&] {
    while (!release.load()) std::this_thread::yield();
    done.push_back(0);
  });
  for (int i = 1; i < 50; ++i) worker.post([&done, i] { done.push_back(i); });
  EXPECT_TRUE(worker.running());
  release = true;
  worker.stop();
  EXPECT_FALSE(worker.running());
  ASSERT_EQ(done.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(done[static_cast<std::size_t>(i)], i);
}

TEST(Parallel, AWorkerDropsWhatIsQueuedButFinishesTheTaskUnderWay) {
  std::atomic<bool> begun{false}, release{false};
  std::atomic<int> ran{0};
  Worker worker("drop test");
  worker.post([&] {
    begun = true;
    while (!release.load()) std::this_thread::yield();
    ++ran;
  });
  while (!begun.load()) std::this_thread::yield();
  for (int i = 0; i < 5; ++i) worker.post([&] { ran += 10; });
  worker.dropQueued();
  release = true;
  worker.stop();
  EXPECT_EQ(ran.load(), 1);
}

TEST(Parallel, AWorkersRepeatedTaskRunsAsATimerUntilStopped) {
  std::atomic<int> ticks{0};
  Worker worker("timer test");
  const auto start = std::chrono::steady_clock::now();
  worker.repeat(std::chrono::milliseconds(5), [&] { ++ticks; });
  while (ticks.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Three ticks take three intervals at least: the first waits one too.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
  std::atomic<bool> posted{false};
  worker.post([&] { posted = true; });  // a task goes between ticks
  worker.stop();
  EXPECT_TRUE(posted.load());
  const int stopped = ticks.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ticks.load(), stopped) << "a tick after stop()";
}

TEST(Parallel, RangeHandoffGivesTheWriterEveryChunkInRangeOrderWithReadersBounded) {
  constexpr std::size_t kRanges = 40, kChunks = 5, kAhead = 3;
  RangeHandoff handoff(kRanges, kAhead, 2);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> farthest{0};  // the highest range a reader began, less the writer's
  std::atomic<std::size_t> writing{0};
  BackgroundJobs readers(
      4,
      [&](int) {
        for (std::size_t r = next++; r < kRanges; r = next++) {
          if (!handoff.waitToRead(r)) return;
          for (std::size_t seen = farthest.load(), ahead = r - writing.load(); ahead > seen;) {
            if (farthest.compare_exchange_weak(seen, ahead)) break;
          }
          for (std::size_t c = 0; c < kChunks; ++c) {
            handoff.hand(r, std::to_string(r) + "." + std::to_string(c), c + 1 == kChunks);
          }
        }
      },
      "handoff test");
  std::vector<std::string> got;
  for (std::size_t r = 0; r < kRanges; ++r) {
    for (bool done = false; !done;) {
      std::vector<std::string> chunks;
      ASSERT_TRUE(handoff.take(r, chunks, done));
      got.insert(got.end(), chunks.begin(), chunks.end());
    }
    writing = r + 1;
    ASSERT_TRUE(handoff.written(r));
  }
  handoff.stop();
  readers.wait();
  ASSERT_EQ(got.size(), kRanges * kChunks);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i], std::to_string(i / kChunks) + "." + std::to_string(i % kChunks));
  }
  EXPECT_FALSE(handoff.failed());
  EXPECT_LT(farthest.load(), kAhead) << "a reader ran more ranges ahead than allowed";
}

TEST(Parallel, ARangeHandoffThatFailsStopsItsReadersAndItsWriter) {
  RangeHandoff handoff(10, 1, 1);
  BackgroundJobs reader(
      1, [&](int) { EXPECT_FALSE(handoff.waitToRead(5)); }, "handoff test");  // waits: the writer is at 0
  handoff.fail();
  reader.wait();
  std::vector<std::string> chunks;
  bool done = false;
  EXPECT_FALSE(handoff.take(0, chunks, done));
  EXPECT_FALSE(handoff.written(0));
  RangeHandoff unfinished(2, 1, 1);
  unfinished.stop();  // before every range was written
  EXPECT_TRUE(unfinished.failed());
}

}  // namespace
}  // namespace dbhost::parallel
