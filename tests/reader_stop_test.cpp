// Where and why a read stops short of a record, and the message made of
// it. Generated streams of good records, then a bad token or the end in
// the middle of a record, are read in random chunks; the stop must name
// the field, the line and column the stream was built with, and the text.
// No input is read for the message, so the text is the token as far as it
// came in: all of it when the token is not cut between pulls.
#include "reader_harness.h"
#include "record_reader.h"
#include "seeded_draws.h"
#include "stop_message.h"
#include "test_scale.h"
#include "vector_levels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t seed = 20261216;
constexpr int max_failures = 10;

const char *const good_integers[] = {"7", "-5", "+17", "118", "2147483647", "99999999999", "-0"};
const char *const good_rates[] = {"12", "6.5", "-1e-3", "0x1.8p3", "inf", "NaN", "1e", ".5", "7"};
// Each fails as an integer and as a rate, and takes no white space.
const char *const bad_tokens[] = {"x12",     "#", ",5", "-",        "+x",    "nax",
                                  "infinix", ".", "-.", "\x01\x02", "\"q\"", "principal"};
// Bad tokens that may follow the previous field with no space, as in "6,5".
const char *const glued_tokens[] = {",5", "#", "\"q\""};

struct expected_stop {
  read_stop stop;
  std::size_t records = 0; // whole records before the stop
};

class stream_maker {
public:
  explicit stream_maker(std::uint64_t stream_seed) : random_(stream_seed) {}

  // Whole records, then a record cut short by a bad token or by the end.
  std::string make(expected_stop &expected) {
    text_.clear();
    expected = {};
    expected.records = below(5);
    for (std::size_t r = 0; r < expected.records; ++r) {
      add_record_fields(4);
    }
    const int fields = static_cast<int>(below(4));
    expected.stop.fields = fields;
    const std::size_t record_start = add_record_fields(fields);
    if (fields > 0 && below(3) == 0) {
      // The end of the input inside the record, maybe after white space.
      space();
      expected.stop.input_ended = true;
      place(expected.stop, record_start);
      return text_;
    }
    const bool glued = fields > 0 && below(4) == 0;
    const std::string bad = glued ? pick(glued_tokens) : pick(bad_tokens);
    if (!glued) {
      space();
    }
    const std::size_t bad_start = text_.size();
    text_ += bad;
    place(expected.stop, bad_start);
    expected.stop.text = bad;
    if (below(2) == 0) {
      text_ += ' ';
      add_record_fields(4); // never read
    }
    return text_;
  }

  std::size_t chunk_size() {
    switch (below(4)) {
    case 0:
      return 1 + below(3);
    case 1:
      return 1 + below(64);
    default:
      return record_reader::buffer_size;
    }
  }

private:
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(gen::below(random_, n)); }

  template <std::size_t n> std::string pick(const char *const (&options)[n]) {
    return options[below(n)];
  }

  // White space of any kind, now and then long enough to cross the
  // reader's buffer.
  void space() {
    static const char kinds[] = {' ', '\t', '\n', '\v', '\f', '\r', '\n'};
    const std::size_t length = below(50) == 0 ? 70'000 + below(70'000) : 1 + below(4);
    for (std::size_t i = 0; i < length; ++i) {
      text_ += kinds[below(sizeof kinds)];
    }
  }

  // The first fields of a record, a principal of 7 keeping it from being
  // the end marker; returns where the first one begins.
  std::size_t add_record_fields(int count) {
    std::size_t first = text_.size();
    for (int field = 0; field < count; ++field) {
      space();
      first = field == 0 ? text_.size() : first;
      text_ += field == 0 ? "7" : field == 3 ? pick(good_rates) : pick(good_integers);
    }
    return first;
  }

  void place(read_stop &stop, std::size_t offset) const {
    stop.line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
      if (text_[i] == '\n') {
        ++stop.line;
        line_start = i + 1;
      }
    }
    stop.column = offset - line_start + 1;
  }

  std::mt19937_64 random_;
  std::string text_;
};

