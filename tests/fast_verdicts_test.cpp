// The fast path on batches laid out to reach each step of side-by-side
// stepping: fewer records than lanes, lanes that end together and apart,
// a lane handed the next record when its own ends, lanes left idle while
// others go on, and batches of more than one chunk with records settled
// earlier among the stepped ones. Every verdict and explanation must be
// the reference's, at every vector level: the lanes of doubles (AVX2) and
// of integers both get each layout.
#include "explanation.h"
#include "fast_explanation.h"
#include "fast_path.h"
#include "fast_verdict.h"
#include "repayment_verdict.h"
#include "routing.h"
#include "vector_levels.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <ios>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Records the side-by-side stepper judges, named by the balance they end
// on. A loan without interest ends where the payments leave it; at -12 % a
// year without payments each month takes at least one unit toward zero,
// and zero stays zero.
const loan_record zero_after_12{120, 10, 1, 0.0F};
const loan_record ten_after_12{130, 10, 1, 0.0F};
const loan_record zero_after_24{240, 10, 2, 0.0F};
const loan_record one_after_24{241, 10, 2, 0.0F};
const loan_record below_zero_after_24{235, 10, 2, 0.0F};
const loan_record zero_after_120{120, 0, 10, -12.0F};
const loan_record five_after_120{150, 0, 10, -12.0F};
const loan_record zero_after_720{720, 0, 60, -12.0F};
const loan_record twenty_five_after_720{100000, 0, 60, -12.0F};

// Records settled before the stepper.
const loan_record first_month_no{100, 1, 1, 12.0F};
const loan_record no_months_yes{0, 5, 0, 5.0F};
const loan_record no_months_no{100, 10, 0, 5.0F};
const loan_record bounds_yes{100000, 1000, 30, 6.0F};
const loan_record bounds_no{100000, 550, 30, 6.0F};
const loan_record long_term_yes{1000, 1, 1000, 0.0F};
const loan_record long_term_no{20000, 1, 1000, 0.0F};

// A batch as runs of one record repeated.
struct run {
  loan_record record;
  std::size_t times;
};

struct batch_case {
  const char *why;
  std::vector<run> runs;
};

// The same records again and again, in turn, to make up `count`.
std::vector<run> cycled(std::initializer_list<loan_record> records, std::size_t count) {
  std::vector<run> runs;
  for (std::size_t i = 0; i < count; ++i) {
    runs.push_back({*(records.begin() + i % records.size()), 1});
  }
  return runs;
}

std::vector<run> joined(std::initializer_list<std::vector<run>> parts) {
  std::vector<run> runs;
  for (const std::vector<run> &part : parts) {
    runs.insert(runs.end(), part.begin(), part.end());
  }
  return runs;
}

// Records of every stage, in turn.
const std::vector<run> every_stage_mixed =
    cycled({first_month_no, zero_after_12, bounds_yes, zero_after_24, long_term_yes, zero_after_120,
            no_months_no, five_after_120, bounds_no, zero_after_720, no_months_yes, ten_after_12,
            long_term_no, one_after_24},
           70);

const batch_case cases[] = {
    {"one record", {{zero_after_12, 1}}},
    {"seven, fewer than the lanes",
     cycled({zero_after_12, ten_after_12, zero_after_120, five_after_120}, 7)},
    {"eight lanes ending together at zero", {{zero_after_12, 8}}},
    {"eight lanes ending together, zero and ten", cycled({zero_after_12, ten_after_12}, 8)},
    {"eight lanes ending apart",
     cycled({zero_after_720, zero_after_12, twenty_five_after_720, zero_after_24, zero_after_120,
             one_after_24, five_after_120, ten_after_12},
            8)},
    {"nine: the first lane to end takes the ninth",
     {{zero_after_12, 1}, {twenty_five_after_720, 7}, {zero_after_24, 1}}},
    {"refills: short records behind long ones in every lane",
     joined({{{twenty_five_after_720, 8}},
             cycled({zero_after_12, ten_after_12, zero_after_24}, 100)})},
    {"refills: the lanes end together and are all refilled at once",
     {{zero_after_12, 8}, {zero_after_24, 8}, {one_after_24, 8}}},
    {"refills: the later records end before the earlier ones",
     joined({{{zero_after_720, 4}, {zero_after_24, 4}},
             cycled({zero_after_12, ten_after_12}, 40),
             {{zero_after_120, 3}}})},
    {"idle lanes: one long record goes on after the rest run dry",
     {{zero_after_12, 15}, {zero_after_720, 1}, {below_zero_after_24, 2}}},
    {"stepped records among those settled earlier", every_stage_mixed},
    {"more than one chunk: 600 stepped records",
     cycled({zero_after_12, zero_after_24, ten_after_12, zero_after_120, below_zero_after_24},
            600)},
    {"more than one chunk, few stepped in the last",
     joined({cycled({bounds_yes, bounds_no, zero_after_12}, 512),
             {{zero_after_24, 3}},
             {{long_term_no, 5}}})},
    {"a chunk and one: the last record alone in its chunk",
     joined({cycled({zero_after_12, bounds_yes, zero_after_120, twenty_five_after_720}, 256),
             {{zero_after_24, 1}}})},
};

const char *text(verdict v) { return v == verdict::yes ? "YES" : "NO"; }

std::string describe(const loan_record &r) {
  std::ostringstream out;
  out << r.principal << ' ' << r.payment << ' ' << r.years << ' ' << std::hexfloat << r.annual_rate;
  return out.str();
}

