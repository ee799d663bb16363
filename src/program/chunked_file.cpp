#include "chunked_file.h"

#include "byte_classes.h"
#include "chunk_reading.h"
#include "line_ends.h"
#include "record_reader.h"
#include "vector_level.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

// Bytes read past a chunk for the record that starts in it and ends in
// the next: a usual record and the room its reading needs.
constexpr std::size_t lookahead = 1024;

// From `offset` in the file, as many of `size` bytes as it has there.
read_result read_at(int fd, std::uint64_t offset, unsigned char *bytes, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    assert(offset + got <= static_cast<std::uint64_t>(INT64_MAX));
    const ssize_t n = ::pread(fd, bytes + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return {got, n < 0 ? errno : 0};
    }
    got += static_cast<std::size_t>(n);
  }
  return {got, 0};
}

// The reader's source: the file from `offset` on.
byte_source file_from(int fd, std::uint64_t offset) {
  return [fd, offset](unsigned char *buffer, std::size_t size) mutable {
    for (;;) {
      assert(offset <= static_cast<std::uint64_t>(INT64_MAX));
      const ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
      if (n >= 0) {
        offset += static_cast<std::uint64_t>(n);
        return read_result{static_cast<std::size_t>(n), 0};
      }
      if (errno != EINTR) {
        return read_result{0, errno};
      }
    }
  };
}

// The place just past `count` bytes of `bytes`, which start at `from`.
text_position advanced(text_position from, const unsigned char *bytes, std::size_t count,
                       bool avx2) {
  const std::uint64_t ends = count_line_ends(bytes, count, avx2);
  from.offset += count;
  if (ends != 0) {
    from.line_ends += ends;
    const auto *last = static_cast<const unsigned char *>(memrchr(bytes, '\n', count));
    from.line_start = from.offset - count + static_cast<std::uint64_t>(last - bytes) + 1;
  }
  return from;
}

class chunked_file {
public:
  chunked_file(int fd, std::uint64_t start, std::uint64_t size, std::size_t chunk_bytes,
               judging_pool &pool)
      : fd_(fd), start_(start), end_(size > start ? size - start : 0), chunk_(chunk_bytes),
        pool_(pool), chunks_(pool.batch_count()), avx2_(avx2_usable()), sse2_(sse2_usable()),
        in_order_(chunk_bytes) {}

  file_outcome read();

private:
  // One chunk, at its ticket's place in a ring as long as the pool's.
  struct chunk {
    std::uint64_t stretch = 0; // the stretch of chunks it belongs to
    std::uint64_t offset = 0;  // from the start of reading
    std::size_t size = 0;
    bool first = false; // the stretch's first: a record starts there
    bool counted = false;
    chunk_counts counts;
    bool placed = false; // runs_before known
    std::uint64_t runs_before = 0;
    bool read = false;
    chunk_reading reading;
    text_position stop; // for handed_on, from the chunk's start
    std::unique_ptr<unsigned char[]> bytes;
  };
  // How a stretch on the workers ended: at the end marker, or where the
  // record reader takes over.
  struct stretch_end {
    bool marker = false;
    text_position stop;
  };

  chunk &at(std::uint64_t ticket) { return chunks_[ticket % chunks_.size()]; }
  stretch_end read_stretch(text_position from);
  void queue_chunk(std::uint64_t offset, bool first);
  std::optional<stretch_end> settle(std::uint64_t ticket, text_position &before,
                                    std::uint64_t last);
  std::size_t fill(std::uint64_t ticket, record_batch &batch);
  void place_after(std::uint64_t ticket);

  const int fd_;
  const std::uint64_t start_;
  const std::uint64_t end_; // from the start, as the file stood
  const std::size_t chunk_;
  judging_pool &pool_;
  std::vector<chunk> chunks_;
  const bool avx2_;
  const bool sse2_;
  // How far the reader reads in order before the workers may take over.
  std::uint64_t in_order_;

  // Shared, under mutex_: the chunks' counts, places and readings, and
  // the stretch being read (a chunk of another is no longer wanted).
  std::uint64_t stretch_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
};

file_outcome chunked_file::read() {
  text_position at;
  for (;;) {
    if (end_ - std::min(end_, at.offset) >= 2 * std::uint64_t{chunk_}) {
      const stretch_end ended = read_stretch(at);
      if (ended.marker) {
        return {};
      }
      // Handed on within a chunk of where the stretch began: the reader
      // keeps the file longer each time, so that text of another shape
      // everywhere is read in order rather than chunk after chunk.
      const bool soon = ended.stop.offset - at.offset < chunk_;
      in_order_ = soon ? std::min(in_order_ * 2, std::max(end_, in_order_)) : chunk_;
      at = ended.stop;
    }
    const std::uint64_t left = end_ - std::min(end_, at.offset);
    const std::uint64_t pause_at =
        left > in_order_ + 2 * std::uint64_t{chunk_} ? at.offset + in_order_ : UINT64_MAX;
    record_reader reader(file_from(fd_, start_ + at.offset), at);
    const read_outcome outcome = read_records(reader, pool_, pause_at);
    if (outcome.end != read_end::paused) {
      return {outcome, reader.error()};
    }
    if (!pool_.flush()) {
      return {{read_end::taker_failed, {}}, 0};
    }
    at = reader.position();
  }
}

