#include "columns.h"

#include "floating_point_state.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

constexpr auto contiguous = py::array::c_style | py::array::forcecast;

// The refusal columns.h describes: the exception of `type`, its reason
// and the position of the value refused.
[[noreturn]] void refuse(PyObject *type, py::object position, const std::string &reason) {
  const py::object error = py::reinterpret_borrow<py::object>(type)(reason);
  error.attr("reason") = reason;
  error.attr("position") = std::move(position);
  PyErr_SetObject(type, error.ptr());
  throw py::error_already_set();
}

[[noreturn]] void refuse_at(PyObject *type, py::ssize_t position, const std::string &reason) {
  refuse(type, py::int_(position), reason);
}

// The value at `position` in C order as Python shows it.
std::string shown(const py::array &array, py::ssize_t position) {
  return py::repr(array.attr("flat")[py::int_(position)].attr("item")()).cast<std::string>();
}

[[noreturn]] void missing_value(py::ssize_t position) {
  refuse_at(PyExc_ValueError, position, "missing value");
}

[[noreturn]] void too_wide(py::ssize_t position, const std::string &value) {
  refuse_at(PyExc_OverflowError, position, value + " is outside the 32-bit range");
}

// A whole array of a kind no field is: its first value is refused as a
// bool or a string, any other type as a whole.
[[noreturn]] void wrong_kind(const py::array &array, const char *wanted) {
  const char kind = array.dtype().kind();
  if (kind == 'b') {
    refuse_at(PyExc_TypeError, 0, shown(array, 0) + " is a bool, not a number");
  }
  if (kind == 'U' || kind == 'S') {
    refuse_at(PyExc_TypeError, 0, shown(array, 0) + " is a string, not a number");
  }
  refuse(PyExc_TypeError, py::none(),
         std::string("must hold ") + wanted + ", not " +
             py::str(array.dtype()).cast<std::string>());
}

// Every integer type widens exactly to one of 64 bits of its signedness,
// where the range is checked before anything is narrowed. The loop has no
// early way out, so that it vectorizes; the first value out of range is
// looked for only when there is one.
template <typename Wide> void check_range(const py::array_t<Wide, contiguous> &wide) {
  const Wide *in = wide.data();
  const py::ssize_t count = wide.size();
  bool fit = true;
  for (py::ssize_t i = 0; i < count; ++i) {
    fit &= std::in_range<std::int32_t>(in[i]);
  }
  for (py::ssize_t i = 0; !fit && i < count; ++i) {
    if (!std::in_range<std::int32_t>(in[i])) {
      too_wide(i, std::to_string(in[i]));
    }
  }
}

template <typename Wide> py::array_t<std::int32_t> narrowed(const py::array &array) {
  const py::array_t<Wide, contiguous> wide(array);
  check_range(wide);
  py::array_t<std::int32_t> out(wide.size());
  const Wide *in = wide.data();
  std::int32_t *to = out.mutable_data();
  for (py::ssize_t i = 0, count = wide.size(); i < count; ++i) {
    to[i] = static_cast<std::int32_t>(in[i]);
  }
  return out;
}

// Why a float cannot be an integer field. Every test is exact, so the
// caller's rounding mode plays no part.
enum class unfit { not_at_all, missing, fraction, too_wide };

template <typename Real> unfit unfit_as_integer(Real value) {
  if (std::isnan(value)) {
    return unfit::missing;
  }
  if (std::floor(value) != value) {
    return unfit::fraction;
  }
  if (!(value >= Real{-2147483648.0} && value <= Real{2147483647.0})) {
    return unfit::too_wide;
  }
  return unfit::not_at_all;
}

// `value` shows the number refused.
[[noreturn]] void refuse_unfit(unfit why, py::ssize_t position, const std::string &value) {
  if (why == unfit::missing) {
    missing_value(position);
  }
  if (why == unfit::too_wide) {
    too_wide(position, value);
  }
  refuse_at(PyExc_ValueError, position, value + " is not a whole number");
}

// Floats that hold whole numbers, as read_csv gives an integer column with
// a gap elsewhere; checked as check_range() checks.
template <typename Real>
void check_wholes(const py::array &array, const Real *in, py::ssize_t count) {
  bool fit = true;
  constexpr Real lowest = -2147483648.0;
  constexpr Real highest = 2147483647.0;
  for (py::ssize_t i = 0; i < count; ++i) {
    // Held in the range (not-a-number at its bottom), so cut toward zero
    // with a defined result: whole and in range if back as it was.
    const Real held = in[i] >= lowest ? (in[i] <= highest ? in[i] : highest) : lowest;
    fit &= static_cast<Real>(static_cast<std::int32_t>(held)) == in[i];
  }
  for (py::ssize_t i = 0; !fit && i < count; ++i) {
    if (const unfit why = unfit_as_integer(in[i]); why != unfit::not_at_all) {
      refuse_unfit(why, i, shown(array, i));
    }
  }
}

