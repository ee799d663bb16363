#include "gathered_write.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>

int write_gathered(int fd, std::span<iovec> parts) {
  for (;;) {
    // Empty parts at the front are passed over: a write of none of them
    // would make no progress.
    while (!parts.empty() && parts.front().iov_len == 0) {
      parts = parts.subspan(1);
    }
    if (parts.empty()) {
      return 0;
    }
    const int count = static_cast<int>(std::min<std::size_t>(parts.size(), IOV_MAX));
    const ssize_t written = ::writev(fd, parts.data(), count);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      // writev(2) returns 0 only where no progress can ever be made.
      return written < 0 ? errno : EIO;
    }
    // Past the parts written whole, then into the one written in part.
    auto left = static_cast<std::size_t>(written);
    while (!parts.empty() && left >= parts.front().iov_len) {
      left -= parts.front().iov_len;
      parts = parts.subspan(1);
    }
    if (left != 0) {
      parts.front().iov_base = static_cast<char *>(parts.front().iov_base) + left;
      parts.front().iov_len -= left;
    }
  }
}
