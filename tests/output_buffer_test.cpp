// The output buffer hands over every byte in order however much is
// written, and reports a descriptor that cannot be written.
#include "output_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

TEST(output_buffer, writes_every_byte_in_order) {
  const int fd = memfd_create("loancheck_output", 0);
  ASSERT_GE(fd, 0);
  std::string expected;
  {
    output_buffer out(fd);
    // Lines of three and four bytes, appended as text and, in runs of
    // different lengths, as words put straight at the end with a fourth
    // byte the next one overwrites, so that both ways meet every position
    // of the buffer's end.
    const std::array<char, 4> yes{'Y', 'E', 'S', '\n'};
    const std::array<char, 4> no{'N', 'O', '\n', 'x'};
    for (int i = 0; i < 100'000;) {
      if (i % 7 < 4) {
        const int run = 1 + i % 5000;
        ASSERT_EQ(out.make_room(4 * static_cast<std::size_t>(run)), 0);
        char *at = out.end();
        for (int k = 0; k < run; ++k, ++i) {
          const bool paid = i % 3 != 0;
          expected += paid ? "YES\n" : "NO\n";
          std::memcpy(at, paid ? yes.data() : no.data(), 4);
          at += paid ? 4 : 3;
        }
        out.taken_to(at);
      } else {
        const bool paid = i++ % 3 != 0;
        expected += paid ? "YES\n" : "NO\n";
        ASSERT_EQ(out.append(paid ? "YES\n" : "NO\n"), 0);
      }
    }
    ASSERT_EQ(out.flush(), 0);
    ASSERT_EQ(out.flush(), 0) << "a second flush writes nothing more";
  }
  std::string written(expected.size() + 1, '\0');
  const ssize_t got = pread(fd, written.data(), written.size(), 0);
  close(fd);
  ASSERT_GE(got, 0);
  written.resize(static_cast<std::size_t>(got));
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected) << "the bytes differ";
}

TEST(output_buffer, reports_the_error_of_a_failed_write) {
  output_buffer out(-1);
  EXPECT_EQ(out.append("YES\n"), 0) << "nothing is written before the buffer fills";
  EXPECT_EQ(out.flush(), EBADF);
}

} // namespace
