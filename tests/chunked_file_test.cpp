// A regular file read in chunks on many threads against the same file read
// by one reader: the same output, exit status and message, byte for byte,
// with chunks small enough that every kind of text meets a chunk's edge:
// records, runs of white space, line ends, text of other shapes, the end
// marker, a record cut short and text that cannot be read.
#include "byte_classes.h"
#include "chunk_reading.h"
#include "chunked_file.h"
#include "filter.h"
#include "judging_pool.h"
#include "seeded_draws.h"
#include "test_scale.h"
#include "vector_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct run_seen {
  std::string out;
  int status = 0;
  std::string message;
};

// A file that holds `text` and is removed when done.
class text_file {
public:
  explicit text_file(const std::string &text) : file_(std::tmpfile()) {
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
  }
  text_file(const text_file &) = delete;
  text_file &operator=(const text_file &) = delete;
  ~text_file() { std::fclose(file_); }
  int fd() const { return fileno(file_); }

private:
  std::FILE *file_;
};

std::string contents(int fd) {
  std::string text;
  char bytes[4096];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t got; (got = read(fd, bytes, sizeof bytes)) > 0;) {
    text.append(bytes, static_cast<std::size_t>(got));
  }
  return text;
}

// The program's run on `text` from byte `start` of the file.
run_seen run(const std::string &text, unsigned jobs, std::size_t chunk, columns shown = {},
             off_t start = 0, record_layout layout = record_layout::free) {
  const text_file in(text);
  const text_file out("");
  lseek(in.fd(), start, SEEK_SET);
  filter_settings settings;
  settings.in = in.fd();
  settings.out = out.fd();
  settings.shown = shown;
  settings.jobs = jobs;
  settings.chunk = chunk;
  settings.layout = layout;
  const filter_result result = filter(settings);
  return {contents(out.fd()), result.status, result.message};
}

void expect_same(const std::string &text, std::size_t chunk, columns shown = {}, off_t start = 0,
                 record_layout layout = record_layout::free) {
  const run_seen alone = run(text, 1, 0, shown, start, layout);
  for (const unsigned jobs : {2U, 3U, 7U}) {
    const run_seen chunked = run(text, jobs, chunk, shown, start, layout);
    ASSERT_EQ(chunked.status, alone.status) << jobs << " jobs, chunks of " << chunk;
    ASSERT_EQ(chunked.message, alone.message) << jobs << " jobs, chunks of " << chunk;
    ASSERT_EQ(chunked.out, alone.out) << jobs << " jobs, chunks of " << chunk;
  }
}

// Text as loan books and their odd corners are written: mostly usual
// records a line each, with everything else now and then.
class text_maker {
public:
  explicit text_maker(std::uint64_t seed) : g_(seed) {}

  std::string make(std::size_t records) {
    std::string text;
    for (std::size_t i = 0; i < records; ++i) {
      const int odd = draw(0, 99);
      text += integer() + space() + integer() + space() + years() + space() + rate();
      text += odd < 3 ? " " + odd_token() : "";
      text += line_end();
      if (odd == 99) {
        text += "0 0 0 0\n";
      }
    }
    return text + ending();
  }

private:
  int draw(int low, int high) { return gen::uniform(g_, low, high); }
  template <class T> const T &pick(std::initializer_list<T> from) {
    return from.begin()[draw(0, static_cast<int>(from.size()) - 1)];
  }