// A failure names the case rather than printing its bytes.
void PrintTo(const batch_case &c, std::ostream *out) { *out << c.why; }

std::string text(const loan::explanation &e) {
  return std::string(text(e.answer)) + (e.first_month_decided ? " first month " : " ") +
         std::to_string(e.balance) + " " + std::to_string(e.payoff);
}

bool same(verdict a, verdict b) { return a == b; }
bool same(const loan::explanation &a, const loan::explanation &b) {
  return a.answer == b.answer && a.first_month_decided == b.first_month_decided &&
         a.balance == b.balance && a.payoff == b.payoff;
}

// Filled with a wrong answer, so one never written shows.
verdict wrong(verdict v) { return v == verdict::yes ? verdict::no : verdict::yes; }
loan::explanation wrong(const loan::explanation &e) {
  return {wrong(e.answer), !e.first_month_decided, e.balance + 1, e.payoff + 2};
}

std::vector<loan_record> records_of(const batch_case &c) {
  std::vector<loan_record> records;
  for (const run &r : c.runs) {
    records.insert(records.end(), r.times, r.record);
  }
  return records;
}

template <class Answer, class Fast, class Plain>
void compare(const batch_case &c, Fast fast, Plain plain) {
  const std::vector<loan_record> records = records_of(c);
  for (const vectors::level level : vector_levels::here()) {
    const vectors::limited guard(level);
    std::vector<Answer> out(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      out[i] = wrong(plain(records[i]));
    }
    fast(records, out);
    int failures = 0;
    for (std::size_t i = 0; i < records.size() && failures < 10; ++i) {
      const Answer expected = plain(records[i]);
      if (!same(out[i], expected)) {
        ADD_FAILURE() << c.why << " (" << vector_levels::name(level) << "): record " << i << " of "
                      << records.size() << ", " << describe(records[i]) << ": reference "
                      << text(expected) << ", batch " << text(out[i]);
        ++failures;
      }
    }
  }
}

class batch : public testing::TestWithParam<batch_case> {};

TEST_P(batch, gives_the_reference_verdicts) {
  compare<verdict>(GetParam(), loan::fast_verdicts, loan::repayment_verdict);
}

TEST_P(batch, gives_the_reference_explanations) {
  compare<loan::explanation>(GetParam(), loan::fast_explanations, loan::repayment_explanation);
}

std::string case_name(const testing::TestParamInfo<batch_case> &info) {
  std::string name = info.param.why;
  for (char &c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      c = '_';
    }
  }
  return std::to_string(info.index) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(table, batch, testing::ValuesIn(cases), case_name);

// The stage the fast path reports for one record, alone.
template <class Answer> loan::stage stage_taken(const loan_record &r) {
  Answer answer{};
  loan::stage taken = loan::stage::settled;
  loan::fast_answers<Answer, true>(std::span(&r, 1), std::span(&answer, 1), std::span(&taken, 1));
  return taken;
}

// The records of the table go where their names say and have the verdicts
// their names say, so that the table reaches the stepper's lanes. An
// explanation has no bounds stage: what they settle is stepped instead.
TEST(fast_verdicts, table_records_are_what_their_names_say) {
  using loan::stage;
  constexpr verdict YES = verdict::yes;
  constexpr verdict NO = verdict::no;
  const struct {
    loan_record record;
    stage where;
    stage explained;
    verdict expected;
  } records[] = {
      {zero_after_12, stage::stepped, stage::stepped, YES},
      {ten_after_12, stage::stepped, stage::stepped, NO},
      {zero_after_24, stage::stepped, stage::stepped, YES},
      {one_after_24, stage::stepped, stage::stepped, NO},
      {below_zero_after_24, stage::stepped, stage::stepped, YES},
      {zero_after_120, stage::stepped, stage::stepped, YES},
      {five_after_120, stage::stepped, stage::stepped, NO},
      {zero_after_720, stage::stepped, stage::stepped, YES},
      {twenty_five_after_720, stage::stepped, stage::stepped, NO},
      {first_month_no, stage::settled, stage::settled, NO},
      {no_months_yes, stage::settled, stage::settled, YES},
      {no_months_no, stage::settled, stage::settled, NO},
      {bounds_yes, stage::bounds, stage::stepped, YES},
      {bounds_no, stage::bounds, stage::stepped, NO},
      {long_term_yes, stage::long_term, stage::long_term, YES},
      {long_term_no, stage::long_term, stage::long_term, NO},
  };
  for (const auto &r : records) {
    EXPECT_EQ(stage_taken<verdict>(r.record), r.where) << describe(r.record);
    EXPECT_EQ(stage_taken<loan::explanation>(r.record), r.explained) << describe(r.record);
    EXPECT_EQ(loan::repayment_verdict(r.record), r.expected) << describe(r.record);
  }
}

// In a batch each record reports the stage it took alone: the stages are
// the record's, not its neighbours'.
TEST(fast_verdicts, stages_in_a_batch_are_each_records_own) {
  const std::vector<loan_record> records = records_of({"every stage", every_stage_mixed});
  std::vector<verdict> out(records.size());
  std::vector<loan::stage> taken(records.size());
  loan::fast_answers<verdict, true>(records, out, taken);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(taken[i], stage_taken<verdict>(records[i])) << i << ": " << describe(records[i]);
  }
}

} // namespace
