// Why this is exact.
//
// Pieces of the month map. Write whole(b) = trunc(fl(b + fl(rate * b))). For
// |rate| < 1/2 both fl(rate * b) and fl(b + fl(rate * b)) are monotone in b
// (b + fl(rate * b) grows by more than 1 - |rate| - 2^-32 > 0 per unit of b),
// so the balances on which each keeps one sign and binade form an interval.
// On such an interval whole(b) - b is monotone (see the lemma beside
// whole_after_interest in month_step.h, with c = 1), so balances sharing
// both classes and the change whole(b) - b form an interval, and so do
// those sharing both classes where whole(b) leaves the 32-bit range (the
// grown value is monotone and leaves the range only at its extreme ends).
// Joining neighbouring intervals with the same change, the month map
// b -> wrap(whole(b) - payment) is, on each piece, the translation by the
// change minus the payment, less 2^32 where the result wraps; the balances
// whose whole(b) leaves the range all go to INT32_MIN - payment, wrapped:
// each is a piece of its own.
//
// First-return maps. Take a window W of balances and a map T that sends
// each piece of W by a translation into W, taking a known number of months.
// Drop a run D of balances at one end of W. A balance of W' = W - D goes by
// T either straight into W', or into D, where it is followed: within one
// piece it moves by the piece's shift s until it leaves the piece or D, a
// count j of steps fixed by where it entered (one jump), then on through
// the next piece, until it lands in W' (T maps W into W). Neighbouring
// balances take the same way while they stay in the same pieces with the
// same counts, so the first return to W' is again a translation on each
// piece of a finer partition, with the months added up. Ways that meet a
// piece with shift zero (fixed points of T: cycles of the month map) or
// cross too many pieces are marked to be stepped by the window below. Each
// window is thus the first-return map of the month map to a smaller set of
// balances, and jumping by it is the same as stepping month by month.
#include "return_maps.h"

#include "cycle_watch.h"
#include "month_step.h"
#include "routing.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace loan {
namespace {

constexpr int64_t range = int64_t{1} << 32;

// Months are counted up to this, far beyond any term.
constexpr uint64_t months_cap = uint64_t{1} << 40;

// A translation on [lo, hi] taking `months` months; `exit` pieces have no
// first return in their window and are stepped by the window below.
struct piece {
  int64_t lo;
  int64_t hi;
  int64_t shift;
  uint64_t months;
  bool exit;
};

struct window {
  int64_t lo;
  int64_t hi;
  std::vector<piece> pieces;

  bool contains(int64_t x) const { return x >= lo && x <= hi; }

  const piece &at(int64_t x) const { return pieces[index_of(x)]; }

  std::size_t index_of(int64_t x) const {
    const auto after = std::upper_bound(pieces.begin(), pieces.end(), x,
                                        [](int64_t v, const piece &p) { return v < p.lo; });
    assert(after != pieces.begin() && x <= std::prev(after)->hi);
    return static_cast<std::size_t>(std::prev(after) - pieces.begin());
  }

  // The same, looked for first among the few pieces from `hint` toward x:
  // a way through the window goes from a piece to its neighbour, and the
  // images of neighbouring pieces mostly lie side by side.
  std::size_t index_near(int64_t x, std::size_t hint) const {
    constexpr std::size_t nearby = 4;
    if (hint < pieces.size()) {
      if (pieces[hint].lo <= x) {
        for (std::size_t i = hint; i < pieces.size() && i < hint + nearby; ++i) {
          if (x <= pieces[i].hi) {
            return i;
          }
        }
      } else {
        for (std::size_t i = hint; i-- > 0 && i + nearby >= hint;) {
          if (pieces[i].lo <= x) {
            return i;
          }
        }
      }
    }
    return index_of(x);
  }
};

uint64_t add_months(uint64_t a, uint64_t b) { return std::min(a + b, months_cap); }

uint64_t times_months(int64_t times, uint64_t months) {
  uint64_t product = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(times), months, &product)) {
    return months_cap;
  }
  return std::min(product, months_cap);
}

// a / b for a >= 0 and b > 0, which a way through a window takes at every
// piece: in 32 bits where both fit, several times faster than in 64.
int64_t quotient(int64_t a, int64_t b) {
  assert(a >= 0 && b > 0);
  constexpr int64_t narrow = std::numeric_limits<uint32_t>::max();
  if (a <= narrow && b <= narrow) {
    return static_cast<uint32_t>(a) / static_cast<uint32_t>(b);
  }
  return a / b;
}

