// A stretch of a table in a regular file read on the judging pool's
// workers, chunk by chunk, as chunked_file.h reads records. A chunk's
// rows are read from just past its first line feed, as if that were
// outside quotes; the chunks are settled in order, and a chunk's rows are
// the table's only if they start exactly where the rows of the chunk
// before it ended. Any doubt (that guess wrong, a row longer than a
// chunk's lookahead, a fault, the file's end inside a row) ends the
// stretch at the first row not taken, for one reader to go on from in
// order: what the workers read beyond it is dropped.
#pragma once

#include "csv_reader.h"
#include "judging_pool.h"

#include <cstddef>
#include <cstdint>

// Where the stretch ended: the start of the first row the workers did not
// take, or the end of the file.
struct table_stretch {
  table_place stop;
  bool file_ended = false;
};

// The rows from `from` on, of a table laid out as `layout`, in the file
// open as `fd` from byte `start` and `size` bytes long from there, in
// chunks of `chunk` bytes (at most table_chunk), their answers through
// `pool`, made for a table.
table_stretch read_table_stretch(int fd, std::uint64_t start, std::uint64_t size, std::size_t chunk,
                                 const table_layout &layout, table_place from, judging_pool &pool);

// The chunk size for tables: a chunk's rows, and the one it ends inside,
// fit a batch's row_text.
constexpr std::size_t table_chunk = std::size_t{128} * 1024;
