// Runs the reader over bytes in memory, handed over in chunks of chosen
// sizes, and prints what it read so a mismatch can be reproduced from a log.
#pragma once

#include "escaped.h"
#include "record_reader.h"
#include "stdio_reader.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// Gives the size of the next chunk the source hands over.
using chunk_sizes = std::function<std::size_t()>;

inline byte_source memory_source(std::string_view bytes, chunk_sizes next_size) {
  return
      [bytes, next_size, offset = std::size_t{0}](unsigned char *buffer, std::size_t size) mutable {
        const std::size_t count = std::min({size, next_size(), bytes.size() - offset});
        std::memcpy(buffer, bytes.data() + offset, count);
        offset += count;
        return read_result{count, 0};
      };
}

// The reader's account of a stop, checked against the bytes: the line and
// column must point, for the end of the input, at the record's first
// field, and otherwise at the field's text, which must be there.
inline std::string stop_problem(std::string_view bytes, std::uint64_t read_from,
                                std::uint64_t read_to, const read_stop &stop) {
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  if (stop.input_ended && stop.fields == 0) {
    return stop.text.empty() ? "" : "text at the end of the input";
  }
  std::size_t offset = 0;
  for (std::uint64_t line = 1; line < stop.line; ++line) {
    offset = bytes.find('\n', offset);
    if (offset == std::string_view::npos || stop.line == 0) {
      return "no line " + std::to_string(stop.line);
    }
    ++offset;
  }
  const std::size_t line_end = std::min(bytes.find('\n', offset), bytes.size());
  if (stop.column == 0 || stop.column - 1 > line_end - offset) {
    return "no column " + std::to_string(stop.column) + " on line " + std::to_string(stop.line);
  }
  offset += stop.column - 1;
  std::size_t first = read_from;
  while (first < bytes.size() && space(bytes[first])) {
    ++first;
  }
  const bool first_field = stop.input_ended || stop.fields == 0;
  if (first_field ? offset != first : offset <= first || offset > read_to) {
    return "points at byte " + std::to_string(offset) + ", the read began at " +
           std::to_string(read_from) + " and ended at " + std::to_string(read_to);
  }
  const bool text_right = stop.input_ended
                              ? stop.text.empty()
                              : !stop.text.empty() && stop.text.size() <= read_stop::text_limit &&
                                    bytes.substr(offset).starts_with(stop.text) &&
                                    std::none_of(stop.text.begin(), stop.text.end(), space);
  return text_right ? "" : "text \"" + stop.text + "\" is not what is there";
}

inline std::vector<read_step> read_with_reader(std::string_view bytes, chunk_sizes next_size) {
  record_reader reader(memory_source(bytes, std::move(next_size)));
  std::vector<read_step> steps;
  // One batch for every call: the records' initialisers would otherwise
  // write all of it for each stream.
  static const auto batch = std::make_unique<record_batch>();
  std::uint64_t last_end = 0;
  for (;;) {
    read_step step;
    // As the program reads: usual records straight from the bytes in hand
    // (every other record, one at a time, so each has its own end); then,
    // while it holds unanswered records, the bytes in hand first, and only
    // if they do not settle the record, more.
    const bool usual = steps.size() % 2 == 0 && reader.read_usual_records(*batch, 0, 1) == 1;
    if (usual) {
      step.record = batch->finish(1)[0];
    }
    if (!usual && reader.read(step.record, pulls::held) == read_status::held) {
      (void)reader.read(step.record);
    }
    step.end = reader.consumed();
    step.fields = reader.fields_read();
    if (step.fields < 4) {
      step.problem = stop_problem(bytes, last_end, step.end, reader.stop());
    }
    steps.push_back(step);
    if (is_end_marker(step.record) || (steps.size() > 1 && step.end == last_end)) {
      return steps;
    }
    last_end = step.end;
  }
}

inline std::string describe(const read_step &step) {
  std::ostringstream out;
  out << "{" << step.record.principal << ", " << step.record.payment << ", " << step.record.years
      << ", " << std::hexfloat << step.record.annual_rate << std::defaultfloat << " (bits 0x"
      << std::hex << std::bit_cast<std::uint32_t>(step.record.annual_rate) << std::dec
      << ")} ended at byte " << step.end << " with " << step.fields << " fields";
  return out.str();
}

inline bool same_step(const read_step &a, const read_step &b) {
  return a.record.principal == b.record.principal && a.record.payment == b.record.payment &&
         a.record.years == b.record.years &&
         std::bit_cast<std::uint32_t>(a.record.annual_rate) ==
             std::bit_cast<std::uint32_t>(b.record.annual_rate) &&
         a.end == b.end;
}

// Empty when both readings agree, else the first difference.
inline std::string first_difference(const std::vector<read_step> &ours,
                                    const std::vector<read_step> &stdio) {
  const std::size_t common = std::min(ours.size(), stdio.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (!ours[i].problem.empty()) {
      return "record " + std::to_string(i) + ": where the reader stopped: " + ours[i].problem;
    }
    if (!same_step(ours[i], stdio[i]) || ours[i].fields != stdio[i].fields) {
      return "record " + std::to_string(i) + ": reader " + describe(ours[i]) + ", stdio " +
             describe(stdio[i]);
    }
  }
  if (ours.size() != stdio.size()) {
    return "reader read " + std::to_string(ours.size()) + " records, stdio " +
           std::to_string(stdio.size());
  }
  return {};
}
