// The C entry points, through the same door into the engine as the
// program.
#include "loancheck.h"

#include "engine_door.h"
#include "loan_record.h"
#include "threaded_batch.h"

#include <cstddef>

// The caller's records are copied into the engine's own type rather than
// read through it, which would be undefined behaviour. With the same
// layout the copy compiles to plain moves, a few bytes beside tens of
// nanoseconds of judging.
static_assert(sizeof(loancheck_record) == sizeof(loan_record));
static_assert(offsetof(loancheck_record, annual_rate) == offsetof(loan_record, annual_rate));

static_assert(loan::never_paid == LOANCHECK_NEVER_PAID);

namespace {

auto source(const loancheck_record *records, std::size_t count) {
  return loan::indexed_source(count, [records](std::size_t i) {
    const loancheck_record &r = records[i];
    return loan_record{r.principal, r.payment, r.years, r.annual_rate};
  });
}

unsigned char yes_byte(verdict v) { return v == verdict::yes ? 1 : 0; }

void judge(const loancheck_record *records, std::size_t count, unsigned char *yes) noexcept {
  loan::judge_through_door<verdict>(
      loan::judged_by::fast_engine, source(records, count),
      loan::indexed_sink([yes](std::size_t i, verdict v) { yes[i] = yes_byte(v); }));
}

// The meaning of each field is the engine's, unchanged: loancheck.h says
// it for C.
void explain(const loancheck_record *records, std::size_t count,
             loancheck_explanation *out) noexcept {
  loan::judge_through_door<loan::explanation>(
      loan::judged_by::fast_engine, source(records, count),
      loan::indexed_sink([out](std::size_t i, const loan::explanation &e) {
        out[i] = {yes_byte(e.answer), static_cast<unsigned char>(e.first_month_decided ? 1 : 0),
                  e.balance, e.payoff};
      }));
}

} // namespace

extern "C" void loancheck_judge(const loancheck_record *records, std::size_t count,
                                unsigned char *yes) {
  judge(records, count, yes);
}

extern "C" void loancheck_explain(const loancheck_record *records, std::size_t count,
                                  loancheck_explanation *out) {
  explain(records, count, out);
}

extern "C" void loancheck_judge_threads(const loancheck_record *records, std::size_t count,
                                        unsigned char *yes, unsigned threads) {
  loan::judge_in_pieces(count, threads, [=](std::size_t begin, std::size_t end) noexcept {
    judge(records + begin, end - begin, yes + begin);
  });
}

extern "C" void loancheck_explain_threads(const loancheck_record *records, std::size_t count,
                                          loancheck_explanation *out, unsigned threads) {
  loan::judge_in_pieces(count, threads, [=](std::size_t begin, std::size_t end) noexcept {
    explain(records + begin, end - begin, out + begin);
  });
}

extern "C" const char *loancheck_version(void) { return LOANCHECK_VERSION_STRING; }
