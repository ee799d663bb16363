#include "fast_verdict.h"

#include "balance_bounds.h"
#include "long_run.h"
#include "month_step.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace {

// Up to this many months stepping one by one costs less than setting up
// the jumps.
constexpr int32_t short_term = 720;

verdict from_balance(int32_t balance) { return balance > 0 ? verdict::no : verdict::yes; }

// A record still to be stepped month by month.
struct lane {
  ext::value rate;
  int32_t balance;
  int32_t payment;
  int32_t left;
  std::size_t slot;
};

// Settles what needs no month-by-month stepping; otherwise returns false
// and fills `pending` with what stepping needs.
bool settle(const loan_record &record, verdict &result, lane &pending) {
  const ext::value rate = ext::monthly_rate(record.annual_rate);
  if (loan::fails_first_month(rate, record.principal, record.payment)) {
    result = verdict::no;
    return true;
  }
  const int32_t months = loan::month_count(record.years);
  if (months <= 0) {
    result = from_balance(record.principal);
    return true;
  }
  switch (loan::verdict_from_bounds(ext::to_double(rate), record.principal, record.payment,
                                    static_cast<uint32_t>(months))) {
  case loan::bound_verdict::yes:
    result = verdict::yes;
    return true;
  case loan::bound_verdict::no:
    result = verdict::no;
    return true;
  case loan::bound_verdict::unknown:
    break;
  }
  if (months > short_term) {
    result = from_balance(loan::balance_after_months(rate, record.principal, record.payment,
                                                     static_cast<uint32_t>(months)));
    return true;
  }
  pending = {rate, record.principal, record.payment, months, 0};
  return false;
}

int32_t step_months(ext::value rate, int32_t balance, int32_t payment, int32_t months) {
  for (int32_t month = 0; month < months; ++month) {
    balance = loan::next_balance(rate, balance, payment);
  }
  return balance;
}

constexpr std::size_t width = 8;

// Steps `width` lanes together until the first of them ends, then puts the
// next pending record in its place. Lanes past the end of the work are
// idle copies that are never reported.
void step_side_by_side(std::span<lane> work, std::span<verdict> out) {
  if (work.size() < width) {
    for (const lane &l : work) {
      out[l.slot] = from_balance(step_months(l.rate, l.balance, l.payment, l.left));
    }
    return;
  }
  std::array<lane, width> active{};
  std::array<bool, width> live{};
  std::size_t next = 0;
  for (std::size_t i = 0; i < width; ++i) {
    active[i] = work[next++];
    live[i] = true;
  }
  for (;;) {
    int32_t steps = INT32_MAX;
    for (std::size_t i = 0; i < width; ++i) {
      if (live[i]) {
        steps = std::min(steps, active[i].left);
      }
    }
    if (steps == INT32_MAX) {
      return;
    }
    for (int32_t month = 0; month < steps; ++month) {
      for (lane &l : active) {
        l.balance = loan::next_balance(l.rate, l.balance, l.payment);
      }
    }
    for (std::size_t i = 0; i < width; ++i) {
      lane &l = active[i];
      l.left -= steps;
      if (live[i] && l.left == 0) {
        out[l.slot] = from_balance(l.balance);
        if (next < work.size()) {
          l = work[next++];
        } else {
          live[i] = false;
          l.left = INT32_MAX;
        }
      }
    }
  }
}

} // namespace

verdict fast_verdict(const loan_record &record) {
  verdict result = verdict::no;
  lane pending{};
  if (settle(record, result, pending)) {
    return result;
  }
  return from_balance(step_months(pending.rate, pending.balance, pending.payment, pending.left));
}

void fast_verdicts(std::span<const loan_record> records, std::span<verdict> out) {
  assert(out.size() >= records.size());
  constexpr std::size_t chunk = 256;
  std::array<lane, chunk> work;
  for (std::size_t start = 0; start < records.size(); start += chunk) {
    const std::size_t end = std::min(records.size(), start + chunk);
    std::size_t waiting = 0;
    for (std::size_t i = start; i < end; ++i) {
      if (!settle(records[i], out[i], work[waiting])) {
        work[waiting++].slot = i;
      }
    }
    step_side_by_side(std::span(work).first(waiting), out);
  }
}
