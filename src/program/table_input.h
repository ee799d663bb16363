// The input read as a table (--csv, csv_reader.h): the header written at
// once with the new columns' names, each row queued on the judging pool
// with its bytes, and a row too long to hold written as it is read once
// everything before it is out.
#pragma once

#include "command_line.h"
#include "judging_pool.h"

#include <string>

// How reading the table ended: as a filter ends (filter.h), and what to
// say.
struct table_outcome {
  int status = 0;
  std::string message;
};

// Reads the table from `fd` to its end or its first fault; the answers go
// out through `pool`, made for a table, or straight to `out`. A regular
// file is read `in_chunks` on the pool's workers and the calling thread,
// at any count of workers: a table's rows take longer to read than to
// judge, so the reading thread shares the reading.
table_outcome read_table(int fd, judging_pool &pool, int out, columns shown, bool in_chunks);