// Appends a piece, joining it to the last one when nothing tells them apart.
void append(std::vector<piece> &out, const piece &p) {
  if (!out.empty()) {
    piece &last = out.back();
    if (last.hi + 1 == p.lo && last.exit == p.exit &&
        (p.exit || (last.shift == p.shift && last.months == p.months))) {
      last.hi = p.hi;
      return;
    }
  }
  out.push_back(p);
}

// What makes a balance's month differ from another's.
struct month_key {
  int64_t change; // whole(b) - b, or `overflow` where whole(b) leaves the range
  uint16_t interest_class;
  uint16_t grown_class;
  bool operator==(const month_key &) const = default;
};

constexpr int64_t overflow = std::numeric_limits<int64_t>::min();

month_key key_of(ext::value rate, int64_t balance) {
  const month_probe m = probe(rate, static_cast<int32_t>(balance));
  // INT32_MIN stands for a value out of range unless the grown value is
  // within one unit above -2^31 - 1 (adding 1 is exact on its grid).
  const bool out = m.whole == INT32_MIN && ext::to_int32(ext::add(m.grown, 1)) == INT32_MIN;
  return {out ? overflow : static_cast<int64_t>(m.whole) - balance, m.interest_class,
          m.grown_class};
}

// A guess at the last balance after `b` with b's key: before the interest
// next passes a whole number or a power of two, or the balance one.
int64_t guess_piece_end(double rate, int64_t b) {
  const double x = static_cast<double>(b);
  const double interest = rate * x;
  double next = static_cast<double>(highest_balance) + 1.0;
  const auto consider = [&](double at) {
    if (at > x && at < next) {
      next = at;
    }
  };
  // Where rate * b meets the next whole number in its direction.
  const double whole_target = rate > 0.0 ? std::floor(interest) + 1.0 : std::ceil(interest) - 1.0;
  consider(std::ceil(whole_target / rate));
  // Where |rate * b| or |b| meets a power of two.
  const double sign = x >= 0.0 ? 1.0 : -1.0;
  for (const auto &[value, unit] : {std::pair{interest, std::abs(rate)}, std::pair{x, 1.0}}) {
    if (value != 0.0) {
      int exponent = 0;
      std::frexp(std::abs(value), &exponent);
      consider(std::ceil(std::ldexp(1.0, exponent) / unit) * sign);
      consider(std::ceil(std::ldexp(1.0, exponent - 1) / unit) * sign);
    }
  }
  consider(0.0);
  consider(1.0);
  const double end = next - 1.0;
  return std::clamp(static_cast<int64_t>(std::max(end, x)), b, highest_balance);
}

// The last balance from `lo` on with lo's key, searched from a guess.
int64_t piece_end(ext::value rate, int64_t lo, int64_t guess) {
  const month_key key = key_of(rate, lo);
  const auto same = [&](int64_t b) { return key_of(rate, b) == key; };
  int64_t good = lo;
  int64_t bad = highest_balance + 1;
  if (same(guess)) {
    good = guess;
    for (int64_t step = 1; good + step <= highest_balance; step *= 2) {
      if (!same(good + step)) {
        bad = good + step;
        break;
      }
      good += step;
    }
  } else {
    bad = guess;
    for (int64_t step = 1; bad - step > lo; step *= 2) {
      if (same(bad - step)) {
        good = bad - step;
        break;
      }
      bad -= step;
    }
  }
  while (bad - good > 1) {
    const int64_t mid = good + (bad - good) / 2;
    (same(mid) ? good : bad) = mid;
  }
  return good;
}

// The month map itself as a window over all balances, or nothing once it
// has more than `most` pieces.
std::optional<window> month_window(ext::value rate, int32_t payment, std::size_t most) {
  const double estimate = ext::to_double(rate);
  window w{lowest_balance, highest_balance, {}};
  for (int64_t lo = lowest_balance; lo <= highest_balance;) {
    const int64_t hi = piece_end(rate, lo, guess_piece_end(estimate, lo));
    const int64_t change = key_of(rate, lo).change;
    if (change == overflow) {
      // Every balance here goes to the same one: a translation of its own.
      const int64_t to = wrap(static_cast<uint32_t>(INT32_MIN) - static_cast<uint32_t>(payment));
      for (int64_t b = lo; b <= hi && w.pieces.size() <= most; ++b) {
        append(w.pieces, {b, b, to - b, 1, false});
      }
    } else {
      // Split where the result wraps around the 32-bit range.
      const int64_t shift = change - payment;
      for (const int64_t wraps : {range, int64_t{0}, -range}) {
        const int64_t from = std::max(lo, lowest_balance - shift - wraps);
        const int64_t to = std::min(hi, highest_balance - shift - wraps);
        if (from <= to) {
          append(w.pieces, {from, to, shift + wraps, 1, false});
        }
      }
    }
    if (w.pieces.size() > most) {
      return std::nullopt;
    }
    lo = hi + 1;
  }
  return w;
}

