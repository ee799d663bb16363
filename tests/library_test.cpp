// loancheck_judge and loancheck_explain, the C entry points, against the reference on generated
// records, called from whatever floating-point state a caller may leave:
// other x87 precisions and roundings, other SSE roundings, subnormals
// flushed, exceptions unmasked. Every verdict must be the reference's and
// the caller's state must be exactly as it was afterwards. Then the same
// from many threads at once, each in a state of its own. And the same
// answers when no memory can be had, which the long-term engine needs.
#include "loancheck.h"

#include "engine_door.h"
#include "explanation.h"
#include "record_generators.h"
#include "repayment_verdict.h"
#include "test_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ios>
#include <new>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace {

// While set, no memory can be had on this thread: every operator new
// throws std::bad_alloc. Each request on this thread is counted.
thread_local bool memory_refused = false;
thread_local std::size_t memory_requests = 0;

} // namespace

void *operator new(std::size_t size) {
  ++memory_requests;
  if (memory_refused) {
    throw std::bad_alloc();
  }
  if (void *memory = std::malloc(size == 0 ? 1 : size)) {
    return memory;
  }
  throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
// Not inlined, so that the compiler does not take the free inside for a
// mismatch with the new expression it ends.
__attribute__((noinline)) void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete[](void *memory) noexcept { operator delete(memory); }
void operator delete(void *memory, std::size_t) noexcept { operator delete(memory); }
void operator delete[](void *memory, std::size_t) noexcept { operator delete(memory); }

namespace {

// Everyday, boundary and hostile loans, loans of a book, and records near
// the roundings that decide a verdict: short terms, so the reference is
// quick. Count and layout also cross the library's chunks of records.
struct generated {
  std::vector<loancheck_record> records;
  std::vector<unsigned char> expected;
};

generated make_records(std::uint64_t count) {
  gen::engine g(20261216);
  generated out;
  for (std::uint64_t i = 0; i < count; ++i) {
    const loan_record r = gen::mixed(g, i, 5);
    out.records.push_back({r.principal, r.payment, r.years, r.annual_rate});
    out.expected.push_back(loan::repayment_verdict(r) == verdict::yes ? 1 : 0);
  }
  return out;
}

const generated &records() {
  // Enough, even in a quick run, to cross a few chunks.
  static const generated made =
      make_records(std::max<std::uint64_t>(3000, test_scale::count(20000)));
  return made;
}

std::string show(const loancheck_record &r) {
  std::ostringstream text;
  text << r.principal << ' ' << r.payment << ' ' << r.years << ' ' << std::hexfloat
       << r.annual_rate;
  return text.str();
}

// Each verdict against the reference's; stops after ten differences.
// The verdicts are those of the first yes.size() records.
void expect_reference_verdicts(std::span<const unsigned char> yes, const std::string &where) {
  const generated &g = records();
  ASSERT_LE(yes.size(), g.expected.size());
  int failures = 0;
  for (std::size_t i = 0; i < yes.size() && failures < 10; ++i) {
    if (yes[i] != g.expected[i]) {
      ADD_FAILURE() << where << ": record " << i << " (" << show(g.records[i]) << "): got "
                    << int{yes[i]} << ", the reference says " << int{g.expected[i]};
      ++failures;
    }
  }
}

// A caller's floating-point state, as the registers hold it.
struct fp_state {
  std::uint16_t x87 = 0x037F;  // every exception masked, 64 bits, to nearest
  std::uint32_t sse = 0x1F80;  // every exception masked, to nearest, no flushing
  int rounding = FE_TONEAREST; // where only the C library's rounding is known
  const char *why = "";
};

#if defined(__x86_64__) || defined(__i386__)
#define X87_AND_SSE 1

struct registers {
  std::uint16_t x87_control = 0;
  std::uint16_t x87_status = 0;
  std::uint32_t sse = 0;
};

// Clears the x87 exception flags first, so that unmasking one pending
// does not trap in the test itself.
void enter(const fp_state &s) {
  __asm__ volatile("fnclex");
  __asm__ volatile("fldcw %0" : : "m"(s.x87));
  _mm_setcsr(s.sse);
}

registers now() {
  registers r;
  __asm__ volatile("fnstcw %0" : "=m"(r.x87_control));
  __asm__ volatile("fnstsw %0" : "=m"(r.x87_status));
  r.sse = _mm_getcsr();
  return r;
}

void leave() { enter(fp_state{}); }

void expect_as_entered(const registers &after, const fp_state &s) {
  EXPECT_EQ(after.x87_control, s.x87) << s.why;
  // The exception flags as the caller had them: none.
  EXPECT_EQ(after.x87_status & 0x3FU, 0U) << s.why;
  EXPECT_EQ(after.sse, s.sse) << s.why;
}

const fp_state hostile_states[] = {
    {0x027F, 0x1F80, FE_TONEAREST, "x87 at 53-bit precision"},
    {0x007F, 0x1F80, FE_TONEAREST, "x87 at 24-bit precision"},
    {0x077F, 0x1F80, FE_TONEAREST, "x87 rounding downward"},
    {0x0B7F, 0x1F80, FE_TONEAREST, "x87 rounding upward"},
    {0x0F7F, 0x1F80, FE_TONEAREST, "x87 rounding toward zero"},
    {0x037F, 0x3F80, FE_TONEAREST, "SSE rounding downward"},
    {0x037F, 0x5F80, FE_TONEAREST, "SSE rounding upward"},
    {0x037F, 0x7F80, FE_TONEAREST, "SSE rounding toward zero"},
    {0x037F, 0x9FC0, FE_TONEAREST, "SSE flushing subnormals to zero, both ways"},
    {0x0340, 0x1F80, FE_TONEAREST, "x87 exceptions unmasked"},
    {0x037F, 0x0000, FE_TONEAREST, "SSE exceptions unmasked"},
    {0x0A40, 0x8000, FE_TONEAREST,
     "everything at once: 53 bits upward, SSE flushing, all unmasked"},
};
#else
#define X87_AND_SSE 0

struct registers {
  int rounding = FE_TONEAREST;
};

void enter(const fp_state &s) { std::fesetround(s.rounding); }
registers now() { return {std::fegetround()}; }
void leave() { std::fesetround(FE_TONEAREST); }
void expect_as_entered(const registers &after, const fp_state &s) {
  EXPECT_EQ(after.rounding, s.rounding) << s.why;
}

const fp_state hostile_states[] = {
    {0x037F, 0x1F80, FE_DOWNWARD, "rounding downward"},
    {0x037F, 0x1F80, FE_UPWARD, "rounding upward"},
    {0x037F, 0x1F80, FE_TOWARDZERO, "rounding toward zero"},
};
#endif

// Judges every record from the given state; the state afterwards is
// returned, the test's own one being back.
registers judge_from(const fp_state &s, std::vector<unsigned char> &yes) {
  const generated &g = records();
  enter(s);
  loancheck_judge(g.records.data(), g.records.size(), yes.data());
  const registers after = now();
  leave();
  return after;
}

// The header's version macros, the library's call and the project's
// version, as the build gives it, name one version.
TEST(library, version_macros_name_the_library_version) {
  const std::string from_numbers = std::to_string(LOANCHECK_VERSION_MAJOR) + "." +
                                   std::to_string(LOANCHECK_VERSION_MINOR) + "." +
                                   std::to_string(LOANCHECK_VERSION_PATCH);
  EXPECT_EQ(from_numbers, LOANCHECK_PROJECT_VERSION);
  EXPECT_STREQ(LOANCHECK_VERSION_STRING, LOANCHECK_PROJECT_VERSION);
  EXPECT_STREQ(loancheck_version(), LOANCHECK_PROJECT_VERSION);
}

TEST(library, the_reference_verdicts_from_any_floating_point_state) {
  for (const fp_state &s : hostile_states) {
    std::vector<unsigned char> yes(records().records.size(), 7);
    const registers after = judge_from(s, yes);
    expect_as_entered(after, s);
    expect_reference_verdicts(yes, s.why);
  }
}

// Each thread in a state of its own, all judging the same records at
// once, several times over.
TEST(library, threads_at_once_give_the_reference_verdicts) {
  const std::size_t state_count = std::size(hostile_states);
  constexpr std::size_t thread_count = 8;
  std::vector<std::vector<unsigned char>> yes(thread_count);
  std::vector<registers> after(thread_count);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < thread_count; ++t) {
    yes[t].assign(records().records.size(), 7);
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        after[t] = judge_from(hostile_states[t % state_count], yes[t]);
      }
    });
  }
  for (std::thread &thread : threads) {
    thread.join();
  }
  for (std::size_t t = 0; t < thread_count; ++t) {
    const fp_state &s = hostile_states[t % state_count];
    expect_as_entered(after[t], s);
    expect_reference_verdicts(yes[t], std::string("thread ") + std::to_string(t) + ", " + s.why);
  }
}

