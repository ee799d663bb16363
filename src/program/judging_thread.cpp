#include "judging_thread.h"

#include "answer_text.h"

#include <cstring>
#include <new>

// malloc creates the batches' records as they are written, with none of
// their initialisers run.
judging_thread::judging_thread(int fd, loan::judged_by engine, columns shown)
    : batches_(static_cast<record_batch *>(std::malloc(sizeof(record_batch) * slot_count))),
      engine_(engine), shown_(shown), out_(fd) {
  if (!batches_) {
    throw std::bad_alloc();
  }
  for (std::size_t k = 0; k < slot_count; ++k) {
    slots_[k].held = &batches_[k];
  }
}

judging_thread::~judging_thread() { finish(); }

int judging_thread::finish() {
  if (finished_) {
    return error_;
  }
  finished_ = true;
  if (!thread_.joinable()) {
    // Nothing was handed over: the one batch is judged here, and a short
    // input never starts the thread.
    filling_->flush = true;
    error_ = judge(*filling_);
    return error_;
  }
  hand_over(true, true);
  thread_.join();
  return error_;
}

// Only the reading thread fills slots and hands them over; it waits here
// while every other slot is still waiting or being judged.
bool judging_thread::hand_over(bool flush, bool last) {
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { run(); });
  }
  filling_->flush = flush;
  filling_->last = last;
  unflushed_ = !flush;
  {
    const std::lock_guard lock(mutex_);
    ++handed_;
  }
  work_ready_.notify_one();
  if (last) {
    return true;
  }
  std::unique_lock lock(mutex_);
  slot_free_.wait(lock, [this] { return handed_ - judged_ < slot_count; });
  const bool fine = error_ == 0;
  filling_ = &slots_[handed_ % slot_count];
  lock.unlock();
  filling_->count = 0;
  return fine;
}

void judging_thread::run() {
  for (;;) {
    std::unique_lock lock(mutex_);
    work_ready_.wait(lock, [this] { return judged_ < handed_; });
    slot &s = slots_[judged_ % slot_count];
    const bool failed_before = error_ != 0;
    lock.unlock();
    // After a failed write nothing more is written; batches are only
    // taken, so the reading thread never waits for ever.
    const int error = failed_before ? 0 : judge(s);
    const bool last = s.last;
    lock.lock();
    if (error_ == 0) {
      error_ = error;
    }
    ++judged_;
    lock.unlock();
    slot_free_.notify_one();
    if (last) {
      return;
    }
  }
}

int judging_thread::judge(slot &s) {
  const std::span<const loan_record> records = s.held->finish(s.count);
  const int error = shown_.any() ? write_explanations(records) : write_verdicts(records);
  if (error != 0) {
    return error;
  }
  return s.flush ? out_.flush() : 0;
}

// A batch goes through the door whole, judged where it lies: the
// side-by-side lanes drain once a batch rather than once a smaller chunk,
// and the thread's stack holds the answers. They are written as they come
// out; after a failed write the rest are judged but not written.
int judging_thread::write_verdicts(std::span<const loan_record> records) {
  static_assert(yes_line.bytes.size() == no_line.bytes.size());
  static_assert(yes_line.bytes.size() * batch_size <= output_buffer::capacity);
  int error = 0;
  loan::judge_through_door<verdict, batch_size>(
      engine_, loan::span_source(records), [&](std::span<const verdict> got) {
        if (error == 0) {
          error = out_.make_room(yes_line.bytes.size() * got.size());
        }
        if (error != 0) {
          return;
        }
        // Each line copied as one word: the next one overwrites its spare
        // byte, and a chunk's words fit once there is room for them.
        char *at = out_.end();
        for (const verdict v : got) {
          const verdict_line &line = v == verdict::yes ? yes_line : no_line;
          std::memcpy(at, line.bytes.data(), line.bytes.size());
          at += line.size;
        }
        out_.taken_to(at);
      });
  return error;
}

// The lines are longer than the verdicts': room is made a part of the
// answers at a time.
int judging_thread::write_explanations(std::span<const loan_record> records) {
  constexpr std::size_t part = output_buffer::capacity / longest_answer;
  int error = 0;
  loan::judge_through_door<loan::explanation, batch_size>(
      engine_, loan::span_source(records), [&](std::span<const loan::explanation> got) {
        for (std::size_t from = 0; error == 0 && from < got.size(); from += part) {
          const std::span<const loan::explanation> some =
              got.subspan(from).first(std::min(part, got.size() - from));
          error = out_.make_room(longest_answer * some.size());
          if (error != 0) {
            return;
          }
          char *at = out_.end();
          for (const loan::explanation &e : some) {
            at = write_answer(at, e, shown_);
          }
          out_.taken_to(at);
        }
      });
  return error;
}
