// The judging pool on records slow enough to be judged in pieces, many
// workers taking pieces of one batch at once, against one worker: the
// same lines in the same order, verdicts and explanations, from a pipe
// and from a file read in chunks.
#include "filter.h"
#include "record_generators.h"
#include "test_scale.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Slow stretches among quick records: long terms lapping the 32-bit range
// beside everyday loans, a stretch of each in turn.
std::string slow_and_quick_records(std::size_t count) {
  gen::engine g(29);
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    const loan_record r = (i / 200) % 2 == 0 ? gen::lapping_terms(g) : gen::everyday(g);
    char line[80];
    std::snprintf(line, sizeof line, "%d %d %d %.9g\n", r.principal, r.payment, r.years,
                  static_cast<double>(r.annual_rate));
    text += line;
  }
  return text;
}

std::string contents(std::FILE *file) {
  std::string text;
  std::rewind(file);
  char bytes[4096];
  for (std::size_t got; (got = std::fread(bytes, 1, sizeof bytes, file)) > 0;) {
    text.append(bytes, got);
  }
  return text;
}

// The answers to `text`, read from a pipe or a file.
std::string answers(const std::string &text, unsigned jobs, columns shown, bool from_pipe) {
  std::FILE *out = std::tmpfile();
  std::FILE *in = std::tmpfile();
  int ends[2] = {-1, -1};
  filter_settings settings;
  if (from_pipe) {
    EXPECT_EQ(pipe(ends), 0);
    // The writer is a child, so the pipe never fills with no one reading.
    if (fork() == 0) {
      close(ends[0]);
      std::size_t done = 0;
      while (done < text.size()) {
        const ssize_t n = write(ends[1], text.data() + done, text.size() - done);
        if (n <= 0) {
          _exit(1);
        }
        done += static_cast<std::size_t>(n);
      }
      _exit(0);
    }
    close(ends[1]);
    settings.in = ends[0];
  } else {
    std::fwrite(text.data(), 1, text.size(), in);
    std::fflush(in);
    std::rewind(in);
    settings.in = fileno(in);
  }
  settings.out = fileno(out);
  settings.shown = shown;
  settings.jobs = jobs;
  settings.chunk = 4096;
  const filter_result result = filter(settings);
  EXPECT_EQ(result.status, exit_status::finished) << result.message;
  if (from_pipe) {
    close(ends[0]);
  }
  const std::string got = contents(out);
  std::fclose(in);
  std::fclose(out);
  return got;
}

TEST(judging_pool, pieces_of_slow_batches_in_order) {
  const std::string text = slow_and_quick_records(test_scale::count(4000, 10));
  for (const columns shown : {columns{}, columns{true, true}}) {
    const std::string alone = answers(text, 1, shown, true);
    for (const bool from_pipe : {true, false}) {
      EXPECT_EQ(answers(text, 7, shown, from_pipe), alone) << (from_pipe ? "pipe" : "file");
    }
  }
}

} // namespace