// loancheck_explain from every hostile state: all four fields as the
// plain loop gives them, the caller's state back, and the chunks' edges
// crossed.
TEST(library, the_reference_explanations_from_any_floating_point_state) {
  const generated &g = records();
  for (const fp_state &s : hostile_states) {
    std::vector<loancheck_explanation> out(g.records.size() + 1, {7, 7, 7, 7});
    enter(s);
    loancheck_explain(g.records.data(), g.records.size(), out.data());
    const registers after = now();
    leave();
    expect_as_entered(after, s);
    EXPECT_EQ(out.back().balance, 7) << s.why;
    int failures = 0;
    for (std::size_t i = 0; i < g.records.size() && failures < 10; ++i) {
      const loancheck_record &c = g.records[i];
      const loan::explanation e =
          loan::repayment_explanation({c.principal, c.payment, c.years, c.annual_rate});
      const loancheck_explanation &o = out[i];
      const bool same = o.yes == (e.answer == verdict::yes ? 1 : 0) &&
                        o.first_month_decided == (e.first_month_decided ? 1 : 0) &&
                        o.balance == e.balance && o.payoff_month == e.payoff;
      if (!same) {
        ADD_FAILURE() << s.why << ": record " << i << " (" << show(c) << "): got " << int{o.yes}
                      << ' ' << int{o.first_month_decided} << ' ' << o.balance << ' '
                      << o.payoff_month << ", the reference says " << e.balance << ' ' << e.payoff;
        ++failures;
      }
    }
  }
  loancheck_explain(nullptr, 0, nullptr);
}

