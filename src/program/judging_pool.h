// The judging pool: batches of records, taken in input order, judged on
// worker threads and their answers written in that order. The reading
// thread fills batches and hands them over (the record_taker of
// read_records.h); a batch may instead be filled by a worker, as the
// chunks of a file read on many threads are, and its answers then go out
// only once the reader says they are due.
//
// A batch is judged in pieces that any worker may take, the oldest batch's
// first, so that a run of slow records in one batch keeps every worker
// busy. A piece writes its lines into the batch's text, at its records'
// room; the worker that judges a batch's last piece closes up the gaps,
// and whichever thread finds the oldest batches answered writes them out.
// Memory is fixed by the count of batches, a few per worker; workers
// start as the work asks for them, so a short input starts none.
#pragma once

#include "command_line.h"
#include "engine_door.h"
#include "loan_record.h"
#include "record_batch.h"
#include "row_text.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/uio.h>
#include <thread>
#include <vector>

class judging_pool {
public:
  // Records a batch from the reading thread holds when it is handed over:
  // fewer than a batch can hold, so that the memory in use at once stays
  // within the caches.
  static constexpr std::size_t handed_at = 4096;

  // Answers go to `fd`, judged by `engine` on at most `workers` threads
  // (at least 1), explained when there are columns to show; for a table,
  // each after its row (add_row).
  judging_pool(int fd, loan::judged_by engine, columns shown, unsigned workers, bool table = false);
  judging_pool(const judging_pool &) = delete;
  judging_pool &operator=(const judging_pool &) = delete;
  ~judging_pool();

  // The record taker: the batch being filled and how many records it
  // holds (never full); add() queues one record, added() the next `count`
  // written there. A full batch is handed over. Both give false once a
  // write has failed.
  record_batch &filling();
  std::size_t filled() const { return filled_; }
  std::size_t room() const { return handed_at - filled_; }
  bool add(const loan_record &record) {
    filling().put(filled_, record);
    return added(1);
  }
  bool added(std::size_t count) {
    filled_ += count;
    return filled_ < handed_at || hand_over();
  }
  // Hands over what is queued: every answer so far goes out as soon as it
  // is judged. False once a write has failed.
  bool flush() { return filled_ == 0 ? fine() : hand_over(); }
  // Nothing queued that is not on its way out.
  bool idle() const { return filled_ == 0; }

  // For a table: queues a record with its row's bytes (at most
  // row_text::capacity) and line end, as add() does.
  bool add_row(const loan_record &record, const pending_rate &rate,
               std::span<const unsigned char> bytes, bool crlf);
  // Hands over what is queued and waits until it is all written, so that
  // the caller may write to the file itself: 0, or the errno of the first
  // failed write.
  int drain();

  // A batch for a worker to fill: given its ticket (batches filled and
  // handed over are counted together from 0), the batch and, for a table,
  // its rows, gives how many records it put there.
  using filler = std::function<std::size_t(std::uint64_t, record_batch &, row_text *)>;
  // Gives the next batch to fill, or nothing once there are no more. The
  // pool calls it, under its lock, whenever a batch is free.
  using producer = std::function<std::optional<filler>()>;
  // Batches from `make` are queued, filled and judged from now on, until
  // it gives nothing or stop_producing(); only with nothing queued for
  // hand-over. Every batch queued must be decided, in order of tickets.
  // About `expected` batches will come: workers are started for them.
  void produce(producer make, std::size_t expected);
  // No batch is queued after this; gives the ticket after the last one.
  std::uint64_t stop_producing();
  // Whether the answers of the batch with `ticket` go out, in their turn,
  // or are dropped.
  void decide(std::uint64_t ticket, bool due);
  // Waits until no batch is being filled, none will be, and no filler
  // runs: what the fillers use may go.
  void wait_for_fillers();
  // Runs the workers' tasks on the calling thread too, while it would
  // only wait for them, until `done()`, which is asked under the pool's
  // lock; whoever makes it true then calls wake_helpers().
  void help_until(const std::function<bool()> &done);
  void wake_helpers();

