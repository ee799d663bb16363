// Known-hard inputs for the record reader, each checked against the C
// library as well as against the reading written down here; and the
// reader's dealings with its source: chunks, held pulls, errors, endless
// tokens.
#include "byte_classes.h"
#include "reader_harness.h"
#include "record_reader.h"
#include "seeded_draws.h"
#include "stdio_reader.h"
#include "usual_record.h"
#include "vector_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// The seeded draws of the generated cases below (seeded_draws.h).
class draws {
public:
  explicit draws(std::uint64_t seed) : g_(seed) {}
  std::uint64_t below(std::uint64_t n) { return gen::below(g_, n); }

private:
  gen::engine g_;
};

struct reading_case {
  const char *input;
  std::size_t input_size; // 0: up to the first NUL
  loan_record first;
  std::uint64_t end;
};

const float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();
const float one_up = std::nextafter(1.0F, 2.0F);
const float least = std::numeric_limits<float>::denorm_min();
const float most = std::numeric_limits<float>::max();
constexpr std::int32_t big = INT32_MAX;
constexpr std::int32_t small = INT32_MIN;

const reading_case cases[] = {
    // Integers: sign, digits, saturation; a bad field leaves the rest zero.
    {"+-5 1 1 1", 0, {0, 0, 0, 0.0F}, 1},
    {"99999999999 -99999999999 2147483648 1", 0, {big, small, big, 1.0F}, 37},
    {"2147483647 -2147483648 -0 1", 0, {big, small, 0, 1.0F}, 27},
    {"0x10 1 1 1", 0, {0, 0, 0, 0.0F}, 1},
    {"\v\f\r\t\n 1\n2\n3\n4", 0, {1, 2, 3, 4.0F}, 13},
    // Past ten significant digits every integer saturates, however many
    // more follow; leading zeros are not significant.
    {"999999999999999999 9999999999999999999 -99999999999999999999 1",
     0,
     {big, big, small, 1.0F},
     62},
    {"000000000000000000002147483647 -00000000000000000000002147483648 1 1",
     0,
     {big, small, 1, 1.0F},
     68},
    {"7 -", 0, {7, 0, 0, 0.0F}, 3},
    {"7 + 5", 0, {7, 0, 0, 0.0F}, 3},
    {"1 2 3 \0 4", 9, {1, 2, 3, 0.0F}, 6},
    // Partial exponents are taken and mean nothing.
    {"1 2 3 1e", 0, {1, 2, 3, 1.0F}, 8},
    {"1 2 3 1e+x", 0, {1, 2, 3, 1.0F}, 9},
    {"1 2 3 1.e5", 0, {1, 2, 3, 1e5F}, 10},
    {"1 2 3 1e5+3", 0, {1, 2, 3, 1e5F}, 9},
    {"1 2 3 1.5.5", 0, {1, 2, 3, 1.5F}, 9},
    {"1 2 3 -.e5", 0, {1, 2, 3, 0.0F}, 8},
    {"1 2 3 .", 0, {1, 2, 3, 0.0F}, 7},
    {"1 2 3 .5", 0, {1, 2, 3, 0.5F}, 8},
    {"1 2 3 +-5", 0, {1, 2, 3, 0.0F}, 7},
    // Hexadecimal: "0x" alone fails, "0x." is zero, "0x1p" is one.
    {"1 2 3 0x1p3", 0, {1, 2, 3, 8.0F}, 11},
    {"1 2 3 0X1.8P3", 0, {1, 2, 3, 12.0F}, 13},
    {"1 2 3 0x", 0, {1, 2, 3, 0.0F}, 8},
    {"1 2 3 0x.p1", 0, {1, 2, 3, 0.0F}, 9},
    {"1 2 3 -0x.", 0, {1, 2, 3, -0.0F}, 10},
    {"1 2 3 0x1p", 0, {1, 2, 3, 1.0F}, 10},
    {"1 2 3 00x1", 0, {1, 2, 3, 0.0F}, 8},
    {"1 2 3 0x1e5", 0, {1, 2, 3, 485.0F}, 11},
    {"1 2 3 0x1p-150", 0, {1, 2, 3, 0.0F}, 14},
    {"1 2 3 0x1.000001p-149", 0, {1, 2, 3, least}, 21},
    // Words: a letter that does not fit is taken too.
    {"1 2 3 nan(12)", 0, {1, 2, 3, nan}, 9},
    {"1 2 3 -NaN", 0, {1, 2, 3, -nan}, 10},
    {"1 2 3 nax", 0, {1, 2, 3, 0.0F}, 9},
    {"1 2 3 infinit", 0, {1, 2, 3, 0.0F}, 13},
    {"1 2 3 infinitx", 0, {1, 2, 3, 0.0F}, 14},
    {"1 2 3 inFINity", 0, {1, 2, 3, inf}, 14},
    {"1 2 3 -infx", 0, {1, 2, 3, -inf}, 10},
    {"1 2 3 infix", 0, {1, 2, 3, 0.0F}, 11},
    {"1 2 3 INFINITY5", 0, {1, 2, 3, inf}, 14},
    {"1 2 3 -", 0, {1, 2, 3, 0.0F}, 7},
    {"1 2 3 i", 0, {1, 2, 3, 0.0F}, 7},
    // Rounding straight from the text, ties to even.
    {"1 2 3 1.000000059604644775390625", 0, {1, 2, 3, 1.0F}, 32},
    {"1 2 3 1.0000000596046447753906250000000001", 0, {1, 2, 3, one_up}, 42},
    {"1 2 3 16777217", 0, {1, 2, 3, 16777216.0F}, 14},
    {"1 2 3 16777219", 0, {1, 2, 3, 16777220.0F}, 14},
    {"1 2 3 340282356779733661637539395458142568447", 0, {1, 2, 3, most}, 45},
    {"1 2 3 340282356779733661637539395458142568448", 0, {1, 2, 3, inf}, 45},
    {"1 2 3 "
     "7."
     "006492321624085354618647916449580656401309709382578858785341419448955413429303007433190941810"
     "60791015625e-46",
     0,
     {1, 2, 3, 0.0F},
     116},
    {"1 2 3 "
     "7."
     "006492321624085354618647916449580656401309709382578858785341419448955413429303007433190941810"
     "60791015626e-46",
     0,
     {1, 2, 3, least},
     116},
    // Sixteen significant digits, a place more than the quickest reading
    // takes; past 2^53 the digits no longer fit a double exactly.
    {"1 2 3 1234567.890123456", 0, {1, 2, 3, 1234567.875F}, 23},
    {"1 2 3 0.1234567890123456", 0, {1, 2, 3, 0x1.f9add4p-4F}, 24},
    {"1 2 3 123456789012345.6", 0, {1, 2, 3, 0x1.c12218p+46F}, 23},
    {"1 2 3 9007199254740993", 0, {1, 2, 3, 0x1p53F}, 22},
    // Exponents far out of range saturate.
    {"1 2 3 1e99999999999999999999999", 0, {1, 2, 3, inf}, 31},
    {"1 2 3 1e-99999999999999999", 0, {1, 2, 3, 0.0F}, 26},
    {"1 2 3 0e99999999999999999999999", 0, {1, 2, 3, 0.0F}, 31},
    {"1 2 3 0.00000000000000000000000000000000000000000000001e46", 0, {1, 2, 3, 0.1F}, 58},
};

