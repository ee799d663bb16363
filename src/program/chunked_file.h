// A regular file read on the judging pool's workers, chunk by chunk
// (chunk_reading.h), with the record reader taking over, in order, from
// the first place where a chunk could not be read as usual records: text
// of any other shape, the end marker, a record cut short or the file's
// end. What the workers read beyond that place is dropped; once the
// reader is a stretch past it, the workers take over again. The answers,
// and where and why reading stopped, are the reader's alone would be.
#pragma once

#include "judging_pool.h"
#include "read_records.h"
#include "record_layout.h"

#include <cstddef>
#include <cstdint>

// How reading ended, the errno of a failed read, and how many bytes the
// record reader read in order rather than the workers in chunks.
struct file_outcome {
  read_outcome outcome;
  int error = 0;
  std::uint64_t in_order = 0;
};

// The file open as `fd`, from byte `start` to at least `size` bytes from
// its start as it stood when reading began, read in chunks of `chunk`
// bytes (at most largest_chunk). Pulls the file with pread, so the file
// offset stays as it was; a file that shrinks or changes meanwhile is read
// as far as it goes. Records lie as `layout` says.
file_outcome read_chunked_file(int fd, std::uint64_t start, std::uint64_t size, std::size_t chunk,
                               judging_pool &pool, record_layout layout = record_layout::free);

// From `offset` in the file, as many of `size` bytes as it has there,
// with pread, which leaves the file offset as it was.
read_result read_at(int fd, std::uint64_t offset, unsigned char *bytes, std::size_t size);
// A reader's source: the file from `offset` on, read with read_at.
byte_source file_from(int fd, std::uint64_t offset);

// Chunks of this size make a stretch worth reading on many threads when
// there are two of them or more.
constexpr std::size_t file_chunk = std::size_t{128} * 1024;
