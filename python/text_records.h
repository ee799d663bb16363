// Records read from text exactly as the program reads its input: the same
// reading loop, and the end marker ends.
#pragma once

#include "loan_record.h"
#include "record_reader.h"

#include <optional>
#include <string_view>
#include <vector>

struct text_records {
  std::vector<loan_record> records;
  // Where and why reading stopped short, when the text is not records
  // through and through; the records then end with the one cut short.
  std::optional<read_stop> stop;
};

text_records read_text_records(std::string_view text);