  std::string integer() {
    const int kind = draw(0, 99);
    if (kind < 90) {
      return std::to_string(draw(0, 999999));
    }
    return pick<std::string>({"-1500", "+7", "-0", "99999999999", "0", "00012", "-2147483648"});
  }
  std::string years() { return std::to_string(draw(0, 40)); }
  std::string rate() {
    if (draw(0, 99) < 92) {
      return std::to_string(draw(0, 30)) + "." + std::to_string(draw(0, 999));
    }
    return pick<std::string>({"7", "1e1", "0x1.8p3", "nan", "inf", "-0", ".5", "5.", "1E-2",
                              "12.000000476837158203125", "3.25e+0"});
  }
  std::string space() {
    const int kind = draw(0, 99);
    if (kind < 85) {
      return " ";
    }
    return pick<std::string>({"\t", "  ", "\n", " \r\n ", std::string(70, ' '), "\v\f"});
  }
  std::string line_end() {
    const int kind = draw(0, 99);
    if (kind < 80) {
      return "\n";
    }
    return pick<std::string>({"\r\n", " ", "\n\n", "\t\n", "  \n   "});
  }
  std::string odd_token() {
    return pick<std::string>({"5", "12,5", "x", "-", "1-2", "0x", "\x01"});
  }
  std::string ending() {
    return pick<std::string>(
        {"", "\n", "1 2 3", "1 2", "7", "   \n\t", "0 0 0 0\n5 5 5 5\n", "abc"});
  }

  gen::engine g_;
};

// Generated texts at several chunk sizes: every edge of every chunk lands
// somewhere new, and every stretch read in order hands back to the
// workers.
TEST(chunked_file, same_run_as_one_reader) {
  const std::uint64_t texts = test_scale::count(200);
  for (std::uint64_t seed = 0; seed < texts; ++seed) {
    text_maker maker(seed);
    const std::string text = maker.make(40 + seed % 400);
    for (const std::size_t chunk :
         {std::size_t{16}, std::size_t{61}, std::size_t{256}, std::size_t{1500}}) {
      expect_same(text, chunk);
    }
  }
}

// One record per line, the same texts: a line that is not one record may
// lie anywhere, and a worker that missed one, or read a record across two
// lines, would show. At every vector level, each with its own reading.
void expect_one_per_line_texts() {
  for (std::uint64_t seed = 500; seed < 500 + test_scale::count(100); ++seed) {
    text_maker maker(seed);
    const std::string text = maker.make(40 + seed % 400);
    for (const std::size_t chunk : {std::size_t{16}, std::size_t{61}, std::size_t{1500}}) {
      expect_same(text, chunk, {}, 0, record_layout::one_per_line);
    }
  }
}

TEST(chunked_file, same_run_one_per_line) {
  for (const vectors::level level : vector_levels::here()) {
    const vectors::limited held(level);
    SCOPED_TRACE(vector_levels::name(level));
    expect_one_per_line_texts();
  }
}

// One record per line, against the free layout: lines of four fields
// alone give its verdicts, and a line of three or five deep among them
// stops the run there, after the verdicts of the lines before it, with a
// message naming it, whoever read it.
TEST(chunked_file, one_per_line_against_free_layout) {
  gen::engine g(77);
  for (int trial = 0; trial < 21; ++trial) {
    const std::vector<vectors::level> levels = vector_levels::here();
    const vectors::limited held(levels[static_cast<std::size_t>(trial) % levels.size()]);
    std::string good;
    const int lines = 2000 + gen::uniform(g, 0, 3000);
    for (int i = 0; i < lines; ++i) {
      good += std::to_string(gen::uniform(g, 1, 99999)) + " " +
              std::to_string(gen::uniform(g, 1, 9999)) + (gen::coin(g) ? "\t" : " ") +
              std::to_string(gen::uniform(g, 1, 40)) + " " +
              std::to_string(gen::uniform(g, 0, 25)) + (gen::coin(g) ? ".5\n" : "\r\n") +
              (gen::uniform(g, 0, 50) == 0 ? "\n \n" : "");
    }
    const std::uint64_t line =
        static_cast<std::uint64_t>(std::count(good.begin(), good.end(), '\n')) + 1;
    const bool five = gen::coin(g);
    const std::string bad = five ? "1 2 3 4 5\n" : "1 2 3\n";
    const run_seen free_run = run(good, 1, 0);
    const std::string expected = "line " + std::to_string(line) +
                                 (five ? ": 5 fields" : ": 3 fields") +
                                 ", a record has 4; stopped here";
    for (const unsigned jobs : {1U, 7U}) {
      const run_seen whole = run(good, jobs, 256, {}, 0, record_layout::one_per_line);
      EXPECT_EQ(whole.out, free_run.out);
      EXPECT_EQ(whole.status, 0);
      const run_seen stopped =
          run(good + bad + good, jobs, 256, {}, 0, record_layout::one_per_line);
      EXPECT_EQ(stopped.out, free_run.out) << jobs << " jobs";
      EXPECT_EQ(stopped.status, 2);
      EXPECT_EQ(stopped.message, expected) << jobs << " jobs";
    }
  }
}

