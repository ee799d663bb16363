// The table reader (--csv) on any bytes, three ways that must agree, and
// against a plain reading of its own rules.
//
// The input is the table; its first byte seeds the rest. It is read whole
// in one pull, then through a source that hands out 1 to 7 bytes a pull,
// at the vector level first byte / 8 % 3 (portable, SSE2, AVX2; no wider
// than the machine has), then as the chunked reading does: the header by
// a reader that pauses after it, the rows up to a cut by a reader over
// bytes in memory, the rest by a reader that takes over where that one
// left. All three must give the same header, rows, records and outcome.
//
// The whole reading is also checked against the rules as plainly read
// here: the header and rows are the input's bytes in order, each row's
// line end between them; each record is what field_number makes of the
// row's four fields; and the reading ends where, and with the message
// with which, the first faulty row or header ends it.
#include "csv_reader.h"
#include "escaped.h"
#include "field_number.h"
#include "number_text.h"
#include "stop_message.h"
#include "vector_level.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using bytes_view = std::span<const unsigned char>;

std::string as_string(bytes_view bytes) {
  return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// What a taker was given, a row's pieces joined to its rest.
struct taken {
  std::string header;
  bool header_crlf = false;
  bool has_header = false;
  struct row_taken {
    loan_record record;
    std::string bytes;
    bool crlf = false;
  };
  std::vector<row_taken> rows;
  csv_outcome outcome;
};

class recording_taker : public csv_taker {
public:
  explicit recording_taker(taken &into) : into_(into) {}

  bool header(bytes_view bytes, bool crlf) override {
    if (into_.has_header || !into_.rows.empty()) {
      fail("a second header, or one after a row");
    }
    into_.header = pieces_ + as_string(bytes);
    pieces_.clear();
    into_.header_crlf = crlf;
    into_.has_header = true;
    return true;
  }
  bool row(const loan_record &record, const pending_rate &rate, bytes_view bytes,
           bool crlf) override {
    if (!into_.has_header) {
      fail("a row before the header");
    }
    loan_record whole = record;
    if (rate.pending) {
      whole.annual_rate = rounded_rate(rate.value);
    }
    into_.rows.push_back({whole, pieces_ + as_string(bytes), crlf});
    pieces_.clear();
    return true;
  }
  bool piece(bytes_view bytes) override {
    if (bytes.empty()) {
      fail("an empty piece");
    }
    pieces_ += as_string(bytes);
    return true;
  }
  bool flush() override { return true; }

  // Pieces must be followed by the header or row they start.
  void done() const {
    if (!pieces_.empty()) {
      fail("pieces of no row");
    }
  }

private:
  static void fail(const char *what) {
    std::fprintf(stderr, "taker: %s\n", what);
    std::abort();
  }

  taken &into_;
  std::string pieces_;
};

[[noreturn]] void differ(std::string_view input, const std::string &what) {
  std::fprintf(stderr, "table reading wrong on \"%s\" (%zu bytes)\n%s\n", escaped(input).c_str(),
               input.size(), what.c_str());
  std::abort();
}

std::string record_text(const loan_record &r) {
  return std::to_string(r.principal) + " " + std::to_string(r.payment) + " " +
         std::to_string(r.years) + " rate bits " +
         std::to_string(std::bit_cast<std::uint32_t>(r.annual_rate));
}

std::string outcome_text(const csv_outcome &o) {
  return "end " + std::to_string(static_cast<int>(o.end)) + " error " + std::to_string(o.error) +
         " \"" + o.message + "\"";
}

// The first difference between two readings, or nothing.
std::string first_difference(const taken &a, const taken &b) {
  if (a.has_header != b.has_header || a.header != b.header || a.header_crlf != b.header_crlf) {
    return "headers differ: \"" + escaped(a.header) + "\" and \"" + escaped(b.header) + "\"";
  }
  const std::size_t rows = std::min(a.rows.size(), b.rows.size());
  for (std::size_t k = 0; k < rows; ++k) {
    const auto &x = a.rows[k];
    const auto &y = b.rows[k];
    if (x.bytes != y.bytes || x.crlf != y.crlf || record_text(x.record) != record_text(y.record)) {
      return "row " + std::to_string(k) + " differs: \"" + escaped(x.bytes) + "\" " +
             record_text(x.record) + " and \"" + escaped(y.bytes) + "\" " + record_text(y.record);
    }
  }
  if (a.rows.size() != b.rows.size()) {
    return std::to_string(a.rows.size()) + " rows and " + std::to_string(b.rows.size());
  }
  if (outcome_text(a.outcome) != outcome_text(b.outcome)) {
    return "outcomes differ: " + outcome_text(a.outcome) + " and " + outcome_text(b.outcome);
  }
  return {};
}

// A source over `input` that hands out `next()` bytes a pull at most.
template <typename Sizes> byte_source source_over(std::string_view input, Sizes next) {
  return [input, next, at = std::size_t{0}](unsigned char *buffer, std::size_t size) mutable {
    const std::size_t count = std::min({size, input.size() - at, next()});
    std::memcpy(buffer, input.data() + at, count);
    at += count;
    return read_result{count, 0};
  };
}

taken read_whole(std::string_view input) {
  taken got;
  recording_taker taker(got);
  got.outcome = read_csv(source_over(input, [] { return SIZE_MAX; }), taker);
  taker.done();
  return got;
}

taken read_in_dribbles(std::string_view input, std::uint8_t seed) {
  const vectors::limited level(static_cast<vectors::level>(seed / 8 % 3));
  std::uint32_t state = seed * 2654435761U + 1;
  const auto next = [state]() mutable -> std::size_t {
    state = state * 1664525U + 1013904223U;
    return 1 + (state >> 16) % 7;
  };
  taken got;
  recording_taker taker(got);
  got.outcome = read_csv(source_over(input, next), taker);
  taker.done();
  return got;
}

// As the chunked reading hands rows from reader to reader: the header,
// then the rows in memory up to `cut` bytes past it, then the rest.
taken read_handed_on(std::string_view input, std::size_t cut_seed) {
  taken got;
  recording_taker taker(got);
  const auto whole = [] { return SIZE_MAX; };
  csv_reader first(source_over(input, whole), taker);
  got.outcome = first.read(1);
  if (got.outcome.end != csv_end::paused) {
    taker.done();
    return got;
  }
  const table_layout layout = first.layout();
  table_place at = first.place();
  const std::string_view rest = input.substr(at.offset);
  std::vector<unsigned char> memory(rest.begin(), rest.end());
  const std::size_t cut = cut_seed % (memory.size() + 1);
  memory.resize(cut + csv_reader::slack);
  csv_reader middle(memory.data(), cut, taker, layout, at);
  got.outcome = middle.read();
  if (got.outcome.end == csv_end::done || got.outcome.end == csv_end::cut) {
    at = middle.place();
    csv_reader last(source_over(input.substr(at.offset), whole), taker, layout, at);
    got.outcome = last.read();
  }
  taker.done();
  return got;
}

// The input's rows as the rules read them: quote parity, line feeds, the
// carriage return before one.
struct plain_row {
  std::size_t start = 0;
  std::size_t end = 0; // without the line end
  bool ended = false;  // by a line feed, and not by the input's end
  bool crlf = false;
  std::uint64_t line = 1;
  std::vector<std::string> fields;
};

struct plain_table {
  std::vector<plain_row> rows;
  bool ends_in_quotes = false;
};

plain_table plain_rows(std::string_view input) {
  plain_table table;
  plain_row row;
  std::uint64_t line_ends = 0;
  bool quoted = false;
  std::size_t field_start = 0;
  for (std::size_t k = 0; k < input.size(); ++k) {
    const char c = input[k];
    if (c == '\n') {
      ++line_ends;
    }
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == ',') {
      row.fields.emplace_back(input.substr(field_start, k - field_start));
      field_start = k + 1;
    } else if (!quoted && c == '\n') {
      row.crlf = k > row.start && input[k - 1] == '\r';
      row.end = row.crlf ? k - 1 : k;
      row.ended = true;
      row.fields.emplace_back(input.substr(field_start, row.end - field_start));
      table.rows.push_back(row);
      row = plain_row{};
      row.start = field_start = k + 1;
      row.line = line_ends + 1;
    }
  }
  table.ends_in_quotes = quoted;
  if (row.start < input.size() || quoted) {
    row.end = input.size();
    row.crlf = !table.rows.empty() && table.rows.back().crlf;
    // A field still inside quotes is never ended, so never read.
    if (!quoted) {
      row.fields.emplace_back(input.substr(field_start));
    }
    table.rows.push_back(row);
  }
  return table;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char &c : out) {
    c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

bytes_view view(const std::string &text) {
  return {reinterpret_cast<const unsigned char *>(text.data()), text.size()};
}

// What a plain reading of the rules expects: the rows taken and the
// outcome (the message only at a fault).
struct expected {
  std::optional<std::string> header;
  bool header_crlf = false;
  std::vector<taken::row_taken> rows;
  csv_outcome outcome;
};

expected plain_reading(std::string_view input) {
  expected want;
  const plain_table table = plain_rows(input);
  const auto fault = [&](std::uint64_t line, const std::string &what,
                         const std::string &place = {}) {
    want.outcome = {csv_end::unreadable, 0,
                    "line " + std::to_string(line) + place + ": " + what + "; stopped here"};
    return want;
  };
  const std::size_t whole_rows = table.rows.size() - (table.ends_in_quotes ? 1 : 0);
  if (table.rows.empty()) {
    return fault(1, "input ends before the header");
  }
  // The header: each of the four named once, a name at most 64 bytes.
  const plain_row &header = table.rows[0];
  std::array<std::optional<std::size_t>, 4> column{};
  std::array<std::string, 4> names{};
  for (std::size_t k = 0; k < header.fields.size(); ++k) {
    const std::string &raw = header.fields[k];
    if (raw.size() > 64) {
      continue;
    }
    const std::string name = as_string(trimmed_field(view(raw)));
    std::optional<std::size_t> field;
    for (std::size_t f = 0; f < 4; ++f) {
      if (lower(name) == csv_column_names[f]) {
        field = f;
      }
    }
    if (lower(name) == "annual_rate") {
      field = 3;
    }
    if (!field) {
      continue;
    }
    if (column[*field]) {
      return fault(1, "the header names the " + std::string(csv_column_names[*field]) +
                          " twice: \"" + printable(names[*field]) + "\" and \"" + printable(name) +
                          "\"");
    }
    column[*field] = k;
    names[*field] = name;
  }
  // The fields ended before the input's end inside quotes are read first.
  if (whole_rows == 0) {
    return fault(1, "input ends inside quotes");
  }
  for (std::size_t f = 0; f < 4; ++f) {
    if (!column[f]) {
      return fault(1, std::string("the header has no ") + csv_column_names[f] +
                          (f == 3 ? " or annual_rate" : "") + " column");
    }
  }
  want.header = std::string(input.substr(0, header.end));
  want.header_crlf = header.crlf;
  // The four columns in the order a row has them.
  std::array<std::size_t, 4> order = {0, 1, 2, 3};
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return *column[a] < *column[b]; });
  field_number numbers;
  for (std::size_t r = 1; r < table.rows.size(); ++r) {
    const plain_row &row = table.rows[r];
    loan_record record;
    pending_rate rate;
    for (const std::size_t f : order) {
      if (*column[f] >= row.fields.size()) {
        break;
      }
      const std::string &text = row.fields[*column[f]];
      const std::string place = ", column \"" + printable(names[f]) + "\"";
      std::string padded = text;
      padded.append(field_number::slack, '\0');
      const bytes_view field = view(padded).first(text.size());
      if (text.size() > field_number::longest) {
        want.outcome.message = "longer than 1024 bytes for one number";
      } else if (!numbers.read(field, static_cast<int>(f), record, rate)) {
        const std::string token = as_string(trimmed_field(field));
        want.outcome.message = token.empty()
                                   ? "empty field"
                                   : "cannot read \"" + printable(token) + "\" as one number";
      } else {
        continue;
      }
      return fault(row.line, want.outcome.message, place);
    }
    if (r == whole_rows) {
      return fault(row.line, "input ends inside quotes");
    }
    if (row.fields.size() != header.fields.size()) {
      const std::size_t n = row.fields.size();
      return fault(row.line, std::to_string(n) + (n == 1 ? " field" : " fields") +
                                 ", the header has " + std::to_string(header.fields.size()));
    }
    if (rate.pending) {
      record.annual_rate = rounded_rate(rate.value);
    }
    want.rows.push_back(
        {record, std::string(input.substr(row.start, row.end - row.start)), row.crlf});
  }
  want.outcome = {};
  return want;
}

