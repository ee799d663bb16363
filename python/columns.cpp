#include "columns.h"

#include "floating_point_state.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr auto contiguous = py::array::c_style | py::array::forcecast;

py::array one_dimensional(py::handle values, const char *name) {
  py::array array = py::module_::import("numpy").attr("asarray")(values);
  if (array.ndim() != 1) {
    throw py::value_error(std::string(name) + " must be one-dimensional, not of " +
                          std::to_string(array.ndim()) + " dimensions");
  }
  return array;
}

[[noreturn]] void too_wide(const char *name, py::ssize_t index, const std::string &value) {
  throw std::overflow_error(std::string(name) + "[" + std::to_string(index) + "] = " + value +
                            " is outside the 32-bit range");
}

[[noreturn]] void wrong_type(const char *name, const char *wanted, const py::array &array) {
  throw py::type_error(std::string(name) + " must hold " + wanted + ", not " +
                       py::str(array.dtype()).cast<std::string>());
}

// Every integer type widens exactly to one of 64 bits of its signedness,
// where the range is checked before anything is narrowed.
template <typename Wide>
py::array_t<std::int32_t> narrowed(const py::array &array, const char *name) {
  const py::array_t<Wide, contiguous> wide(array);
  py::array_t<std::int32_t> out(wide.size());
  const Wide *in = wide.data();
  std::int32_t *to = out.mutable_data();
  for (py::ssize_t i = 0; i < wide.size(); ++i) {
    if (!std::in_range<std::int32_t>(in[i])) {
      too_wide(name, i, std::to_string(in[i]));
    }
    to[i] = static_cast<std::int32_t>(in[i]);
  }
  return out;
}

// Python integers, one by one: anything with __index__, so no float is
// cut to an integer.
py::array_t<std::int32_t> from_objects(const py::array &array, const char *name) {
  const py::list items = array.attr("tolist")();
  py::array_t<std::int32_t> out(array.size());
  std::int32_t *to = out.mutable_data();
  py::ssize_t i = 0;
  for (const py::handle item : items) {
    const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(item.ptr()));
    if (!index) {
      throw py::error_already_set();
    }
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0 || !std::in_range<std::int32_t>(value)) {
      too_wide(name, i, py::str(item).cast<std::string>());
    }
    to[i++] = static_cast<std::int32_t>(value);
  }
  return out;
}

// The rounding of the arithmetic's own state, to nearest, not whatever
// mode the caller left.
template <typename From> py::array_t<float> rounded(const From *values, py::ssize_t count) {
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

} // namespace

py::array_t<std::int32_t> int32_column(py::handle values, const char *name) {
  const py::array array = one_dimensional(values, name);
  const char kind = array.dtype().kind();
  if (kind == 'i' && array.itemsize() == 4) {
    return py::array_t<std::int32_t, contiguous>(array);
  }
  if (kind == 'i') {
    return narrowed<std::int64_t>(array, name);
  }
  if (kind == 'u') {
    return narrowed<std::uint64_t>(array, name);
  }
  if (kind == 'O') {
    return from_objects(array, name);
  }
  // An empty list comes as doubles.
  if (array.size() == 0) {
    return py::array_t<std::int32_t>(0);
  }
  wrong_type(name, "integers", array);
}

py::array_t<float> binary32_column(py::handle values, const char *name) {
  const py::array array = one_dimensional(values, name);
  const char kind = array.dtype().kind();
  // Halves and binary32 widen exactly; every other type is rounded here.
  if (kind == 'f' && array.itemsize() <= 4) {
    return py::array_t<float, contiguous>(array);
  }
  if (kind == 'f' && array.itemsize() == 8) {
    return rounded_column<double>(array);
  }
  if (kind == 'f') {
    return rounded_column<long double>(array);
  }
  if (kind == 'i') {
    return rounded_column<std::int64_t>(array);
  }
  if (kind == 'u') {
    return rounded_column<std::uint64_t>(array);
  }
  if (kind == 'O') {
    std::vector<double> doubles;
    doubles.reserve(static_cast<std::size_t>(array.size()));
    for (const py::handle item : py::list(array.attr("tolist")())) {
      const double value = PyFloat_AsDouble(item.ptr());
      if (value == -1.0 && PyErr_Occurred() != nullptr) {
        throw py::error_already_set();
      }
      doubles.push_back(value);
    }
    return rounded(doubles.data(), static_cast<py::ssize_t>(doubles.size()));
  }
  if (array.size() == 0) {
    return py::array_t<float>(0);
  }
  wrong_type(name, "numbers", array);
}
