// loancheck_judge_threads and loancheck_explain_threads against the
// single-threaded calls, on a large generated batch with stretches of slow
// long terms among quick loans, at thread counts from one to more than the
// machine has: the answers must be the same bytes, and nothing past the
// batch touched. Then the pieces themselves: whatever the count and the
// threads, each record is in one piece, on no more threads than asked for
// or than there are pieces, and a small batch stays on the calling thread.
#include "loancheck.h"

#include "record_generators.h"
#include "test_scale.h"
#include "threaded_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ios>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Quick loans of every kind, and, every so often, a stretch of terms of
// thousands to millions of months stepped month by month: milliseconds
// each, so that pieces differ in cost by orders of magnitude.
std::vector<loancheck_record> make_batch(std::size_t count) {
  gen::engine g(20261220);
  std::vector<loancheck_record> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const loan_record r = (i + 10000) % 20000 < 40 ? gen::lapping_terms(g) : gen::mixed(g, i, 100);
    out.push_back({r.principal, r.payment, r.years, r.annual_rate});
  }
  return out;
}

const std::vector<loancheck_record> &batch() {
  static const std::vector<loancheck_record> made = make_batch(test_scale::count(300000));
  return made;
}

std::string show(const loancheck_record &r) {
  std::ostringstream text;
  text << r.principal << ' ' << r.payment << ' ' << r.years << ' ' << std::hexfloat
       << r.annual_rate;
  return text.str();
}

std::string show(unsigned char yes) { return std::to_string(yes); }

std::string show(const loancheck_explanation &e) {
  return std::to_string(e.yes) + ' ' + std::to_string(e.first_month_decided) + ' ' +
         std::to_string(e.balance) + ' ' + std::to_string(e.payoff_month);
}

bool operator==(const loancheck_explanation &a, const loancheck_explanation &b) {
  return a.yes == b.yes && a.first_month_decided == b.first_month_decided &&
         a.balance == b.balance && a.payoff_month == b.payoff_month;
}

// got against expected, answer by answer, the first `count` of them; the
// one after, untouched by both, must still be the filler. Stops after ten
// differences.
template <class Answer>
void expect_same(const std::vector<Answer> &got, const std::vector<Answer> &expected,
                 std::size_t count, const std::string &where) {
  ASSERT_EQ(got.size(), count + 1);
  ASSERT_EQ(expected.size(), count + 1);
  EXPECT_TRUE(got[count] == expected[count]) << where << ": the element past the batch written";
  int failures = 0;
  for (std::size_t i = 0; i < count && failures < 10; ++i) {
    if (!(got[i] == expected[i])) {
      ADD_FAILURE() << where << ": record " << i << " (" << show(batch()[i]) << "): got "
                    << show(got[i]) << ", one thread gives " << show(expected[i]);
      ++failures;
    }
  }
}

constexpr loancheck_explanation filler{7, 7, 7, 7};

// The answers to the first `count` records, and the filler after them,
// from the single-threaded calls.
std::vector<unsigned char> judged(std::size_t count) {
  std::vector<unsigned char> yes(count + 1, 7);
  loancheck_judge(batch().data(), count, yes.data());
  return yes;
}

std::vector<loancheck_explanation> explained(std::size_t count) {
  std::vector<loancheck_explanation> out(count + 1, filler);
  loancheck_explain(batch().data(), count, out.data());
  return out;
}

std::string threads_named(unsigned threads) {
  return std::to_string(threads) + (threads == 0 ? " (every processor)" : "") + " threads";
}

const unsigned thread_counts[] = {0, 1, 2, 3, 7, 64};

TEST(threaded_batch, verdicts_are_those_of_one_thread) {
  const std::size_t count = batch().size();
  const std::vector<unsigned char> expected = judged(count);
  for (const unsigned threads : thread_counts) {
    std::vector<unsigned char> yes(count + 1, 7);
    loancheck_judge_threads(batch().data(), count, yes.data(), threads);
    expect_same(yes, expected, count, threads_named(threads));
  }
}