std::string describe(const read_stop &stop) {
  return "fields " + std::to_string(stop.fields) + (stop.input_ended ? ", input ended" : "") +
         ", line " + std::to_string(stop.line) + ", column " + std::to_string(stop.column) +
         ", text \"" + escaped(stop.text) + "\"";
}

bool same_stop(const read_stop &got, const read_stop &expected) {
  const bool text_begun = expected.input_ended == got.text.empty() &&
                          expected.text.compare(0, got.text.size(), got.text) == 0;
  return got.fields == expected.fields && got.input_ended == expected.input_ended &&
         got.line == expected.line && got.column == expected.column && text_begun;
}

// At every vector level: the line count has a twin at each.
using reader_stop = at_every_level;

TEST_P(reader_stop, names_field_line_column_and_text_in_any_chunks) {
  const std::uint64_t streams = test_scale::count(3'000);
  int failures = 0;
  for (std::uint64_t i = 0; i < streams && failures < max_failures; ++i) {
    stream_maker maker(seed + i);
    expected_stop expected;
    const std::string input = maker.make(expected);
    // Every other stream in one pull, so the whole token is there.
    const bool one_pull = i % 2 == 0;
    record_reader reader(
        memory_source(input, [&] { return one_pull ? input.size() : maker.chunk_size(); }));
    std::size_t records = 0;
    loan_record record;
    while (reader.read(record) == read_status::record && reader.fields_read() == 4) {
      ++records;
    }
    const read_stop got = reader.stop();
    if (records != expected.records || !same_stop(got, expected.stop) ||
        (one_pull && input.size() <= record_reader::buffer_size &&
         got.text != expected.stop.text)) {
      ++failures;
      ADD_FAILURE() << "stream " << i << " (seed " << seed + i << "), " << input.size()
                    << " bytes: " << records << " records then " << describe(got) << "; expected "
                    << expected.records << " records then " << describe(expected.stop);
    }
  }
}

TEST_P(reader_stop, empty_and_blank_input_end_between_records) {
  for (const std::string input : {"", " \n\t", "1 2 3 4\n"}) {
    record_reader reader(memory_source(input, [] { return std::size_t{1}; }));
    loan_record record;
    while (reader.read(record) == read_status::record && reader.fields_read() == 4) {
    }
    const read_stop stop = reader.stop();
    EXPECT_EQ(stop.fields, 0) << escaped(input);
    EXPECT_TRUE(stop.input_ended) << escaped(input);
  }
}

AT_EVERY_LEVEL(reader_stop);

struct message_case {
  int fields;
  bool input_ended;
  std::uint64_t line;
  std::uint64_t column;
  std::string text;
  std::string expected;
};

TEST(stop_message, says_where_what_and_which_field) {
  const message_case cases[] = {
      {3, false, 3, 10, "x12", R"(line 3, column 10: cannot read "x12" as a rate; stopped here)"},
      // At the start of a line the column is left out.
      {0, false, 1, 1, "principal",
       R"(line 1: cannot read "principal" as a principal; stopped here)"},
      {2, true, 7, 4, "",
       "line 7: input ends inside a record, before its term in years; "
       "stopped here"},
      // Quotes and control bytes escaped, long text cut with an ellipsis.
      {1, false, 2, 5, "\"\\\x1b[2J",
       R"(line 2, column 5: cannot read "\"\\\x1B[2J" as a payment; stopped here)"},
      {0, false, 1, 1, std::string(25, 'a'),
       "line 1: cannot read \"" + std::string(24, 'a') + "...\" as a principal; stopped here"},
      {0, false, 1, 1, std::string(24, 'a'),
       "line 1: cannot read \"" + std::string(24, 'a') + "\" as a principal; stopped here"},
  };
  for (const message_case &c : cases) {
    read_stop stop;
    stop.fields = c.fields;
    stop.input_ended = c.input_ended;
    stop.line = c.line;
    stop.column = c.column;
    stop.text = c.text;
    EXPECT_EQ(stop_message(stop), c.expected);
  }
}

} // namespace
