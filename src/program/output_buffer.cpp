#include "output_buffer.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

int output_buffer::flush() {
  const char *next = bytes_.data();
  std::size_t left = length_;
  length_ = 0;
  while (left > 0) {
    const ssize_t written = ::write(fd_, next, left);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      // write(2) returns 0 only where no progress can ever be made.
      return written < 0 ? errno : EIO;
    }
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  return 0;
}
