#include "judging_pool.h"

#include "answer_writing.h"
#include "gathered_write.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <system_error>

namespace {

// A short input is judged on the reading thread: a worker would cost more
// to start than the records take to judge.
constexpr std::size_t judged_here_at_most = 256;

} // namespace

judging_pool::judging_pool(int fd, loan::judged_by engine, columns shown, unsigned workers)
    : fd_(fd), engine_(engine), shown_(shown), workers_(std::max(1U, workers)),
      room_(line_room(shown)), batches_(batches_for(workers_)) {
  threads_.reserve(workers_);
  parts_.reserve(batches_.size());
}

judging_pool::~judging_pool() { finish(); }

record_batch &judging_pool::filling() {
  if (!filling_free_) {
    lock_type lock(mutex_);
    make_room(lock);
  }
  return *at(issued_).records;
}

bool judging_pool::fine() {
  const std::lock_guard lock(mutex_);
  return error_ == 0;
}

// Only the reading thread hands over; it waits here while every other
// batch is still being filled, judged or written.
bool judging_pool::hand_over() {
  lock_type lock(mutex_);
  batch &b = at(issued_);
  b.decided = true;
  open(b, filled_);
  ++issued_;
  filled_ = 0;
  filling_free_ = false;
  start_workers();
  work_ready_.notify_all();
  make_room(lock);
  return error_ == 0;
}

bool judging_pool::has_room() {
  const std::lock_guard lock(mutex_);
  return issued_ - written_ < batches_.size();
}

void judging_pool::queue(filler fill) {
  lock_type lock(mutex_);
  assert(filled_ == 0 && issued_ - written_ < batches_.size());
  make_room(lock);
  at(issued_).fill = std::move(fill);
  ++unfilled_;
  filling_free_ = false;
  ++issued_;
  start_workers();
  work_ready_.notify_one();
}

void judging_pool::decide(std::uint64_t ticket, bool due) {
  lock_type lock(mutex_);
  batch &b = at(ticket);
  b.decided = true;
  if (!due) {
    b.dropped = true;
    if (b.fill) {
      b.fill = nullptr;
      --unfilled_;
    }
    if (b.ready) {
      unclaimed_ -= b.count - b.claimed;
      b.claimed = b.count;
    }
  }
  write_in_turn(lock);
}

void judging_pool::wait_for_room() {
  lock_type lock(mutex_);
  make_room(lock);
}

int judging_pool::finish() {
  if (finished_) {
    const std::lock_guard lock(mutex_);
    return error_;
  }
  finished_ = true;
  if (threads_.empty() && issued_ == 0 && filled_ <= judged_here_at_most) {
    return judge_here();
  }
  if (filled_ != 0) {
    hand_over();
  }
  lock_type lock(mutex_);
  room_free_.wait(lock, [this] { return written_ == issued_; });
  stopping_ = true;
  work_ready_.notify_all();
  lock.unlock();
  for (std::thread &t : threads_) {
    t.join();
  }
  return error_;
}

// The batch at issued_ free, and made if it never was.
void judging_pool::make_room(lock_type &lock) {
  room_free_.wait(lock, [this] { return issued_ - written_ < batches_.size(); });
  std::unique_ptr<batch> &slot = batches_[issued_ % batches_.size()];
  if (!slot) {
    auto made = std::make_unique<batch>();
    made->records.reset(static_cast<record_batch *>(std::malloc(sizeof(record_batch))));
    if (!made->records) {
      throw std::bad_alloc();
    }
    made->text = std::make_unique_for_overwrite<char[]>(record_batch::capacity * room_);
    slot = std::move(made);
  }
  filling_free_ = true;
}

void judging_pool::open(batch &b, std::size_t count) {
  b.count = count;
  b.ready = true;
  b.answered = count == 0;
  unclaimed_ += count;
}

// As many workers as there are pieces to take, up to the most allowed. A
// worker that cannot be started leaves the work to those that were.
void judging_pool::start_workers() {
  const std::size_t work = (unclaimed_ + least_piece - 1) / least_piece + unfilled_;
  const std::size_t wanted = std::min<std::size_t>(workers_, work);
  while (threads_.size() < wanted) {
    try {
      threads_.emplace_back([this] { run(); });
    } catch (const std::system_error &) {
      if (threads_.empty()) {
        throw;
      }
      return;
    }
  }
}

void judging_pool::run() {
  lock_type lock(mutex_);
  for (;;) {
    const task t = take_task();
    if (t.what == task::fill) {
      fill(t, lock);
    } else if (t.what == task::judge) {
      judge(t, lock);
    } else if (stopping_) {
      return;
    } else {
      work_ready_.wait(lock);
    }
  }
}

