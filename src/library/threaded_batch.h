// One large batch judged on many threads: the records are split into
// pieces that the threads claim in turn, and each piece goes through the
// engine door on its own, its answers written at the piece's own place.
// A record's answer depends on that record alone and the door answers it
// the same on any thread, under the floating-point state it sets itself,
// so the answers are those of one thread through the whole batch, byte
// for byte, whatever the count of threads and however the pieces fall.
//
// The pieces shrink as the batch is used up: each is a share of what is
// left, `left / (2 * threads)`, but never below `smallest_piece` records
// (the last one may be shorter). So the first pieces are large, for few
// claims, and the last are small: a thread held up by a slow stretch (a
// long term takes milliseconds) leaves little for the others to wait on.
//
// The worker threads are the call's own: started in it and joined before
// it returns, so none is started that the caller did not ask for, and
// none outlives the call. The calling thread is one of them.
#pragma once

#include <cstddef>
#include <type_traits>

namespace loan {

// Few enough for the last pieces to even out the threads' work, enough
// that a claim costs nothing beside judging the piece.
constexpr std::size_t smallest_piece = 64;

// How many threads judge `count` records when the caller asks for
// `asked`, 0 meaning as many as the processors the process may run on:
// never more than there are pieces, so a batch of one piece is judged on
// the calling thread alone. At least 1.
unsigned batch_threads(unsigned asked, std::size_t count) noexcept;

// What judge_in_pieces does, its function called as judge(context, begin,
// end).
using piece_judge = void (*)(const void *context, std::size_t begin, std::size_t end) noexcept;
void judge_pieces(std::size_t count, unsigned asked, piece_judge judge,
                  const void *context) noexcept;

// Calls judge(begin, end) once for each piece [begin, end) of [0, count),
// the pieces covering it once, on batch_threads(asked, count) threads at
// most, from several at once. With one thread it is judge(0, count) on
// the calling thread. When a thread cannot be started the ones running
// do the work: at worst the calling thread alone. No exception leaves it.
template <class Judge>
void judge_in_pieces(std::size_t count, unsigned asked, const Judge &judge) noexcept {
  static_assert(std::is_nothrow_invocable_v<const Judge &, std::size_t, std::size_t>);
  judge_pieces(
      count, asked,
      [](const void *context, std::size_t begin, std::size_t end) noexcept {
        (*static_cast<const Judge *>(context))(begin, end);
      },
      &judge);
}

} // namespace loan