// The header and rows taken must be the input's bytes in order, each
// followed by its line end but for a last one at the input's end.
void check_bytes(std::string_view input, const taken &got) {
  std::size_t at = 0;
  const auto follow = [&](const std::string &bytes, bool crlf) {
    if (input.substr(at, bytes.size()) != bytes) {
      differ(input, "bytes taken not the input's at " + std::to_string(at) + ": \"" +
                        escaped(bytes) + "\"");
    }
    at += bytes.size();
    if (at == input.size()) {
      return;
    }
    const std::string_view end = crlf ? "\r\n" : "\n";
    if (input.substr(at, end.size()) != end) {
      differ(input, "no line end as told after the bytes taken, at " + std::to_string(at));
    }
    at += end.size();
  };
  if (got.has_header) {
    follow(got.header, got.header_crlf);
  }
  for (const auto &row : got.rows) {
    follow(row.bytes, row.crlf);
  }
  if (got.outcome.end == csv_end::done && at != input.size()) {
    differ(input, "done with bytes left at " + std::to_string(at));
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  const std::uint8_t seed = size == 0 ? 0 : data[0];
  const taken whole = read_whole(input);
  check_bytes(input, whole);
  if (whole.outcome.end != csv_end::done && whole.outcome.end != csv_end::unreadable) {
    differ(input, "ended as " + outcome_text(whole.outcome));
  }
  const expected want = plain_reading(input);
  taken plain;
  plain.has_header = want.header.has_value();
  plain.header = want.header.value_or("");
  plain.header_crlf = want.header_crlf;
  plain.rows = want.rows;
  plain.outcome = want.outcome;
  if (const std::string d = first_difference(whole, plain); !d.empty()) {
    differ(input, "whole reading against the plain one: " + d);
  }
  if (const std::string d = first_difference(whole, read_in_dribbles(input, seed)); !d.empty()) {
    differ(input, "whole reading against 1 to 7 bytes a pull: " + d);
  }
  const std::size_t cut_seed = size < 2 ? seed : data[0] * 256U + data[size - 1];
  if (const std::string d = first_difference(whole, read_handed_on(input, cut_seed)); !d.empty()) {
    differ(input, "whole reading against readers handing on: " + d);
  }
  return 0;
}