// Chunks from `from` to the end, queued while batches are free and settled
// in order, until one is handed on.
chunked_file::stretch_end chunked_file::read_stretch(text_position from) {
  {
    const std::lock_guard lock(mutex_);
    ++stretch_;
  }
  const std::uint64_t first = pool_.next_ticket();
  std::uint64_t settled = first;
  std::uint64_t offset = from.offset;
  text_position before = from;
  for (;;) {
    while (offset < end_ && pool_.has_room()) {
      queue_chunk(offset, pool_.next_ticket() == first);
      offset += chunk_;
    }
    const std::uint64_t queued = pool_.next_ticket();
    if (settled == queued) {
      if (offset >= end_) {
        return {false, before};
      }
      pool_.wait_for_room();
      continue;
    }
    const std::optional<stretch_end> ended = settle(settled, before, queued);
    if (ended) {
      return *ended;
    }
    ++settled;
  }
}

void chunked_file::queue_chunk(std::uint64_t offset, bool first) {
  const std::uint64_t ticket = pool_.next_ticket();
  {
    const std::lock_guard lock(mutex_);
    chunk &c = at(ticket);
    c.stretch = stretch_;
    c.offset = offset;
    c.size = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_, end_ - offset));
    c.first = first;
    c.counted = false;
    c.placed = first;
    c.runs_before = 0;
    c.read = false;
    if (!first) {
      place_after(ticket - 1);
    }
  }
  pool_.queue([this, ticket](record_batch &batch) { return fill(ticket, batch); });
}

// Waits for the chunk's reading. Its records are due; when it was handed
// on, the chunks queued after it (up to `last`) are dropped.
std::optional<chunked_file::stretch_end>
chunked_file::settle(std::uint64_t ticket, text_position &before, std::uint64_t last) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return at(ticket).read; });
  const chunk &c = at(ticket);
  const chunk_reading reading = c.reading;
  if (reading.end == chunk_end::whole) {
    before.offset = c.offset + c.size;
    before.line_ends += c.counts.line_ends;
    if (c.counts.line_ends != 0) {
      before.line_start = c.offset + c.counts.line_start;
    }
    lock.unlock();
    pool_.decide(ticket, true);
    return std::nullopt;
  }
  // The chunks after it wait no longer for their places.
  ++stretch_;
  changed_.notify_all();
  text_position stop{c.offset + c.stop.offset, before.line_ends + c.stop.line_ends,
                     c.stop.line_ends != 0 ? c.offset + c.stop.line_start : before.line_start};
  lock.unlock();
  pool_.decide(ticket, true);
  for (std::uint64_t t = ticket + 1; t < last; ++t) {
    pool_.decide(t, false);
  }
  return stretch_end{reading.end == chunk_end::marker, stop};
}

// The chunk's place (the runs before it) passed on to those after it
// whose places wait on it, as far as their counts go.
void chunked_file::place_after(std::uint64_t ticket) {
  for (;;) {
    const chunk &c = at(ticket);
    chunk &next = at(ticket + 1);
    if (!c.placed || !c.counted || next.stretch != c.stretch || next.first || next.placed ||
        next.offset != c.offset + c.size) {
      return;
    }
    next.runs_before = c.runs_before + c.counts.runs;
    next.placed = true;
    changed_.notify_all();
    ++ticket;
  }
}

// On a worker: the chunk's bytes and those after it, its counts, then,
// once the chunks before it are counted, its records.
std::size_t chunked_file::fill(std::uint64_t ticket, record_batch &batch) {
  std::unique_lock lock(mutex_);
  chunk &c = at(ticket);
  const std::uint64_t stretch = c.stretch;
  const std::uint64_t offset = c.offset;
  const std::size_t size = c.size;
  const bool first = c.first;
  if (!c.bytes) {
    c.bytes = std::make_unique_for_overwrite<unsigned char[]>(largest_chunk + lookahead + 1);
  }
  unsigned char *const bytes = c.bytes.get();
  lock.unlock();

  // The byte before the chunk says whether a run goes on into it.
  const std::size_t lead = first ? 0 : 1;
  const std::size_t wanted =
      lead + static_cast<std::size_t>(std::min<std::uint64_t>(size + lookahead, end_ - offset));
  const read_result got = read_at(fd_, start_ + offset - lead, bytes, wanted);
  const bool whole = got.count == wanted && got.error == 0;
  const unsigned char *const own = bytes + lead;
  const std::size_t readable = got.count - std::min(got.count, lead);
  const bool after_space = first || (got.count != 0 && scan::is_space(bytes[0]));
  const chunk_counts counts = count_chunk(own, std::min(size, readable), after_space, avx2_, sse2_);

  lock.lock();
  c.counts = counts;
  c.counted = true;
  place_after(ticket);
  changed_.wait(lock, [&] { return c.placed || stretch_ != stretch; });
  const std::uint64_t runs_before = c.runs_before;
  const bool wanted_still = c.placed && stretch_ == stretch;
  lock.unlock();

  chunk_reading reading{0, chunk_end::handed_on, 0};
  if (wanted_still) {
    reading = read_chunk(own, readable, after_space, runs_before, counts, batch, avx2_, sse2_);
    // Bytes missing: the file shrank or failed; the reader finds out.
    if (!whole && reading.end == chunk_end::whole) {
      reading.end = chunk_end::handed_on;
    }
  }
  const text_position stop = advanced({}, own, reading.stop, avx2_);

  lock.lock();
  c.reading = reading;
  c.stop = stop;
  c.read = true;
  changed_.notify_all();
  return reading.records;
}

} // namespace

file_outcome read_chunked_file(int fd, std::uint64_t start, std::uint64_t size, std::size_t chunk,
                               judging_pool &pool) {
  assert(chunk <= largest_chunk && chunk > 0);
  chunked_file file(fd, start, size, chunk, pool);
  return file.read();
}
