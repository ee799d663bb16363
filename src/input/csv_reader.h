// Loan books kept as tables: RFC 4180 text whose header row names the
// columns principal, payment, years and rate (or annual_rate), in any
// order and letter case, among any others. Rows are read one after
// another from a stream of bytes, in constant memory however long a row
// or a field is, and handed on with their bytes as read, so that they can
// be written out again unchanged beside their verdicts.
//
// The quoting rule is that of quote parity: a comma or a line feed
// separates only outside quotes, and every double quote, wherever it
// stands, opens or closes them; "" inside quotes is thus a quote, and
// a row never starts inside quotes. A line end is a line feed, with the
// carriage return before it if any. A row without a line end at the
// input's end counts.
#pragma once

#include "loan_record.h"
#include "record_batch.h"
#include "record_reader.h"

#include <cstdint>
#include <span>
#include <string>

// What takes the header and the rows, in input order. Each call gives
// false once the taker has failed (for the program, a write).
class csv_taker {
public:
  virtual ~csv_taker() = default;
  // The header's bytes without its line end, and whether that end is
  // CRLF rather than LF.
  virtual bool header(std::span<const unsigned char> bytes, bool crlf) = 0;
  // A row's record, its rate still to be rounded if `rate` is pending
  // (record_batch.h), and its bytes, as header() has them.
  virtual bool row(const loan_record &record, const pending_rate &rate,
                   std::span<const unsigned char> bytes, bool crlf) = 0;
  // The first bytes of a header or row too long to hold, in order; the
  // rest comes with header() or row().
  virtual bool piece(std::span<const unsigned char> bytes) = 0;
  // Called before the reader waits for input: all taken goes out.
  virtual bool flush() = 0;
};

// How reading ended: at the input's end, at a failed taker or read (the
// errno in `error`), or at text that cannot be read (what and where in
// `message`).
enum class csv_end { done, taker_failed, read_failed, unreadable };

struct csv_outcome {
  csv_end end = csv_end::done;
  int error = 0;
  std::string message;
};

// Reads the table from `source` to its end or the first fault; the rows
// before a fault are all handed on, the faulty one is not.
csv_outcome read_csv(byte_source source, csv_taker &taker);

// The columns' names as the header gives them, in the records' field
// order, for the messages.
constexpr const char *csv_column_names[4] = {"principal", "payment", "years", "rate"};
