// Bytes from an open file descriptor, as the reader pulls them: a read
// that a signal interrupts before any byte came is made again.
#pragma once

#include "record_reader.h"

#include <cstddef>

read_result read_file(int fd, unsigned char *buffer, std::size_t size);

// The reader's source for `fd`, which stays open for as long as it reads.
byte_source file_source(int fd);