template <typename Real> py::array_t<std::int32_t> wholes(const py::array &array) {
  const py::array_t<Real, contiguous> reals(array);
  check_wholes(array, reals.data(), reals.size());
  py::array_t<std::int32_t> out(reals.size());
  const Real *in = reals.data();
  std::int32_t *to = out.mutable_data();
  for (py::ssize_t i = 0, count = reals.size(); i < count; ++i) {
    to[i] = static_cast<std::int32_t>(in[i]);
  }
  return out;
}

// The objects of an object array in C order, each checked by `field`,
// which is given the object and its position.
template <typename Field> void each_object(const py::array &array, Field field) {
  const py::array flat = array.attr("ravel")();
  const auto *items = static_cast<PyObject *const *>(flat.data());
  for (py::ssize_t i = 0; i < flat.size(); ++i) {
    field(py::handle(items[i]), i);
  }
}

std::string shown(py::handle item) { return py::repr(item).cast<std::string>(); }

// What every field refuses in an object first: a missing value, a bool
// and a string.
void refuse_non_number(py::handle item, py::ssize_t i, const py::tuple &missing,
                       py::handle bool_type) {
  if (item.is_none()) {
    missing_value(i);
  }
  for (const py::handle singleton : missing) {
    if (item.is(singleton)) {
      missing_value(i);
    }
  }
  if (PyBool_Check(item.ptr()) || py::type::handle_of(item).is(bool_type)) {
    refuse_at(PyExc_TypeError, i, shown(item) + " is a bool, not a number");
  }
  if (PyUnicode_Check(item.ptr()) || PyBytes_Check(item.ptr())) {
    refuse_at(PyExc_TypeError, i, shown(item) + " is a string, not a number");
  }
}

// A Python number as a double, or the refusal of one that is none.
double real_of(py::handle item, py::ssize_t i) {
  const double value = PyFloat_AsDouble(item.ptr());
  if (value == -1.0 && PyErr_Occurred() != nullptr) {
    PyErr_Clear();
    refuse_at(PyExc_TypeError, i, shown(item) + " is not a number");
  }
  return value;
}

py::object numpy_bool() { return py::module_::import("numpy").attr("bool_"); }

// Python objects, one by one: integers (anything with __index__) and whole
// numbers of any other kind.
py::array_t<std::int32_t> from_objects(const py::array &array, const py::tuple &missing) {
  py::array_t<std::int32_t> out(array.size());
  std::int32_t *to = out.mutable_data();
  const py::object bool_type = numpy_bool();
  each_object(array, [&](py::handle item, py::ssize_t i) {
    refuse_non_number(item, i, missing, bool_type);
    if (PyIndex_Check(item.ptr()) == 0) {
      const double value = real_of(item, i);
      if (const unfit why = unfit_as_integer(value); why != unfit::not_at_all) {
        refuse_unfit(why, i, shown(item));
      }
      to[i] = static_cast<std::int32_t>(value);
      return;
    }
    const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(item.ptr()));
    if (!index) {
      throw py::error_already_set();
    }
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0 || !std::in_range<std::int32_t>(value)) {
      too_wide(i, shown(index));
    }
    to[i] = static_cast<std::int32_t>(value);
  });
  return out;
}

// The first not-a-number refused as a missing value; checked as
// check_range() checks.
template <typename Real> void check_known(const Real *values, py::ssize_t count) {
  bool known = true;
  for (py::ssize_t i = 0; i < count; ++i) {
    known &= !std::isnan(values[i]);
  }
  for (py::ssize_t i = 0; !known && i < count; ++i) {
    if (std::isnan(values[i])) {
      missing_value(i);
    }
  }
}

// The rounding of the arithmetic's own state, to nearest, not whatever
// mode the caller left.
template <typename From> py::array_t<float> rounded(const From *values, py::ssize_t count) {
  if constexpr (!std::is_integral_v<From>) {
    check_known(values, count);
  }
  py::array_t<float> out(count);
  float *to = out.mutable_data();
  const assumed_floating_point_state nearest;
  for (py::ssize_t i = 0; i < count; ++i) {
    to[i] = static_cast<float>(values[i]);
  }
  return out;
}

// A NumPy column of `From`, each value rounded once, straight to binary32:
// by way of a double, an integer beyond 2^53 would be rounded twice.
template <typename From> py::array_t<float> rounded_column(const py::array &array) {
  const py::array_t<From, contiguous> values(array);
  return rounded(values.data(), values.size());
}

