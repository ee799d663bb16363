/*
 * Judges loans held as four separate columns, writing either bare verdicts or full explanations
 * into the caller's arrays. Both entry points share the range of records out in pieces, and each
 * piece becomes a set of columns with its own start and count. Within a piece, records are
 * assembled batch by batch from the columns, passed through the engine's door and their answers
 * stored by index. A value that does not fit stops nothing: it clears the piece's own flag, which
 * is then merged into one atomic flag shared by the pieces and returned at the end.
 */
#include "column_verdicts.h"

#include "engine_door.h"
#include "explanation.h"
#include "floating_point_state.h"
#include "loan_record.h"
#include "threaded_batch.h"

#include <algorithm>
#include <atomic>
#include <span>

// The pointer is untyped, so the step must be taken in the held type: a begin of 3 moves 12 bytes
// for int32 but 24 for int64 or double.
integer_column integer_column::from(std::size_t begin) const {
  switch (kind) {
  case held::int32:
    return {kind, static_cast<const std::int32_t *>(values) + begin};
  case held::int64:
    return {kind, static_cast<const std::int64_t *>(values) + begin};
  case held::whole_double:
    break;
  }
  return {kind, static_cast<const double *>(values) + begin};
}

rate_column rate_column::from(std::size_t begin) const {
  return kind == held::binary32 ? rate_column{kind, static_cast<const float *>(values) + begin}
                                : rate_column{kind, static_cast<const double *>(values) + begin};
}

namespace {

// The records as the door takes them, a field at a time, read under the
// state the caller of source() has set: the rates' rounding is to nearest
// only under the arithmetic's own. `fit` is cleared where a value does not
// fit.
auto source(const record_columns &columns, bool &fit) {
  // `next` lives in the closure and carries the position from one call to the next: 10 records
  // into a room of 4 give 4, 4, 2 and then an empty span.
  return [columns, &fit, next = std::size_t{0}](std::span<loan_record> room) mutable {
    const std::size_t count = std::min(room.size(), columns.count - next);
    columns.principal.read(next, count, fit,
                           [room](std::size_t i, std::int32_t v) { room[i].principal = v; });
    columns.payment.read(next, count, fit,
                         [room](std::size_t i, std::int32_t v) { room[i].payment = v; });
    columns.years.read(next, count, fit,
                       [room](std::size_t i, std::int32_t v) { room[i].years = v; });
    columns.annual_rate.read(next, count, fit,
                             [room](std::size_t i, float v) { room[i].annual_rate = v; });
    // Moved on only after all four reads, which must start at the same record.
    next += count;
    return std::span<const loan_record>(room.first(count));
  };
}

// Records begin to end of the columns, as columns of their own.
record_columns piece(const record_columns &columns, std::size_t begin, std::size_t end) {
  return {columns.principal.from(begin), columns.payment.from(begin), columns.years.from(begin),
          columns.annual_rate.from(begin), end - begin};
}

// Each piece judged on its own thread, whose floating-point state is its
// own, so each sets the arithmetic's for the rates read.
bool judge(const record_columns &columns, bool *yes) noexcept {
  // Must stay alive across the call below, since the rates are rounded while the door draws
  // records from source().
  const assumed_floating_point_state nearest;
  bool fit = true;
  loan::judge_through_door<verdict>(
      loan::judged_by::fast_engine, source(columns, fit),
      loan::indexed_sink([yes](std::size_t i, verdict v) { yes[i] = v == verdict::yes; }));
  return fit;
}

bool explain(const record_columns &columns, const explanation_columns &out) noexcept {
  const assumed_floating_point_state nearest;
  bool fit = true;
  loan::judge_through_door<loan::explanation>(
      loan::judged_by::fast_engine, source(columns, fit),
      loan::indexed_sink([out](std::size_t i, const loan::explanation &e) {
        // `i` counts from the piece's start, so `out` must already point at the piece's first
        // record.
        out.yes[i] = e.answer == verdict::yes;
        out.first_month_decided[i] = e.first_month_decided;
        out.balance[i] = e.balance;
        out.payoff_month[i] = e.payoff;
      }));
  return fit;
}

} // namespace

bool column_verdicts(const record_columns &columns, bool *yes, unsigned threads) {
  // Pieces only ever store false, so their order is of no matter and relaxed access is enough; the
  // final load relies on every piece having ended.
  std::atomic<bool> fit = true;
  loan::judge_in_pieces(columns.count, threads,
                        [&columns, yes, &fit](std::size_t begin, std::size_t end) noexcept {
                          if (!judge(piece(columns, begin, end), yes + begin)) {
                            fit.store(false, std::memory_order_relaxed);
                          }
                        });
  return fit.load(std::memory_order_relaxed);
}

bool column_explanations(const record_columns &columns, const explanation_columns &out,
                         unsigned threads) {
  std::atomic<bool> fit = true;
  loan::judge_in_pieces(
      columns.count, threads, [&columns, &out, &fit](std::size_t begin, std::size_t end) noexcept {
        if (!explain(piece(columns, begin, end), {out.yes + begin, out.first_month_decided + begin,
                                                  out.balance + begin, out.payoff_month + begin})) {
          fit.store(false, std::memory_order_relaxed);
        }
      });
  return fit.load(std::memory_order_relaxed);
}
