// Seeded hostile streams of bytes, read by the reader in random chunks and
// by the C library's fscanf; every field of every record (rates by their
// bits) and where each read stopped must agree.
// LOANCHECK_LONG_TESTS=1 runs a hundred times as many streams.
#include "reader_harness.h"
#include "seeded_draws.h"
#include "stdio_reader.h"
#include "test_scale.h"
#include "vector_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// Stream i is made from seed + i, the number a failure prints, so one bad stream can be made again
// without the ones before it.
constexpr std::uint64_t seed = 20261215;
constexpr std::size_t default_streams = 100'000;
// Failures are non-fatal; the loop stops once this many streams have disagreed, so one broken path
// doesn't flood the log.
constexpr int max_failures = 10;

std::size_t stream_count() { return test_scale::count(default_streams); }

// Binary32 values and the exact decimal halfway points between them, the
// overflow threshold and half the least subnormal among them.
const char *const edge_values[] = {
    "340282346638528859811704183484516925440",
    "340282356779733661637539395458142568448",
    "3.4028235677973366e38",
    "3.4028235e38",
    "3.4028236e38",
    "7."
    "0064923216240853546186479164495806564013097093825788587853414194489554134293030074331909418106"
    "0791015625e-46",
    "1."
    "4012984643248170709237295832899161312802619418765157717570682838897910826858606014866381883621"
    "2158203125e-45",
    "1.1754942106924410754870294448492873488270524287458933338571745305715888704756189042655023e-"
    "38",
    "1e-46",
    "1.4e-45",
    "0."
    "0000000000000000000000000000000000000000000007006492321624085354618647916449580656401309709382"
    "57885878534141944895541342930300743319094181060791015626",
    "16777217",
    "1.000000059604644775390625",
    "0x1.fffffep127",
    "0x1.ffffffp127",
    "0x1p-150",
    "0x0.000002p-126",
    "0x1.0000018p0",
    // Hexadecimal halfway points; a tail of digits takes them past the
    // reader's kept hex digits.
    "0x1.000001",
    "0x1.fffffe8",
    "0x0.000003p-126",
};

// Kept in lower case because word() makes capitals by shifting from 'a' to 'A'.
const char *const words[] = {"inf", "infinity", "nan"};

// One generator supplies the stream's bytes, then the chunk policy, then the chunk sizes drawn
// while the reader runs. Repeating a failure therefore needs the same calls in the same order, and
// adding or moving a single draw changes the streams that every seed gives.
class stream_maker {
public:
  explicit stream_maker(std::uint64_t stream_seed) : rng_(stream_seed) {}

  std::string make() {
    std::string out;
    // Drawn once per stream: at 0.0 no field comes from hostile(), while at 0.5 about half do and
    // reading tends to stop early.
    const double hostility = pick({0.0, 0.005, 0.02, 0.1, 0.5});
    const std::size_t records = 1 + below(100);
    for (std::size_t r = 0; r < records; ++r) {
      for (int field = 0; field < 4; ++field) {
        separator(out);
        if (chance(hostility)) {
          hostile(out);
        } else if (field < 3) {
          integer(out);
        } else {
          real(out, true);
        }
      }
    }
    // The leading space keeps the end marker apart from the last field. The other streams are left
    // to run out of bytes.
    if (chance(0.3)) {
      out += " 0 0 0 0";
    }
    return out;
  }

  // Single bytes put a chunk boundary between every two characters of a number, while the last
  // policy lets the source fill whatever the reader asks for. Drawn sizes start at 1, since a
  // chunk of 0 bytes would look like the end of the input.
  std::size_t chunk_size() {
    switch (chunk_policy_) {
    case 0:
      return 1;
    case 1:
      return 1 + below(8);
    case 2:
      return 1 + below(4096);
    default:
      return record_reader::buffer_size;
    }
  }

