// The Python module loancheck: the program's reader and engine over NumPy
// arrays, one function per entry point.
#include "column_verdicts.h"
#include "columns.h"
#include "stop_message.h"
#include "text_records.h"

#include <cstdint>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <string>
#include <string_view>
#include <utility>

namespace py = pybind11;

namespace {

py::tuple parse_text(std::string_view text) {
  text_records read;
  {
    const py::gil_scoped_release unlocked;
    read = read_text_records(text);
  }
  if (read.stop) {
    throw py::value_error(stop_message(*read.stop));
  }
  const auto count = static_cast<py::ssize_t>(read.records.size());
  py::array_t<std::int32_t> principal(count);
  py::array_t<std::int32_t> payment(count);
  py::array_t<std::int32_t> years(count);
  py::array_t<float> annual_rate(count);
  std::int32_t *principals = principal.mutable_data();
  std::int32_t *payments = payment.mutable_data();
  std::int32_t *terms = years.mutable_data();
  float *rates = annual_rate.mutable_data();
  for (std::size_t i = 0; i < read.records.size(); ++i) {
    principals[i] = read.records[i].principal;
    payments[i] = read.records[i].payment;
    terms[i] = read.records[i].years;
    rates[i] = read.records[i].annual_rate;
  }
  return py::make_tuple(principal, payment, years, annual_rate);
}

// The bytes stay alive and unchanged while the lock is released: the
// caller holds the object, and bytes cannot change.
py::tuple parse_bytes(const py::bytes &text) {
  char *data = nullptr;
  py::ssize_t size = 0;
  PyBytes_AsStringAndSize(text.ptr(), &data, &size);
  return parse_text({data, static_cast<std::size_t>(size)});
}

// A str is read as its UTF-8 bytes, which the str keeps.
py::tuple parse_str(const py::str &text) {
  py::ssize_t size = 0;
  const char *data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (data == nullptr) {
    throw py::error_already_set();
  }
  return parse_text({data, static_cast<std::size_t>(size)});
}

// The four columns checked and converted, held for as long as the records
// are judged.
struct checked_columns {
  py::array_t<std::int32_t> principal;
  py::array_t<std::int32_t> payment;
  py::array_t<std::int32_t> years;
  py::array_t<float> annual_rate;

  py::ssize_t count() const { return principal.size(); }
  record_columns records() const {
    return {principal.data(), payment.data(), years.data(), annual_rate.data(),
            static_cast<std::size_t>(count())};
  }
};

checked_columns check_columns(py::handle principal, py::handle payment, py::handle years,
                              py::handle annual_rate) {
  checked_columns c{int32_column(principal, "principal"), int32_column(payment, "payment"),
                    int32_column(years, "years"), binary32_column(annual_rate, "annual_rate")};
  const py::ssize_t count = c.count();
  if (c.payment.size() != count || c.years.size() != count || c.annual_rate.size() != count) {
    throw py::value_error("the columns differ in length: principal " + std::to_string(count) +
                          ", payment " + std::to_string(c.payment.size()) + ", years " +
                          std::to_string(c.years.size()) + ", annual_rate " +
                          std::to_string(c.annual_rate.size()));
  }
  return c;
}

py::array_t<bool> judge(py::handle principal, py::handle payment, py::handle years,
                        py::handle annual_rate) {
  const checked_columns c = check_columns(principal, payment, years, annual_rate);
  py::array_t<bool> yes(c.count());
  const record_columns columns = c.records();
  bool *out = yes.mutable_data();
  {
    const py::gil_scoped_release unlocked;
    column_verdicts(columns, out);
  }
  return yes;
}

py::tuple explain(py::handle principal, py::handle payment, py::handle years,
                  py::handle annual_rate) {
  const checked_columns c = check_columns(principal, payment, years, annual_rate);
  py::array_t<bool> yes(c.count());
  py::array_t<std::int32_t> balance(c.count());
  py::array_t<std::int32_t> payoff(c.count());
  const record_columns columns = c.records();
  bool *yes_out = yes.mutable_data();
  std::int32_t *balance_out = balance.mutable_data();
  std::int32_t *payoff_out = payoff.mutable_data();
  {
    const py::gil_scoped_release unlocked;
    column_explanations(columns, yes_out, balance_out, payoff_out);
  }
  return py::make_tuple(yes, balance, payoff);
}

constexpr const char *parse_doc = R"(parse(text) -> (principal, payment, years, annual_rate)

Reads loan records from text (bytes, or a str as its UTF-8 bytes) exactly
as the loancheck program reads its input: the same reader, so the same
numbers, with integers beyond 32 bits clamped and rates rounded to binary32
as the program does, and four zeros end the records. Returns four NumPy
arrays: int32, int32, int32 and float32.

Raises ValueError, with the program's message naming the line and column,
where the text cannot be read as records or ends inside one.)";

constexpr const char *judge_doc =
    R"(judge(principal, payment, years, annual_rate) -> numpy.ndarray of bool

True where the loan is paid off within its term (the program's YES), for
each record of the four columns: lists, NumPy arrays, pandas Series or any
other one-dimensional array-like, all of one length (else ValueError).

principal, payment and years hold integers; one outside the 32-bit range
raises OverflowError, and floats raise TypeError: nothing is cut or
wrapped. annual_rate (percent a year) is judged as binary32: float64 values
and Python floats are rounded to the nearest binary32. To get exactly the
program's verdicts for text, read it with parse(), which rounds the
decimal text itself, once: judge(*parse(text)). Every record is judged,
four zeros included. The interpreter's lock is released while judging.)";

constexpr const char *explain_doc =
    R"(explain(principal, payment, years, annual_rate) -> (yes, balance, payoff)

What lies behind each verdict, for columns as judge() takes them: three
NumPy arrays, the verdicts (bool, as judge() gives them), the balance after
the term's last month (int32), whose sign the verdict judges, and the
payoff month (int32): the first month, from 1, after which the balance was
0 or less, and 0 when the principal already was. The months run on after
it, so a loan paid off early can still end NO.

A payoff of NEVER_PAID (-1) means the balance never came down to 0 within
the term. FIRST_MONTH_DECIDED (-2) means the first month's interest
already reached the payment: the verdict is NO at once, no month ran, and
the balance is given as 0. Slower than judge(): every month counts.)";

} // namespace

PYBIND11_MODULE(loancheck, module) {
  module.doc() = "Whether loans are paid off within their term, judged exactly as the loancheck "
                 "program judges them, over NumPy arrays.";
  module.attr("__version__") = LOANCHECK_VERSION;
  module.def("parse", &parse_bytes, py::arg("text"), parse_doc);
  module.def("parse", &parse_str, py::arg("text"));
  module.def("judge", &judge, py::arg("principal"), py::arg("payment"), py::arg("years"),
             py::arg("annual_rate"), judge_doc);
  module.def("explain", &explain, py::arg("principal"), py::arg("payment"), py::arg("years"),
             py::arg("annual_rate"), explain_doc);
  module.attr("NEVER_PAID") = never_paid_month;
  module.attr("FIRST_MONTH_DECIDED") = first_month_decided_month;
}
