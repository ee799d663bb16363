/*
 * Turns a span of loan records into answer text in a caller's buffer. Both public functions pick
 * the answer type by whether a column is shown: bare verdicts if none is, explanations otherwise.
 * The records then go through the engine door, whose callback receives the answers a chunk at a
 * time and appends their lines. The write pointer is captured by reference, so each chunk goes on
 * where the last one ended. Nothing here checks the room left: the caller sizes the buffer with
 * line_room or csv_line_room.
 */
#include "answer_writing.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace {

// Large door chunks: the side-by-side lanes drain once a chunk, and a
// thread's stack holds them.
constexpr std::size_t chunk = 4096;

// Each line copied as one word: the next one overwrites its spare byte,
// which stays within the room of the record it belongs to.
char *write_verdicts(loan::judged_by engine, std::span<const loan_record> records, char *at) {
  // line_room takes yes_line's size for every record, so a larger no_line could run past the
  // buffer.
  static_assert(yes_line.bytes.size() == no_line.bytes.size());
  loan::judge_through_door<verdict, chunk>(
      engine, loan::span_source(records), [&](std::span<const verdict> got) {
        for (const verdict v : got) {
          const verdict_line &line = v == verdict::yes ? yes_line : no_line;
          // After NO the pointer moves 3 bytes though 4 were written, so a following YES starts on
          // the spare byte.
          std::memcpy(at, line.bytes.data(), line.bytes.size());
          at += line.size;
        }
      });
  return at;
}

char *write_explanations(loan::judged_by engine, columns shown,
                         std::span<const loan_record> records, char *at) {
  loan::judge_through_door<loan::explanation, chunk>(engine, loan::span_source(records),
                                                     [&](std::span<const loan::explanation> got) {
                                                       for (const loan::explanation &e : got) {
                                                         at = write_answer(at, e, shown);
                                                       }
                                                     });
  return at;
}

// The row as read, the comma before its new columns.
char *write_row(char *at, const row_text &rows, std::size_t row) {
  const std::span<const unsigned char> bytes = rows.bytes(row);
  std::memcpy(at, bytes.data(), bytes.size());
  at += bytes.size();
  *at++ = ',';
  return at;
}

// The answer's line end made the row's.
char *end_as_row(char *at, const row_text &rows, std::size_t row) {
  // The byte before `at` must be the line feed just written: "NO\n" becomes "NO\r\n", one byte
  // longer, which the last 1 in csv_line_room pays for.
  if (rows.crlf(row)) {
    at[-1] = '\r';
    *at++ = '\n';
  }
  return at;
}

template <class answer>
char *write_rows(loan::judged_by engine, columns shown, std::span<const loan_record> records,
                 const row_text &rows, std::size_t row, char *at) {
  loan::judge_through_door<answer, chunk>(engine, loan::span_source(records),
                                          [&](std::span<const answer> got) {
                                            for (const answer &a : got) {
                                              at = write_row(at, rows, row);
                                              // Chosen at compile time, as write_answer takes an
                                              // explanation and would not compile for a verdict.
                                              if constexpr (std::is_same_v<answer, verdict>) {
                                                const std::string_view word = word_of(a);
                                                at = std::copy(word.begin(), word.end(), at);
                                                *at++ = '\n';
                                              } else {
                                                at = write_answer(at, a, shown, ',');
                                              }
                                              // The index moves on only here, after write_row has
                                              // used it, so a row's text and its line end come
                                              // from the same row.
                                              at = end_as_row(at, rows, row++);
                                            }
                                          });
  return at;
}

} // namespace

std::size_t write_answers(loan::judged_by engine, columns shown,
                          std::span<const loan_record> records, char *out) {
  const char *end = shown.any() ? write_explanations(engine, shown, records, out)
                                : write_verdicts(engine, records, out);
  return static_cast<std::size_t>(end - out);
}

// records[i] is paired with row `first` + i. With both columns an answer adds at most 1 + 28 + 1 =
// 30 bytes to its row.
std::size_t write_csv_answers(loan::judged_by engine, columns shown,
                              std::span<const loan_record> records, const row_text &rows,
                              std::size_t first, char *out) {
  const char *end = shown.any()
                        ? write_rows<loan::explanation>(engine, shown, records, rows, first, out)
                        : write_rows<verdict>(engine, shown, records, rows, first, out);
  return static_cast<std::size_t>(end - out);
}
