#include "threaded_batch.h"

#include "available_cpus.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <thread>
#include <vector>

namespace loan {
namespace {

// The next piece of [0, count) for whichever thread asks first. The
// cursor is the only thing the threads share; each claim moves it past a
// piece of its own, so no record is claimed twice or skipped. Relaxed
// order is enough: the records are read and the answers written only
// between the call's start and its joins, which order them.
class piece_cursor {
public:
  piece_cursor(std::size_t count, unsigned threads)
      : count_(count), shares_(2 * std::size_t{threads}) {}

  // [begin, end) the next piece; false once every record is claimed.
  bool claim(std::size_t &begin, std::size_t &end) noexcept {
    std::size_t at = next_.load(std::memory_order_relaxed);
    for (;;) {
      if (at >= count_) {
        return false;
      }
      const std::size_t left = count_ - at;
      const std::size_t size = std::min(left, std::max(smallest_piece, left / shares_));
      if (next_.compare_exchange_weak(at, at + size, std::memory_order_relaxed)) {
        begin = at;
        end = at + size;
        assert(begin < end && end <= count_);
        return true;
      }
    }
  }

private:
  const std::size_t count_;
  const std::size_t shares_;
  std::atomic<std::size_t> next_{0};
};

} // namespace

unsigned batch_threads(unsigned asked, std::size_t count) noexcept {
  const std::size_t pieces = count / smallest_piece + (count % smallest_piece != 0 ? 1 : 0);
  if (pieces <= 1) {
    return 1;
  }
  const unsigned wanted = asked == 0 ? available_cpus() : asked;
  return static_cast<unsigned>(std::min<std::size_t>(wanted, pieces));
}

void judge_pieces(std::size_t count, unsigned asked, piece_judge judge,
                  const void *context) noexcept {
  const unsigned threads = batch_threads(asked, count);
  if (threads == 1) {
    judge(context, 0, count);
    return;
  }
  piece_cursor cursor(count, threads);
  const auto work = [&cursor, judge, context]() noexcept {
    std::size_t begin = 0;
    std::size_t end = 0;
    while (cursor.claim(begin, end)) {
      judge(context, begin, end);
    }
  };
  std::vector<std::thread> workers;
  try {
    workers.reserve(threads - 1);
    for (unsigned i = 1; i < threads; ++i) {
      workers.emplace_back(work);
    }
  } catch (...) {
    // No thread or no memory for one (std::system_error, std::bad_alloc):
    // the threads started, this one among them, share the pieces.
  }
  work();
  // A joinable thread other than this one: join cannot fail.
  for (std::thread &worker : workers) {
    worker.join();
  }
}

} // namespace loan
