#include "answer_writing.h"

#include <cstring>

namespace {

// Large door chunks: the side-by-side lanes drain once a chunk, and a
// thread's stack holds them.
constexpr std::size_t chunk = 4096;

// Each line copied as one word: the next one overwrites its spare byte,
// which stays within the room of the record it belongs to.
char *write_verdicts(loan::judged_by engine, std::span<const loan_record> records, char *at) {
  static_assert(yes_line.bytes.size() == no_line.bytes.size());
  loan::judge_through_door<verdict, chunk>(
      engine, loan::span_source(records), [&](std::span<const verdict> got) {
        for (const verdict v : got) {
          const verdict_line &line = v == verdict::yes ? yes_line : no_line;
          std::memcpy(at, line.bytes.data(), line.bytes.size());
          at += line.size;
        }
      });
  return at;
}

char *write_explanations(loan::judged_by engine, columns shown,
                         std::span<const loan_record> records, char *at) {
  loan::judge_through_door<loan::explanation, chunk>(engine, loan::span_source(records),
                                                     [&](std::span<const loan::explanation> got) {
                                                       for (const loan::explanation &e : got) {
                                                         at = write_answer(at, e, shown);
                                                       }
                                                     });
  return at;
}

} // namespace

std::size_t write_answers(loan::judged_by engine, columns shown,
                          std::span<const loan_record> records, char *out) {
  const char *end = shown.any() ? write_explanations(engine, shown, records, out)
                                : write_verdicts(engine, records, out);
  return static_cast<std::size_t>(end - out);
}
