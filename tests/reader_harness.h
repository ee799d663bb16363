// Runs the reader over bytes in memory, handed over in chunks of chosen
// sizes, and prints what it read so a mismatch can be reproduced from a log.
#pragma once

#include "record_reader.h"
#include "stdio_reader.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// Gives the size of the next chunk the source hands over.
using chunk_sizes = std::function<std::size_t()>;

// The offset lives in the closure, so each call goes on where the last one stopped, and once the
// bytes run out each call returns a count of 0 with no error. The bytes are only viewed and must
// outlive the source. next_size is asked on every call, even at the end.
inline byte_source memory_source(std::string_view bytes, chunk_sizes next_size) {
  return
      [bytes, next_size, offset = std::size_t{0}](unsigned char *buffer, std::size_t size) mutable {
        const std::size_t count = std::min({size, next_size(), bytes.size() - offset});
        std::memcpy(buffer, bytes.data() + offset, count);
        offset += count;
        return read_result{count, 0};
      };
}

// Reads until the end marker, or until a read ends where the one before it did, which means the
// reader is stuck or out of input. That last step is kept in the result. The first read has no
// earlier one to compare with, hence the check on the size.
inline std::vector<read_step> read_with_reader(std::string_view bytes, chunk_sizes next_size) {
  record_reader reader(memory_source(bytes, std::move(next_size)), nullptr);
  std::vector<read_step> steps;
  std::uint64_t last_end = 0;
  for (;;) {
    read_step step;
    (void)reader.read(step.record);
    step.end = reader.consumed();
    step.fields = reader.fields_read();
    steps.push_back(step);
    if (is_end_marker(step.record) || (steps.size() > 1 && step.end == last_end)) {
      return steps;
    }
    last_end = step.end;
  }
}

inline std::string escaped(std::string_view bytes) {
  std::string out;
  for (const char ch : bytes) {
    // Without this conversion a byte such as 0x80 could be negative and print as ffffff80.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7f) {
      out += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// The bits are printed beside the rate because NaNs with different payloads look alike as text.
// The stream is set back to decimal before the byte and field counts.
inline std::string describe(const read_step &step) {
  std::ostringstream out;
  out << "{" << step.record.principal << ", " << step.record.payment << ", " << step.record.years
      << ", " << std::hexfloat << step.record.annual_rate << std::defaultfloat << " (bits 0x"
      << std::hex << std::bit_cast<std::uint32_t>(step.record.annual_rate) << std::dec
      << ")} ended at byte " << step.end << " with " << step.fields << " fields";
  return out.str();
}

// Rates are compared by their bits, since == would call equal NaNs different and take -0 for 0.
// Field counts are left to first_difference.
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
  // The shared steps come first, so differing lengths are reported only when every step both sides
  // have agrees.
  const std::size_t common = std::min(ours.size(), stdio.size());
  for (std::size_t i = 0; i < common; ++i) {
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