  // Writes out everything due and ends the workers: 0, or the errno of
  // the first failed write.
  int finish();
  // The same in two steps. A program about to exit may leave the second
  // out, and the pool in being: each thread that ends unmaps its stack,
  // which interrupts every processor the process runs on, and ending a
  // dozen costs milliseconds, while the exit ends them all at once.
  int write_out();
  void end_workers();
  // Whether any worker was started.
  bool has_workers();

  std::size_t batch_count() const { return batches_.size(); }
  // The ticket of the next batch queued or handed over; for the reading
  // thread, while nothing is produced.
  std::uint64_t next_ticket() const { return issued_; }
  // Batches at once for `workers` workers.
  static std::size_t batches_for(unsigned workers) { return std::size_t{2} * workers + 4; }

private:
  // A stretch of a batch's records judged at once, and the length of its
  // lines, which start at its first record's room.
  struct piece {
    std::size_t from = 0;
    std::size_t length = 0;
  };
  // The fewest records in a piece, but for a batch's last, and how long a
  // piece should take at least, so that taking it costs little beside.
  static constexpr std::size_t least_piece = 16;
  static constexpr std::size_t most_pieces = record_batch::capacity / least_piece + 1;
  static constexpr double piece_nanoseconds = 200e3;
  // The work that makes one more worker worth starting.
  static constexpr double work_per_worker = 2e6;
  // How long tasks took lately, to size pieces and count workers by.
  // Until the first piece is timed, a record is taken to take 500 ns and
  // pieces are small; a fill of a chunk as long as a piece.
  class timings {
  public:
    bool judged_any() const { return per_record_ != 0; }
    double per_record() const { return judged_any() ? per_record_ : 500; }
    double per_fill() const { return per_fill_ != 0 ? per_fill_ : piece_nanoseconds; }
    void judged(std::chrono::steady_clock::duration took, std::size_t records) {
      mix(per_record_, nanoseconds(took) / static_cast<double>(records));
    }
    void filled(std::chrono::steady_clock::duration took) { mix(per_fill_, nanoseconds(took)); }

  private:
    static double nanoseconds(std::chrono::steady_clock::duration d) {
      return std::chrono::duration<double, std::nano>(d).count();
    }
    static void mix(double &average, double latest) {
      average = average == 0 ? latest : 0.75 * average + 0.25 * latest;
    }
    double per_record_ = 0;
    double per_fill_ = 0;
  };
  // The memory a batch works in: records and text in regions made for
  // many batches at once, which a process maps once rather than a batch
  // at a time (mapping memory holds up every thread's page faults).
  // Handed out last-freed first, so that only as much is ever touched as
  // is in use at once, and it is warm in the caches.
  struct storage {
    record_batch *records = nullptr;
    char *text = nullptr;
    std::vector<piece> pieces;
    std::unique_ptr<row_text> rows; // for a table
  };
  struct free_memory {
    void operator()(void *p) const { std::free(p); }
  };
  struct batch {
    std::unique_ptr<storage> held;
    std::size_t count = 0;
    filler fill; // still to be run by a worker
    bool filling = false;
    bool ready = false; // filled: pieces may be taken
    bool decided = false;
    bool dropped = false;
    std::size_t claimed = 0; // records taken in pieces
    std::size_t judged = 0;  // records whose piece is done
    int busy = 0;            // pieces being judged, the closing up included
    bool answered = false;   // the text is whole
    std::size_t length = 0;
  };
  // What a worker takes on: filling a batch, or one piece of one.
  struct task {
    enum { none, fill, judge } what = none;
    std::uint64_t ticket = 0;
    std::size_t piece = 0;
    std::size_t from = 0;
    std::size_t to = 0;
    filler fill_with; // for a fill, taken from the batch
  };
  using lock_type = std::unique_lock<std::mutex>;

