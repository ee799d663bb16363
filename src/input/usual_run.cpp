// Usual records in a run, for the reader's bytes in hand and for a chunk
// of a file read on its own.
#include "usual_record.h"

#include <algorithm>

std::size_t read_usual_run(const unsigned char *start, std::size_t size, record_batch &batch,
                           std::size_t from, std::size_t most, std::size_t &used, bool avx2,
                           bool sse2, record_layout layout) {
  const std::span<loan_record> records =
      batch.records_from(from).first(std::min(most, record_batch::capacity - from));
  used = 0;
#ifdef LOANCHECK_AVX2
  if (avx2) {
    // One call for the lot: the reading's set-up is paid once.
    return read_usual_records_avx2(start, size, records, batch.rates_from(from), used, layout);
  }
#endif
  (void)avx2;
  std::size_t count = 0;
  loan_record record;
  std::size_t taken = 0;
  while (count < records.size() && size - used >= usual_room &&
         read_usual_portably(start + used, record, taken, sse2) &&
         (layout == record_layout::free || alone_on_its_line(start + used, taken, size - used))) {
    used += taken;
    batch.put(from + count++, record);
    if (is_end_marker(record)) {
      break;
    }
  }
  return count;
}
