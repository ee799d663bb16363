/*
 * Writes the held bytes out and empties the buffer.
 */
#include "output_buffer.h"

#include "gathered_write.h"

int output_buffer::flush() {
  iovec part{bytes_.data(), length_};
  // Emptied even when the write fails; `part` keeps the length.
  length_ = 0;
  return write_gathered(fd_, std::span(&part, 1));
}