std::string input_of(const reading_case &c) {
  return c.input_size == 0 ? std::string(c.input) : std::string(c.input, c.input_size);
}

// The table and the runs below are read at every vector level.
using reader_table = at_every_level;

TEST_P(reader_table, reads_like_the_c_library_and_as_written_down) {
  constexpr int max_failures = 10;
  int failures = 0;
  for (const reading_case &c : cases) {
    const std::string input = input_of(c);
    const read_step expected{c.first, c.end, 4, {}};
    const std::vector<read_step> stdio = read_with_stdio(input);
    const std::vector<read_step> ours = read_with_reader(input, [] { return std::size_t{1}; });
    ASSERT_FALSE(stdio.empty());
    const bool as_written = same_step(stdio[0], expected);
    const std::string difference = first_difference(ours, stdio);
    EXPECT_TRUE(as_written) << "input \"" << escaped(input) << "\": stdio " << describe(stdio[0])
                            << ", written down " << describe(expected);
    EXPECT_EQ(difference, "") << "input \"" << escaped(input) << "\"";
    if ((!as_written || !difference.empty()) && ++failures == max_failures) {
      break;
    }
  }
}

AT_EVERY_LEVEL(reader_table);

// A record typed as a line is complete without the next one, and with
// pulls held the reader never pulls: it says so and leaves the record,
// even one begun in the bytes in hand, to be read again.
TEST(reader_source, pulls_only_when_it_needs_a_byte_and_may) {
  const std::string lines[] = {"117 10 1 12\n", "118 10", " 1 12\n"};
  std::size_t pulls = 0;
  record_reader reader([&](unsigned char *buffer, std::size_t size) {
    if (pulls == std::size(lines)) {
      return read_result{};
    }
    const std::string &line = lines[pulls++];
    EXPECT_GE(size, line.size());
    std::memcpy(buffer, line.data(), line.size());
    return read_result{line.size(), 0};
  });
  loan_record record;
  EXPECT_EQ(reader.read(record, pulls::held), read_status::held);
  EXPECT_EQ(pulls, 0U);
  EXPECT_EQ(reader.read(record), read_status::record);
  EXPECT_EQ(record.principal, 117);
  EXPECT_EQ(pulls, 1U) << "the first record was complete without more input";
  EXPECT_EQ(reader.consumed(), lines[0].size() - 1) << "the line end stays for the next read";
  // The second record is begun in hand: held, it is taken back whole.
  EXPECT_EQ(reader.read(record, pulls::held), read_status::held);
  EXPECT_EQ(reader.consumed(), lines[0].size() - 1);
  EXPECT_EQ(reader.read(record, pulls::held), read_status::held);
  EXPECT_EQ(pulls, 1U);
  EXPECT_EQ(reader.read(record), read_status::record);
  EXPECT_EQ(record.principal, 118);
  EXPECT_EQ(record.annual_rate, 12.0F);
  EXPECT_EQ(reader.read(record, pulls::held), read_status::held);
  EXPECT_EQ(reader.read(record), read_status::record);
  EXPECT_EQ(reader.fields_read(), 0) << "the input ended between records";
}

