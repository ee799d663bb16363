// The fast engine against the plain month-by-month reference, verdicts
// and explanations (final balance, payoff month), and the long-term jumps
// against stepping, with and without the payoff search, on records made of
// any bytes.
//
// Input: records of 16 bytes (principal, payment, years as raw int32, the
// rate as a binary32 bit pattern, all little-endian). The months for the
// jumps are the years field modulo max_jump_months + 1. A trailing byte r
// that does not fill a record makes the batch the records repeated 1 + r
// times, capped, so batches cross the engine's chunk of work.
#include "balance_after_months.h"
#include "explanation.h"
#include "fast_explanation.h"
#include "fast_verdict.h"
#include "month_loop.h"
#include "month_step.h"
#include "repayment_verdict.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The reference costs a step per month: these keep one input cheap.
constexpr int32_t max_months = 20'000;
constexpr uint32_t max_jump_months = 50'000;
constexpr std::size_t max_batch = 1024;
constexpr std::size_t record_bytes = 16;

uint32_t word_at(const std::uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

loan_record decode(const std::uint8_t *p) {
  return {loan::wrap(word_at(p)), loan::wrap(word_at(p + 4)), loan::wrap(word_at(p + 8)),
          std::bit_cast<float>(word_at(p + 12))};
}

const char *text(verdict v) { return v == verdict::yes ? "YES" : "NO"; }

[[noreturn]] void mismatch(const char *what, const loan_record &r, const char *expected,
                           const char *actual) {
  std::fprintf(stderr, "%s: record %d %d %d %a (bits 0x%08x): reference %s, fast %s\n", what,
               r.principal, r.payment, r.years, static_cast<double>(r.annual_rate),
               std::bit_cast<uint32_t>(r.annual_rate), expected, actual);
  std::abort();
}

std::string text(const loan::explanation &e) {
  if (e.first_month_decided) {
    return std::string(text(e.answer)) + " - - (first month)";
  }
  return std::string(text(e.answer)) + " " + std::to_string(e.balance) + " " +
         std::to_string(e.payoff);
}

bool same(const loan::explanation &a, const loan::explanation &b) {
  return a.answer == b.answer && a.first_month_decided == b.first_month_decided &&
         a.balance == b.balance && a.payoff == b.payoff;
}

void check_jumps(const loan_record &r) {
  const ext::value rate = ext::monthly_rate(r.annual_rate);
  const uint32_t months = static_cast<uint32_t>(r.years) % (max_jump_months + 1);
  const month_loop::balance_and_payoff expected =
      month_loop::stepped_with_payoff(rate, r.principal, r.payment, months);
  const int32_t actual = loan::balance_after_months(rate, r.principal, r.payment, months);
  const loan::balance_and_payoff explained =
      loan::balance_and_payoff_after_months(rate, r.principal, r.payment, months);
  if (expected.balance != actual || expected.balance != explained.balance ||
      expected.payoff != explained.payoff) {
    std::fprintf(stderr,
                 "balance_after_months: rate %a (bits 0x%08x) balance %d payment %d months "
                 "%u: stepping %d paid off in %d, jumps %d, with the payoff %d paid off in %d\n",
                 static_cast<double>(r.annual_rate), std::bit_cast<uint32_t>(r.annual_rate),
                 r.principal, r.payment, months, expected.balance, expected.payoff, actual,
                 explained.balance, explained.payoff);
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::vector<loan_record> records;
  std::vector<verdict> expected;
  std::vector<loan::explanation> explained;
  for (std::size_t at = 0; at + record_bytes <= size; at += record_bytes) {
    const loan_record r = decode(data + at);
    check_jumps(r);
    if (loan::month_count(r.years) > max_months) {
      continue;
    }
    const verdict want = loan::repayment_verdict(r);
    if (const verdict got = loan::fast_verdict(r); got != want) {
      mismatch("fast_verdict", r, text(want), text(got));
    }
    const loan::explanation why = loan::repayment_explanation(r);
    if (const loan::explanation got = loan::fast_explanation(r); !same(got, why)) {
      mismatch("fast_explanation", r, text(why).c_str(), text(got).c_str());
    }
    records.push_back(r);
    expected.push_back(want);
    explained.push_back(why);
  }
  if (records.empty()) {
    return 0;
  }
  const std::size_t repeats = size % record_bytes == 0 ? 1 : 1 + std::size_t{data[size - 1]};
  const std::size_t count = std::min(max_batch, records.size() * repeats);
  std::vector<loan_record> batch(count);
  for (std::size_t i = 0; i < count; ++i) {
    batch[i] = records[i % records.size()];
  }
  std::vector<verdict> got(count);
  loan::fast_verdicts(batch, got);
  for (std::size_t i = 0; i < count; ++i) {
    if (got[i] != expected[i % records.size()]) {
      mismatch("fast_verdicts", batch[i], text(expected[i % records.size()]), text(got[i]));
    }
  }
  std::vector<loan::explanation> got_why(count);
  loan::fast_explanations(batch, got_why);
  for (std::size_t i = 0; i < count; ++i) {
    const loan::explanation &why = explained[i % records.size()];
    if (!same(got_why[i], why)) {
      mismatch("fast_explanations", batch[i], text(why).c_str(), text(got_why[i]).c_str());
    }
  }
  return 0;
}
