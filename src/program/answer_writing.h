// Records judged through the engine door and their answers' lines written
// at once into memory: verdicts alone, or with the columns shown.
#pragma once

#include "answer_text.h"
#include "command_line.h"
#include "engine_door.h"
#include "loan_record.h"
#include "row_text.h"

#include <cstddef>
#include <span>

// The most bytes a record's line takes with these columns: what
// write_answers needs per record.
constexpr std::size_t line_room(columns shown) {
  return shown.any() ? longest_answer : yes_line.bytes.size();
}

// Writes the lines of `records`' answers from `out`, which has
// line_room(shown) bytes for each; gives the bytes written.
std::size_t write_answers(loan::judged_by engine, columns shown,
                          std::span<const loan_record> records, char *out);

// The most bytes a table's row takes beside its own: a comma, the answer,
// and a carriage return before the line feed.
constexpr std::size_t csv_line_room(columns shown) {
  return 1 + (shown.any() ? longest_answer : yes_line.bytes.size()) + 1;
}

// Writes each record's row from `rows`, from row `first` on, then a comma,
// its answer's columns and the row's line end, from `out`, which has the
// rows' bytes and csv_line_room(shown) for each; gives the bytes written.
std::size_t write_csv_answers(loan::judged_by engine, columns shown,
                              std::span<const loan_record> records, const row_text &rows,
                              std::size_t first, char *out);
