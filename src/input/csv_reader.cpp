#include "csv_reader.h"

#include "field_number.h"
#include "line_ends.h"
#include "stop_message.h"
#include "usual_row.h"
#include "vector_level.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#ifdef LOANCHECK_SSE2
#include <emmintrin.h>
#endif

namespace {

// The bytes that end a run of unquoted field text.
constexpr std::array<bool, 256> stops_scan = [] {
  std::array<bool, 256> stops{};
  stops[','] = stops['\n'] = stops['"'] = true;
  return stops;
}();

// The first byte from `p` on that ends a run of unquoted text: there is
// one at the latest at the buffer's end, with 16 bytes readable past it.
const unsigned char *run_end(const unsigned char *p, bool sse2) {
#ifdef LOANCHECK_SSE2
  if (sse2) {
    for (;; p += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
      const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')),
                                                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))),
                                         _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')));
      if (const int found = _mm_movemask_epi8(stops); found != 0) {
        return p + std::countr_zero(static_cast<unsigned>(found));
      }
    }
  }
#endif
  static_cast<void>(sse2);
  while (!stops_scan[*p]) {
    ++p;
  }
  return p;
}

// A header name is matched only if it is this short, quotes and blanks
// included; a longer one is a column passed through.
constexpr std::size_t longest_name = 64;

