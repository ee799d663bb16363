#include "judging_pool.h"

#include "answer_writing.h"
#include "gathered_write.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

namespace {

// A short input is judged on the reading thread: a worker would cost more
// to start than the records take to judge.
constexpr std::size_t judged_here_at_most = 256;

} // namespace

judging_pool::judging_pool(int fd, loan::judged_by engine, columns shown, unsigned workers,
                           bool table)
    : fd_(fd), engine_(engine), shown_(shown), table_(table), workers_(std::max(1U, workers)),
      room_(table ? csv_line_room(shown) : line_room(shown)), batches_(batches_for(workers_)) {
  threads_.reserve(workers_);
  idle_.reserve(workers_);
  parts_.reserve(batches_.size());
}

judging_pool::~judging_pool() { finish(); }

record_batch &judging_pool::filling() {
  if (!filling_free_) {
    lock_type lock(mutex_);
    make_room(lock);
  }
  return *at(issued_).held->records;
}

bool judging_pool::add_row(const loan_record &record, const pending_rate &rate,
                           std::span<const unsigned char> bytes, bool crlf) {
  assert(table_ && bytes.size() <= row_text::capacity);
  filling();
  if (bytes.size() > filling_held_->rows->room() && !hand_over()) {
    return false;
  }
  filling_held_->rows->put(filled_, bytes, crlf);
  filling_held_->records->records_from(filled_)[0] = record;
  filling_held_->records->rates_from(filled_)[0] = rate;
  return added(1);
}

int judging_pool::drain() {
  if (filled_ != 0) {
    hand_over();
  }
  lock_type lock(mutex_);
  room_free_.wait(lock, [this] { return written_ == issued_; });
  return error_;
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
  wake();
  make_room(lock);
  return error_ == 0;
}

void judging_pool::produce(producer make, std::size_t expected) {
  lock_type lock(mutex_);
  assert(filled_ == 0);
  filling_free_ = false;
  producer_ = std::move(make);
  to_produce_ = expected;
  top_up();
  // The reading thread has nothing else to do while the workers read:
  // it starts as many as are wanted at once, before their first touches
  // of memory make each start slow (grow).
  for (std::size_t before = 0; before != threads_.size();) {
    before = threads_.size();
    grow(lock);
  }
}

std::uint64_t judging_pool::stop_producing() {
  const std::lock_guard lock(mutex_);
  producer_ = nullptr;
  to_produce_ = 0;
  return issued_;
}

