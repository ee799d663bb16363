#include "chunked_table.h"

#include "chunked_file.h"
#include "file_chunks.h"
#include "line_ends.h"
#include "vector_level.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// Bytes read past a chunk for the row that starts in it and ends in the
// next; a longer row is left to the reader in order. Few, as every chunk
// reads them again.
constexpr std::size_t lookahead = std::size_t{8} * 1024;
// A chunk is read straight into its batch's row text, where its rows stay.
static_assert(1 + table_chunk + lookahead <= row_text::capacity &&
                  csv_reader::slack <= row_text::slack,
              "a chunk and its reading fit a batch's row text");

// Takes a chunk's rows, which lie in the batch's row text, into the batch
// while it has room; a row it has no room for ends the chunk's reading
// there.
class batch_taker : public csv_taker {
public:
  batch_taker(record_batch &records, row_text &rows) : records_(records), rows_(rows) {}
  std::size_t count() const { return count_; }

  bool header(std::span<const unsigned char>, bool) override { return false; }
  bool piece(std::span<const unsigned char>) override { return false; }
  bool flush() override { return true; }
  bool row(const loan_record &record, const pending_rate &rate,
           std::span<const unsigned char> bytes, bool crlf) override {
    if (count_ == record_batch::capacity) {
      return false;
    }
    rows_.place(count_, static_cast<std::size_t>(bytes.data() - rows_.memory()), bytes.size(),
                crlf);
    records_.records_from(count_)[0] = record;
    records_.rates_from(count_)[0] = rate;
    ++count_;
    return true;
  }

private:
  record_batch &records_;
  row_text &rows_;
  std::size_t count_ = 0;
};

class chunked_table {
public:
  chunked_table(int fd, std::uint64_t start, std::uint64_t size, std::size_t chunk_bytes,
                const table_layout &layout, judging_pool &pool)
      : fd_(fd), start_(start), end_(size), chunk_(chunk_bytes), layout_(layout), pool_(pool),
        chunks_(pool.batch_count()), avx2_(avx2_usable()) {}

  table_stretch read(table_place from);

private:
  // What a worker found in a chunk: where its rows began (none if it has
  // no line feed), its line feeds, and where its reading ended, the line
  // ends before that counted from the chunk's start: past its last row,
  // or at a row handed on to the reader in order.
  struct chunk {
    std::uint64_t ticket = 0;
    bool read = false;
    chunk_place place;
    std::optional<std::uint64_t> rows_from;
    std::uint64_t line_ends = 0;
    bool whole = false;
    table_place end; // line_ends from the chunk's start
    std::size_t rows = 0;
  };
  struct decision {
    std::uint64_t ticket = 0;
    bool due = false;
  };

  chunk &at(std::uint64_t ticket) { return chunks_[ticket % chunks_.size()]; }
  std::size_t fill(std::uint64_t ticket, chunk_place place, record_batch &batch, row_text &rows);
  void settle(std::vector<decision> &decided);
  std::optional<table_stretch> settle_one(const chunk &c, std::vector<decision> &decided);

  const int fd_;
  const std::uint64_t start_;
  const std::uint64_t end_;
  const std::size_t chunk_;
  const table_layout &layout_;
  judging_pool &pool_;
  std::vector<chunk> chunks_;
  const bool avx2_;

  // Shared, under mutex_: the next ticket to settle, the line ends before
  // its chunk, where its rows must start, and how the stretch ended.
  std::mutex mutex_;
  std::atomic<bool> stretch_done_ = false; // ended_ is set
  std::uint64_t settled_ = 0;
  std::uint64_t chunk_line_ends_ = 0;
  table_place expected_;
  std::optional<table_stretch> ended_;
};

table_stretch chunked_table::read(table_place from) {
  std::unique_lock lock(mutex_);
  settled_ = pool_.next_ticket();
  chunk_line_ends_ = from.line_ends;
  expected_ = from;
  ended_.reset();
  stretch_done_ = false;
  lock.unlock();
  produce_chunks(pool_, from.offset, end_, chunk_,
                 [this](std::uint64_t ticket, chunk_place place, record_batch &batch,
                        row_text *rows) { return fill(ticket, place, batch, *rows); });
  // The reading thread reads chunks too while the stretch lasts.
  pool_.help_until([this] { return stretch_done_.load(std::memory_order_acquire); });
  lock.lock();
  const table_stretch ended = *ended_;
  lock.unlock();
  // The chunks dropped may still be being read.
  pool_.wait_for_fillers();
  return ended;
}

