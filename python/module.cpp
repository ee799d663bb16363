// The extension loancheck._loancheck: the program's reader and engine over
// NumPy arrays, one function per entry point.
#include "column_verdicts.h"
#include "columns.h"
#include "explanation.h"
#include "file_source.h"
#include "stop_message.h"
#include "text_records.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace py = pybind11;

namespace {

// A column of malloc's memory as a NumPy array that frees it.
template <class T> py::array_t<T> owning_array(malloc_column<T> column, std::size_t count) {
  if (count == 0) {
    return py::array_t<T>(0);
  }
  T *data = column.get();
  const py::capsule owner(data, [](void *memory) { std::free(memory); });
  static_cast<void>(column.release());
  return py::array_t<T>(static_cast<py::ssize_t>(count), data, owner);
}

// The records read as (principal, payment, years, annual_rate), and the
// program's message where reading stopped at unreadable text, else None.
py::tuple parse_outcome(source_records &read) {
  record_columns_grown::taken columns = read.records.take();
  const std::size_t count = columns.count;
  const py::tuple records = py::make_tuple(owning_array(std::move(columns.principal), count),
                                           owning_array(std::move(columns.payment), count),
                                           owning_array(std::move(columns.years), count),
                                           owning_array(std::move(columns.annual_rate), count));
  if (read.end == read_end::unreadable) {
    return py::make_tuple(records, stop_message(read.stop));
  }
  return py::make_tuple(records, py::none());
}

source_records read_unlocked(byte_source source, std::size_t pull) {
  const py::gil_scoped_release unlocked;
  return read_source_records(at_most(pull, std::move(source)));
}

// Text in memory never fails a pull.
py::tuple parse_memory(std::string_view text, std::size_t pull) {
  source_records read = read_unlocked(text_source(text), pull);
  return parse_outcome(read);
}

// A str is read as its UTF-8 bytes, which the str keeps.
py::tuple parse_str(const py::str &text, std::size_t pull) {
  py::ssize_t size = 0;
  const char *data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (data == nullptr) {
    throw py::error_already_set();
  }
  return parse_memory({data, static_cast<std::size_t>(size)}, pull);
}

// The bytes of a bytes-like object, held for as long as they are read: a
// bytearray cannot be resized while a view of it is held.
class byte_view {
public:
  explicit byte_view(py::handle object) {
    if (PyObject_CheckBuffer(object.ptr()) == 0) {
      throw py::type_error(std::string("parse reads a str, a bytes-like object, an os.PathLike "
                                       "path or a binary file object, not ") +
                           Py_TYPE(object.ptr())->tp_name);
    }
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_FULL_RO) != 0) {
      throw py::error_already_set();
    }
    const std::string_view format = view_.format == nullptr ? "B" : view_.format;
    if (view_.itemsize != 1 || (format != "B" && format != "b" && format != "c")) {
      PyBuffer_Release(&view_);
      throw py::type_error("parse reads bytes, not items of format '" + std::string(format) +
                           "'; cast the memoryview to 'B'");
    }
    if (PyBuffer_IsContiguous(&view_, 'C') == 0) {
      PyBuffer_Release(&view_);
      throw py::type_error("parse reads contiguous bytes; copy them with bytes() first");
    }
  }
  byte_view(const byte_view &) = delete;
  byte_view &operator=(const byte_view &) = delete;
  ~byte_view() { PyBuffer_Release(&view_); }

  std::string_view bytes() const {
    return {static_cast<const char *>(view_.buf), static_cast<std::size_t>(view_.len)};
  }

private:
  Py_buffer view_{};
};

py::tuple parse_buffer(py::handle object, std::size_t pull) {
  const byte_view view(object);
  return parse_memory(view.bytes(), pull);
}

// Closes the file it holds.
class open_file {
public:
  explicit open_file(const char *path) : fd_(::open(path, O_RDONLY | O_CLOEXEC)) {}
  open_file(const open_file &) = delete;
  open_file &operator=(const open_file &) = delete;
  ~open_file() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int fd() const { return fd_; }

private:
  int fd_;
};

[[noreturn]] void raise_os_error(int error, py::handle path) {
  errno = error;
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
  throw py::error_already_set();
}

