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
  // Room for `size` bytes (at most the capacity) after what is held,
  // written out first if need be; then up to `size` bytes may be put at
  // end() and taken in with taken_to().
  int make_room(std::size_t size) {
    assert(size <= capacity);
    return bytes_.size() - length_ < size ? flush() : 0;
  }
  char *end() { return bytes_.data() + length_; }
  void taken_to(const char *last) { length_ = static_cast<std::size_t>(last - bytes_.data()); }
  int flush();

  static constexpr std::size_t capacity = std::size_t{64} * 1024;
  bool empty() const { return length_ == 0; }

private:
  int fd_;
  std::size_t length_ = 0;
  // Large enough that writing costs few system calls: each is dear
  // under virtualisation.
  // Uninitialised: only what is written is ever read.
  std::array<char, capacity> bytes_;
};