  void choose_chunk_policy() { chunk_policy_ = below(4); }

private:
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(gen::below(rng_, n)); }
  bool chance(double p) { return gen::unit(rng_) < p; }
  double pick(std::initializer_list<double> values) { return values.begin()[below(values.size())]; }

  void digits(std::string &out, std::size_t count, const char *alphabet = "0123456789") {
    const std::size_t size = std::strlen(alphabet);
    for (std::size_t i = 0; i < count; ++i) {
      out += alphabet[below(size)];
    }
  }

  // Half the draws give 1 to 6 digits, and one in eight gives none. Only one in 128 gives 100 to
  // 899, enough at times to pass the reader's 800 kept digits without making most streams long.
  std::size_t digit_count() {
    switch (below(8)) {
    case 0:
      return 0;
    case 1:
      return 10 + below(20);
    case 2:
      return below(16) == 0 ? 100 + below(800) : 1 + below(3);
    default:
      return 1 + below(6);
    }
  }

  void sign(std::string &out) {
    const char *const signs[] = {"", "", "", "-", "+"};
    out += signs[below(std::size(signs))];
  }

  void separator(std::string &out) {
    static const char spaces[] = " \t\n\v\f\r";
    // One separator in fifty is empty, so 12 and 34 run together as 1234 and the later fields move
    // up by one.
    const std::size_t count = chance(0.02) ? 0 : 1 + below(below(4) == 0 ? 4 : 1);
    for (std::size_t i = 0; i < count; ++i) {
      out += chance(0.7) ? ' ' : spaces[below(6)];
    }
  }

  void integer(std::string &out) {
    sign(out);
    if (chance(0.1)) {
      out.append(chance(0.5) ? 1 + below(4) : 50 + below(300), '0');
    }
    // One integer in ten may have up to 30 digits, beyond what 32 or 64 bits hold; the zeros
    // before it lengthen the text without changing its value.
    digits(out, 1 + (chance(0.1) ? below(30) : below(5)));
  }

  // Strict reals always read; loose ones may stop the stream.
  void real(std::string &out, bool strict) {
    switch (below(8)) {
    case 0:
      hex_real(out, strict);
      break;
    case 1:
      word(out, strict);
      break;
    case 2:
      halfway(out);
      break;
    case 3:
      sign(out);
      // The tail lands on whatever ends the text: it moves 1.000000059604644775390625 just past
      // its tie, but lengthens the exponent of 1e-46.
      out += edge_values[below(std::size(edge_values))];
      if (chance(0.3)) {
        tail(out);
      }
      break;
    case 4:
      if (chance(0.5)) {
        far_exponent(out);
      } else {
        shifted(out);
      }
      break;
    default:
      decimal_real(out, strict);
    }
  }

  void decimal_real(std::string &out, bool strict) {
    sign(out);
    if (chance(0.05)) {
      out.append(50 + below(500), '0');
    }
    // A strict real has a digit before the point; a loose one may have none there, giving .5, a
    // lone point or nothing at all.
    digits(out, std::max<std::size_t>(digit_count(), strict ? 1 : 0));
    if (chance(0.6)) {
      out += '.';
      digits(out, digit_count());
    }
    if (chance(0.4)) {
      exponent(out, chance(0.5) ? "e" : "E");
    }
  }

  void exponent(std::string &out, const char *letter) {
    out += letter;
    sign(out);
    // One exponent in five has no digits, as in 1e or 1e+, and a few have up to 25, too many for
    // an integer type to hold.
    digits(out, below(5) == 0 ? 0 : 1 + below(below(6) == 0 ? 25 : 3));
  }

  void hex_real(std::string &out, bool strict) {
    sign(out);
    out += chance(0.5) ? "0x" : "0X";
    const char *hex = "0123456789abcdefABCDEF";
    // The remainder keeps hex digits below 40, but it can turn a long count into 0 (120 % 40), so
    // the strict minimum is applied after it.
    digits(out, std::max<std::size_t>(digit_count() % 40, strict ? 1 : 0), hex);
    if (chance(0.5)) {
      out += '.';
      digits(out, digit_count() % 40, hex);
    }
    if (chance(0.6)) {
      exponent(out, chance(0.5) ? "p" : "P");
    }
  }

  // A prefix of a word in mixed case, whole when it should read.
  void word(std::string &out, bool whole) {
    sign(out);
    const std::string chosen = words[below(std::size(words))];
    // Even a whole word is cut at a random length one time in ten, so prefixes such as infin turn
    // up in strict fields too.
    const std::size_t length = whole && chance(0.9) ? chosen.size() : 1 + below(chosen.size());
    for (std::size_t i = 0; i < length; ++i) {
      const char c = chosen[i];
      out += chance(0.5) ? c : static_cast<char>(c - 'a' + 'A');
    }
    if (chance(0.2)) {
      // These test where a word ends: nan may take a bracketed suffix, and an i after inf starts
      // infinity without finishing it.
      const char *const after[] = {"(12)", "(", "()", "x", "i", "I", "n", "y", "e5", ".5"};
      out += after[below(std::size(after))];
    }
  }

  // The exact decimal midpoint of a random binary32 and the next one up,
  // pushed a little either side or left as a tie.
  void halfway(std::string &out) {
    // The mask clears the sign and the lowest exponent bit, so the bits cannot be an infinity or a
    // NaN; sign() adds a sign later.
    std::uint32_t bits = static_cast<std::uint32_t>(rng_()) & 0x7f7fffffU;
    if (chance(0.3)) {
      bits &= 0x00ffffffU; // subnormals and the smallest normals
    }
    const float low = std::bit_cast<float>(bits);
    // Neighbouring floats have 24-bit significands and their midpoint needs 25, so the double is
    // exact: 0.5 and 0.5 + 2^-24 give 0.5 + 2^-25.
    const double mid = (double{low} + double{std::nextafter(low, INFINITY)}) / 2;
    char text[200];
    // A binary32 midpoint has at most 113 significant digits, so the 121 printed here are exact
    // and the rest are zeros.
    std::snprintf(text, sizeof text, "%.120e", mid);
    std::string digits_text = text;
    const std::size_t e = digits_text.find('e');
    std::string mantissa = digits_text.substr(0, e);
    const std::string power = digits_text.substr(e);
    while (mantissa.back() == '0') {
      mantissa.pop_back();
    }
    // Past the reader's 800 kept digits only the sticky digit tells.
    const std::size_t zeros = chance(0.5) ? below(300) : 600 + below(600);
    // A 1 after the zeros puts the value just above the tie, and a lowered or cut last digit puts
    // it below. Zeros alone, or no change, leave the tie itself, which rounds to the even
    // neighbour.
    switch (below(6)) {
    case 0:
      mantissa.append(zeros, '0');
      mantissa += '1';
      break;
    case 4:
      mantissa.append(zeros, '0');
      break;
    case 1:
      if (std::isdigit(static_cast<unsigned char>(mantissa.back())) != 0 && mantissa.back() > '0') {
        --mantissa.back();
      }
      break;
    case 2:
      mantissa.resize(std::max<std::size_t>(3, mantissa.size() - below(4)));
      break;
    default:
      break;
    }
    sign(out);
    out += mantissa + power;
  }

  void far_exponent(std::string &out) {
    sign(out);
    digits(out, 1 + below(3));
    if (chance(0.3)) {
      out += '.';
      digits(out, 1 + below(3));
    }
    out += 'e';
    sign(out);
    // Exponents of 35 to 49 lie around binary32's overflow near 3.4e38 and its underflow near
    // 1e-45; the others have 5 to 29 digits.
    if (chance(0.5)) {
      out += std::to_string(35 + below(15));
    } else {
      digits(out, 5 + below(25));
    }
  }

  // Long runs of zeros whose place the exponent makes up for, give or take.
  void shifted(std::string &out) {
    sign(out);
    const std::size_t zeros = below(1500);
    // The cast comes before the subtraction because below() gives an unsigned value, which would
    // wrap under 55.
    const long near = static_cast<long>(below(100)) - 55;
    // The exponent cancels the zeros and leaves about 10^near. With 1000 zeros, near 5 and the
    // digit 7, the first form is 0.(zeros)7e1005, or 7e4, and the second is 7(zeros)e-995, or 7e5.
    if (chance(0.5)) {
      out += "0.";
      out.append(zeros, '0');
      digits(out, 1 + below(12));
      out += 'e';
      out += std::to_string(static_cast<long>(zeros) + near);
    } else {
      digits(out, 1 + below(12));
      out.append(zeros, '0');
      out += 'e';
      out += std::to_string(near - static_cast<long>(zeros));
    }
  }

  void tail(std::string &out) {
    if (chance(0.5)) {
      out.append(below(200), '0');
    }
    digits(out, 1 + below(3));
  }

  void hostile(std::string &out) {
    static const char stray[] = "!#$%&()*,/:;<=>?@[]^_`{|}~xXpPeE.+-iInN0";
    switch (below(9)) {
    case 0:
      // The - 1 leaves out the literal's closing NUL, which has its own case below.
      out += stray[below(std::size(stray) - 1)];
      break;
    case 1:
      out += '\0';
      break;
    case 2:
      // Bytes from 0x80 up are negative in a signed char, and 0xff would then equal EOF.
      out += static_cast<char>(0x80 + below(0x80));
      break;
    case 3: {
      const char *const bits[] = {"+-",  "-+",  ".",   "-.",    "0x",   "-0x",  "0x.",  "1e",
                                  "1e+", "1e-", ".e5", "0x.p1", "0xp3", "00x1", "0x1p", "e5"};
      out += bits[below(std::size(bits))];
      break;
    }
    case 4:
      word(out, false);
      break;
    case 5:
      hex_real(out, false);
      break;
    case 6:
      integer(out);
      break;
    default:
      // In an integer field a real such as 1.5 is read as 1, and .5 is left for the next field.
      real(out, false);
    }
  }

  std::mt19937_64 rng_;
  std::size_t chunk_policy_ = 0;
};

