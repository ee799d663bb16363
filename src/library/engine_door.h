// The one door into the engine, for the program, the C entry points and
// the Python module. Records come from a source a chunk at a time, are
// judged under the floating-point state the arithmetic assumes, whatever
// state the caller left, and their answers go to a sink in order. Nothing
// is allocated for it and no exception leaves it: the chunk lives on the
// stack, and when the fast engine cannot have the memory it needs the
// plain loop answers instead, as exactly, only later.
//
// The source is called as fill(room), a span of door_chunk records, and
// returns the next records, at most door_chunk of them: written at the
// start of `room`, or, for a source that holds them as they are, its own,
// which are then judged where they lie; none once there are no more. The
// sink is called as take(answers), the answers of the records the last
// fill gave, in their order. Either may keep its own place; neither may
// throw, as the door is noexcept.
#pragma once

#include "explanation.h"
#include "loan_record.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <new>
#include <span>
#include <type_traits>

namespace loan {

// What answers behind the door: the fast engine, or the plain
// month-by-month loop it must equal, which the reference program runs.
enum class judged_by { fast_engine, plain_loop };

// Enough records to fill the side-by-side lanes many times over, few
// enough for the stack of a thread that has a small one. A caller that
// holds its records already, on a stack of its own size, may take larger
// chunks: the lanes then drain less often.
constexpr std::size_t door_chunk = 1024;

// One chunk through the guard: out[i] answers records[i]. `out` must be
// at least as long as `records`.
void answer_chunk(judged_by engine, std::span<const loan_record> records,
                  std::span<verdict> out) noexcept;
void answer_chunk(judged_by engine, std::span<const loan_record> records,
                  std::span<explanation> out) noexcept;

// Room on the stack for a chunk of records or answers, their initialisers
// not run: each is written before it is read, so a door call zeroes no
// memory. The bytes' lifetime creates the objects, whose type has an
// implicit lifetime (a trivial copy and destructor), as malloc's does.
template <class T, std::size_t size> class chunk_room {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
  std::span<T, size> items() {
    return std::span<T, size>(std::launder(reinterpret_cast<T *>(bytes_.data())), size);
  }

private:
  alignas(T) std::array<std::byte, size * sizeof(T)> bytes_;
};

// Every record of `fill` judged by `engine`, the answers to `take`, at
// most `chunk` at a time.
template <class Answer, std::size_t chunk = door_chunk, class Source, class Sink>
void judge_through_door(judged_by engine, Source &&fill, Sink &&take) noexcept {
  chunk_room<loan_record, chunk> record_room;
  chunk_room<Answer, chunk> answer_room;
  const std::span<loan_record, chunk> records = record_room.items();
  const std::span<Answer, chunk> answers = answer_room.items();
  for (;;) {
    const std::span<const loan_record> given = fill(std::span<loan_record>(records));
    assert(given.size() <= chunk);
    if (given.empty()) {
      return;
    }
    const std::span<Answer> answered = answers.first(given.size());
    answer_chunk(engine, given, answered);
    take(std::span<const Answer>(answered));
  }
}

// A source of the records of a span the caller holds, judged where they
// lie: nothing is copied.
inline auto span_source(std::span<const loan_record> records) {
  return [records](std::span<loan_record> room) mutable {
    const std::span<const loan_record> next = records.first(std::min(room.size(), records.size()));
    records = records.subspan(next.size());
    return next;
  };
}

// A source of the `count` records at(0), at(1), ... for a caller who
// holds them in a form of its own.
template <class At> auto indexed_source(std::size_t count, At at) {
  return [count, at, next = std::size_t{0}](std::span<loan_record> room) mutable {
    const std::size_t filled = std::min(room.size(), count - next);
    for (std::size_t i = 0; i < filled; ++i) {
      room[i] = at(next + i);
    }
    next += filled;
    return std::span<const loan_record>(room.first(filled));
  };
}

// A sink that hands answer i, counted from the first, to put(i, answer).
template <class Put> auto indexed_sink(Put put) {
  return [put, next = std::size_t{0}](auto answers) mutable {
    for (const auto &answer : answers) {
      put(next++, answer);
    }
  };
}

} // namespace loan