// The file is opened and read without the interpreter's lock; failures to
// open or read it raise OSError with its path, as open() and read() would.
py::tuple parse_path(const py::object &path, std::size_t pull) {
  PyObject *converted = nullptr;
  if (PyUnicode_FSConverter(path.ptr(), &converted) == 0) {
    throw py::error_already_set();
  }
  const auto name = py::reinterpret_steal<py::bytes>(converted);
  source_records read;
  int open_error = 0;
  {
    const py::gil_scoped_release unlocked;
    const open_file file(PyBytes_AS_STRING(name.ptr()));
    if (file.fd() < 0) {
      open_error = errno;
    } else {
      read = read_source_records(at_most(pull, file_source(file.fd())));
    }
  }
  if (open_error != 0) {
    raise_os_error(open_error, path);
  }
  if (read.end == read_end::read_failed) {
    raise_os_error(read.error, path);
  }
  return parse_outcome(read);
}

// Pulls from a binary file object through its readinto(), else its read(),
// called with the interpreter's lock held. An exception they raise ends
// the input as a failed pull and is raised again once reading is done.
class file_object_pulls {
public:
  explicit file_object_pulls(py::handle file) {
    if (py::hasattr(file, "readinto")) {
      readinto_ = file.attr("readinto");
      chunk_ = py::reinterpret_steal<py::object>(PyByteArray_FromStringAndSize(nullptr, 0));
      if (!chunk_) {
        throw py::error_already_set();
      }
    } else {
      read_ = file.attr("read");
    }
  }

  read_result pull(unsigned char *buffer, std::size_t size) {
    const py::gil_scoped_acquire locked;
    try {
      const std::size_t count = readinto_ ? pull_into(buffer, size) : pull_read(buffer, size);
      return {count, 0};
    } catch (py::error_already_set &raised) {
      raised_.emplace(std::move(raised));
      return {0, EIO};
    }
  }

  // The exception a pull raised, if one did.
  void raise_any() {
    if (raised_) {
      raised_->restore();
      raised_.reset();
      throw py::error_already_set();
    }
  }

private:
  [[noreturn]] static void fail(PyObject *type, const std::string &message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
  }

  // Into a bytearray of its own, not into the reader's buffer, which the
  // file object might hold on to.
  std::size_t pull_into(unsigned char *buffer, std::size_t size) {
    if (static_cast<std::size_t>(PyByteArray_GET_SIZE(chunk_.ptr())) != size &&
        PyByteArray_Resize(chunk_.ptr(), static_cast<py::ssize_t>(size)) != 0) {
      throw py::error_already_set();
    }
    const py::object got = readinto_(chunk_);
    if (got.is_none()) {
      fail(PyExc_BlockingIOError, "the file object is non-blocking and has no bytes ready");
    }
    const auto count = got.cast<py::ssize_t>();
    // readinto may have resized the bytearray it was given.
    if (count < 0 || count > PyByteArray_GET_SIZE(chunk_.ptr())) {
      fail(PyExc_OSError, "readinto() returned " + std::to_string(count) + " for " +
                              std::to_string(size) + " bytes");
    }
    std::memcpy(buffer, PyByteArray_AS_STRING(chunk_.ptr()), static_cast<std::size_t>(count));
    return static_cast<std::size_t>(count);
  }

  std::size_t pull_read(unsigned char *buffer, std::size_t size) {
    const py::object got = read_(size);
    if (PyUnicode_Check(got.ptr()) != 0) {
      fail(PyExc_TypeError, "the file object gives str: open the file in binary mode ('rb')");
    }
    if (got.is_none()) {
      fail(PyExc_BlockingIOError, "the file object is non-blocking and has no bytes ready");
    }
    const byte_view view(got);
    const std::string_view bytes = view.bytes();
    if (bytes.size() > size) {
      fail(PyExc_OSError, "read() returned " + std::to_string(bytes.size()) + " bytes for " +
                              std::to_string(size));
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
    return bytes.size();
  }

  py::object readinto_;
  py::object chunk_;
  py::object read_;
  std::optional<py::error_already_set> raised_;
};

py::tuple parse_file(py::handle file, std::size_t pull) {
  file_object_pulls pulls(file);
  source_records read = read_unlocked(
      [&pulls](unsigned char *buffer, std::size_t size) { return pulls.pull(buffer, size); }, pull);
  pulls.raise_any();
  return parse_outcome(read);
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
  // Each gives the records read and the message where unreadable text
  // stopped them, or None; pull, the most bytes read at a time.
  module.def("parse_str", &parse_str, py::arg("text"), py::arg("pull"));
  module.def("parse_buffer", &parse_buffer, py::arg("bytes"), py::arg("pull"));
  module.def("parse_path", &parse_path, py::arg("path"), py::arg("pull"));
  module.def("parse_file", &parse_file, py::arg("file"), py::arg("pull"));
  module.attr("PULL_SIZE") = record_reader::buffer_size;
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