// A Python integer beyond 64 bits as a long double that rounds to binary32
// as the integer itself does: its 63 leading bits and a last bit set when
// any bit below them is, scaled. The last bit stands far below binary32's
// last, so it can only break what would be a tie.
long double wide_integer_real(const py::int_ &value) {
  const py::int_ zero(0);
  const bool negative = value < zero;
  const py::int_ size = negative ? py::int_(-value) : value;
  const auto bits = size.attr("bit_length")().cast<long>();
  const long shift = bits - 63;
  const py::int_ dropped = size & ((py::int_(1) << py::int_(shift)) - py::int_(1));
  const auto top = static_cast<std::uint64_t>((size >> py::int_(shift)).cast<std::uint64_t>());
  const std::uint64_t kept = (top << 1U) | (dropped.cast<bool>() ? 1U : 0U);
  const long double real = std::ldexp(static_cast<long double>(kept), static_cast<int>(shift - 1));
  return negative ? -real : real;
}

// A Python integer (anything with __index__) exactly, or as wide_integer_real.
long double integer_real(py::handle item) {
  const auto index = py::reinterpret_steal<py::int_>(PyNumber_Index(item.ptr()));
  if (!index) {
    throw py::error_already_set();
  }
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (overflow == 0) {
    return static_cast<long double>(value);
  }
  const unsigned long long wide = PyLong_AsUnsignedLongLong(index.ptr());
  if (PyErr_Occurred() == nullptr) {
    return static_cast<long double>(wide);
  }
  PyErr_Clear();
  return wide_integer_real(index);
}

// Python numbers, each held exactly as a long double (integers of NumPy's
// and Python's types, NumPy's long doubles and doubles alike), then
// rounded once.
py::array_t<float> rates_from_objects(const py::array &array, const py::tuple &missing) {
  std::vector<long double> reals(static_cast<std::size_t>(array.size()));
  const py::module_ numpy = py::module_::import("numpy");
  const py::object bool_type = numpy.attr("bool_");
  const py::object long_double_type = numpy.attr("longdouble");
  each_object(array, [&](py::handle item, py::ssize_t i) {
    refuse_non_number(item, i, missing, bool_type);
    long double &real = reals[static_cast<std::size_t>(i)];
    if (PyIndex_Check(item.ptr()) != 0) {
      real = integer_real(item);
    } else if (py::isinstance(item, long_double_type)) {
      real = *py::array_t<long double>(numpy.attr("asarray")(item)).data();
    } else {
      real = real_of(item, i);
    }
  });
  return rounded(reals.data(), array.size());
}

} // namespace

py::array checked_integers(const py::array &values, const py::tuple &missing, bool deferred) {
  const char kind = values.dtype().kind();
  if (values.size() == 0) {
    return py::array_t<std::int32_t>(0);
  }
  if (kind == 'i' && values.itemsize() == 4) {
    return py::array_t<std::int32_t, contiguous>(values);
  }
  if (kind == 'i' && values.itemsize() == 8) {
    py::array_t<std::int64_t, contiguous> wide(values);
    if (!deferred) {
      check_range(wide);
    }
    return wide;
  }
  if (kind == 'i') {
    return narrowed<std::int64_t>(values);
  }
  if (kind == 'u') {
    return narrowed<std::uint64_t>(values);
  }
  if (kind == 'f' && values.itemsize() == 8) {
    py::array_t<double, contiguous> reals(values);
    if (!deferred) {
      check_wholes(values, reals.data(), reals.size());
    }
    return reals;
  }
  if (kind == 'f' && values.itemsize() < 8) {
    return wholes<double>(values);
  }
  if (kind == 'f') {
    return wholes<long double>(values);
  }
  if (kind == 'O') {
    return from_objects(values, missing);
  }
  wrong_kind(values, "integers");
}

py::array checked_rates(const py::array &values, const py::tuple &missing, bool deferred) {
  const char kind = values.dtype().kind();
  if (values.size() == 0) {
    return py::array_t<float>(0);
  }
  // Binary32 as it is, its not-a-number the program's.
  if (kind == 'f' && values.itemsize() == 4) {
    return py::array_t<float, contiguous>(values);
  }
  if (kind == 'f' && values.itemsize() == 8) {
    py::array_t<double, contiguous> reals(values);
    if (!deferred) {
      check_known(reals.data(), reals.size());
    }
    return reals;
  }
  // Halves widen exactly to doubles; every other type is rounded here.
  if (kind == 'f' && values.itemsize() < 8) {
    return rounded_column<double>(values);
  }
  if (kind == 'f') {
    return rounded_column<long double>(values);
  }
  if (kind == 'i') {
    return rounded_column<std::int64_t>(values);
  }
  if (kind == 'u') {
    return rounded_column<std::uint64_t>(values);
  }
  if (kind == 'O') {
    return rates_from_objects(values, missing);
  }
  wrong_kind(values, "numbers");
}
