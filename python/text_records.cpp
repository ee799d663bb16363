#include "text_records.h"

#include "read_records.h"
#include "record_batch.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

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

// Takes the records into a vector, a batch at a time: nothing is ever
// left unanswered, so pulls are never held.
class collector {
public:
  explicit collector(std::vector<loan_record> &out) : out_(out) {}
  record_batch &filling() { return *batch_; }
  std::size_t filled() const { return 0; }
  std::size_t room() const { return record_batch::capacity; }
  bool added(std::size_t count) {
    const std::span<const loan_record> records = batch_->finish(count);
    out_.insert(out_.end(), records.begin(), records.end());
    return true;
  }
  bool add(const loan_record &record) {
    out_.push_back(record);
    return true;
  }
  bool idle() const { return true; }
  bool flush() { return true; }

private:
  std::vector<loan_record> &out_;
  std::unique_ptr<record_batch> batch_ = std::make_unique<record_batch>();
};

} // namespace

text_records read_text_records(std::string_view text) {
  text_records out;
  record_reader reader{text_source(text)};
  collector taker(out.records);
  read_outcome outcome = read_records(reader, taker);
  // Text in memory never fails a pull.
  if (outcome.end == read_end::unreadable) {
    out.stop = std::move(outcome.stop);
  }
  return out;
}
