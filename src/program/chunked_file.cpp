#include "chunked_file.h"

#include "byte_classes.h"
#include "chunk_reading.h"
#include "file_chunks.h"
#include "line_ends.h"
#include "record_reader.h"
#include "vector_level.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <vector>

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
    const read_result got = read_at(fd, offset, buffer, size);
    offset += got.count;
    return got;
  };
}

namespace {

// Bytes read past a chunk for the record that starts in it and ends in
// the next: a usual record and the room its reading needs.
constexpr std::size_t lookahead = 1024;

// The place just past `count` bytes, from their start.
text_position within(const unsigned char *bytes, std::size_t count, bool avx2) {
  text_position at{count, count_line_ends(bytes, count, avx2), 0};
  if (at.line_ends != 0) {
    const auto *last = static_cast<const unsigned char *>(memrchr(bytes, '\n', count));
    at.line_start = static_cast<std::uint64_t>(last - bytes) + 1;
  }
  return at;
}

// A place given from `start` on, as a place of its own.
text_position after(const text_position &start, const text_position &from_start) {
  return {start.offset + from_start.offset, start.line_ends + from_start.line_ends,
          from_start.line_ends != 0 ? start.offset + from_start.line_start : start.line_start};
}

class chunked_file {
public:
  chunked_file(int fd, std::uint64_t start, std::uint64_t size, std::size_t chunk_bytes,
               judging_pool &pool, record_layout layout)
      : fd_(fd), start_(start), end_(size > start ? size - start : 0), chunk_(chunk_bytes),
        pool_(pool), chunks_(pool.batch_count()), avx2_(avx2_usable()), sse2_(sse2_usable()),
        layout_(layout), reader_stretch_(end_, chunk_bytes) {}

  file_outcome read();

private:
  // What a worker found in a chunk, at its ticket's place in a ring as
  // long as the pool's, so that it is free again once its batch is.
  struct chunk {
    std::uint64_t ticket = 0;
    bool read = false;
    chunk_place place;
    chunk_counts counts;
    // The runs before where its reading started: the right place when
    // they finish the record begun before the chunk.
    std::uint64_t runs_before_start = 0;
    chunk_reading reading;
    text_position stop; // reading.stop's, from the chunk's start
  };
  // How a stretch on the workers ended: at the end marker, or where the
  // record reader takes over.
  struct stretch_end {
    bool marker = false;
    text_position stop;
  };
  // A decision on a batch, taken under mutex_ and given to the pool after.
  struct decision {
    std::uint64_t ticket = 0;
    bool due = false;
  };

  chunk &at(std::uint64_t ticket) { return chunks_[ticket % chunks_.size()]; }
  stretch_end read_stretch(text_position from);
  std::size_t fill(std::uint64_t ticket, chunk_place place, record_batch &batch);
  void settle(std::vector<decision> &decided);
  std::optional<stretch_end> settle_one(const chunk &c, std::vector<decision> &decided);

  const int fd_;
  const std::uint64_t start_;
  const std::uint64_t end_; // from the start, as the file stood
  const std::size_t chunk_;
  judging_pool &pool_;
  std::vector<chunk> chunks_;
  const bool avx2_;
  const bool sse2_;
  const record_layout layout_;
  // How far the reader reads in order before the workers may take over.
  reader_stretch reader_stretch_;

