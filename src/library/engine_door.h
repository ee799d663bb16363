// The one door into the engine, for the program, the C entry points and
// the Python module. Records come from a source a chunk at a time, are
// judged under the floating-point state the arithmetic assumes, whatever
// state the caller left, and their answers go to a sink in order. Nothing
// is allocated for it and no exception leaves it: the chunk lives on the
// stack, and when the fast engine cannot have the memory it needs the
// plain loop answers instead, as exactly, only later.
//
// The source is called as fill(room), a span of door_chunk records: it
// writes the next records at the start of `room` and returns how many, 0
// once there are no more. The sink is called as take(answers), the answers
// of the records the last fill wrote, in their order. Either may keep its
// own place; neither may throw, as the door is noexcept.
#pragma once

#include "explanation.h"
#include "loan_record.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <span>

namespace loan {

// What answers behind the door: the fast engine, or the plain
// month-by-month loop it must equal, which the reference program runs.
enum class judged_by { fast_engine, plain_loop };

// Enough records to fill the side-by-side lanes many times over, few
// enough for the stack of a thread that has a small one.
constexpr std::size_t door_chunk = 1024;

// One chunk through the guard: out[i] answers records[i]. `out` must be
// at least as long as `records`.
void answer_chunk(judged_by engine, std::span<const loan_record> records,
                  std::span<verdict> out) noexcept;
void answer_chunk(judged_by engine, std::span<const loan_record> records,
                  std::span<explanation> out) noexcept;

// Every record of `fill` judged by `engine`, the answers to `take`.
template <class Answer, class Source, class Sink>
void judge_through_door(judged_by engine, Source &&fill, Sink &&take) noexcept {
  std::array<loan_record, door_chunk> records;
  std::array<Answer, door_chunk> answers;
  for (;;) {
    const std::size_t count = fill(std::span(records));
    assert(count <= door_chunk);
    if (count == 0) {
      return;
    }
    const std::span<Answer> answered = std::span(answers).first(count);
    answer_chunk(engine, std::span(records).first(count), answered);
    take(std::span<const Answer>(answered));
  }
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
    return filled;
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
