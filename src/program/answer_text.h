// The text of the answers: the verdicts' words, one home for them, and
// the columns --balance and --payoff add: "NO 1 -", "YES -5 0", "NO - -".
#pragma once

#include "command_line.h"
#include "explanation.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The words of the verdicts.
constexpr std::string_view yes_word = "YES";
constexpr std::string_view no_word = "NO";

inline std::string_view word_of(verdict v) { return v == verdict::yes ? yes_word : no_word; }

// A verdict's line as one four-byte word: its word, the line end, and for
// "NO\n" a spare byte that the next line overwrites. Lines of verdicts
// alone are written a word at a time.
struct verdict_line {
  std::array<char, 4> bytes{};
  std::size_t size = 0;
};

constexpr verdict_line line_of(std::string_view word) {
  verdict_line line;
  std::copy(word.begin(), word.end(), line.bytes.begin());
  line.bytes[word.size()] = '\n';
  line.size = word.size() + 1;
  return line;
}

constexpr verdict_line yes_line = line_of(yes_word);
constexpr verdict_line no_line = line_of(no_word);

// The longest answer: YES, two columns of a space and 11 bytes
// ("-2147483648"), and the line end.
constexpr std::size_t longest_column = 1 + 11;
constexpr std::size_t longest_answer = yes_word.size() + 2 * longest_column + 1;

// Writes `value` in decimal at `at`; returns the end.
inline char *write_integer(char *at, int32_t value) {
  uint32_t size = static_cast<uint32_t>(value);
  if (value < 0) {
    *at++ = '-';
    size = 0U - size;
  }
  std::array<char, 10> digits;
  std::size_t first = digits.size();
  do {
    digits[--first] = static_cast<char>('0' + size % 10);
    size /= 10;
  } while (size != 0);
  std::memcpy(at, digits.data() + first, digits.size() - first);
  return at + (digits.size() - first);
}

// Writes the separator (a space, or a table's comma) and the column's
// value, or '-' for none; returns the end.
inline char *write_column(char *at, bool known, int32_t value, char separator = ' ') {
  *at++ = separator;
  if (!known) {
    *at = '-';
    return at + 1;
  }
  return write_integer(at, value);
}

// Writes the answer's line at `at`, at most longest_answer bytes; returns
// its end.
inline char *write_answer(char *at, const loan::explanation &answer, columns shown,
                          char separator = ' ') {
  const std::string_view word = word_of(answer.answer);
  at = std::copy(word.begin(), word.end(), at);
  // No month ran: nothing to show in either column.
  const bool ran = !answer.first_month_decided;
  if (shown.balance) {
    at = write_column(at, ran, answer.balance, separator);
  }
  if (shown.payoff) {
    at = write_column(at, ran && answer.payoff != loan::never_paid, answer.payoff, separator);
  }
  *at++ = '\n';
  return at;
}