// Where a balance that enters the removed part D = [gone_lo, gone_hi] of
// `w` at z comes out, and for how many balances from z on (`span`, up to
// `limit`) the way is the same. `hint` is where z's piece is looked for
// first, and becomes it; each piece crossed counts one unit of `work`.
//
// Why the span is exact. The walk keeps y, where z has got to, and extent:
// for every d in [0, extent], z + d has taken the same way as z, so has
// got to y + d, and the stretch y .. y + extent lies in D and in the piece
// q holding y. Within q a balance moves by q's shift s while it stays in
// I = [floor, ceiling], the part of q in D, and leaves it after j steps,
// fixed by its distance to the end of I it moves toward: j = (y - floor) /
// |s| + 1 going down, (ceiling - y) / s + 1 going up. y + d leaves after
// the same j steps while that distance stays in [(j - 1) * |s|, j * |s|),
// which cuts extent to floor + j * |s| - 1 - y going down and ceiling -
// (j - 1) * s - y going up; each cut leaves extent >= 0. A translation
// keeps the stretch whole, so one jump of j * s moves all of it out of I.
// Landing above D, all of it is back in the window (T maps W into W): its
// first return. Landing below D, only the part below gone_lo has returned.
// Landing in D, in another piece, the stretch is cut at gone_hi and the
// walk goes on from there.
struct route {
  int64_t shift;
  uint64_t months;
  bool exit;
  int64_t span;
};

route follow(const window &w, int64_t gone_lo, int64_t gone_hi, int64_t z, int64_t limit,
             int most_crossed, std::size_t &hint, std::size_t &work) {
  assert(gone_lo <= z && z <= limit && limit <= gone_hi);
  route r{0, 0, false, 0};
  int64_t y = z;
  int64_t extent = limit - z;
  hint = w.index_near(y, hint);
  std::size_t at = hint;
  for (int crossed = 0; crossed < most_crossed; ++crossed) {
    assert(gone_lo <= y && extent >= 0 && y + extent <= gone_hi);
    ++work;
    if (crossed > 0) {
      at = w.index_near(y, at);
    }
    const piece &q = w.pieces[at];
    extent = std::min(extent, q.hi - y);
    if (q.exit || q.shift == 0) {
      r.exit = true;
      break;
    }
    const int64_t s = std::abs(q.shift);
    int64_t j = 0;
    if (q.shift < 0) {
      const int64_t floor = std::max(q.lo, gone_lo);
      j = quotient(y - floor, s) + 1;
      extent = std::min(extent, floor + j * s - 1 - y);
      // Both ends of the stretch stay in I for j - 1 steps, leave at the j-th.
      assert(extent >= 0 && y - (j - 1) * s >= floor && y + extent - j * s < floor);
    } else {
      const int64_t ceiling = std::min(q.hi, gone_hi);
      j = quotient(ceiling - y, s) + 1;
      extent = std::min(extent, ceiling - (j - 1) * s - y);
      assert(extent >= 0 && y + extent + (j - 1) * s <= ceiling && y + j * s > ceiling);
    }
    y += j * q.shift;
    r.shift += j * q.shift;
    r.months = add_months(r.months, times_months(j, q.months));
    if (y > gone_hi) {
      assert(y + extent <= w.hi);
      r.span = extent + 1;
      return r;
    }
    if (y < gone_lo) {
      assert(y >= w.lo);
      r.span = std::min(extent, gone_lo - 1 - y) + 1;
      return r;
    }
    extent = std::min(extent, gone_hi - y);
  }
  r.exit = true;
  r.span = extent + 1;
  return r;
}

