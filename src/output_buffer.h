// Output gathered in a fixed buffer and written to a file descriptor.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <string_view>

class output_buffer {
public:
  explicit output_buffer(int fd) : fd_(fd) {}

  // Both return 0, or the errno of a failed write.
  int append(std::string_view text) {
    if (text.size() > bytes_.size() - length_) {
      if (const int error = flush(); error != 0) {
        return error;
      }
    }
    // Only short lines are ever appended, so after a flush they fit.
    assert(text.size() <= bytes_.size() - length_);
    std::memcpy(bytes_.data() + length_, text.data(), text.size());
    length_ += text.size();
    return 0;
  }
  // The first `size` (at most four) of four bytes, copied as one word; the
  // bytes past `size` are overwritten by whatever comes next.
  int append_four(const std::array<char, 4> &bytes, std::size_t size) {
    assert(size <= bytes.size());
    if (bytes_.size() - length_ < bytes.size()) {
      if (const int error = flush(); error != 0) {
        return error;
      }
    }
    std::memcpy(bytes_.data() + length_, bytes.data(), bytes.size());
    length_ += size;
    return 0;
  }
  int flush();
  bool empty() const { return length_ == 0; }

private:
  int fd_;
  std::size_t length_ = 0;
  // Large enough that writing costs few system calls: each is dear
  // under virtualisation.
  std::array<char, std::size_t{64} * 1024> bytes_{};
};
