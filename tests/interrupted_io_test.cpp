// Reads and writes that a signal interrupts are made again: a timer sends
// signals, through a handler installed without SA_RESTART, while read(2)
// or write(2) waits on a pipe, so the call really fails with EINTR; a
// helper thread ends the wait only after several signals have come.
#include "file_source.h"
#include "output_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> signals_seen{0};

void count_signal(int) { signals_seen.fetch_add(1, std::memory_order_relaxed); }

// SIGALRM every few milliseconds, caught without SA_RESTART, for as long
// as it lives.
class interrupting_timer {
public:
  interrupting_timer() {
    signals_seen = 0;
    struct sigaction action {};
    action.sa_handler = count_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGALRM, &action, &before_);
    const itimerval every{{0, 5000}, {0, 5000}};
    setitimer(ITIMER_REAL, &every, nullptr);
  }
  ~interrupting_timer() {
    const itimerval stop{};
    setitimer(ITIMER_REAL, &stop, nullptr);
    sigaction(SIGALRM, &before_, nullptr);
  }
  interrupting_timer(const interrupting_timer &) = delete;
  interrupting_timer &operator=(const interrupting_timer &) = delete;

  // A helper thread, which no signal reaches (it starts with them
  // blocked), that waits for a few to have come to this one, then runs
  // `then`.
  template <class work> static std::thread after_signals(work then) {
    sigset_t alarm;
    sigset_t before;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, &before);
    std::thread helper([then] {
      while (signals_seen.load(std::memory_order_relaxed) < 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      then();
    });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return helper;
  }

private:
  struct sigaction before_ {};
};

struct pipe_ends {
  int read = -1;
  int write = -1;
  pipe_ends() {
    std::array<int, 2> fds{};
    EXPECT_EQ(pipe(fds.data()), 0);
    read = fds[0];
    write = fds[1];
  }
  ~pipe_ends() {
    close(read);
    if (write >= 0) {
      close(write);
    }
  }
  pipe_ends(const pipe_ends &) = delete;
  pipe_ends &operator=(const pipe_ends &) = delete;
};

TEST(interrupted_io, a_read_is_made_again) {
  const pipe_ends ends;
  const std::string text = "117 10 1 12\n";
  interrupting_timer timer;
  std::thread writer = interrupting_timer::after_signals([&] {
    EXPECT_EQ(write(ends.write, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  });
  std::array<unsigned char, 64> buffer{};
  const read_result got = read_file(ends.read, buffer.data(), buffer.size());
  writer.join();
  EXPECT_EQ(got.error, 0) << std::strerror(got.error);
  ASSERT_EQ(got.count, text.size());
  EXPECT_EQ(std::memcmp(buffer.data(), text.data(), text.size()), 0);
  EXPECT_GE(signals_seen.load(), 5);
}

TEST(interrupted_io, a_write_is_made_again) {
  pipe_ends ends;
  // The pipe filled first, so the flush waits until the reader drains it.
  const int flags = fcntl(ends.write, F_GETFL);
  fcntl(ends.write, F_SETFL, flags | O_NONBLOCK);
  std::size_t filled = 0;
  const std::array<char, 4096> block{};
  for (ssize_t put = 0; (put = write(ends.write, block.data(), block.size())) > 0;) {
    filled += static_cast<std::size_t>(put);
  }
  fcntl(ends.write, F_SETFL, flags);
  const std::string text = "YES\nNO\n";
  interrupting_timer timer;
  std::string drained;
  std::thread reader = interrupting_timer::after_signals([&] {
    std::array<char, 4096> in{};
    for (ssize_t got = 0; (got = read(ends.read, in.data(), in.size())) > 0;) {
      drained.append(in.data(), static_cast<std::size_t>(got));
    }
  });
  output_buffer out(ends.write);
  ASSERT_EQ(out.append(text.c_str()), 0);
  const int error = out.flush();
  // The reader reads to the end, which closing the pipe makes.
  close(ends.write);
  ends.write = -1;
  reader.join();
  EXPECT_EQ(error, 0) << std::strerror(error);
  ASSERT_EQ(drained.size(), filled + text.size());
  EXPECT_EQ(drained.substr(filled), text);
  EXPECT_GE(signals_seen.load(), 5);
}

} // namespace
