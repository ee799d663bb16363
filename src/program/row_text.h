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

  row_text()
      : bytes_(std::make_unique_for_overwrite<unsigned char[]>(capacity)),
        ends_(std::make_unique_for_overwrite<std::uint32_t[]>(record_batch::capacity)),
        crlf_(std::make_unique_for_overwrite<bool[]>(record_batch::capacity)) {}

  std::size_t room() const { return capacity - used_; }
  // Row `at`'s bytes, the next after those before it.
  void put(std::size_t at, std::span<const unsigned char> bytes, bool crlf) {
    std::memcpy(bytes_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    ends_[at] = static_cast<std::uint32_t>(used_);
    crlf_[at] = crlf;
  }
  void clear() { used_ = 0; }

  // Where row `at`'s bytes start among the rows', its bytes, and whether
  // it ended with CRLF.
  std::size_t start(std::size_t at) const { return at == 0 ? 0 : ends_[at - 1]; }
  std::span<const unsigned char> bytes(std::size_t at) const {
    return {bytes_.get() + start(at), ends_[at] - start(at)};
  }
  bool crlf(std::size_t at) const { return crlf_[at]; }

private:
  std::unique_ptr<unsigned char[]> bytes_;
  std::unique_ptr<std::uint32_t[]> ends_;
  std::unique_ptr<bool[]> crlf_;
  std::size_t used_ = 0;
};