TEST(reader_source, end_of_input_is_not_read_past) {
  std::size_t pulls = 0;
  record_reader reader([&](unsigned char *buffer, std::size_t) {
    if (pulls++ == 0) {
      buffer[0] = '5';
      return read_result{1, 0};
    }
    return read_result{};
  });
  loan_record record;
  EXPECT_EQ(reader.read(record), read_status::record);
  EXPECT_EQ(record.principal, 5);
  EXPECT_EQ(reader.read(record), read_status::record);
  EXPECT_EQ(pulls, 2U);
}

TEST(reader_source, reports_a_failed_pull_and_stops_there) {
  const std::string text = "1 2 3 4 5 6";
  std::size_t pulls = 0;
  record_reader reader([&](unsigned char *buffer, std::size_t) {
    if (pulls++ == 0) {
      std::memcpy(buffer, text.data(), text.size());
      return read_result{text.size(), 0};
    }
    return read_result{0, EISDIR};
  });
  loan_record record;
  EXPECT_EQ(reader.read(record), read_status::record);
  EXPECT_EQ(record.annual_rate, 4.0F);
  EXPECT_EQ(reader.read(record), read_status::failed);
  EXPECT_EQ(reader.error(), EISDIR);
  EXPECT_EQ(record.principal, 5);
  EXPECT_EQ(record.payment, 6);
  EXPECT_EQ(record.years, 0);
  EXPECT_EQ(reader.read(record), read_status::failed);
  EXPECT_EQ(reader.error(), EISDIR);
  EXPECT_EQ(pulls, 2U);
}

// A source that makes a text of given pieces, one repeated many times, on
// the fly: endless tokens without holding them in memory.
struct piece {
  std::string text;
  std::size_t times;
};

