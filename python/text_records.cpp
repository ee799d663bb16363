#include "text_records.h"

#include "record_batch.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <utility>

namespace {

template <class T> T *grown(T *column, std::size_t count) {
  void *moved = std::realloc(column, count * sizeof(T));
  if (moved == nullptr) {
    throw std::bad_alloc();
  }
  return static_cast<T *>(moved);
}

// Takes the records into the columns, a batch at a time: nothing is ever
// left unanswered, so pulls are never held.
class collector {
public:
  explicit collector(record_columns_grown &out) : out_(out) {}
  record_batch &filling() { return *batch_; }
  std::size_t filled() const { return 0; }
  std::size_t room() const { return record_batch::capacity; }
  bool added(std::size_t count) {
    out_.append(batch_->finish(count));
    return true;
  }
  bool add(const loan_record &record) {
    out_.append({&record, 1});
    return true;
  }
  bool idle() const { return true; }
  bool flush() { return true; }

private:
  record_columns_grown &out_;
  std::unique_ptr<record_batch> batch_ = std::make_unique<record_batch>();
};

} // namespace

// Doubling keeps the copies few where realloc does copy, while the
// columns are small.
void record_columns_grown::reserve(std::size_t wanted) {
  if (wanted <= capacity_) {
    return;
  }
  const std::size_t capacity = std::max({wanted, 2 * capacity_, std::size_t{4096}});
  // Each column is replaced only once realloc has given it its new place.
  principal_.reset(grown(principal_.release(), capacity));
  payment_.reset(grown(payment_.release(), capacity));
  years_.reset(grown(years_.release(), capacity));
  annual_rate_.reset(grown(annual_rate_.release(), capacity));
  capacity_ = capacity;
}

void record_columns_grown::append(std::span<const loan_record> records) {
  reserve(count_ + records.size());
  for (const loan_record &record : records) {
    principal_[count_] = record.principal;
    payment_[count_] = record.payment;
    years_[count_] = record.years;
    annual_rate_[count_] = record.annual_rate;
    ++count_;
  }
}

record_columns_grown::taken record_columns_grown::take() {
  if (count_ == 0) {
    *this = {};
    return {};
  }
  // Cut to their records: a shrinking realloc gives back the pages beyond.
  principal_.reset(grown(principal_.release(), count_));
  payment_.reset(grown(payment_.release(), count_));
  years_.reset(grown(years_.release(), count_));
  annual_rate_.reset(grown(annual_rate_.release(), count_));
  taken columns{std::move(principal_), std::move(payment_), std::move(years_),
                std::move(annual_rate_), count_};
  *this = {};
  return columns;
}

source_records read_source_records(byte_source source) {
  source_records out;
  record_reader reader(std::move(source));
  collector taker(out.records);
  read_outcome outcome = read_records(reader, taker);
  // The collector never fails and never pauses.
  assert(outcome.end != read_end::taker_failed && outcome.end != read_end::paused);
  out.end = outcome.end;
  out.stop = std::move(outcome.stop);
  out.error = reader.error();
  return out;
}

byte_source at_most(std::size_t most, byte_source source) {
  assert(most >= 1);
  return [most, source = std::move(source)](unsigned char *buffer, std::size_t size) {
    return source(buffer, std::min(size, most));
  };
}

byte_source text_source(std::string_view text) {
  return [text](unsigned char *buffer, std::size_t size) mutable {
    const std::size_t count = std::min(size, text.size());
    if (count != 0) {
      std::memcpy(buffer, text.data(), count);
    }
    text.remove_prefix(count);
    return read_result{count, 0};
  };
}