// The first-return map of `w` to its part [lo, hi], which leaves out a run
// of balances at one end, into `next`; false once it has more than `most`
// pieces or the work counted passes `most_work`. `next` keeps its storage from one try to the next,
// so failed tries cost no memory traffic.
bool first_return(const window &w, int64_t lo, int64_t hi, std::size_t most, bool exits_allowed,
                  int most_crossed, std::size_t most_work, std::size_t &work, window &next) {
  // The removed part D is taken at one end; cut from both, it would be two
  // runs, and the one not named below would be kept as if it returned.
  assert(w.lo <= lo && lo <= hi && hi <= w.hi && (lo == w.lo || hi == w.hi));
  const int64_t gone_lo = lo == w.lo ? hi + 1 : w.lo;
  const int64_t gone_hi = lo == w.lo ? w.hi : lo - 1;
  next.lo = lo;
  next.hi = hi;
  next.pieces.clear();
  // Where the last way out started, for the next to look near.
  std::size_t hint = 0;
  // The last way out found, which every balance from `from` to `to` takes:
  // the images of neighbouring pieces often enter the removed part side by
  // side, and following the way once serves them all.
  struct known_way {
    int64_t from;
    int64_t to;
    route way;
  };
  std::optional<known_way> known;
  for (const piece &p : w.pieces) {
    const int64_t from = std::max(p.lo, lo);
    const int64_t to = std::min(p.hi, hi);
    if (from > to) {
      continue;
    }
    if (p.exit) {
      append(next.pieces, {from, to, 0, 0, true});
      continue;
    }
    // The image: where it stays in the window the piece stays as it is;
    // where it enters the removed part it follows the way out.
    for (int64_t z = from + p.shift; z <= to + p.shift;) {
      const int64_t top = to + p.shift;
      piece part{z - p.shift, 0, p.shift, p.months, false};
      int64_t end = top;
      if (z < gone_lo) {
        end = std::min(top, gone_lo - 1);
      } else if (z <= gone_hi) {
        if (!known || z < known->from || z > known->to) {
          const route way = follow(w, gone_lo, gone_hi, z, gone_hi, most_crossed, hint, work);
          assert(way.span >= 1 && z + way.span - 1 <= gone_hi);
          known = known_way{z, z + way.span - 1, way};
        }
        const route &r = known->way;
        end = std::min(top, known->to);
        part.shift += r.shift;
        part.months = add_months(p.months, r.months);
        part.exit = r.exit;
        if (r.exit) {
          if (!exits_allowed) {
            return false;
          }
          part.shift = 0;
          part.months = 0;
        }
      }
      part.hi = end - p.shift;
      append(next.pieces, part);
      work += work_per_piece;
      if (next.pieces.size() > most || work > most_work) {
        return false;
      }
      z = end + 1;
    }
  }
  return std::any_of(next.pieces.begin(), next.pieces.end(),
                     [](const piece &p) { return !p.exit; });
}

uint64_t shortest_return(const window &w) {
  uint64_t shortest = months_cap;
  for (const piece &p : w.pieces) {
    if (!p.exit) {
      shortest = std::min(shortest, p.months);
    }
  }
  return shortest;
}

// Smaller windows around `start` to try, the smallest first: without 1, 2,
// 4, ... and all but one pieces at either end, and also without most of the
// next piece when it creeps toward the dropped end by a small shift (its
// balances then leave it at one go).
std::vector<std::pair<int64_t, int64_t>> cuts(const window &w, int64_t start) {
  std::vector<std::pair<int64_t, int64_t>> out;
  const std::size_t n = w.pieces.size();
  std::vector<std::size_t> counts;
  for (std::size_t count = 1; count < n; count *= 2) {
    counts.push_back(count);
  }
  if (n > 1 && counts.back() != n - 1) {
    counts.push_back(n - 1);
  }
  const auto drop_front_to = [&](const piece &p) {
    if (!p.exit && p.shift < 0) {
      const int64_t keep = (p.hi - p.lo + 1) % -p.shift - p.shift;
      const int64_t from = std::min(p.hi - keep + 1, std::max(start, p.lo));
      if (from > p.lo) {
        out.emplace_back(from, w.hi);
      }
    }
  };
  const auto drop_back_from = [&](const piece &p) {
    if (!p.exit && p.shift > 0) {
      const int64_t keep = (p.hi - p.lo + 1) % p.shift + p.shift;
      const int64_t to = std::max(p.lo + keep - 1, std::min(start, p.hi));
      if (to < p.hi) {
        out.emplace_back(w.lo, to);
      }
    }
  };
  for (const std::size_t count : counts) {
    out.emplace_back(w.pieces[count - 1].hi + 1, w.hi);
    out.emplace_back(w.lo, w.pieces[n - count].lo - 1);
    drop_front_to(w.pieces[count]);
    drop_back_from(w.pieces[n - 1 - count]);
  }
  // The creeping pieces nearest to either end, wherever they are.
  const auto creeps = [](const piece &p, int64_t direction) {
    return !p.exit && p.shift * direction > 0 && p.hi - p.lo + 1 > 2 * std::abs(p.shift);
  };
  const auto front = std::find_if(w.pieces.begin() + 1, w.pieces.end(),
                                  [&](const piece &p) { return creeps(p, -1); });
  if (front != w.pieces.end()) {
    drop_front_to(*front);
  }
  const auto back = std::find_if(w.pieces.rbegin() + 1, w.pieces.rend(),
                                 [&](const piece &p) { return creeps(p, 1); });
  if (back != w.pieces.rend()) {
    drop_back_from(*back);
  }
  std::sort(out.begin(), out.end(),
            [](const auto &a, const auto &b) { return a.second - a.first < b.second - b.first; });
  return out;
}

