// Output gathered in a fixed buffer and written to a file descriptor.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

class output_buffer {
public:
  explicit output_buffer(int fd) : fd_(fd) {}

  // Both return 0, or the errno of a failed write.
  int append(std::string_view text);
  int flush();

private:
  int fd_;
  std::size_t length_ = 0;
  std::array<char, 16 * 1024> bytes_{};
};