// As many batches from the producer as there is room for.
void judging_pool::top_up() {
  while (producer_ && issued_ - written_ < batches_.size()) {
    std::optional<filler> fill = producer_();
    if (!fill) {
      producer_ = nullptr;
      to_produce_ = 0;
      return;
    }
    to_produce_ -= std::min<std::size_t>(to_produce_, 1);
    prepare(at(issued_));
    at(issued_).fill = std::move(*fill);
    ++unfilled_;
    ++issued_;
    start_workers();
    wake();
  }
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

void judging_pool::wait_for_fillers() {
  lock_type lock(mutex_);
  fillers_done_.wait(lock, [this] { return fillers_ == 0 && !producer_; });
}

void judging_pool::help_until(const std::function<bool()> &done) {
  lock_type lock(mutex_);
  while (!done()) {
    const task t = take_task();
    if (t.what == task::fill) {
      fill(t, lock);
    } else if (t.what == task::judge) {
      judge(t, lock);
    } else {
      ++helpers_waiting_;
      helpers_.wait(lock);
      --helpers_waiting_;
    }
  }
}

void judging_pool::wake_helpers() {
  const std::lock_guard lock(mutex_);
  helpers_.notify_all();
}

int judging_pool::finish() {
  const int error = write_out();
  end_workers();
  return error;
}

int judging_pool::write_out() {
  if (finished_) {
    const std::lock_guard lock(mutex_);
    return error_;
  }
  finished_ = true;
  // Nothing handed over or queued yet: no worker was started.
  if (issued_ == 0 && filled_ <= judged_here_at_most) {
    return judge_here();
  }
  if (filled_ != 0) {
    hand_over();
  }
  lock_type lock(mutex_);
  room_free_.wait(lock, [this] { return written_ == issued_; });
  return error_;
}

bool judging_pool::has_workers() {
  const std::lock_guard lock(mutex_);
  return running_ + starting_ != 0;
}

void judging_pool::end_workers() {
  lock_type lock(mutex_);
  if (stopping_) {
    return;
  }
  started_.wait(lock, [this] { return starting_ == 0; });
  stopping_ = true;
  for (sleeper *waiting : idle_) {
    waiting->woken = true;
    waiting->wake.notify_one();
  }
  idle_.clear();
  lock.unlock();
  for (std::thread &t : threads_) {
    if (t.joinable()) {
      t.join();
    }
  }
}

// The batch at issued_ free, with memory to work in.
void judging_pool::make_room(lock_type &lock) {
  room_free_.wait(lock, [this] { return issued_ - written_ < batches_.size(); });
  prepare(at(issued_));
  filling_held_ = at(issued_).held.get();
  filling_free_ = true;
}

// The memory last let go of, which is the likeliest to be in the caches,
// or new memory when none is spare.
void judging_pool::prepare(batch &b) {
  if (b.held != nullptr) {
    return;
  }
  const std::size_t text_bytes = record_batch::capacity * room_ + (table_ ? row_text::capacity : 0);
  if (spare_.empty() && made_ % storages_per_region == 0) {
    region made;
    made.records.reset(
        static_cast<record_batch *>(std::malloc(sizeof(record_batch) * storages_per_region)));
    made.text.reset(static_cast<char *>(std::malloc(text_bytes * storages_per_region)));
    if (!made.records || !made.text) {
      throw std::bad_alloc();
    }
    regions_.push_back(std::move(made));
  }
  if (spare_.empty()) {
    assert(made_ < batches_.size());
    const region &in = regions_.back();
    const std::size_t place = made_ % storages_per_region;
    auto made = std::make_unique<storage>();
    made->records = in.records.get() + place;
    made->text = in.text.get() + text_bytes * place;
    made->pieces.reserve(most_pieces);
    if (table_) {
      made->rows = std::make_unique<row_text>();
    }
    spare_.push_back(std::move(made));
    ++made_;
  }
  b.held = std::move(spare_.back());
  spare_.pop_back();
}

void judging_pool::open(batch &b, std::size_t count) {
  b.count = count;
  b.ready = true;
  b.answered = count == 0;
  unclaimed_ += count;
}

// The first worker, as soon as there is work: if even it cannot be
// started, the work cannot be done. The others are started by the workers
// themselves (grow), as the work asks for them.
void judging_pool::start_workers() {
  if (threads_.empty() && wanted() != 0) {
    threads_.emplace_back([this] { run(); });
    ++running_;
  }
}

// A worker for each stretch of work that takes longer than starting and
// ending one costs, up to the most allowed: a short input is done sooner
// by a few workers than by many.
std::size_t judging_pool::wanted() const {
  if (unclaimed_ == 0 && unfilled_ == 0) {
    return 0;
  }
  const auto enough = static_cast<std::size_t>(work_ahead() / work_per_worker);
  return std::clamp<std::size_t>(enough, 1, workers_);
}

// A worker looking for work starts one more first while more are wanted:
// outside the lock, since starting a thread takes as long as judging
// thousands of records, and no other worker need wait for it. One that
// cannot be started leaves the work to those that were.
void judging_pool::grow(lock_type &lock) {
  if (cannot_grow_ || threads_.size() >= wanted()) {
    return;
  }
  const std::size_t place = threads_.size();
  threads_.emplace_back();
  ++starting_;
  lock.unlock();
  std::thread made;
  try {
    made = std::thread([this] { run(); });
  } catch (const std::system_error &) {
  }
  lock.lock();
  if (made.joinable()) {
    threads_[place] = std::move(made);
    ++running_;
  } else {
    cannot_grow_ = true;
  }
  if (--starting_ == 0) {
    started_.notify_all();
  }
}

void judging_pool::run() {
  sleeper me;
  lock_type lock(mutex_);
  for (;;) {
    // Before a task is taken, so that no task waits for a thread to start.
    grow(lock);
    const task t = take_task();
    if (t.what == task::fill) {
      fill(t, lock);
    } else if (t.what == task::judge) {
      judge(t, lock);
    } else if (stopping_) {
      return;
    } else {
      // The last to go to sleep is the first woken: its caches are warm.
      me.woken = false;
      idle_.push_back(&me);
      me.wake.wait(lock, [&] { return me.woken; });
    }
  }
}

// The oldest batch's work first, so that answers go out soonest; when
// there is more, the next worker is woken to take it.
judging_pool::task judging_pool::take_task() {
  task taken = first_task();
  if (taken.what != task::none) {
    wake();
  }
  return taken;
}

judging_pool::task judging_pool::first_task() {
  // Batches all taken are passed over from now on.
  taken_to_ = std::max(taken_to_, written_);
  while (taken_to_ < issued_ && all_taken(at(taken_to_))) {
    ++taken_to_;
  }
  for (std::uint64_t ticket = taken_to_; ticket < issued_; ++ticket) {
    batch &b = at(ticket);
    if (b.fill) {
      b.filling = true;
      ++fillers_;
      --unfilled_;
      task t{task::fill, ticket, 0, 0, 0, std::move(b.fill)};
      b.fill = nullptr;
      return t;
    }
    if (b.ready && b.claimed < b.count) {
      return claim_piece(ticket, b);
    }
  }
  return {};
}

// Nothing is left in it for a worker to take.
bool judging_pool::all_taken(const batch &b) {
  return b.dropped ? !b.fill : b.ready && b.claimed == b.count;
}

// Pieces shrink as the records left to take do (guided scheduling): big
// while there is plenty for every worker, small at the end, so that no
// worker is left with a long piece while the others wait.
judging_pool::task judging_pool::claim_piece(std::uint64_t ticket, batch &b) {
  // Until a piece is timed, the records may be slow ones: a small piece
  // first, so that the timing, and the workers it calls for, come soon.
  if (!took_.judged_any()) {
    return claim(ticket, b, least_piece);
  }
  const std::size_t share = unclaimed_ / (std::size_t{2} * workers_);
  return claim(ticket, b, std::max(piece_size(b), share));
}

// Pieces as long as the last records took to judge make worth taking,
// from least_piece for the slowest to the whole batch for quick ones.
std::size_t judging_pool::piece_size(const batch &b) const {
  if (!took_.judged_any()) {
    return std::min(b.count, least_piece);
  }
  const double per_record = took_.per_record();
  if (per_record * static_cast<double>(b.count) <= piece_nanoseconds) {
    return std::max<std::size_t>(b.count, 1);
  }
  return std::max(least_piece, static_cast<std::size_t>(piece_nanoseconds / per_record));
}

// The work not yet taken, in nanoseconds, as the last tasks went: that
// which can be taken now, and that with what the producer is still to
// give.
double judging_pool::work_at_hand() const {
  return static_cast<double>(unclaimed_) * took_.per_record() +
         static_cast<double>(unfilled_) * took_.per_fill();
}

double judging_pool::work_ahead() const {
  return work_at_hand() + static_cast<double>(to_produce_) * took_.per_fill();
}

judging_pool::task judging_pool::claim(std::uint64_t ticket, batch &b, std::size_t size) {
  size = std::min(size, b.count - b.claimed);
  std::vector<piece> &pieces = b.held->pieces;
  assert(pieces.size() < most_pieces);
  task t{task::judge, ticket, pieces.size(), b.claimed, b.claimed + size, {}};
  pieces.push_back({b.claimed, 0});
  b.claimed += size;
  unclaimed_ -= size;
  ++b.busy;
  return t;
}

// New work wakes one more worker only when no worker is awake, or when
// there is more than those awake will soon be through: one that is awake
// takes the work when it is done with its own, and a worker that takes
// work and leaves much wakes the next (take_task). Quick batches that come
// one after another thus go to the workers already awake, without a
// thread woken for each.
void judging_pool::wake() {
  if (helpers_waiting_ != 0) {
    helpers_.notify_one();
  }
  const std::size_t awake = running_ - idle_.size();
  if (idle_.empty()) {
    return;
  }
  if (awake == 0 || work_at_hand() > piece_nanoseconds * static_cast<double>(awake)) {
    sleeper *next = idle_.back();
    idle_.pop_back();
    next->woken = true;
    next->wake.notify_one();
  }
}

void judging_pool::fill(const task &t, lock_type &lock) {
  batch &b = at(t.ticket);
  lock.unlock();
  const auto began = std::chrono::steady_clock::now();
  const std::size_t count = t.fill_with(t.ticket, *b.held->records, b.held->rows.get());
  lock.lock();
  b.filling = false;
  if (--fillers_ == 0) {
    fillers_done_.notify_all();
  }
  if (b.dropped) {
    write_in_turn(lock);
    return;
  }
  took_.filled(std::chrono::steady_clock::now() - began);
  open(b, count);
  // While other batches wait to be filled, the other workers have those
  // to do: this one judges what it filled, whole, unless that is slow.
  if (unfilled_ != 0 && count != 0 && piece_size(b) >= count) {
    judge(claim(t.ticket, b, count), lock);
    return;
  }
  start_workers();
  wake();
  write_in_turn(lock);
}

void judging_pool::judge(const task &t, lock_type &lock) {
  batch &b = at(t.ticket);
  storage &held = *b.held;
  lock.unlock();
  const auto began = std::chrono::steady_clock::now();
  const std::size_t length = write_lines(held, t.from, t.to);
  const auto took = std::chrono::steady_clock::now() - began;
  lock.lock();
  took_.judged(took, t.to - t.from);
  held.pieces[t.piece].length = length;
  b.judged += t.to - t.from;
  if (b.judged == b.count && !b.dropped) {
    // The last piece: no other thread touches the text now.
    if (held.pieces.size() == 1) {
      b.length = length;
    } else {
      lock.unlock();
      close_up(b);
      lock.lock();
    }
    b.answered = true;
  }
  --b.busy;
  write_in_turn(lock);
}

// The pieces' lines one after another from the text's start.
void judging_pool::close_up(batch &b) const {
  char *const text = b.held->text;
  std::size_t end = 0;
  for (const piece &p : b.held->pieces) {
    std::memmove(text + end, text + text_at(*b.held, p.from), p.length);
    end += p.length;
  }
  b.length = end;
}

// One thread at a time writes the oldest batches that are answered and
// due, and lets go of those dropped once no worker has them; the others
// carry on judging. Called after every change that may let one go out.
// Lines wait for those of the batches after them, whose end calls this
// again, until there are enough to be worth a write, while half the
// batches are still free; the last batch handed over is written at once,
// so a line typed at a terminal is answered before the next is read.
void judging_pool::write_in_turn(lock_type &lock) {
  if (writing_) {
    return;
  }
  writing_ = true;
  for (;;) {
    parts_.clear();
    const std::uint64_t end = due_run();
    const bool room_left = 2 * (issued_ - written_) < batches_.size();
    if (end == written_ ||
        (end < issued_ && room_left && due_bytes() < gathered_write && error_ == 0)) {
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
    top_up();
    room_free_.notify_all();
  }
  writing_ = false;
}

std::size_t judging_pool::due_bytes() const {
  std::size_t bytes = 0;
  for (const iovec &part : parts_) {
    bytes += part.iov_len;
  }
  return bytes;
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
    parts_.push_back({b.held->text, b.length});
  }
  return ticket;
}

// Where record `record`'s line starts in the text while its piece is
// judged: past the room of the records and rows before it, the first
// record's at the text's start, where a batch judged in one piece leaves
// its lines.
std::size_t judging_pool::text_at(const storage &held, std::size_t record) const {
  return record * room_ + (held.rows ? held.rows->start(record) - held.rows->start(0) : 0);
}

// The lines of records `from` to `to`, judged, at their place in the text.
std::size_t judging_pool::write_lines(const storage &held, std::size_t from, std::size_t to) const {
  const std::span<const loan_record> records = held.records->finish(from, to);
  char *const out = held.text + text_at(held, from);
  return held.rows ? write_csv_answers(engine_, shown_, records, *held.rows, from, out)
                   : write_answers(engine_, shown_, records, out);
}

// The batch free again, its memory spare.
void judging_pool::reset(batch &b) {
  b.held->pieces.clear();
  if (b.held->rows) {
    b.held->rows->clear();
  }
  spare_.push_back(std::move(b.held));
  b = batch{};
}

int judging_pool::judge_here() {
  if (filled_ == 0) {
    return 0;
  }
  storage &held = *at(0).held;
  const std::size_t length = write_lines(held, 0, filled_);
  iovec part{held.text, length};
  error_ = write_gathered(fd_, std::span(&part, 1));
  return error_;
}