// Any count, the chunks' edges included, judges exactly that many: the
// byte after the last verdict is untouched, and nothing is read or written
// for none.
TEST(library, counts_across_the_chunks) {
  const generated &g = records();
  loancheck_judge(nullptr, 0, nullptr);
  for (const std::size_t count : {std::size_t{1}, std::size_t{1023}, std::size_t{1024},
                                  std::size_t{1025}, std::size_t{2049}}) {
    std::vector<unsigned char> yes(count + 1, 7);
    loancheck_judge(g.records.data(), count, yes.data());
    EXPECT_EQ(yes[count], 7) << count;
    expect_reference_verdicts(std::span(yes).first(count), "first " + std::to_string(count));
  }
}

// Records for the long-term engine, whose working memory (the cycle
// watch's table, the first-return maps) is the only thing in the engine
// that can fail to be had: terms of 4,096 to 65,535 months of balances
// that lap the 32-bit range, and everyday loans of 61 to 1000 years. The
// terms are short enough for the plain loop to judge them at once.
std::vector<loancheck_record> long_term_records() {
  gen::engine g(20261219);
  std::vector<loancheck_record> out;
  for (int i = 0; i < 200; ++i) {
    loan_record r;
    if (i % 2 == 0) {
      r = gen::lapping_terms(g);
      r.years = std::min(r.years, 5461);
    } else {
      r = gen::everyday(g);
      r.years = gen::uniform(g, 61, 1000);
    }
    out.push_back({r.principal, r.payment, r.years, r.annual_rate});
  }
  return out;
}