byte_source generated_source(std::vector<piece> pieces) {
  return [pieces = std::move(pieces), index = std::size_t{0},
          done = std::size_t{0}](unsigned char *buffer, std::size_t size) mutable {
    std::size_t count = 0;
    while (count < size && index < pieces.size()) {
      const std::string &text = pieces[index].text;
      if (done == pieces[index].times || size - count < text.size()) {
        if (done == pieces[index].times) {
          ++index;
          done = 0;
          continue;
        }
        break;
      }
      std::memcpy(buffer + count, text.data(), text.size());
      count += text.size();
      ++done;
    }
    return read_result{count, 0};
  };
}

struct long_case {
  const char *why;
  std::vector<piece> pieces;
  loan_record expected;
};

constexpr std::size_t million = 1'000'000;
constexpr std::size_t ten_mb = 10 * million;

TEST(reader_long_tokens, read_in_constant_memory_and_exactly) {
  const std::string halfway = "1.000000059604644775390625";
  const long_case long_cases[] = {
      {"halfway, a million zeros and a one rounds up",
       {{"1 2 3 " + halfway, 1}, {"0", million}, {"1 ", 1}},
       {1, 2, 3, one_up}},
      {"halfway and a million zeros ties to even",
       {{"1 2 3 " + halfway, 1}, {"0", million}, {" ", 1}},
       {1, 2, 3, 1.0F}},
      {"ten megabytes of digits saturate",
       {{"1", ten_mb}, {" -", 1}, {"9", ten_mb}, {" 1 1", 1}},
       {big, small, 1, 1.0F}},
      {"ten megabytes of leading zeros",
       {{"-", 1}, {"0", ten_mb}, {"5 1 1 1", 1}},
       {-5, 1, 1, 1.0F}},
      {"leading zeros after the point shift the exponent",
       {{"1 1 1 0.", 1}, {"0", ten_mb}, {"15e10000001", 1}},
       {1, 1, 1, 1.5F}},
      {"integer digits shift the exponent",
       {{"1 1 1 1", 1}, {"0", ten_mb}, {"e-10000000", 1}},
       {1, 1, 1, 1.0F}},
      {"a long hexadecimal run",
       {{"1 1 1 0x1", 1}, {"0", million}, {"p-4000000 ", 1}},
       {1, 1, 1, 1.0F}},
  };
  for (const long_case &c : long_cases) {
    record_reader reader(generated_source(c.pieces));
    read_step got;
    EXPECT_EQ(reader.read(got.record), read_status::record);
    got.end = 0;
    const read_step expected{c.expected, 0, 4, {}};
    EXPECT_TRUE(same_step(got, expected))
        << c.why << ": read " << describe(got) << ", expected " << describe(expected);
  }
}