// Every vector level reads the same streams: the portable twins are held
// to the C library as the wider paths are.
using reader_differential = at_every_level;

TEST_P(reader_differential, agrees_with_fscanf_on_generated_streams) {
  const std::size_t streams = stream_count();
  std::size_t records = 0;
  std::size_t bytes = 0;
  int failures = 0;
  for (std::size_t i = 0; i < streams && failures < max_failures; ++i) {
    stream_maker maker(seed + i);
    const std::string input = maker.make();
    maker.choose_chunk_policy();
    const std::vector<read_step> stdio = read_with_stdio(input);
    // The chunk sizes come from the same maker, so it must outlive this call; the stdio reading
    // draws nothing from it.
    const std::vector<read_step> ours = read_with_reader(input, [&] { return maker.chunk_size(); });
    const std::string difference = first_difference(ours, stdio);
    if (!difference.empty()) {
      ++failures;
      ADD_FAILURE() << "seed " << seed + i << ", input \"" << escaped(input) << "\"\n"
                    << difference;
    }
    records += stdio.size();
    bytes += input.size();
  }
  RecordProperty("streams", std::to_string(streams));
  RecordProperty("records", std::to_string(records));
  std::printf("compared %zu streams, %zu records, %zu bytes\n", streams, records, bytes);
}

AT_EVERY_LEVEL(reader_differential);

} // namespace