TEST(threaded_batch, explanations_are_those_of_one_thread) {
  const std::size_t count = batch().size();
  const std::vector<loancheck_explanation> expected = explained(count);
  for (const unsigned threads : thread_counts) {
    std::vector<loancheck_explanation> out(count + 1, filler);
    loancheck_explain_threads(batch().data(), count, out.data(), threads);
    expect_same(out, expected, count, threads_named(threads));
  }
}

// None, fewer than a piece, a piece and one more: nothing read or written
// for none, and the same answers as one thread.
TEST(threaded_batch, small_batches) {
  loancheck_judge_threads(nullptr, 0, nullptr, 0);
  loancheck_explain_threads(nullptr, 0, nullptr, 7);
  for (const std::size_t count :
       {std::size_t{1}, loan::smallest_piece - 1, loan::smallest_piece + 1}) {
    const std::vector<unsigned char> expected_yes = judged(count);
    const std::vector<loancheck_explanation> expected_out = explained(count);
    for (const unsigned threads : thread_counts) {
      const std::string where = std::to_string(count) + " records, " + threads_named(threads);
      std::vector<unsigned char> yes(count + 1, 7);
      loancheck_judge_threads(batch().data(), count, yes.data(), threads);
      expect_same(yes, expected_yes, count, where);
      std::vector<loancheck_explanation> out(count + 1, filler);
      loancheck_explain_threads(batch().data(), count, out.data(), threads);
      expect_same(out, expected_out, count, where);
    }
  }
}

// The pieces judge_in_pieces hands out, with the thread each ran on.
struct pieces_seen {
  std::mutex lock;
  std::vector<std::pair<std::size_t, std::size_t>> pieces;
  std::set<std::thread::id> threads;
};

TEST(threaded_batch, pieces_cover_the_batch_once) {
  const std::size_t piece = loan::smallest_piece;
  for (const std::size_t count :
       {std::size_t{0}, std::size_t{1}, piece, piece + 1, 10 * piece, std::size_t{100000}}) {
    for (const unsigned asked : thread_counts) {
      const std::string where = std::to_string(count) + " records, " + threads_named(asked);
      pieces_seen seen;
      loan::judge_in_pieces(count, asked, [&seen](std::size_t begin, std::size_t end) noexcept {
        const std::lock_guard<std::mutex> held(seen.lock);
        seen.pieces.emplace_back(begin, end);
        seen.threads.insert(std::this_thread::get_id());
      });
      std::sort(seen.pieces.begin(), seen.pieces.end());
      std::size_t next = 0;
      for (const auto &[begin, end] : seen.pieces) {
        EXPECT_EQ(begin, next) << where << ": a gap or an overlap";
        EXPECT_TRUE(end > begin || count == 0) << where << ": an empty piece at " << begin;
        EXPECT_TRUE(end - begin >= piece || end == count)
            << where << ": a short piece at " << begin;
        next = end;
      }
      EXPECT_EQ(next, count) << where;
      const std::size_t pieces_at_most = std::max<std::size_t>(1, (count + piece - 1) / piece);
      const unsigned threads = loan::batch_threads(asked, count);
      EXPECT_LE(threads, pieces_at_most) << where;
      EXPECT_LE(seen.threads.size(), threads) << where;
      if (asked != 0) {
        EXPECT_LE(threads, asked) << where;
      }
      if (threads == 1) {
        EXPECT_EQ(seen.pieces.size(), 1U) << where << ": one thread judges the batch at once";
        EXPECT_EQ(*seen.threads.begin(), std::this_thread::get_id()) << where;
      }
    }
  }
  EXPECT_EQ(loan::batch_threads(64, piece), 1U) << "a batch of one piece starts no thread";
  EXPECT_EQ(loan::batch_threads(64, 3 * piece), 3U) << "no more threads than pieces";
}

} // namespace
