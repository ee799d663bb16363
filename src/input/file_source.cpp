/*
 * Adapts POSIX read to the reader's byte_source, giving a byte count or an errno value.
 */
#include "file_source.h"

#include <cerrno>
#include <unistd.h>

read_result read_file(int fd, unsigned char *buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    // Zero, the input's end, also returns here, with error 0.
    if (got >= 0) {
      return {static_cast<std::size_t>(got), 0};
    }
    if (errno != EINTR) {
      return {0, errno};
    }
  }
}

byte_source file_source(int fd) {
  return [fd](unsigned char *buffer, std::size_t size) { return read_file(fd, buffer, size); };
}
