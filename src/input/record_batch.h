// A batch of records as the reader hands them on: the records, and beside
// them the rates the batch reading left unrounded, which the batch rounds
// itself (finish) where the records are used, so the rounding can stay off
// the reading thread.
#pragma once

#include "loan_record.h"
#include "number_text.h"

#include <array>
#include <cstddef>
#include <span>

// A record's rate as the batch reading leaves it: still to be rounded from
// `value`, or already in the record.
struct pending_rate {
  unrounded_rate value;
  bool pending = false;
};

class record_batch {
public:
  static constexpr std::size_t capacity = 16384;

  // Room from record `from` on for the reader, which fills both.
  std::span<loan_record> records_from(std::size_t from) {
    return std::span(records_).subspan(from);
  }
  std::span<pending_rate> rates_from(std::size_t from) { return std::span(rates_).subspan(from); }

  // A record that needs no rounding, at `at`.
  void put(std::size_t at, const loan_record &record) {
    records_[at] = record;
    rates_[at].pending = false;
  }

  // Rounds the rates left pending among the first `count` records, which
  // are then whole.
  std::span<const loan_record> finish(std::size_t count) { return finish(0, count); }
  // The same for records `from` to `to` (not included) alone, so that
  // threads can each finish a part.
  std::span<const loan_record> finish(std::size_t from, std::size_t to);

private:
  std::array<loan_record, capacity> records_;
  std::array<pending_rate, capacity> rates_;
};
