#pragma once
// Jobs handed over in entry order by one thread and done by worker threads, each taking runs of
// neighbours (they share a folder and a read), a run going on to the end of its last job's group
// (a folder: workers creating in one folder wait for each other) while the run stays light. Any thread may wait for a
// condition on the jobs: it is looked at again whenever a worker finishes a job it names, reports progress, ends, or a
// stop is set. A stop abandons the jobs past an index. Every wait is on a condition variable, and each side is woken
// only while it waits, and for what it waits for. Nothing here knows what a job is.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace navul::adapters::detail {

template <typename Job>
class OrderedJobs {
 public:
  explicit OrderedJobs(unsigned workers) : states_(std::max(1u, workers)), running_(states_.size()) {}

  std::size_t workers() const { return states_.size(); }
  // The bytes a run may reach while it goes on to the end of its group.
  static constexpr std::uint64_t kHeaviestRun = 4 << 20;

  // The job of entry index (indexes grow), for any worker; group and weight (bytes) as above.
  void Publish(std::uint32_t index, Job job, std::uint64_t group = 0, std::uint64_t weight = 0) {
    {
      std::lock_guard<std::mutex> lock(jobsMutex_);
      jobs_.push_back({index, job, group, weight});
      published_.fetch_add(1);
    }
    // A worker wakes for a few jobs at once: a wake per job costs more than a small job.
    WakeWorkers(published_.load(), 8);
  }
  // No job follows.
  void EndPublishing() {
    {
      std::lock_guard<std::mutex> lock(jobsMutex_);
      ended_.store(true);
    }
    WakeWorkers();
  }
  std::size_t published() const { return published_.load(); }
  // The oldest job is done with: only the jobs still wanted are kept.
  void DropFront() {
    std::lock_guard<std::mutex> lock(jobsMutex_);
    jobs_.pop_front();
    ++dropped_;
  }

  // Where a worker stands in its run; its own, on its stack.
  struct Cursor {
    std::size_t job = 0;
    std::size_t claimed = 0;
  };

  // On worker self: its next job, false when it is to end (abandoned, past a stop, no more jobs).
  bool Next(std::size_t self, Cursor& at, std::uint32_t& index, Job& job) {
    State& state = states_[self];
    std::unique_lock<std::mutex> lock(jobsMutex_);
    if (at.job == at.claimed) {
      const std::size_t published = published_.load();
      const std::size_t run = std::clamp<std::size_t>(published / (states_.size() * 16), 1, 64);
      at.job = next_;
      std::size_t end = at.job + run;
      // Only done jobs are dropped, and they were claimed: from next_ on every job is still here.
      std::uint64_t weight = 0;
      for (std::size_t i = at.job; i < std::min(end, published); ++i) weight += jobs_[i - dropped_].weight;
      while (end < published && end - at.job < kLongestRun && weight < kHeaviestRun &&
             jobs_[end - dropped_].group == jobs_[end - 1 - dropped_].group) {
        weight += jobs_[end - dropped_].weight;
        ++end;
      }
      next_ = end;
      at.claimed = end;
    }
    {
      const auto ready = [&] { return state.abandon.load() || at.job < published_.load() || ended_.load(); };
      // Told before the look: a job handed over meanwhile then wakes it.
      state.wants.store(at.job);
      state.handedOver.wait(lock, ready);
      state.wants.store(kNone);
      if (state.abandon.load() || at.job >= published_.load()) return false;
      const Entry& entry = jobs_[at.job - dropped_];
      index = entry.index;
      job = entry.job;
    }
    ++at.job;
    // Told before the stop is looked at: a stop set meanwhile then sees this job as current.
    state.current.store(index);
    return index <= stopAt_.load();
  }
  // Set when worker self is to stop at its next block.
  const std::atomic<bool>& Abandon(std::size_t self) const { return states_[self].abandon; }
  // On a worker, as it ends.
  void Ended(std::size_t self) {
    states_[self].current.store(kNoIndex);
    if (running_.fetch_sub(1) == 1) Notify(&running_);
  }
  bool running() const { return running_.load() > 0; }

  // Abandons the jobs past index, or (everyone) every job.
  void StopAt(std::uint32_t index, bool everyone) {
    std::uint32_t was = stopAt_.load();
    while (index < was && !stopAt_.compare_exchange_weak(was, index)) {
    }
    // A worker that has not begun a job (kNoIndex) checks the stop itself before its first.
    for (State& state : states_) {
      const std::uint32_t current = state.current.load();
      if (everyone || (current != kNoIndex && current > index)) state.abandon.store(true);
    }
    WakeWorkers();
    Notify(nullptr);
  }
  std::uint32_t stopAt() const { return stopAt_.load(); }

  // Until done() holds. what: the one thing waited for (a job's outcome, or the workers' end, as
  // &running), whose Notify wakes this wait; progress and stops wake every wait. Every worker with
  // a job handed over runs first: the one awaited may be among them.
  template <typename Done>
  void Wait(const void* what, Done&& done) {
    WakeWorkers(published_.load());
    std::unique_lock<std::mutex> lock(waitMutex_);
    awaited_.store(what);
    waiting_.wait(lock, [&] { return done(); });
    awaited_.store(nullptr);
  }
  // News of what (nullptr: of anything, such as progress or a stop), for a waiting thread.
  void Notify(const void* what) {
    const void* waiting = awaited_.load();
    if (waiting == nullptr || (what != nullptr && waiting != what)) return;
    { std::lock_guard<std::mutex> lock(waitMutex_); }
    waiting_.notify_all();
  }
  // What to wait for (Wait's what) for the end of every worker.
  const void* end() const { return &running_; }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;
  static constexpr std::uint32_t kNoIndex = UINT32_MAX;

  struct Entry {
    std::uint32_t index;
    Job job;
    std::uint64_t group;
    std::uint64_t weight;
  };
  static constexpr std::size_t kLongestRun = 256;
  // Each on a cache line of its own: a worker writes its own often.
  struct alignas(64) State {
    std::atomic<std::size_t> wants{kNone};  // the job it waits for
    std::condition_variable handedOver;
    std::atomic<bool> abandon{false};
    std::atomic<std::uint32_t> current{kNoIndex};
  };

  // Those waiting for a job below upTo with at least ready jobs handed over from theirs on, or
  // every waiting one.
  void WakeWorkers(std::size_t upTo = kNone, std::size_t ready = 1) {
    for (State& state : states_) {
      const std::size_t wants = state.wants.load();
      if (wants == kNone || (upTo != kNone && (wants >= upTo || upTo - wants < ready))) continue;
      { std::lock_guard<std::mutex> lock(jobsMutex_); }
      state.handedOver.notify_one();
    }
  }

  std::vector<State> states_;
  std::mutex jobsMutex_;
  std::deque<Entry> jobs_;   // guarded by jobsMutex_: those not yet dropped
  std::size_t dropped_ = 0;  // guarded by jobsMutex_
  std::atomic<std::size_t> published_{0};
  std::atomic<bool> ended_{false};
  std::size_t next_ = 0;  // the next unclaimed job, guarded by jobsMutex_
  std::atomic<std::uint32_t> stopAt_{kNoIndex};
  std::atomic<std::size_t> running_;
  std::mutex waitMutex_;
  std::condition_variable waiting_;
  std::atomic<const void*> awaited_{nullptr};
};

}  // namespace navul::adapters::detail
