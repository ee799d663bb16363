// The extension loancheck._loancheck: the program's reader and engine over
// NumPy arrays, one function per entry point.
#include "column_verdicts.h"
#include "columns.h"
#include "explanation.h"
#include "stop_message.h"
#include "text_records.h"

#include <climits>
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

// A column as the package's Python code hands it over: checked by
// columns.h, one-dimensional and contiguous.
const void *column_values(const py::array &column) {
  if (column.ndim() != 1 || (column.flags() & py::array::c_style) == 0) {
    throw py::value_error("a column must be one-dimensional and contiguous");
  }
  return column.data();
}

integer_column integers(const py::array &column) {
  using held = integer_column::held;
  const void *values = column_values(column);
  if (py::isinstance<py::array_t<std::int32_t>>(column)) {
    return {held::int32, values};
  }
  if (py::isinstance<py::array_t<std::int64_t>>(column)) {
    return {held::int64, values};
  }
  if (py::isinstance<py::array_t<double>>(column)) {
    return {held::whole_double, values};
  }
  throw py::type_error("an integer column must be checked_integers'");
}

rate_column rates(const py::array &column) {
  using held = rate_column::held;
  const void *values = column_values(column);
  if (py::isinstance<py::array_t<float>>(column)) {
    return {held::binary32, values};
  }
  if (py::isinstance<py::array_t<double>>(column)) {
    return {held::binary64, values};
  }
  throw py::type_error("a rate column must be checked_rates'");
}

// The four columns of one length.
record_columns records(const py::array &principal, const py::array &payment, const py::array &years,
                       const py::array &annual_rate) {
  const py::ssize_t count = principal.size();
  if (payment.size() != count || years.size() != count || annual_rate.size() != count) {
    throw py::value_error("the columns differ in length");
  }
  return {integers(principal), integers(payment), integers(years), rates(annual_rate),
          static_cast<std::size_t>(count)};
}

// jobs as the count of threads the C library takes: an integer (anything
// with __index__, not a bool) from 0, every processor, up.
unsigned thread_count(py::handle jobs) {
  if (PyBool_Check(jobs.ptr()) || PyIndex_Check(jobs.ptr()) == 0) {
    throw py::type_error(std::string("jobs must be an integer, not ") +
                         Py_TYPE(jobs.ptr())->tp_name);
  }
  const py::int_ index = py::reinterpret_steal<py::int_>(PyNumber_Index(jobs.ptr()));
  if (!index) {
    throw py::error_already_set();
  }
  const std::string text = py::repr(index).cast<std::string>();
  if (index < py::int_(0)) {
    throw py::value_error("jobs must be 0, for every processor, or a count of threads, not " +
                          text);
  }
  if (index > py::int_(UINT_MAX)) {
    throw std::overflow_error("jobs = " + text + " is beyond " + std::to_string(UINT_MAX) +
                              " threads");
  }
  return index.cast<unsigned>();
}

// The verdicts, or None where a value deferred to the judging did not
// fit (columns.h): the package then finds it by checking the columns.
py::object judge(const py::array &principal, const py::array &payment, const py::array &years,
                 const py::array &annual_rate, unsigned threads) {
  const record_columns columns = records(principal, payment, years, annual_rate);
  py::array_t<bool> yes(principal.size());
  bool *out = yes.mutable_data();
  bool fit = true;
  {
    const py::gil_scoped_release unlocked;
    fit = column_verdicts(columns, out, threads);
  }
  return fit ? py::object(yes) : py::none();
}

// The four fields of the C library's loancheck_explanation, with its
// values: the package masks what means nothing. None as judge() gives it.
py::object explain(const py::array &principal, const py::array &payment, const py::array &years,
                   const py::array &annual_rate, unsigned threads) {
  const record_columns columns = records(principal, payment, years, annual_rate);
  const py::ssize_t count = principal.size();
  py::array_t<bool> yes(count);
  py::array_t<bool> first_month_decided(count);
  py::array_t<std::int32_t> balance(count);
  py::array_t<std::int32_t> payoff_month(count);
  const explanation_columns out{yes.mutable_data(), first_month_decided.mutable_data(),
                                balance.mutable_data(), payoff_month.mutable_data()};
  bool fit = true;
  {
    const py::gil_scoped_release unlocked;
    fit = column_explanations(columns, out, threads);
  }
  if (!fit) {
    return py::none();
  }
  return py::make_tuple(yes, first_month_decided, balance, payoff_month);
}

} // namespace

// The extension under the package loancheck, whose Python functions gather
// and describe their arguments and call these.
PYBIND11_MODULE(_loancheck, module) {
  module.doc() = "The compiled part of loancheck: the program's reader and engine.";
  module.attr("__version__") = LOANCHECK_VERSION;
  module.def("parse", &parse_bytes, py::arg("text"));
  module.def("parse", &parse_str, py::arg("text"));
  module.def("checked_integers", &checked_integers, py::arg("values"), py::arg("missing"),
             py::arg("deferred"));
  module.def("checked_rates", &checked_rates, py::arg("values"), py::arg("missing"),
             py::arg("deferred"));
  module.def("thread_count", &thread_count, py::arg("jobs"));
  module.def("judge", &judge, py::arg("principal"), py::arg("payment"), py::arg("years"),
             py::arg("annual_rate"), py::arg("threads"));
  module.def("explain", &explain, py::arg("principal"), py::arg("payment"), py::arg("years"),
             py::arg("annual_rate"), py::arg("threads"));
  module.attr("NEVER_PAID") = loan::never_paid;
}