  // Shared, under mutex_: the chunks' findings, and the stretch's
  // settling in order: the next ticket to settle, the runs before its
  // chunk, where that chunk starts, just past the last record read, and
  // how the stretch ended once it has.
  std::mutex mutex_;
  std::condition_variable ended_cv_;
  std::uint64_t settled_ = 0;
  std::uint64_t runs_ = 0;
  text_position chunk_start_;
  text_position last_stop_;
  std::optional<stretch_end> ended_;
};

file_outcome chunked_file::read() {
  text_position at;
  std::uint64_t in_order = 0;
  for (;;) {
    if (reader_stretch_.for_workers(at.offset)) {
      const stretch_end ended = read_stretch(at);
      if (ended.marker) {
        return {{}, 0, in_order};
      }
      reader_stretch_.handed_on(at.offset, ended.stop.offset);
      at = ended.stop;
    }
    record_reader reader(file_from(fd_, start_ + at.offset), at, layout_);
    const read_outcome outcome = read_records(reader, pool_, reader_stretch_.pause_at(at.offset));
    in_order += reader.consumed() - at.offset;
    if (outcome.end != read_end::paused) {
      return {outcome, reader.error(), in_order};
    }
    if (!pool_.flush()) {
      return {{read_end::taker_failed, {}}, 0, in_order};
    }
    at = reader.position();
  }
}

// Chunks from `from` to the end, queued by the pool as batches are free
// and settled in order by the workers, until one is handed on.
chunked_file::stretch_end chunked_file::read_stretch(text_position from) {
  std::unique_lock lock(mutex_);
  settled_ = pool_.next_ticket();
  runs_ = 0;
  chunk_start_ = from;
  last_stop_ = from;
  ended_.reset();
  lock.unlock();
  produce_chunks(pool_, from.offset, end_, chunk_,
                 [this](std::uint64_t ticket, chunk_place place, record_batch &batch, row_text *) {
                   return fill(ticket, place, batch);
                 });
  lock.lock();
  ended_cv_.wait(lock, [this] { return ended_.has_value(); });
  const stretch_end ended = *ended_;
  lock.unlock();
  // The chunks dropped may still be being read.
  pool_.wait_for_fillers();
  return ended;
}

// On a worker: the chunk's bytes and those after it, its counts, and its
// records from where one most likely starts; then the chunks read so far
// settled in order.
std::size_t chunked_file::fill(std::uint64_t ticket, chunk_place place, record_batch &batch) {
  // On the worker's stack, which grows into them without a mapping of
  // its own; not initialised, as only what is read is used.
  std::array<unsigned char, largest_chunk + lookahead + 1> held;
  unsigned char *const bytes = held.data();

  // The byte before the chunk says whether a run goes on into it.
  const std::size_t lead = place.first ? 0 : 1;
  const std::size_t wanted = lead + static_cast<std::size_t>(std::min<std::uint64_t>(
                                        place.size + lookahead, end_ - place.offset));
  const read_result got = read_at(fd_, start_ + place.offset - lead, bytes, wanted);
  const unsigned char *const own = bytes + lead;
  const std::size_t readable = got.count - std::min(got.count, lead);
  const bool after_space = place.first || (got.count != 0 && scan::is_space(bytes[0]));
  const std::size_t own_size = std::min(place.size, readable);
  const chunk_counts counts = count_chunk(own, own_size, after_space, avx2_, sse2_);
  const std::size_t from =
      place.first ? 0 : likely_record_start(own, own_size, got.count != 0 && bytes[0] == '\n');
  const std::uint64_t runs_before_start = runs_in(own, from, after_space, sse2_);
  chunk_reading reading = read_chunk(own, readable, from, counts.runs - runs_before_start, batch,
                                     avx2_, sse2_, layout_);
  // Bytes missing: the file shrank or failed; the reader finds out.
  if ((got.count != wanted || got.error != 0) && reading.end == chunk_end::whole) {
    reading.end = chunk_end::handed_on;
  }
  // Where the reading stopped, its lines counted past the chunk's own.
  const text_position end{own_size, counts.line_ends, counts.line_start};
  const text_position stop =
      reading.stop >= own_size ? after(end, within(own + own_size, reading.stop - own_size, avx2_))
                               : within(own, reading.stop, avx2_);

  std::vector<decision> decided;
  std::unique_lock lock(mutex_);
  chunk &c = at(ticket);
  c.ticket = ticket;
  c.place = place;
  c.counts = counts;
  c.runs_before_start = runs_before_start;
  c.reading = reading;
  c.stop = stop;
  c.read = true;
  settle(decided);
  lock.unlock();
  for (const decision &d : decided) {
    pool_.decide(d.ticket, d.due);
  }
  return reading.records;
}

// Every chunk read, in order from the next one to settle; at the
// stretch's end, the pool queues no more and the chunks after are
// dropped.
void chunked_file::settle(std::vector<decision> &decided) {
  while (!ended_) {
    const chunk &c = at(settled_);
    if (!c.read || c.ticket != settled_) {
      return;
    }
    ended_ = settle_one(c, decided);
    ++settled_;
    if (ended_) {
      for (std::uint64_t t = settled_, last = pool_.stop_producing(); t < last; ++t) {
        decided.push_back({t, false});
      }
      ended_cv_.notify_one();
    }
  }
}

std::optional<chunked_file::stretch_end> chunked_file::settle_one(const chunk &c,
                                                                  std::vector<decision> &decided) {
  const std::uint64_t finishing = (4 - runs_ % 4) % 4;
  const text_position stop = after(chunk_start_, c.stop);
  runs_ += c.counts.runs;
  chunk_start_ = after(chunk_start_, {c.place.size, c.counts.line_ends, c.counts.line_start});
  if (!c.place.first && c.runs_before_start != finishing) {
    // Its records are not the file's: the reader takes over where the
    // last chunk's ended.
    decided.push_back({c.ticket, false});
    return stretch_end{false, last_stop_};
  }
  decided.push_back({c.ticket, true});
  if (c.reading.records != 0) {
    last_stop_ = stop;
  }
  if (c.reading.end == chunk_end::whole) {
    if (chunk_start_.offset >= end_) {
      return stretch_end{false, chunk_start_};
    }
    return std::nullopt;
  }
  return stretch_end{c.reading.end == chunk_end::marker, stop};
}

} // namespace

file_outcome read_chunked_file(int fd, std::uint64_t start, std::uint64_t size, std::size_t chunk,
                               judging_pool &pool, record_layout layout) {
  assert(chunk <= largest_chunk && chunk > 0);
  chunked_file file(fd, start, size, chunk, pool, layout);
  return file.read();
}