// On a worker: the chunk's bytes and those after it, its line feeds, and
// its rows from just past its first line feed, up to the first that
// starts past its end; then the chunks read so far settled in order.
std::size_t chunked_table::fill(std::uint64_t ticket, chunk_place place, record_batch &batch,
                                row_text &rows) {
  // The byte before the chunk says whether a row starts at its first.
  unsigned char *const held = rows.memory();
  const std::size_t lead = place.first ? 0 : 1;
  const std::size_t wanted = lead + static_cast<std::size_t>(std::min<std::uint64_t>(
                                        place.size + lookahead, end_ - place.offset));
  const read_result got = read_at(fd_, start_ + place.offset - lead, held, wanted);
  rows.fill(got.count);
  unsigned char *const own = held + lead;
  const std::size_t readable = got.count - std::min(got.count, lead);
  const std::size_t own_size = std::min(place.size, readable);

  chunk found;
  found.place = place;
  found.line_ends = count_line_ends(own, own_size, avx2_);
  if (place.first) {
    found.rows_from = 0;
  } else if (const auto *feed =
                 static_cast<const unsigned char *>(std::memchr(held, '\n', own_size));
             feed != nullptr) {
    found.rows_from = static_cast<std::uint64_t>(feed - own) + 1;
  }
  std::size_t count = 0;
  if (found.rows_from && *found.rows_from < own_size) {
    const auto from = static_cast<std::size_t>(*found.rows_from);
    batch_taker taker(batch, rows);
    csv_reader reader(own + from, readable - from, taker, layout_, {place.offset + from, 0, false});
    const csv_outcome outcome = reader.read(place.offset + own_size);
    count = taker.count();
    // Missing bytes (the file shrank or failed) leave the row there to the
    // reader in order, which finds out.
    found.whole =
        (outcome.end == csv_end::paused || (outcome.end == csv_end::done && got.count == wanted &&
                                            place.offset + readable >= end_)) &&
        got.error == 0 && got.count == wanted;
    found.end = reader.place();
    // Past the chunk, only the bytes after it are counted again.
    const auto stop = static_cast<std::size_t>(found.end.offset - place.offset);
    found.end.line_ends =
        stop >= own_size ? found.line_ends + count_line_ends(own + own_size, stop - own_size, avx2_)
                         : count_line_ends(own, stop, avx2_);
    found.rows = count;
  } else if (found.rows_from) {
    // The chunk's first line feed is its last byte: no row starts in it.
    found.rows_from.reset();
  }

  std::vector<decision> decided;
  std::unique_lock lock(mutex_);
  chunk &c = at(ticket);
  c = found;
  c.ticket = ticket;
  c.read = true;
  settle(decided);
  lock.unlock();
  for (const decision &d : decided) {
    pool_.decide(d.ticket, d.due);
  }
  return count;
}

// Every chunk read, in order from the next one to settle; at the
// stretch's end, the pool queues no more and the chunks after are
// dropped.
void chunked_table::settle(std::vector<decision> &decided) {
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
      stretch_done_.store(true, std::memory_order_release);
      pool_.wake_helpers();
    }
  }
}

std::optional<table_stretch> chunked_table::settle_one(const chunk &c,
                                                       std::vector<decision> &decided) {
  const std::uint64_t line_ends_before = chunk_line_ends_;
  chunk_line_ends_ += c.line_ends;
  if (!c.rows_from || c.place.offset + *c.rows_from != expected_.offset) {
    // A row runs on from the chunks before, or the guess was wrong: the
    // reader in order takes over where the last rows taken ended, unless
    // those ended past this chunk.
    decided.push_back({c.ticket, false});
    if (expected_.offset >= c.place.offset + c.place.size && !c.rows_from) {
      return std::nullopt;
    }
    return table_stretch{expected_, false};
  }
  decided.push_back({c.ticket, true});
  const bool last_crlf = c.rows != 0 ? c.end.last_crlf : expected_.last_crlf;
  expected_ = {c.end.offset, line_ends_before + c.end.line_ends, last_crlf};
  if (!c.whole) {
    return table_stretch{expected_, false};
  }
  if (expected_.offset >= end_) {
    return table_stretch{expected_, true};
  }
  return std::nullopt;
}

} // namespace

table_stretch read_table_stretch(int fd, std::uint64_t start, std::uint64_t size, std::size_t chunk,
                                 const table_layout &layout, table_place from, judging_pool &pool) {
  assert(chunk <= table_chunk && chunk > 0);
  chunked_table table(fd, start, size, chunk, layout, pool);
  return table.read(from);
}
