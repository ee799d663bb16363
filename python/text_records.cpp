#include "text_records.h"

#include "number_text.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <span>

namespace {

// Usual records are read as many at a time as fit here.
constexpr std::size_t batch_size = 4096;

// Hands out the text as the program's input would come, the reader's
// buffer full at a time.
class text_source {
public:
  explicit text_source(std::string_view text) : text_(text) {}
  read_result operator()(unsigned char *buffer, std::size_t size) {
    const std::size_t count = std::min(size, text_.size());
    std::memcpy(buffer, text_.data(), count);
    text_.remove_prefix(count);
    return {count, 0};
  }

private:
  std::string_view text_;
};

} // namespace

// The program's reading loop without the judging: batches of usual
// records while the bytes in hand hold them, one record at a time
// otherwise, until the text or the end marker ends it.
text_records read_text_records(std::string_view text) {
  text_records out;
  record_reader reader{text_source(text)};
  std::vector<loan_record> batch(batch_size);
  std::vector<unrounded_rate> rates(batch_size);
  for (;;) {
    if (std::size_t got = reader.read_usual_records(batch, rates); got != 0) {
      for (std::size_t i = 0; i < got; ++i) {
        if (rates[i].fraction >= 0) {
          batch[i].annual_rate = rounded_rate(rates[i]);
        }
      }
      const bool marker = is_end_marker(batch[got - 1]);
      if (marker) {
        --got;
      }
      out.records.insert(out.records.end(), batch.begin(),
                         batch.begin() + static_cast<std::ptrdiff_t>(got));
      if (marker) {
        return out;
      }
      continue;
    }
    loan_record record;
    // Text in memory never fails a pull, and pulls are never held.
    [[maybe_unused]] const read_status status = reader.read(record);
    assert(status == read_status::record);
    if (reader.fields_read() < 4) {
      read_stop stop = reader.stop();
      if (stop.fields != 0 || !stop.input_ended) {
        out.stop = std::move(stop);
      }
      return out;
    }
    if (is_end_marker(record)) {
      return out;
    }
    out.records.push_back(record);
  }
}