// The classes of bytes, every way they are computed, against the
// byte-by-byte rules: every byte value at every place among neighbours of
// every kind, then random blocks.
TEST(byte_classes, match_the_rules_byte_by_byte) {
  const auto expected = [](const unsigned char *bytes) {
    scan::record_bits bits{0, 0, 0, 0};
    for (std::size_t i = 0; i < scan::block_size; ++i) {
      const int c = bytes[i];
      const auto bit = [i](bool in) { return (in ? std::uint64_t{1} : 0) << i; };
      bits.space |= bit(c == ' ' || (c >= '\t' && c <= '\r'));
      bits.digits |= bit(c >= '0' && c <= '9');
      bits.points |= bit(c == '.');
      bits.signs |= bit(c == '+' || c == '-');
    }
    return bits;
  };
  const auto same = [](const scan::record_bits &got, const scan::record_bits &want,
                       std::uint64_t kept) {
    EXPECT_EQ(got.space, want.space & kept);
    EXPECT_EQ(got.digits, want.digits & kept);
    EXPECT_EQ(got.points, want.points & kept);
    EXPECT_EQ(got.signs, want.signs & kept);
  };
  const auto check = [&](const unsigned char *bytes) {
    const scan::record_bits want = expected(bytes);
    const std::uint64_t low = 0xFFFFFFFF;
    same(scan::record_bits_portable<32>(bytes), want, low);
    same(scan::record_bits_portable<scan::block_size>(bytes), want, ~std::uint64_t{0});
#ifdef LOANCHECK_SSE2
    same(scan::record_bits_sse2<32>(bytes), want, low);
    same(scan::record_bits_sse2<scan::block_size>(bytes), want, ~std::uint64_t{0});
#endif
    same(scan::record_bits_of<32>(bytes, false), want, low);
    same(scan::record_bits_of<scan::block_size>(bytes, sse2_usable()), want, ~std::uint64_t{0});
    for (std::size_t from = 0; from + 16 <= scan::block_size; from += 16) {
      unsigned digits = 0;
      unsigned points = 0;
      for (std::size_t i = 0; i < 16; ++i) {
        digits |= (bytes[from + i] >= '0' && bytes[from + i] <= '9' ? 1U : 0U) << i;
        points |= (bytes[from + i] == '.' ? 1U : 0U) << i;
      }
      for (const scan::decimal_bits got : {scan::decimal_bits_portable(bytes + from),
#ifdef LOANCHECK_SSE2
                                           scan::decimal_bits_sse2(bytes + from),
#endif
                                           scan::decimal_bits_of(bytes + from, false),
                                           scan::decimal_bits_of(bytes + from, sse2_usable())}) {
        EXPECT_EQ(got.digits, digits);
        EXPECT_EQ(got.points, points);
      }
    }
  };
  draws draw(12345);
  std::array<unsigned char, scan::block_size> block{};
  for (const int neighbour :
       {0, 9, 13, 14, 32, 43, 45, 46, 47, 48, 57, 58, 0x7F, 0x80, 0xA0, 0xFF}) {
    block.fill(static_cast<unsigned char>(neighbour));
    for (std::size_t place = 0; place < block.size(); ++place) {
      for (int value = 0; value < 256; ++value) {
        block[place] = static_cast<unsigned char>(value);
        check(block.data());
      }
      block[place] = static_cast<unsigned char>(neighbour);
    }
  }
  for (int round = 0; round < 100000; ++round) {
    for (unsigned char &b : block) {
      // Half the bytes from the interesting few, half any value.
      static constexpr std::array<unsigned char, 15> few{
          '\t', '\n', '\v', '\f', '\r', ' ', '0', '.', '-', '+', 0x08, 0x0E, '!', 0x89, 0xA0};
      const auto any = static_cast<unsigned char>(draw.below(256));
      b = (any & 1) != 0 ? any : few[any % few.size()];
    }
    check(block.data());
  }
}

