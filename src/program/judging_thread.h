// The judging thread: takes batches of records from the reading thread,
// finishes the rates the reader left pending, judges the records through
// the engine door and writes their answers in order, so that reading the
// next records overlaps judging the last ones.
#pragma once

#include "command_line.h"
#include "engine_door.h"
#include "loan_record.h"
#include "output_buffer.h"
#include "record_batch.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

class judging_thread {
public:
  // Batches go through the engine door to `engine`, explained when there
  // are columns to show.
  judging_thread(int fd, loan::judged_by engine, columns shown = {});
  judging_thread(const judging_thread &) = delete;
  judging_thread &operator=(const judging_thread &) = delete;
  ~judging_thread();

  // Queues a record; a full batch is handed over to be judged. False once
  // a write has failed (seen when a batch is handed over).
  bool add(const loan_record &record) {
    filling().put(filled(), record);
    return added(1);
  }
  // The batch being filled and how many records it holds, never full; the
  // judging thread finishes the rates the reader left pending. added()
  // queues the next `count` records written there as add() does.
  record_batch &filling() { return *filling_->held; }
  std::size_t filled() const { return filling_->count; }
  bool added(std::size_t count) {
    filling_->count += count;
    return filling_->count < batch_size || hand_over(false);
  }
  // Hands over what is queued, and has every verdict so far written out
  // as soon as it is judged. False once a write has failed.
  bool flush() { return hand_over(true); }
  // Nothing queued and nothing handed over since the last flush: every
  // verdict so far is written, or on its way out.
  bool idle() const { return filling_->count == 0 && !unflushed_; }
  // Writes out everything handed over and ends the thread: 0, or the errno
  // of the first failed write.
  int finish();

private:
  static constexpr std::size_t batch_size = record_batch::capacity;
  // Batches being filled, waiting, or judged: the memory is fixed.
  static constexpr std::size_t slot_count = 4;
  struct slot {
    record_batch *held = nullptr;
    std::size_t count = 0;
    bool flush = false; // write out all verdicts so far after this batch
    bool last = false;  // the thread ends after this batch
  };
  struct free_memory {
    void operator()(record_batch *b) const { std::free(b); }
  };

  bool hand_over(bool flush, bool last = false);
  void run();
  int judge(slot &s);
  int write_verdicts(std::span<const loan_record> records);
  int write_explanations(std::span<const loan_record> records);

  // The slots' batches, allocated but not initialised (the records'
  // own initialisers would write them all): a record is written before
  // it is read, so a short input touches only the memory it fills.
  std::unique_ptr<record_batch[], free_memory> batches_;
  std::array<slot, slot_count> slots_;
  // The reading thread's:
  slot *filling_ = slots_.data();
  bool unflushed_ = false;
  bool finished_ = false;
  // The judging thread's:
  loan::judged_by engine_;
  columns shown_;
  output_buffer out_;
  // Shared: slots handed over and slots judged, counted from the start,
  // and the first write error, all under mutex_. The slot being filled is
  // handed_ % slot_count.
  std::uint64_t handed_ = 0;
  std::uint64_t judged_ = 0;
  int error_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable slot_free_;
  std::thread thread_;
};
