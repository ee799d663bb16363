// The C entry points, over the same guarded engine as the program.
#include "loancheck.h"

#include "guarded_verdicts.h"
#include "loan_record.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

// The caller's records are copied into the engine's own type rather than
// read through it, which would be undefined behaviour. With the same
// layout the copy compiles to plain moves, a few bytes beside tens of
// nanoseconds of judging.
static_assert(sizeof(loancheck_record) == sizeof(loan_record));
static_assert(offsetof(loancheck_record, annual_rate) == offsetof(loan_record, annual_rate));

namespace {

// Records go through in chunks on the stack: no allocation, no state kept
// between calls, and small enough for a thread with a small stack. A
// chunk of 1024 fills the engine's side-by-side lanes many times over.
constexpr std::size_t chunk = 1024;

void judge_chunk(const loancheck_record *records, std::size_t count, unsigned char *yes) {
  std::array<loan_record, chunk> own;
  std::array<verdict, chunk> verdicts;
  for (std::size_t i = 0; i < count; ++i) {
    const loancheck_record &r = records[i];
    own[i] = {r.principal, r.payment, r.years, r.annual_rate};
  }
  loan::guarded_verdicts(std::span(own).first(count), verdicts);
  for (std::size_t i = 0; i < count; ++i) {
    yes[i] = verdicts[i] == verdict::yes ? 1 : 0;
  }
}

void explain_chunk(const loancheck_record *records, std::size_t count, loancheck_explanation *out) {
  std::array<loan_record, chunk> own;
  std::array<loan::explanation, chunk> explained;
  for (std::size_t i = 0; i < count; ++i) {
    const loancheck_record &r = records[i];
    own[i] = {r.principal, r.payment, r.years, r.annual_rate};
  }
  loan::guarded_explanations(std::span(own).first(count), explained);
  for (std::size_t i = 0; i < count; ++i) {
    const loan::explanation &e = explained[i];
    out[i] = {static_cast<unsigned char>(e.answer == verdict::yes ? 1 : 0),
              static_cast<unsigned char>(e.first_month_decided ? 1 : 0), e.balance, e.payoff};
  }
}

} // namespace

static_assert(loan::never_paid == LOANCHECK_NEVER_PAID);

extern "C" void loancheck_judge(const loancheck_record *records, std::size_t count,
                                unsigned char *yes) {
  for (std::size_t start = 0; start < count; start += chunk) {
    judge_chunk(records + start, std::min(chunk, count - start), yes + start);
  }
}

extern "C" void loancheck_explain(const loancheck_record *records, std::size_t count,
                                  loancheck_explanation *out) {
  for (std::size_t start = 0; start < count; start += chunk) {
    explain_chunk(records + start, std::min(chunk, count - start), out + start);
  }
}

extern "C" const char *loancheck_version(void) { return LOANCHECK_VERSION; }