#ifdef LOANCHECK_AVX2
// The usual record read with AVX2, and portably with the bytes classed by
// SSE2, against the portable reading with its own classes, which
// the rest of this file checks against the C library: the same records,
// values and bytes used, on records made of the pieces that could tell
// them apart.
TEST(usual_record, avx2_reads_as_the_portable_code) {
  if (!avx2_usable()) {
    GTEST_SKIP() << "no AVX2 here";
  }
  draws draw(20261216);
  const std::string spaces = " \t\n\v\f\r";
  const std::string odd = "x.-+/:e\x80\xff";
  const auto digits = [&](std::string &out, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
      out.push_back(static_cast<char>('0' + draw.below(10)));
    }
  };
  const auto sign = [&](std::string &out) {
    const std::uint64_t pick = draw.below(8);
    out += pick == 0 ? "-" : pick == 1 ? "+" : pick == 2 ? "+-" : "";
  };
  const auto maybe_odd = [&](std::string &out) {
    if (draw.below(20) == 0) {
      const std::uint64_t at = draw.below(out.size() + 1);
      out.insert(at, 1, odd[draw.below(odd.size())]);
    }
  };
  // Half the records make up a line of their own, as most input does:
  // no line end inside, one at the end.
  bool line = false;
  const auto gap = [&](std::string &out) {
    for (std::uint64_t i = 0, n = 1 + (draw.below(6) == 0 ? draw.below(20) : 0); i < n; ++i) {
      const char space = spaces[draw.below(spaces.size())];
      out.push_back(line && space == '\n' ? ' ' : space);
    }
  };
  int read = 0;
  for (int round = 0; round < 300000; ++round) {
    line = draw.below(2) == 0;
    std::string text;
    if (draw.below(4) == 0) {
      gap(text);
    }
    for (int k = 0; k < 3; ++k) {
      std::string field;
      sign(field);
      digits(field, draw.below(4) == 0 ? draw.below(11) : 1 + draw.below(8));
      maybe_odd(field);
      text += field;
      gap(text);
    }
    std::string rate;
    sign(rate);
    digits(rate, draw.below(4) == 0 ? draw.below(17) : draw.below(3));
    if (draw.below(5) != 0) {
      rate.push_back('.');
      digits(rate, draw.below(4) == 0 ? draw.below(17) : draw.below(9));
    }
    maybe_odd(rate);
    text += rate;
    if (line && draw.below(4) != 0) {
      text += draw.below(4) == 0 ? "\r\n" : "\n";
    } else {
      gap(text);
    }
    while (text.size() < 160) {
      text.push_back(draw.below(2) == 0 ? spaces[draw.below(spaces.size())]
                                        : static_cast<char>('0' + draw.below(10)));
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    loan_record portable{1, 2, 3, 4.0F};
    loan_record fast = portable;
    std::size_t portable_used = 99;
    std::size_t fast_used = 99;
    const bool portable_read = read_usual_portably(bytes, portable, portable_used, false);
    // The portable reading with the bytes classed by SSE2 reads alike.
    loan_record classed = fast;
    std::size_t classed_used = 99;
    ASSERT_EQ(read_usual_portably(bytes, classed, classed_used, true), portable_read) << text;
    ASSERT_EQ(std::memcmp(&classed, &portable, sizeof classed), 0) << text;
    ASSERT_EQ(classed_used, portable_used) << text;
    const loan_record fast_record = read_usual_avx2(bytes, fast_used);
    const bool fast_read = fast_used != 0;
    fast = fast_read ? fast_record : fast;
    fast_used = fast_read ? fast_used : 99;
    ASSERT_EQ(fast_read, portable_read) << text;
    ASSERT_EQ(std::memcmp(&fast, &portable, sizeof fast), 0) << text;
    ASSERT_EQ(fast_used, portable_used) << text;
    read += portable_read ? 1 : 0;
  }
  // Both kinds of case in good number.
  EXPECT_GT(read, 30000);
  EXPECT_LT(read, 270000);
}
#endif

} // namespace

// What a reader gives when records are taken in runs, as the program
// takes them, or one at a time: each record, and the bytes used after it.
struct read_record {
  loan_record record;
  std::uint64_t end;
  bool operator==(const read_record &other) const {
    return std::memcmp(&record, &other.record, sizeof record) == 0 && end == other.end;
  }
};

std::vector<read_record> read_all(const std::string &text, bool in_runs) {
  record_reader reader(memory_source(text, [] { return std::size_t{4096}; }));
  std::vector<read_record> out;
  const auto batch = std::make_unique<record_batch>();
  for (;;) {
    const std::size_t count = in_runs ? reader.read_usual_records(*batch, 0, 700) : 0;
    const std::span<const loan_record> run = batch->finish(count);
    for (std::size_t k = 0; k < count; ++k) {
      // Only a run's end is known; the records in it have none of their own.
      out.push_back({run[k], k + 1 == count ? reader.consumed() : 0});
    }
    if (count != 0 && is_end_marker(run[count - 1])) {
      return out;
    }
    loan_record record;
    if (reader.read(record) != read_status::record) {
      return out;
    }
    out.push_back({record, reader.consumed()});
    if (is_end_marker(record)) {
      return out;
    }
  }
}

// Runs of records read at once against the same records read one at a
// time, on text laid out as input is: mostly a record a line, some with
// several records on a line or one record over several, blank lines,
// line ends of two bytes, signs, stray bytes, rates that need the exact
// rounding, and an end marker.
using usual_records_in_runs = at_every_level;

