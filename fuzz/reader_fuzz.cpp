// The reader against the C library's fscanf on any bytes: every record
// (rates by their bits) and where each read stopped must agree, up to the
// end marker or the first read that takes nothing.
//
// Input: one byte n, then n % 8 chunk sizes of one byte each, then the
// stream. The reader gets the stream in chunks of 1 + size bytes, the sizes
// taken in turn, so fields are cut at every place the fuzzer likes; with no
// sizes it gets whole buffers. It reads at the vector level n / 8 % 3
// (portable, SSE2, AVX2; no wider than the machine has), so the portable
// twins are fuzzed too.
#include "reader_harness.h"
#include "stdio_reader.h"
#include "vector_level.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::size_t sizes = std::min<std::size_t>(data[0] % 8, size - 1);
  const std::uint8_t *chunk_sizes_at = data + 1;
  const std::string_view stream(reinterpret_cast<const char *>(data + 1 + sizes), size - 1 - sizes);
  std::size_t next = 0;
  const auto chunk_size = [&]() -> std::size_t {
    if (sizes == 0) {
      return record_reader::buffer_size;
    }
    return std::size_t{1} + chunk_sizes_at[next++ % sizes];
  };
  const vectors::limited level(static_cast<vectors::level>(data[0] / 8 % 3));
  const std::vector<read_step> ours = read_with_reader(stream, chunk_size);
  const std::vector<read_step> stdio = read_with_stdio(stream);
  if (const std::string difference = first_difference(ours, stdio); !difference.empty()) {
    std::fprintf(stderr, "reader and fscanf differ on \"%s\" (%zu chunk sizes)\n%s\n",
                 escaped(stream).c_str(), sizes, difference.c_str());
    std::abort();
  }
  return 0;
}
