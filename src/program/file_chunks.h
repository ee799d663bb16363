// What reading a regular file in chunks on the pool's workers shares,
// whether the chunks hold records (chunked_file.h) or table rows
// (chunked_table.h): which chunk a worker fills, the chunks handed to the
// pool one by one, and how far the reader in order goes before the
// workers are tried again.
#pragma once

#include "judging_pool.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

// Which chunk, in a stretch read on the workers.
struct chunk_place {
  std::uint64_t offset = 0; // from the start of reading
  std::size_t size = 0;
  bool first = false; // the stretch's first, where a record or row starts
};

// The chunks of `chunk` bytes from `from` to `end` (the last shorter)
// queued on the pool, each filled on a worker by
// fill(ticket, place, batch, rows).
template <typename Fill>
void produce_chunks(judging_pool &pool, std::uint64_t from, std::uint64_t end, std::size_t chunk,
                    Fill fill) {
  pool.produce(
      [=, offset = from, first = true]() mutable -> std::optional<judging_pool::filler> {
        if (offset >= end) {
          return std::nullopt;
        }
        const chunk_place place{
            offset, static_cast<std::size_t>(std::min<std::uint64_t>(chunk, end - offset)), first};
        offset += place.size;
        first = false;
        return [fill, place](std::uint64_t ticket, record_batch &batch, row_text *rows) {
          return fill(ticket, place, batch, rows);
        };
      },
      static_cast<std::size_t>((end - from + chunk - 1) / chunk));
}

// How far the reader in order reads before it hands the file back to the
// workers: a chunk at first, and twice as far each time the workers hand
// it on again within a chunk of where they began, so that text of another
// shape everywhere is read in order rather than chunk after chunk.
class reader_stretch {
public:
  reader_stretch(std::uint64_t size, std::size_t chunk)
      : size_(size), chunk_(chunk), bytes_(chunk) {}

  // Whether what is left from `offset` is worth the workers: two chunks.
  bool for_workers(std::uint64_t offset) const { return left(offset) >= 2 * std::uint64_t{chunk_}; }

  // The workers, started at `began`, handed on at `stop`.
  void handed_on(std::uint64_t began, std::uint64_t stop) {
    const bool soon = stop - began < chunk_;
    bytes_ = soon ? std::min(bytes_ * 2, std::max(size_, bytes_)) : chunk_;
  }

  // Where the reader starting at `offset` pauses for the workers;
  // UINT64_MAX to read to the end, when too little would be left for them.
  std::uint64_t pause_at(std::uint64_t offset) const {
    return left(offset) > bytes_ + 2 * std::uint64_t{chunk_} ? offset + bytes_ : UINT64_MAX;
  }

private:
  std::uint64_t left(std::uint64_t offset) const { return size_ - std::min(size_, offset); }

  std::uint64_t size_;
  std::size_t chunk_;
  std::uint64_t bytes_;
};