TEST_P(usual_records_in_runs, read_as_one_at_a_time) {
  draws draw(20261217);
  std::size_t read = 0;
  const auto number = [&](std::string &out, std::uint64_t most) {
    for (std::uint64_t i = 0, n = 1 + draw.below(most); i < n; ++i) {
      out.push_back(static_cast<char>('0' + draw.below(10)));
    }
  };
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const std::uint64_t odd = 1 + draw.below(40);
    for (int k = 0; k < 3000; ++k) {
      for (int field = 0; field < 4; ++field) {
        if (draw.below(odd * 4) == 0) {
          text += "+-"[draw.below(2)];
        }
        // Now and then a rate whose double lies halfway between two
        // binary32 values while the decimal does not, which only the exact
        // path rounds right, or a rate of zero.
        if (field == 3 && draw.below(40) == 0) {
          text += std::array{".82772096991539", ".47885961830616", "0.0", "0"}[draw.below(4)];
        } else {
          number(text, field == 3 ? 7 : 9);
          if (field == 3 && draw.below(6) != 0) {
            text.push_back('.');
            number(text, 9);
          }
        }
        const std::uint64_t gap = draw.below(odd * 8);
        text += field < 3 ? (gap == 0   ? "\n"
                             : gap == 1 ? " \t "
                                        : " ")
                          : (gap == 0   ? " "
                             : gap == 1 ? "\n\n"
                             : gap == 2 ? " \r\n"
                                        : "\n");
      }
    }
    // A stray byte stops the reading; an end marker ends it.
    if (draw.below(4) == 0) {
      const std::uint64_t at = draw.below(text.size());
      text.insert(at, 1, "x.:"[draw.below(3)]);
    }
    if (draw.below(2) == 0) {
      text.insert(text.rfind('\n', draw.below(text.size())) + 1, "0 0 0 0\n");
    }
    const std::vector<read_record> runs = read_all(text, true);
    std::vector<read_record> single = read_all(text, false);
    ASSERT_EQ(runs.size(), single.size()) << "round " << round;
    for (std::size_t k = 0; k < runs.size(); ++k) {
      if (runs[k].end == 0) {
        single[k].end = 0;
      }
      ASSERT_EQ(runs[k], single[k]) << "round " << round << ", record " << k;
    }
    read += runs.size();
  }
  EXPECT_GT(read, 300U * 3000 / 2);
}

AT_EVERY_LEVEL(usual_records_in_runs);

// A rate left unrounded by the batched reading, rounded on the judging
// thread, against the C library reading its text: random decimals of up
// to 15 digits, and decimals whose double lies on a binary32 halfway point
// while they do not, which only the exact digit path rounds right.
TEST(unrounded_rate, rounds_as_the_c_library_reads) {
  draws draw(20261218);
  const auto check = [](const unrounded_rate &rate) {
    std::string digits = std::to_string(rate.mantissa);
    digits.insert(
        0,
        static_cast<std::size_t>(std::max(0, rate.fraction + 1 - static_cast<int>(digits.size()))),
        '0');
    digits.insert(digits.size() - static_cast<std::size_t>(rate.fraction), ".");
    const std::string text = (rate.negative ? "-" : "") + digits;
    const float expected = std::strtof(text.c_str(), nullptr);
    const float got = rounded_rate(rate);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(expected))
        << text << ": " << std::hexfloat << got << " against " << expected;
  };
  for (const auto &[mantissa, fraction] :
       std::array<std::pair<std::uint64_t, int>, 4>{{{82772096991539, 14},
                                                     {47885961830616, 14},
                                                     {541769003868103, 14},
                                                     {607014012336731, 14}}}) {
    check({mantissa, fraction, false});
    check({mantissa, fraction, true});
  }
  for (int round = 0; round < 200000; ++round) {
    std::uint64_t mantissa = 0;
    for (std::uint64_t k = 0, n = 1 + draw.below(15); k < n; ++k) {
      mantissa = mantissa * 10 + draw.below(10);
    }
    check({mantissa, static_cast<int>(draw.below(15)), draw.below(2) == 0});
  }
}