// The explanations' longer lines go out in the same order.
TEST(chunked_file, same_explanations_as_one_reader) {
  for (std::uint64_t seed = 1000; seed < 1000 + test_scale::count(40); ++seed) {
    text_maker maker(seed);
    expect_same(maker.make(300), 64, columns{true, true});
  }
}

// Usual records alone: the workers read all of it and the reader only the
// file's last bytes; both with every record on a line and with records
// that break across lines, where a chunk's likeliest start is wrong.
TEST(chunked_file, usual_records_in_any_layout) {
  std::string lines;
  std::string broken;
  for (int i = 0; i < 3000; ++i) {
    const std::string record = std::to_string(1000 + i) + " " + std::to_string(10 + i % 90) + " " +
                               std::to_string(1 + i % 30) + " " + std::to_string(i % 20) + "." +
                               std::to_string(i % 7);
    lines += record + "\n";
    broken += record + (i % 3 == 0 ? "\n" : " ");
  }
  for (const std::size_t chunk : {std::size_t{16}, std::size_t{100}, std::size_t{4096}}) {
    expect_same(lines, chunk);
    expect_same(broken, chunk);
  }
}

// With every record a usual one on its line, the workers read it all but
// for the last records, which lie too near the file's end: a count of runs
// or records that is wrong shows there, even where the reader's taking
// over would hide it from the output.
TEST(chunked_file, workers_read_usual_records) {
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    text += std::to_string(1000 + i) + (i % 5 == 0 ? "\t" : " ") + std::to_string(10 + i % 90) +
            " " + std::to_string(1 + i % 30) + "  " + std::to_string(i % 20) + "." +
            std::to_string(i % 7) + (i % 7 == 0 ? "\r\n" : "\n");
  }
  for (const std::size_t chunk : {std::size_t{100}, std::size_t{4096}, largest_chunk}) {
    const text_file in(text);
    const text_file out("");
    judging_pool pool(out.fd(), loan::judged_by::fast_engine, {}, 3);
    const file_outcome got = read_chunked_file(in.fd(), 0, text.size(), chunk, pool);
    ASSERT_EQ(pool.finish(), 0);
    EXPECT_EQ(got.outcome.end, read_end::done);
    EXPECT_LE(got.in_order, 2 * chunk) << "chunks of " << chunk;
    EXPECT_EQ(contents(out.fd()), run(text, 1, 0).out);
  }
}

// The same one record per line: the workers read it all as well.
TEST(chunked_file, workers_read_one_record_per_line) {
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    text += std::to_string(1000 + i) + (i % 5 == 0 ? "\t" : " ") + std::to_string(10 + i % 90) +
            " " + std::to_string(1 + i % 30) + " " + std::to_string(i % 20) + "." +
            std::to_string(i % 7) + (i % 7 == 0 ? " \r\n" : "\n") + (i % 100 == 0 ? "\n" : "");
  }
  for (const std::size_t chunk : {std::size_t{100}, std::size_t{4096}, largest_chunk}) {
    const text_file in(text);
    const text_file out("");
    judging_pool pool(out.fd(), loan::judged_by::fast_engine, {}, 3);
    const file_outcome got =
        read_chunked_file(in.fd(), 0, text.size(), chunk, pool, record_layout::one_per_line);
    ASSERT_EQ(pool.finish(), 0);
    EXPECT_EQ(got.outcome.end, read_end::done);
    EXPECT_LE(got.in_order, 2 * chunk) << "chunks of " << chunk;
    EXPECT_EQ(contents(out.fd()), run(text, 1, 0).out);
  }
}