// The span from the first to the last piece that does not move (a cycle)
// or has no return; empty when there is none.
std::pair<int64_t, int64_t> still_span(const window &w) {
  int64_t first = w.hi + 1;
  int64_t last = w.lo - 1;
  for (const piece &p : w.pieces) {
    if (p.exit || p.shift == 0) {
      first = std::min(first, p.lo);
      last = std::max(last, p.hi);
    }
  }
  return {first, last};
}

// The first of the candidate windows before `end` that first_return
// builds into `next`, with ways out of at most `crossed` pieces; `end` for
// none. Without exits allowed, only windows keeping every piece that does
// not move.
std::size_t first_window(const window &current,
                         const std::vector<std::pair<int64_t, int64_t>> &candidates,
                         std::size_t end, int64_t start, bool exits_allowed, int crossed,
                         std::size_t most, std::size_t most_work, std::size_t &work, window &next) {
  const auto [still_lo, still_hi] = still_span(current);
  for (std::size_t c = 0; c < end; ++c) {
    const auto [lo, hi] = candidates[c];
    // Balances entering a dropped piece that never moves would not return:
    // not worth building such a window unless nothing else works.
    if (!exits_allowed && (lo > still_lo || hi < still_hi)) {
      continue;
    }
    // Every window holds the starting balance, which therefore never has
    // to find its way into a smaller window month by month.
    if (start < lo || start > hi) {
      continue;
    }
    if (first_return(current, lo, hi, most, exits_allowed, crossed, most_work, work, next)) {
      return c;
    }
  }
  return end;
}

// Nested windows around `start`, each the first-return map of the one
// before, down to windows whose returns take longer than `months`.
std::vector<window> nested_windows(window top, int64_t start, uint64_t months, std::size_t most,
                                   std::size_t most_work) {
  // Pieces built since the last kept window (most_pieces_without_shrinking
  // in routing.h).
  std::size_t since_kept = 0;
  // Pieces kept in all: bounds the windows' memory, which the program
  // keeps small whatever the input.
  constexpr std::size_t most_kept_pieces = std::size_t{1} << 17;
  std::size_t kept_pieces = top.pieces.size();
  std::size_t work = 0;
  std::vector<window> kept;
  kept.push_back(top);
  window current = std::move(top);
  window next{0, 0, {}};
  window longer{0, 0, {}};
  for (int step = 0; step < most_windows && work < most_work && current.pieces.size() > 1 &&
                     shortest_return(current) <= months;
       ++step) {
    // Balances that would no longer return cost a step down at every
    // visit, so cuts that keep every return are preferred.
    const auto candidates = cuts(current, start);
    std::size_t chosen = candidates.size();
    for (const bool exits_allowed : {false, true}) {
      const auto tried = [&](std::size_t end, int crossed, window &into) {
        return first_window(current, candidates, end, start, exits_allowed, crossed, most,
                            most_work, work, into);
      };
      chosen = tried(candidates.size(), short_way_pieces, next);
      if (chosen == candidates.size()) {
        continue;
      }
      // Short ways that shrink the window little: longer ones may shrink
      // it more, among the smaller windows.
      const auto [lo, hi] = candidates[chosen];
      if (static_cast<double>(hi - lo) >
              long_ways_above * static_cast<double>(current.hi - current.lo) &&
          tried(chosen, most_pieces_crossed, longer) < chosen) {
        std::swap(next, longer);
      }
      break;
    }
    if (chosen == candidates.size()) {
      break;
    }
    std::swap(current, next);
    // A window's first-return map to any smaller one is that of the
    // windows in between, so keeping only windows at most half the last
    // kept one bounds the memory and costs the query little.
    if (2 * (current.hi - current.lo) <= kept.back().hi - kept.back().lo) {
      kept_pieces += current.pieces.size();
      if (kept_pieces > most_kept_pieces) {
        break;
      }
      kept.push_back(current);
      since_kept = 0;
    } else if ((since_kept += current.pieces.size()) > most_pieces_without_shrinking) {
      // The windows hardly shrink: balances drift through many pieces
      // rather than lap the range.
      break;
    }
  }
  if (kept.back().hi != current.hi || kept.back().lo != current.lo) {
    kept.push_back(std::move(current));
  }
  return kept;
}