// Which of the four fields a header name is, if any.
std::optional<int> field_named(std::span<const unsigned char> raw) {
  const std::span<const unsigned char> name = trimmed_field(raw);
  std::string lower(name.begin(), name.end());
  for (char &c : lower) {
    c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  for (int k = 0; k < 4; ++k) {
    if (lower == csv_column_names[k]) {
      return k;
    }
  }
  if (lower == "annual_rate") {
    return 3;
  }
  return std::nullopt;
}

std::string as_text(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

} // namespace

csv_reader::csv_reader(byte_source source, csv_taker &taker)
    : source_(std::move(source)), taker_(taker),
      owned_(std::make_unique_for_overwrite<unsigned char[]>(buffer_size + slack)),
      buffer_(owned_.get()), avx2_(avx2_usable()), sse2_(sse2_usable()), whole_input_(true) {
  buffer_[0] = '\n';
}

csv_reader::csv_reader(byte_source source, csv_taker &taker, const table_layout &layout,
                       table_place at)
    : csv_reader(std::move(source), taker) {
  header_done_ = true;
  layout_ = layout;
  base_ = at.offset;
  line_ends_ = at.line_ends;
  line_ = at.line_ends + 1;
  last_crlf_ = at.last_crlf;
}

csv_reader::csv_reader(unsigned char *bytes, std::size_t size, csv_taker &taker,
                       const table_layout &layout, table_place at)
    : taker_(taker), buffer_(bytes), base_(at.offset), length_(size), layout_(layout),
      line_(at.line_ends + 1), line_ends_(at.line_ends), avx2_(avx2_usable()), sse2_(sse2_usable()),
      whole_input_(false), ended_(true), header_done_(true), last_crlf_(at.last_crlf) {
  buffer_[length_] = '\n';
}

csv_outcome csv_reader::read(std::uint64_t pause_at) {
  pause_at_ = pause_at;
  if (header_done_ && base_ + row_start_ >= pause_at_) {
    return {csv_end::paused, 0, {}};
  }
  for (;;) {
    if (!scan()) {
      return outcome_;
    }
    if (ended_) {
      return finish();
    }
    // Nothing taken waits while the reader may wait for input, so a row
    // typed at a terminal is answered at once.
    if (!taker_.flush()) {
      return {csv_end::taker_failed, 0, {}};
    }
    if (!make_room()) {
      return outcome_;
    }
    pull();
  }
}

// Fields and rows from pos_ to the buffer's end, whose byte after is a
// line feed that ends the unquoted runs.
bool csv_reader::scan() {
  const unsigned char *const data = buffer_;
  const unsigned char *p = data + pos_;
  const unsigned char *const end = data + length_;
  while (p < end) {
    if (in_quotes_) {
      const auto *quote = static_cast<const unsigned char *>(
          std::memchr(p, '"', static_cast<std::size_t>(end - p)));
      const unsigned char *const to = quote != nullptr ? quote : end;
      line_ends_ += count_line_ends(p, static_cast<std::size_t>(to - p), avx2_);
      if (quote == nullptr) {
        break;
      }
      in_quotes_ = false;
      p = quote + 1;
      continue;
    }
    // Most rows are read at once from their start.
    if (p == data + row_start_) {
      bool crlf = false;
      if (const int feed = usual_row(p, static_cast<std::size_t>(end - p), crlf); feed >= 0) {
        const std::size_t at = row_start_ + static_cast<std::size_t>(feed);
        if (!end_usual_row(at, crlf)) {
          return false;
        }
        p = data + at + 1;
        continue;
      }
    }
    p = run_end(p, sse2_);
    if (p == end) {
      break;
    }
    const unsigned char c = *p;
    const auto at = static_cast<std::size_t>(p - data);
    ++p;
    if (c == '"') {
      in_quotes_ = true;
    } else if (c == ',') {
      if (collecting() && !end_field(at)) {
        return false;
      }
      ++field_;
      field_start_ = at + 1;
    } else {
      ++line_ends_;
      // A carriage return before the line feed is outside quotes too.
      const bool crlf = at > field_start_ && data[at - 1] == '\r';
      pos_ = static_cast<std::size_t>(p - data);
      if (!end_row(crlf ? at - 1 : at, crlf, at + 1)) {
        return false;
      }
    }
  }
  pos_ = length_;
  return true;
}

int csv_reader::usual_row(const unsigned char *p, std::size_t readable, bool &crlf) {
#ifdef LOANCHECK_AVX2
  if (avx2_ && header_done_ && !streamed_ && readable >= usual_row_room) {
    return read_usual_row_avx2(p, layout_, record_, rate_, crlf);
  }
#endif
  static_cast<void>(p);
  static_cast<void>(readable);
  static_cast<void>(crlf);
  return -1;
}

// The usual row's end, its four columns read: as a row read field by
// field ends at its line feed at `at`.
bool csv_reader::end_usual_row(std::size_t at, bool crlf) {
  field_ = layout_.columns - 1;
  next_use_ = layout_.uses.size();
  ++line_ends_;
  pos_ = at + 1;
  return end_row(crlf ? at - 1 : at, crlf, at + 1);
}

// The current field's bytes from `from` to `to` kept apart from the
// buffer: a number's up to what one may take, a name's up to what one
// may be matched at.
bool csv_reader::collect(std::size_t from, std::size_t to) {
  const std::size_t limit = header_done_ ? field_number::longest : longest_name;
  if (collected_.size() + (to - from) > limit) {
    collected_too_long_ = true;
    return !header_done_;
  }
  collected_.append(reinterpret_cast<const char *>(buffer_ + from), to - from);
  return true;
}

// The end of a field the header or the four columns have.
bool csv_reader::end_field(std::size_t at) {
  std::span<const unsigned char> text(buffer_ + field_start_, at - field_start_);
  if (!collected_.empty()) {
    if (!collect(field_start_, at) && header_done_) {
      return stop_at_number(layout_.uses[next_use_].field, {}, true);
    }
    collected_.append(field_number::slack, '\0');
    text = std::span(reinterpret_cast<const unsigned char *>(collected_.data()),
                     collected_.size() - field_number::slack);
  }
  if (!header_done_) {
    const bool named = collected_too_long_ || text.size() > longest_name || name_column(text);
    collected_.clear();
    collected_too_long_ = false;
    return named;
  }
  const int field = layout_.uses[next_use_].field;
  if (text.size() > field_number::longest || !numbers_.read(text, field, record_, rate_)) {
    return stop_at_number(field, text, text.size() > field_number::longest);
  }
  if (!collected_.empty()) {
    collected_.clear();
  }
  ++next_use_;
  return true;
}

// Out of the way of the fields read well.
[[gnu::cold, gnu::noinline]] bool
csv_reader::stop_at_number(int field, std::span<const unsigned char> text, bool too_long) {
  if (too_long) {
    return stop_at_field(field, "longer than " + std::to_string(field_number::longest) +
                                    " bytes for one number");
  }
  const std::span<const unsigned char> token = trimmed_field(text);
  return stop_at_field(field, token.empty() ? std::string("empty field")
                                            : "cannot read \"" + printable(as_text(token)) +
                                                  "\" as one number");
}

bool csv_reader::name_column(std::span<const unsigned char> raw) {
  const std::optional<int> field = field_named(raw);
  if (!field) {
    return true;
  }
  const auto k = static_cast<std::size_t>(*field);
  const std::string name = as_text(trimmed_field(raw));
  if (named_at_[k]) {
    return stop("the header names the " + std::string(csv_column_names[k]) + " twice: \"" +
                printable(layout_.names[k]) + "\" and \"" + printable(name) + "\"");
  }
  named_at_[k] = field_;
  layout_.names[k] = name;
  return true;
}

bool csv_reader::end_row(std::size_t end, bool crlf, std::size_t next) {
  if (collecting() && !end_field(end)) {
    return false;
  }
  const std::span<const unsigned char> bytes(buffer_ + row_start_, end - row_start_);
  if (!header_done_) {
    if (!take_header(bytes, crlf)) {
      return false;
    }
  } else {
    const std::uint64_t fields = field_ + 1;
    if (fields != layout_.columns) {
      return stop(std::to_string(fields) + (fields == 1 ? " field" : " fields") +
                  ", the header has " + std::to_string(layout_.columns));
    }
    if (!taker_.row(record_, rate_, bytes, crlf)) {
      outcome_ = {csv_end::taker_failed, 0, {}};
      return false;
    }
  }
  last_crlf_ = crlf;
  start_row(next);
  if (base_ + next >= pause_at_) {
    outcome_ = {csv_end::paused, 0, {}};
    return false;
  }
  return true;
}

bool csv_reader::take_header(std::span<const unsigned char> bytes, bool crlf) {
  for (std::size_t k = 0; k < 4; ++k) {
    if (!named_at_[k]) {
      return stop(std::string("the header has no ") + csv_column_names[k] +
                  (k == 3 ? " or annual_rate" : "") + " column");
    }
    layout_.uses[k] = {*named_at_[k], static_cast<int>(k)};
  }
  std::sort(layout_.uses.begin(), layout_.uses.end(),
            [](const table_layout::column_use &a, const table_layout::column_use &b) {
              return a.index < b.index;
            });
  layout_.columns = field_ + 1;
  header_done_ = true;
  if (!taker_.header(bytes, crlf)) {
    outcome_ = {csv_end::taker_failed, 0, {}};
    return false;
  }
  return true;
}

void csv_reader::start_row(std::size_t at) {
  row_start_ = at;
  field_start_ = at;
  streamed_ = false;
  line_ = line_ends_ + 1;
  field_ = 0;
  next_use_ = 0;
  collected_.clear();
  collected_too_long_ = false;
  record_ = loan_record{};
}

// The row begun so far goes to the buffer's start when it is short; a
// long one is handed on as a piece but for its last byte, which may be
// the carriage return of its line end.
bool csv_reader::make_room() {
  std::size_t keep_from = row_start_;
  if (streamed_ || length_ - row_start_ > buffer_size / 2) {
    keep_from = length_ - 1;
    if (field_start_ < keep_from) {
      if (collecting() && !collect(field_start_, keep_from)) {
        return stop_at_number(layout_.uses[next_use_].field, {}, true);
      }
      field_start_ = keep_from;
    }
    if (!taker_.piece(std::span(buffer_ + row_start_, keep_from - row_start_))) {
      outcome_ = {csv_end::taker_failed, 0, {}};
      return false;
    }
    streamed_ = true;
    row_start_ = keep_from;
  }
  std::memmove(buffer_, buffer_ + keep_from, length_ - keep_from);
  base_ += keep_from;
  length_ -= keep_from;
  row_start_ -= keep_from;
  field_start_ -= keep_from;
  pos_ = length_;
  return true;
}

void csv_reader::pull() {
  const read_result got = source_(buffer_ + length_, buffer_size - length_);
  if (got.count == 0) {
    ended_ = true;
    outcome_.error = got.error;
  }
  length_ += std::min(got.count, buffer_size - length_);
  buffer_[length_] = '\n';
}

// The input's end: a last row without a line end takes that of the row
// before it.
csv_outcome csv_reader::finish() {
  if (outcome_.error != 0) {
    return {csv_end::read_failed, outcome_.error, {}};
  }
  const bool in_row = row_start_ < length_ || streamed_ || field_ != 0;
  if (!whole_input_) {
    return {in_row ? csv_end::cut : csv_end::done, 0, {}};
  }
  if (in_quotes_) {
    stop("input ends inside quotes");
    return outcome_;
  }
  if (in_row && !end_row(length_, last_crlf_, length_)) {
    return outcome_;
  }
  if (!header_done_) {
    stop("input ends before the header");
    return outcome_;
  }
  return {csv_end::done, 0, {}};
}

bool csv_reader::stop(const std::string &what, const std::string &place) {
  outcome_ = {csv_end::unreadable, 0,
              "line " + std::to_string(line_) + place + ": " + what + "; stopped here"};
  return false;
}

bool csv_reader::stop_at_field(int field, const std::string &what) {
  return stop(what,
              ", column \"" + printable(layout_.names[static_cast<std::size_t>(field)]) + "\"");
}

csv_outcome read_csv(byte_source source, csv_taker &taker) {
  csv_reader reader(std::move(source), taker);
  return reader.read();
}