// When memory cannot be had the library answers by the plain loop: the
// reference's answers still, and no exception out. The records are first
// checked to ask for memory at all, so that the refusal is felt.
TEST(library, the_reference_answers_when_no_memory_can_be_had) {
  const std::vector<loancheck_record> records = long_term_records();
  std::vector<unsigned char> yes(records.size(), 7);
  std::vector<loancheck_explanation> explained(records.size(), {7, 7, 7, 7});
  for (const bool refused : {false, true}) {
    memory_requests = 0;
    memory_refused = refused;
    loancheck_judge(records.data(), records.size(), yes.data());
    const std::size_t judging_requests = memory_requests;
    loancheck_explain(records.data(), records.size(), explained.data());
    memory_refused = false;
    EXPECT_GT(judging_requests, 0U) << "refused " << refused;
    EXPECT_GT(memory_requests, judging_requests) << "refused " << refused;
    int failures = 0;
    for (std::size_t i = 0; i < records.size() && failures < 10; ++i) {
      const loancheck_record &c = records[i];
      const loan_record r{c.principal, c.payment, c.years, c.annual_rate};
      const loan::explanation e = loan::repayment_explanation(r);
      const loancheck_explanation &o = explained[i];
      const bool same = yes[i] == (loan::repayment_verdict(r) == verdict::yes ? 1 : 0) &&
                        o.yes == (e.answer == verdict::yes ? 1 : 0) &&
                        o.first_month_decided == (e.first_month_decided ? 1 : 0) &&
                        o.balance == e.balance && o.payoff_month == e.payoff;
      if (!same) {
        ADD_FAILURE() << "refused " << refused << ": record " << i << " (" << show(c) << "): got "
                      << int{yes[i]} << ", " << int{o.yes} << ' ' << int{o.first_month_decided}
                      << ' ' << o.balance << ' ' << o.payoff_month << ", the reference says "
                      << e.balance << ' ' << e.payoff;
        ++failures;
      }
    }
  }
}

// The door behind the entry points, with a source that fills from 0 to
// door_chunk records at a time and a sink that checks each answer in
// turn: whatever the fills, every record is answered once, in order, by
// either engine, and the door stops at the first empty fill.
TEST(engine_door, any_fills_in_order_by_either_engine) {
  const generated &g = records();
  for (const loan::judged_by engine : {loan::judged_by::fast_engine, loan::judged_by::plain_loop}) {
    gen::engine draw(7);
    std::size_t next = 0;
    std::size_t fills = 0;
    const auto source = [&](std::span<loan_record> room) {
      ++fills;
      // Empty fills only at the end; short ones anywhere.
      const std::size_t most = std::min(room.size(), g.records.size() - next);
      const std::size_t count =
          most == 0 ? 0 : 1 + static_cast<std::size_t>(gen::below(draw, most));
      for (std::size_t i = 0; i < count; ++i, ++next) {
        const loancheck_record &c = g.records[next];
        room[i] = {c.principal, c.payment, c.years, c.annual_rate};
      }
      return std::span<const loan_record>(room.first(count));
    };
    std::size_t answered = 0;
    int failures = 0;
    const auto sink = [&](std::span<const verdict> verdicts) {
      for (const verdict v : verdicts) {
        const std::size_t i = answered++;
        if (i < g.expected.size() && (v == verdict::yes ? 1 : 0) != g.expected[i] &&
            failures++ < 10) {
          ADD_FAILURE() << "record " << i << " (" << show(g.records[i]) << "): got "
                        << (v == verdict::yes ? "YES" : "NO");
        }
      }
    };
    loan::judge_through_door<verdict>(engine, source, sink);
    EXPECT_EQ(answered, g.records.size());
    EXPECT_EQ(next, g.records.size());
    EXPECT_GT(fills, g.records.size() / loan::door_chunk + 1);
  }
}

} // namespace