  batch &at(std::uint64_t ticket) { return batches_[ticket % batches_.size()]; }
  void prepare(batch &b);
  bool fine();
  bool hand_over();
  void make_room(lock_type &lock);
  void open(batch &b, std::size_t count);
  void start_workers();
  std::size_t wanted() const;
  double work_at_hand() const;
  double work_ahead() const;
  void grow(lock_type &lock);
  void top_up();
  void run();
  task take_task();
  static bool all_taken(const batch &b);
  task claim_piece(std::uint64_t ticket, batch &b);
  task claim(std::uint64_t ticket, batch &b, std::size_t size);
  std::size_t piece_size(const batch &b) const;
  void fill(const task &t, lock_type &lock);
  void judge(const task &t, lock_type &lock);
  void close_up(batch &b) const;
  std::size_t text_at(const storage &held, std::size_t record) const;
  std::size_t write_lines(const storage &held, std::size_t from, std::size_t to) const;
  void wake();
  task first_task();
  void write_in_turn(lock_type &lock);
  std::uint64_t due_run();
  std::size_t due_bytes() const;
  // Bytes worth one write: few system calls for many lines.
  static constexpr std::size_t gathered_write = std::size_t{64} * 1024;
  void reset(batch &b);
  int judge_here();

  const int fd_;
  const loan::judged_by engine_;
  const columns shown_;
  const bool table_;
  const unsigned workers_;
  const std::size_t room_; // text bytes per record, beside its row's

  // The reading thread's: how many records the batch being filled holds,
  // and whether that batch is free to fill.
  std::size_t filled_ = 0;
  storage *filling_held_ = nullptr; // the batch's at issued_, once it is free
  bool filling_free_ = false;
  bool finished_ = false;

  // Shared, under mutex_: batches are queued and handed over at `issued_`
  // and written out at `written_`, both counted from the start; the
  // records of ready batches not yet taken in pieces, and the batches
  // still to be filled; the first write error. The batch at issued_ is
  // the one being filled, once it is free. Only the reading thread
  // changes issued_.
  std::vector<batch> batches_;
  // The memory of a few batches at once, allocated but not initialised: a
  // record is written before it is read. Made as batches are first used,
  // so a high count of workers costs only what the work uses.
  struct region {
    std::unique_ptr<record_batch, free_memory> records;
    std::unique_ptr<char, free_memory> text;
  };
  static constexpr std::size_t storages_per_region = 16;
  std::vector<region> regions_;
  std::vector<std::unique_ptr<storage>> spare_;
  std::size_t made_ = 0; // storages made
  timings took_;
  std::size_t to_produce_ = 0; // batches the producer is still expected to give
  // A worker waiting for work, woken alone.
  struct sleeper {
    std::condition_variable wake;
    bool woken = false;
  };
  std::vector<sleeper *> idle_; // in the order they went to sleep
  std::uint64_t issued_ = 0;
  std::uint64_t written_ = 0;
  std::size_t unclaimed_ = 0;
  std::size_t unfilled_ = 0;
  producer producer_;
  std::uint64_t taken_to_ = 0; // the batches before it are all taken
  // The writing thread's, while writing_: the parts it writes.
  bool writing_ = false;
  std::vector<iovec> parts_;
  bool stopping_ = false;
  int error_ = 0;
  // The workers, those being started, and whether one could not be.
  std::vector<std::thread> threads_;
  std::size_t running_ = 0;
  std::size_t starting_ = 0;
  bool cannot_grow_ = false;
  std::condition_variable started_;
  std::mutex mutex_;
  std::condition_variable room_free_;
  std::size_t fillers_ = 0; // fills running
  std::condition_variable fillers_done_;
  std::size_t helpers_waiting_ = 0;
  std::condition_variable helpers_;
};
