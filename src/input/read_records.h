// The reading loop: records out to whoever takes them, how reading stopped
// back. The program hands its records to the judging thread through it,
// the Python module collects them.
#pragma once

#include "loan_record.h"
#include "record_batch.h"
#include "record_reader.h"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <utility>

// What takes the records: a batch being filled, how many it holds and how
// many more it takes before it is handed on (room(), never 0); added()
// takes the next `count` of them, add() one record. Both give
// false once the taker has failed (for the program, a write). idle() says
// nothing taken waits to be answered; flush() answers all taken so far.
template <class taker>
concept record_taker = requires(taker t, const loan_record &record, std::size_t count) {
  { t.filling() } -> std::same_as<record_batch &>;
  { t.filled() } -> std::same_as<std::size_t>;
  { t.room() } -> std::same_as<std::size_t>;
  { t.added(count) } -> std::same_as<bool>;
  { t.add(record) } -> std::same_as<bool>;
  { t.idle() } -> std::same_as<bool>;
  { t.flush() } -> std::same_as<bool>;
};

// How reading ended: at the input's end or the end marker, at a failed
// taker or read, at text that cannot be read (where, in `stop`), or
// paused between records once past the place the caller asked.
enum class read_end { done, taker_failed, read_failed, unreadable, paused };

struct read_outcome {
  read_end end = read_end::done;
  read_stop stop;
};

// Reads records and hands them on until the input ends, the end marker, a
// failed taker or read, or text that cannot be read; or, between two
// records, once the reader has consumed `pause_at` bytes or more.
template <record_taker taker>
read_outcome read_records(record_reader &reader, taker &out, std::uint64_t pause_at = UINT64_MAX) {
  for (;;) {
    if (reader.consumed() >= pause_at) {
      return {read_end::paused, {}};
    }
    // Usual records go straight into the taker's batch, as many at a time
    // as the bytes in hand hold, and few enough to pause not far past
    // where asked: a record takes 8 bytes at least.
    const std::size_t from = out.filled();
    const std::size_t most = pause_at == UINT64_MAX
                                 ? out.room()
                                 : static_cast<std::size_t>(std::min<std::uint64_t>(
                                       out.room(), (pause_at - reader.consumed()) / 8 + 1));
    if (const std::size_t got = reader.read_usual_records(out.filling(), from, most); got != 0) {
      const bool marker = is_end_marker(out.filling().records_from(from)[got - 1]);
      if (!out.added(marker ? got - 1 : got)) {
        return {read_end::taker_failed, {}};
      }
      if (marker) {
        return {read_end::done, {}};
      }
      continue;
    }
    loan_record record;
    // Nothing unanswered waits while the reader waits for input, so each
    // line typed at a terminal is answered at once.
    const pulls may = out.idle() ? pulls::allowed : pulls::held;
    const read_status status = reader.read(record, may);
    if (status != read_status::record) {
      if (!out.flush()) {
        return {read_end::taker_failed, {}};
      }
      if (status == read_status::failed) {
        return {read_end::read_failed, {}};
      }
      continue;
    }
    if (reader.fields_read() < 4 || reader.line_refused()) {
      read_stop stop = reader.stop();
      if (stop.fields == 0 && stop.input_ended) {
        return {read_end::done, {}};
      }
      // The record cut short is still taken, as far as it was read; one
      // record per line, a line that is not one record is not.
      if (reader.layout() == record_layout::free && !is_end_marker(record)) {
        out.add(record);
      }
      return {read_end::unreadable, std::move(stop)};
    }
    if (is_end_marker(record)) {
      return {read_end::done, {}};
    }
    if (!out.add(record)) {
      return {read_end::taker_failed, {}};
    }
  }
}
