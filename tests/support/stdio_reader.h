// The C library's own reading of a stream of loan records: the oracle the
// reader is compared with.
#pragma once

#include "loan_record.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// One record as read, how many bytes of the stream were taken by then, and
// how many of its fields the read filled.
struct read_step {
  loan_record record;
  std::uint64_t end = 0;
  int fields = 4;
  // What is wrong with the reader's account of where it stopped; empty
  // when it is right, or when there is none to check.
  std::string problem;
};

inline std::int32_t stdio_clamp(long value) {
  return static_cast<std::int32_t>(value > INT32_MAX   ? INT32_MAX
                                   : value < INT32_MIN ? INT32_MIN
                                                       : value);
}

// Reads records as the program's loop does: until the end marker, or a read
// that takes nothing. fmemopen and ftell tell where each read stopped even
// when a conversion fails part way, which sscanf cannot.
inline std::vector<read_step> read_with_stdio(std::string_view bytes) {
  std::vector<read_step> steps;
  if (bytes.empty()) {
    // fmemopen refuses an empty buffer; the reading is known.
    read_step nothing;
    nothing.fields = 0;
    steps.push_back(nothing);
    return steps;
  }
  FILE *stream = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "r");
  if (stream == nullptr) {
    return steps;
  }
  std::uint64_t last_end = 0;
  for (;;) {
    long principal = 0;
    long payment = 0;
    long years = 0;
    float rate = 0.0F;
    const int converted =
        std::fscanf(stream, "%ld %ld %ld %f", &principal, &payment, &years, &rate);
    read_step step;
    step.fields = converted == EOF ? 0 : converted;
    step.record = {stdio_clamp(principal), stdio_clamp(payment), stdio_clamp(years), rate};
    step.end = static_cast<std::uint64_t>(std::ftell(stream));
    steps.push_back(step);
    if (is_end_marker(step.record) || (steps.size() > 1 && step.end == last_end)) {
      break;
    }
    last_end = step.end;
  }
  std::fclose(stream);
  return steps;
}
