#include "judging_thread.h"

#include "answer_text.h"

#include <algorithm>
#include <cstring>
#include <new>

// malloc creates the batches' records as they are written, with none of
// their initialisers run.
judging_thread::judging_thread(int fd, batch_judge judge_with, batch_explainer explain_with,
                               columns shown)
    : batches_(static_cast<record_batch *>(std::malloc(sizeof(record_batch) * slot_count))),
      judge_(judge_with), explain_(explain_with), shown_(shown), out_(fd) {
  if (!batches_) {
    throw std::bad_alloc();
  }
  if (shown_.any()) {
    explanations_ = std::make_unique<loan::explanation[]>(batch_size);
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
  int error = 0;
  if (shown_.any()) {
    explain_(records, std::span(explanations_.get(), records.size()));
    error = write_explanations(records.size());
  } else {
    judge_(records, verdicts_);
    error = write_verdicts(records.size());
  }
  if (error != 0) {
    return error;
  }
  return s.flush ? out_.flush() : 0;
}

int judging_thread::write_verdicts(std::size_t count) {
  // Each verdict copied as one word, "NO\n" with a fourth byte that the
  // next one overwrites: a batch's words fit once there is room for them.
  static constexpr std::array<char, 4> yes{'Y', 'E', 'S', '\n'};
  static constexpr std::array<char, 4> no{'N', 'O', '\n', '\0'};
  static_assert(yes.size() * batch_size <= output_buffer::capacity);
  if (const int error = out_.make_room(yes.size() * count); error != 0) {
    return error;
  }
  char *at = out_.end();
  for (const verdict v : std::span(verdicts_).first(count)) {
    const bool paid = v == verdict::yes;
    std::memcpy(at, paid ? yes.data() : no.data(), yes.size());
    at += paid ? 4 : 3;
  }
  out_.taken_to(at);
  return 0;
}

// The lines are longer than the verdicts': room is made a part of the
// batch at a time.
int judging_thread::write_explanations(std::size_t count) {
  constexpr std::size_t part = output_buffer::capacity / longest_answer;
  for (std::size_t from = 0; from < count; from += part) {
    const std::size_t to = std::min(count, from + part);
    if (const int error = out_.make_room(longest_answer * (to - from)); error != 0) {
      return error;
    }
    char *at = out_.end();
    for (std::size_t i = from; i < to; ++i) {
      at = write_answer(at, explanations_[i], shown_);
    }
    out_.taken_to(at);
  }
  return 0;
}
