// The reader on everyday records held in memory, handed over in buffers of
// the size the program reads standard input with.
#include "reader_harness.h"
#include "record_generators.h"
#include "record_reader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Written as make_loans writes them.
std::string everyday_text(int count) {
  gen::engine g(20261215);
  std::string text;
  for (int i = 0; i < count; ++i) {
    const loan_record r = gen::everyday(g);
    char line[80];
    const int length = std::snprintf(line, sizeof line, "%d %d %d %.9g\n", r.principal, r.payment,
                                     r.years, static_cast<double>(r.annual_rate));
    text.append(line, static_cast<std::size_t>(length));
  }
  return text;
}

std::size_t in_buffers() { return record_reader::buffer_size; }

void BM_reader(benchmark::State &state) {
  const int count = 100000;
  const std::string text = everyday_text(count);
  for (auto _ : state) {
    record_reader reader(memory_source(text, in_buffers));
    loan_record record;
    for (int i = 0; i < count; ++i) {
      (void)reader.read(record);
      benchmark::DoNotOptimize(record);
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.SetItemsProcessed(state.iterations() * count);
}

// As the program reads: runs of usual records at once, the rest one by
// one; the rates are left pending, as the judging thread finishes them.
void BM_reader_batched(benchmark::State &state) {
  const int count = 100000;
  const std::string text = everyday_text(count);
  const auto batch = std::make_unique<record_batch>();
  for (auto _ : state) {
    record_reader reader(memory_source(text, in_buffers));
    for (int read = 0; read < count;) {
      const std::size_t got = reader.read_usual_records(*batch, 0);
      if (got == 0) {
        loan_record record;
        (void)reader.read(record);
        ++read;
      }
      read += static_cast<int>(got);
      benchmark::DoNotOptimize(batch->records_from(0).data());
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_reader)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(BM_reader_batched)->Unit(benchmark::kMillisecond)->MinTime(0.2);

} // namespace
