// The fast engine against the plain month-by-month loop on generated
// records, and the long-term jumps on terms the plain loop cannot finish.
#include "balance_after_months.h"
#include "fast_verdict.h"
#include "record_generators.h"
#include "repayment_verdict.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace {

// The program answers records in batches of this size.
constexpr std::size_t span_size = 1024;
// Many batches, so no branch sees the same few records over and over.
constexpr std::size_t pool_size = 16 * span_size;

using generator = loan_record (*)(gen::engine &);

std::vector<loan_record> make_pool(generator make) {
  gen::engine g(20261215);
  std::vector<loan_record> pool(pool_size);
  for (loan_record &r : pool) {
    r = make(g);
  }
  return pool;
}

void BM_fast_verdicts(benchmark::State &state, generator make) {
  const std::vector<loan_record> pool = make_pool(make);
  std::vector<verdict> out(span_size);
  std::size_t start = 0;
  for (auto _ : state) {
    loan::fast_verdicts(std::span(pool).subspan(start, span_size), out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    start = (start + span_size) % pool_size;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(span_size));
}

void BM_repayment_verdict(benchmark::State &state, generator make) {
  const std::vector<loan_record> pool = make_pool(make);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(loan::repayment_verdict(pool[i]));
    i = (i + 1) % pool_size;
  }
  state.SetItemsProcessed(state.iterations());
}

// Short runs: the figures are for comparing, and the machine is shared.
constexpr double min_seconds = 0.2;

#define VERDICTS(kind)                                                                             \
  BENCHMARK_CAPTURE(BM_fast_verdicts, kind, gen::kind)->MinTime(min_seconds);                      \
  BENCHMARK_CAPTURE(BM_repayment_verdict, kind, gen::kind)->MinTime(min_seconds)

VERDICTS(everyday);
VERDICTS(boundary);
VERDICTS(hostile);

// The longest term a record can ask for: 12 x 178956970 months.
constexpr uint32_t longest_term = 2147483640U;

struct long_loan {
  float annual_rate;
  int32_t principal;
  int32_t payment;
};

// A payment `offset` units away from the first month's interest, so the
// balance stays at or drifts slowly from a fixed point.
long_loan near_interest(float annual_rate, int32_t principal, int32_t offset) {
  const double interest = static_cast<double>(annual_rate) / 1200.0 * principal;
  return {annual_rate, principal, static_cast<int32_t>(std::floor(interest)) + offset};
}

void BM_balance_after_months(benchmark::State &state, long_loan loan) {
  const ext::value rate = ext::monthly_rate(loan.annual_rate);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        loan::balance_after_months(rate, loan.principal, loan.payment, longest_term));
  }
  state.SetItemsProcessed(state.iterations());
}

#define LONG_RUN(name, ...)                                                                        \
  BENCHMARK_CAPTURE(BM_balance_after_months, name, __VA_ARGS__)                                    \
      ->Unit(benchmark::kMicrosecond)                                                              \
      ->MinTime(min_seconds)

LONG_RUN(zero_rate, long_loan{0.0F, 2000000000, 1});
LONG_RUN(tiny_rate, long_loan{1e-6F, 2000000000, 2});
LONG_RUN(tiny_negative_rate, long_loan{-1e-6F, -2000000000, -2});
LONG_RUN(negative_rate, long_loan{-5.0F, 1000000000, -100});
LONG_RUN(huge_rate, long_loan{1e30F, -1000, 5});
LONG_RUN(near_minus_2400_below, long_loan{-2400.1F, 1000000, 3});
LONG_RUN(minus_2400, long_loan{-2400.0F, 1000000, 3});
LONG_RUN(near_minus_2400_above, long_loan{-2399.9F, 1000000, 3});
LONG_RUN(near_minus_1200_below, long_loan{-1200.1F, 1000000, 3});
LONG_RUN(minus_1200, long_loan{-1200.0F, 1000000, 3});
LONG_RUN(near_minus_1200_above, long_loan{-1199.9F, 1000000, 3});
LONG_RUN(fixed_point, near_interest(6.0F, 1000000, 0));
LONG_RUN(fixed_point_paying_less, near_interest(6.0F, 1000000, -1));
LONG_RUN(fixed_point_paying_more, near_interest(6.0F, 1000000, 1));
LONG_RUN(fixed_point_large, near_interest(12.345F, 1234567890, 0));
LONG_RUN(fixed_point_tiny_rate, near_interest(0.001F, 2000000000, 0));

// Small rates with payments that wrap the balance around the 32-bit range
// every month or two: first-return maps.
LONG_RUN(wrapping_tiny_negative_rate, long_loan{-1.80108234e-13F, -2147482652, 2147482894});
LONG_RUN(wrapping_small_negative_rate, long_loan{-1.25251636e-05F, 63880, 2147483372});
LONG_RUN(wrapping_small_rate, long_loan{7.45647412e-07F, -1018023145, -2077487477});
LONG_RUN(wrapping_many_pieces, long_loan{-0.00103403267F, -1928803579, 2146061968});

} // namespace