// Work in all, for windows kept or not (pieces crossed and built, counted
// as routing.h says): the budgets there,
// a share of the cost of stepping the months (`months_worth`, in months
// stepped in integers) and of stepping to the cycle.
std::size_t most_work(ext::value rate, double months_worth) {
  double most = std::min(most_work_units, months_worth / months_per_work_unit);
  const double size = std::abs(ext::to_double(rate));
  if (work_per_cycle < most * size) {
    most = work_per_cycle / size;
  }
  return static_cast<std::size_t>(most);
}

} // namespace

months_ahead advance_by_returns(ext::value rate, int32_t balance, int32_t payment, uint32_t months,
                                double month_cost) {
  // The budgets are in routing.h, where returns_pay counts with the same
  // pieces of the month map.
  // Only where the maps' argument holds (the top of this file): an
  // estimate below 1/2 in size means the rate is too.
  assert(std::abs(ext::to_double(rate)) < 0.5);
  const double months_worth = static_cast<double>(months) * month_cost;
  const auto most_pieces = static_cast<std::size_t>(pieces_paid_for(months_worth));
  std::optional<window> top = month_window(rate, payment, most_pieces);
  if (!top) {
    return {balance, months};
  }
  const std::vector<window> levels = nested_windows(std::move(*top), balance, months,
                                                    2 * most_pieces, most_work(rate, months_worth));
  int64_t x = balance;
  uint64_t left = months;
  std::size_t level = 0;
  // Up to the smallest window holding the balance.
  const auto climb = [&] {
    while (level + 1 < levels.size() && levels[level + 1].contains(x)) {
      ++level;
    }
  };
  climb();
  uint64_t left_at_check = left;
  // Balances the jumps land on can cycle with a period no window holds.
  cycle_finder finder;
  for (int jumps = 0; left > 0 && jumps < most_jumps; ++jumps) {
    // The month index is months - left, not a count of jumps: reducing
    // `left` below moves it on by a multiple of the period at once. The
    // balance is then that of the later month too (the months in between
    // repeat), so the months the finder keeps stay true and any repeat it
    // reports later is still a multiple of the period.
    const uint64_t period = finder.see(static_cast<int32_t>(x), months - left);
    if (period != 0) {
      left %= period;
      left_at_check = left;
      if (left == 0) {
        break;
      }
    }
    if (jumps % jumps_per_check == jumps_per_check - 1) {
      if (left_at_check - left < months_per_jump * jumps_per_check) {
        break;
      }
      left_at_check = left;
    }
    const piece &p = levels[level].at(x);
    if (p.exit || p.months > left) {
      // The month map itself has neither: every piece is one month.
      assert(level > 0);
      --level;
      continue;
    }
    if (p.shift == 0) {
      // A cycle of p.months months.
      left %= p.months;
      continue;
    }
    // Repeat the piece while the balance stays in it.
    uint64_t times = left / p.months;
    const int64_t room = p.shift > 0 ? (p.hi - x) / p.shift : (x - p.lo) / -p.shift;
    times = std::min(times, static_cast<uint64_t>(room) + 1);
    x += static_cast<int64_t>(times) * p.shift;
    left -= times * p.months;
    assert(x >= lowest_balance && x <= highest_balance);
    climb();
  }
  return {static_cast<int32_t>(x), static_cast<uint32_t>(left)};
}

} // namespace loan
