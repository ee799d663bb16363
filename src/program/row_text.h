// The bytes of a batch's rows when the input is a table: each row as
// read, without its line end, to be written again before its verdict;
// one after another, with where each ends and how.
#pragma once

#include "record_batch.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

class row_text {
public:
  // The rows' bytes a batch holds at most; a longer row is written as it
  // is read (csv_reader.h).
  static constexpr std::size_t capacity = std::size_t{256} * 1024;
  // Bytes writable past the capacity, for a reader's look past its text.
  static constexpr std::size_t slack = 32;

  row_text()
      : bytes_(std::make_unique_for_overwrite<unsigned char[]>(capacity + slack)),
        starts_(std::make_unique_for_overwrite<std::uint32_t[]>(record_batch::capacity)),
        ends_(std::make_unique_for_overwrite<std::uint32_t[]>(record_batch::capacity)),
        crlf_(std::make_unique_for_overwrite<bool[]>(record_batch::capacity)) {}

  std::size_t room() const { return capacity - used_; }
  // Row `at`'s bytes, copied after those before it.
  void put(std::size_t at, std::span<const unsigned char> bytes, bool crlf) {
    std::memcpy(bytes_.get() + used_, bytes.data(), bytes.size());
    place(at, used_, bytes.size(), crlf);
    used_ += bytes.size();
  }
  void clear() { used_ = 0; }

  // The memory itself, for text read straight into it, which then takes
  // up `size` bytes; and row `at` as `size` bytes of it from `start`, past
  // those of the rows before it.
  unsigned char *memory() { return bytes_.get(); }
  void fill(std::size_t size) { used_ = size; }
  void place(std::size_t at, std::size_t start, std::size_t size, bool crlf) {
    starts_[at] = static_cast<std::uint32_t>(start);
    ends_[at] = static_cast<std::uint32_t>(start + size);
    crlf_[at] = crlf;
  }

  // Where row `at`'s bytes start in the memory, never before the end of
  // those before it; its bytes, and whether it ended with CRLF.
  std::size_t start(std::size_t at) const { return starts_[at]; }
  std::span<const unsigned char> bytes(std::size_t at) const {
    return {bytes_.get() + starts_[at], ends_[at] - starts_[at]};
  }
  bool crlf(std::size_t at) const { return crlf_[at]; }

private:
  std::unique_ptr<unsigned char[]> bytes_;
  std::unique_ptr<std::uint32_t[]> starts_;
  std::unique_ptr<std::uint32_t[]> ends_;
  std::unique_ptr<bool[]> crlf_;
  std::size_t used_ = 0;
};