// The oldest batch's work first, so that answers go out soonest.
judging_pool::task judging_pool::take_task() {
  for (std::uint64_t ticket = written_; ticket < issued_; ++ticket) {
    batch &b = at(ticket);
    if (b.fill) {
      b.filling = true;
      --unfilled_;
      return {task::fill, ticket, 0, 0, 0};
    }
    if (b.ready && b.claimed < b.count) {
      return claim_piece(ticket, b);
    }
  }
  return {};
}

// Pieces shrink as the records left to take do (guided scheduling): big
// while there is plenty for every worker, small at the end, so that no
// worker is left with a long piece while the others wait.
judging_pool::task judging_pool::claim_piece(std::uint64_t ticket, batch &b) {
  const std::size_t share = unclaimed_ / (std::size_t{2} * workers_);
  const std::size_t size = std::min(b.count - b.claimed, std::max(least_piece, share));
  const task t{task::judge, ticket, b.pieces, b.claimed, b.claimed + size};
  assert(b.pieces < most_pieces);
  b.piece_of[b.pieces++] = {b.claimed, 0};
  b.claimed += size;
  unclaimed_ -= size;
  ++b.busy;
  return t;
}

void judging_pool::fill(const task &t, lock_type &lock) {
  batch &b = at(t.ticket);
  const filler fill_with = std::move(b.fill);
  b.fill = nullptr;
  lock.unlock();
  const std::size_t count = fill_with(*b.records);
  lock.lock();
  b.filling = false;
  if (!b.dropped) {
    open(b, count);
    start_workers();
    work_ready_.notify_all();
  }
  write_in_turn(lock);
}

void judging_pool::judge(const task &t, lock_type &lock) {
  batch &b = at(t.ticket);
  lock.unlock();
  const std::span<const loan_record> records = b.records->finish(t.from, t.to);
  const std::size_t length = write_answers(engine_, shown_, records, b.text.get() + t.from * room_);
  lock.lock();
  b.piece_of[t.piece].length = length;
  b.judged += t.to - t.from;
  if (b.judged == b.count && !b.dropped) {
    // The last piece: no other thread touches the text now.
    lock.unlock();
    close_up(b);
    lock.lock();
    b.answered = true;
  }
  --b.busy;
  write_in_turn(lock);
}

// The pieces' lines one after another from the text's start.
void judging_pool::close_up(batch &b) const {
  std::size_t end = 0;
  for (std::size_t k = 0; k < b.pieces; ++k) {
    const piece &p = b.piece_of[k];
    std::memmove(b.text.get() + end, b.text.get() + p.from * room_, p.length);
    end += p.length;
  }
  b.length = end;
}

// One thread at a time writes the oldest batches that are answered and
// due, and lets go of those dropped once no worker has them; the others
// carry on judging. Called after every change that may let one go out.
void judging_pool::write_in_turn(lock_type &lock) {
  if (writing_) {
    return;
  }
  writing_ = true;
  for (;;) {
    parts_.clear();
    const std::uint64_t end = due_run();
    if (end == written_) {
      break;
    }
    const bool failed_before = error_ != 0;
    lock.unlock();
    // After a failed write nothing more is written; batches are only let
    // go, so the reading thread never waits for ever.
    const int error = failed_before ? 0 : write_gathered(fd_, parts_);
    lock.lock();
    if (error_ == 0) {
      error_ = error;
    }
    for (; written_ < end; ++written_) {
      reset(at(written_));
    }
    room_free_.notify_all();
  }
  writing_ = false;
}

// The parts of the batches from written_ that can go; gives the ticket
// just past them.
std::uint64_t judging_pool::due_run() {
  std::uint64_t ticket = written_;
  for (; ticket < issued_; ++ticket) {
    batch &b = at(ticket);
    if (b.dropped && !b.filling && b.busy == 0) {
      continue;
    }
    if (!b.decided || !b.answered || b.dropped) {
      break;
    }
    parts_.push_back({b.text.get(), b.length});
  }
  return ticket;
}

void judging_pool::reset(batch &b) {
  b.count = 0;
  b.fill = nullptr;
  b.filling = false;
  b.ready = false;
  b.decided = false;
  b.dropped = false;
  b.claimed = 0;
  b.judged = 0;
  b.busy = 0;
  b.answered = false;
  b.length = 0;
  b.pieces = 0;
}

int judging_pool::judge_here() {
  if (filled_ == 0) {
    return 0;
  }
  batch &b = at(0);
  const std::size_t length =
      write_answers(engine_, shown_, b.records->finish(filled_), b.text.get());
  iovec part{b.text.get(), length};
  error_ = write_gathered(fd_, std::span(&part, 1));
  return error_;
}