// A file that shrinks or grows while it is read is read as far as it goes
// then: here, as if it had been longer or shorter when reading began.
TEST(chunked_file, file_that_changes_size) {
  text_maker maker(91);
  const std::string text = maker.make(2000) + std::string(300, ' ');
  const std::string expected = run(text, 1, 0).out;
  for (const std::uint64_t size : {text.size() / 2, text.size() + 10000}) {
    const text_file in(text);
    const text_file out("");
    judging_pool pool(out.fd(), loan::judged_by::fast_engine, {}, 3);
    read_chunked_file(in.fd(), 0, size, 256, pool);
    ASSERT_EQ(pool.finish(), 0);
    EXPECT_EQ(contents(out.fd()), expected) << "as if of " << size << " bytes";
  }
}

// The runs and line ends counted a block at a time, against byte by byte,
// wherever the chunk starts and ends.
TEST(chunked_file, counts_of_a_chunk) {
  gen::engine g(5);
  std::string bytes;
  for (int i = 0; i < 5000; ++i) {
    bytes += " \t\nab1\r"[gen::below(g, 8)];
  }
  const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t from = gen::below(g, 4000);
    const std::size_t size = gen::below(g, bytes.size() - from);
    const bool after_space = gen::coin(g);
    std::uint64_t runs = 0;
    std::uint64_t line_ends = 0;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const bool space = scan::is_space(data[from + i]);
      const bool space_before = i == 0 ? after_space : scan::is_space(data[from + i - 1]);
      runs += !space && space_before ? 1 : 0;
      if (data[from + i] == '\n') {
        ++line_ends;
        line_start = i + 1;
      }
    }
    for (const bool sse2 : {false, true}) {
      const chunk_counts counts = count_chunk(data + from, size, after_space, false, sse2);
      ASSERT_EQ(counts.runs, runs) << from << " " << size;
      ASSERT_EQ(counts.line_ends, line_ends);
      ASSERT_EQ(counts.line_start, line_start);
    }
  }
}

// The edge cases a chunk's reading must hand on exactly.
TEST(chunked_file, edges_of_the_input) {
  const std::string many(200, '\n');
  // Lines longer than the chunks, so that a chunk can start and stop
  // within one line.
  const std::string records =
      "117 10 1 12\n118" + std::string(30, ' ') + "10 1 12\n117\t10  1  12" + std::string(20, ' ');
  std::string book;
  for (int i = 0; i < 100; ++i) {
    book += records;
  }
  for (const std::string &text :
       {many, book, book + "0 0 0 0\n" + book, book + "100 10", book + "100 10 x 5\n" + book,
        "117 10 1 12" + std::string(300, ' '), book + std::string(5000, ' ') + book,
        book + "0 0 0 -0\n" + book, book + std::string(1, '\0') + book,
        book + "117 10 1 12 x\n" + book, book + "117 10 1 12 1e1 x\n"}) {
    for (const std::size_t chunk : {std::size_t{16}, std::size_t{24}, std::size_t{100}}) {
      expect_same(text, chunk);
    }
  }
}

// Reading begins where the file offset stands, as it does for a pipe.
TEST(chunked_file, from_the_file_offset) {
  text_maker maker(77);
  const std::string text = maker.make(400);
  for (const off_t start : {off_t{1}, off_t{13}, off_t{500}}) {
    expect_same(text, 50, {}, start);
  }
}

} // namespace
