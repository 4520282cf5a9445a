// korva, the Python module: runs Korva in process for sweeps in notebooks.
// Parameters go in by the names of --set and are checked by the same rules;
// the estimate table comes back as numpy arrays; nothing is written unless
// asked.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/driver.hpp"
#include "app/named_parameters.hpp"
#include "app/option_table.hpp"
#include "app/run_files.hpp"
#include "example_defaults.hpp"
#include "numerics/fixed_format.hpp"
#include "numerics/freeform.hpp"
#include "platform/errors.hpp"
#include "report/estimate_table.hpp"
#include "report/results.hpp"
#include "run/state.hpp"
#include "setup/accepted_defaults.hpp"
#include "setup/defaults_file.hpp"
#include "setup/defaults_layout.hpp"
#include "setup/settings.hpp"
#include "sky/clear_sky_data.hpp"
#include "sky/sun_loop.hpp"
#include "sky/sun_track.hpp"
#include "trace/per_ray.hpp"

namespace py = pybind11;
namespace fs = std::filesystem;

namespace korva::python {
namespace {

// The console of a run on its tracing thread, collected under a lock and
// handed to sys.stdout by the calling thread, which holds the GIL.
class ConsoleBuffer : public std::streambuf {
 public:
  // Swapping the text out empties the buffer in the same locked step, so each character is handed
  // over once and the tracing thread waits only for the length of a swap, not for Python's write.
  std::string take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    out.swap(text_);
    return out;
  }

 protected:
  // No put area is ever set, so single characters arrive here and runs of them in xsputn; nothing
  // lingers in the stream itself, and take() sees all that was written up to then. An end-of-file
  // argument carries no character: it stores nothing and reports success.
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    std::lock_guard<std::mutex> lock(mutex_);
    text_ += traits_type::to_char_type(ch);
    return ch;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.append(s, static_cast<std::size_t>(n));
    return n;
  }

 private:
  // Guards text_, which the tracing thread appends to while the calling thread takes from it.
  std::mutex mutex_;
  std::string text_;
};

// The arguments' checks, one per kind: a wrong type raises TypeError and a
// wrong value of the right type ValueError, each naming the argument (a
// caster's own error would be a bare RuntimeError naming nothing).

std::string type_name(const py::handle& v) {
  return py::str(py::type::handle_of(v).attr("__name__")).cast<std::string>();
}

// A path as os.fspath gives it: text, or bytes taken as they are.
fs::path to_path(const char* name, const py::handle& p) {
  py::object path;
  try {
    path = py::module_::import("os").attr("fspath")(p);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_TypeError)) throw;
    throw py::type_error(std::string(name) + " must be a path (text, bytes or os.PathLike), not " +
                         type_name(p));
  }
  const std::string bytes = py::isinstance<py::bytes>(path) ? path.cast<std::string>()
                                                            : py::str(path).cast<std::string>();
  if (bytes.find('\0') != std::string::npos) {
    throw py::value_error(std::string(name) + ": the path " + std::string(py::repr(path)) +
                          " holds a NUL character; no file has that name");
  }
  return fs::path(bytes);
}

// An argument that must be a whole number (not a bool): TypeError naming it
// otherwise.
py::int_ whole_number(const char* name, const py::handle& v) {
  if (py::isinstance<py::bool_>(v) || PyIndex_Check(v.ptr()) == 0) {
    throw py::type_error(std::string(name) + " must be a whole number, not " + type_name(v));
  }
  return py::reinterpret_borrow<py::object>(v);
}

// An argument that must be a whole number (not a bool): TypeError naming it
// otherwise, ValueError when it does not fit in `lo`..`hi` (`range` says so
// in words).
long long whole_argument(const char* name, const py::handle& v, long long lo, long long hi,
                         const std::string& range) {
  const py::int_ value = whole_number(name, v);
  if (value < py::int_(lo) || value > py::int_(hi)) {
    throw py::value_error(std::string(name) + " must be " + range + ", not " +
                          py::str(py::handle(value)).cast<std::string>());
  }
  return value.cast<long long>();
}

// An argument that must be a real number (an int or a float, not a bool or text).
double real_argument(const char* name, const py::handle& v) {
  if (py::isinstance<py::bool_>(v) || py::isinstance<py::str>(v) || py::isinstance<py::bytes>(v) ||
      (PyIndex_Check(v.ptr()) == 0 && !py::isinstance<py::float_>(v) &&
       !py::hasattr(v, "__float__"))) {
    throw py::type_error(std::string(name) + " must be a number, not " + type_name(v));
  }
  try {
    return py::float_(py::reinterpret_borrow<py::object>(v)).cast<double>();
  } catch (py::error_already_set& e) {
    // A whole number past the largest double, or a __float__ that refuses.
    if (e.matches(PyExc_OverflowError)) {
      throw py::value_error(std::string(name) + " is too large to be a real number");
    }
    if (!e.matches(PyExc_TypeError)) throw;
    throw py::type_error(std::string(name) + " must be a number, not " + type_name(v));
  }
}

// An argument that must be text (not bytes).
std::string text_argument(const char* name, const py::handle& v) {
  if (!py::isinstance<py::str>(v)) {
    throw py::type_error(std::string(name) + " must be text, not " + type_name(v));
  }
  return v.cast<std::string>();
}

// An argument that must be one of `choices`.
std::string choice_argument(const char* name, const py::handle& v,
                            const std::vector<const char*>& choices) {
  const std::string word = text_argument(name, v);
  if (std::find(choices.begin(), choices.end(), word) != choices.end()) return word;
  std::string list;
  for (std::size_t k = 0; k < choices.size(); ++k) {
    list += std::string(k == 0                    ? ""
                        : k + 1 == choices.size() ? " or "
                                                  : ", ") +
            "'" + choices[k] + "'";
  }
  throw py::value_error(std::string(name) + " must be " + list + ", not '" + word + "'");
}

// An argument that must be True or False (numpy's bools too): a truth
// taken from any object would read quiet="no" as quiet.
bool flag_argument(const char* name, const py::handle& v) {
  const py::handle type = py::type::handle_of(v);
  const bool numpy_bool = py::str(type.attr("__module__")).cast<std::string>() == "numpy" &&
                          (type_name(v) == "bool_" || type_name(v) == "bool");
  if (!py::isinstance<py::bool_>(v) && !numpy_bool) {
    throw py::type_error(std::string(name) + " must be True or False, not " + type_name(v));
  }
  return PyObject_IsTrue(v.ptr()) == 1;
}

// An argument that must be a (zenith, azimuth) pair of numbers in degrees.
std::pair<py::object, py::object> sun_argument(const std::string& name, const py::handle& v) {
  if (!py::isinstance<py::sequence>(v) || py::isinstance<py::str>(v) ||
      py::isinstance<py::bytes>(v)) {
    throw py::type_error(name + " must be (zenith, azimuth) in degrees, not " + type_name(v));
  }
  const auto pair = py::reinterpret_borrow<py::sequence>(v);
  if (pair.size() != 2) {
    throw py::value_error(name + ": give (zenith, azimuth) in degrees, not " +
                          py::repr(v).cast<std::string>());
  }
  real_argument(name.c_str(), pair[0]);
  real_argument(name.c_str(), pair[1]);
  return {pair[0], pair[1]};
}

// A parameter value as --set would be given it: text as it is, whole numbers
// in decimal, reals as the shortest decimal that reads back as the value.
std::string setting_text(const std::string& name, const py::handle& v) {
  // The kind of value is tried in the order text, bool, whole number, real. An object that fits
  // none of them falls to the float conversion at the end, whose failure becomes the TypeError
  // naming the parameter.
  if (py::isinstance<py::str>(v)) return named_setting({name, v.cast<std::string>()}).value;
  if (py::isinstance<py::bool_>(v)) {
    throw py::type_error("parameter " + name + ": a number or text is due, not a bool");
  }
  // Whole numbers go to text straight from the Python integer, before the float branch, so no
  // digit is lost: 9007199254740993 passed through a double would come out as 9007199254740992.
  if (PyIndex_Check(v.ptr()) != 0) return py::str(py::int_(py::reinterpret_borrow<py::object>(v)));
  try {
    return named_setting({name, py::float_(py::reinterpret_borrow<py::object>(v)).cast<double>()})
        .value;
  } catch (const py::error_already_set&) {
    // The conversion's own Python error is caught and replaced, so that the message names the
    // parameter and the type it was given.
    throw py::type_error("parameter " + name + ": a number or text is due, not " +
                         std::string(py::str(py::type::handle_of(v).attr("__name__"))));
  }
}

std::vector<Setting> settings_of(const py::object& params) {
  std::vector<Setting> out;
  if (params.is_none()) return out;
  if (!py::isinstance<py::dict>(params) &&
      !py::isinstance(params, py::module_::import("collections.abc").attr("Mapping"))) {
    throw py::type_error("params must be a dict of run parameters by name");
  }
  for (const auto& item : params.attr("items")()) {
    const auto pair = item.cast<py::tuple>();
    if (!py::isinstance<py::str>(pair[0])) {
      throw py::type_error("params: parameter names must be text, not " + type_name(pair[0]));
    }
    const auto name = pair[0].cast<std::string>();
    out.push_back({name, setting_text(name, pair[1])});
  }
  return out;
}

// The set-up of `korva --batch`: built-in values, the defaults, the settings,
// every default accepted.
void set_up(RunState& s, const std::optional<fs::path>& defaults,
            const std::vector<Setting>& settings, const std::optional<Measure>& measure) {
  store_builtins(s);
  if (defaults) {
    read_defaults_file(*defaults, s);
  } else {
    std::istringstream text(kExampleDefaults);
    FreeFormReader reader(text, "the example defaults");
    read_defaults(reader, s);
  }
  apply_named(s, settings, measure);
}

// The clear-sky data file when none is named: ../source/gcirrad.txt as the
// command line has it, then the copy in the package's own data/ folder (where
// pip and cmake --install put it, so an installed module needs no source
// tree), then the program's other places.
fs::path default_data_file() {
  std::vector<fs::path> candidates = default_data_candidates();
  try {
    const py::object file = py::module_::import("korva._korva").attr("__file__");
    const fs::path package = to_path("__file__", file).parent_path();
    candidates.insert(candidates.begin() + 1, package / "data" / "gcirrad.txt");
  } catch (py::error_already_set&) {
    // Loaded under another name (no package around it): the other places.
  }
  return find_data_file(candidates);
}

// A value a record lacks, in its numpy column.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// Copies one field of every record into a new numpy array that owns its memory, so the array does
// not depend on the table afterwards. `get` is a plain function pointer: the lambdas passed to it
// must capture nothing.
py::array_t<double> column(const std::vector<SunRecord>& table, double (*get)(const SunRecord&)) {
  py::array_t<double> a(static_cast<py::ssize_t>(table.size()));
  auto view = a.mutable_unchecked<1>();
  for (std::size_t k = 0; k < table.size(); ++k) view(static_cast<py::ssize_t>(k)) = get(table[k]);
  return a;
}

// A record's values by band (records x bands; NaN where a record has none,
// as one not traced in a stopped run).
py::array_t<double> by_band(const std::vector<SunRecord>& table, std::size_t bands,
                            const std::vector<double> SunRecord::*get) {
  py::array_t<double> a({static_cast<py::ssize_t>(table.size()), static_cast<py::ssize_t>(bands)});
  auto view = a.mutable_unchecked<2>();
  for (std::size_t r = 0; r < table.size(); ++r) {
    const std::vector<double>& values = table[r].*get;
    for (std::size_t k = 0; k < bands; ++k) {
      view(static_cast<py::ssize_t>(r), static_cast<py::ssize_t>(k)) =
          k < values.size() ? values[k] : kNoValue;
    }
  }
  return a;
}

py::object optional_real(const std::optional<double>& v) {
  return v ? py::object(py::float_(*v)) : py::object(py::none());
}

// The outcome of korva.run.
class Result {
 public:
  Result(RunRecord record, std::unique_ptr<RunState> state)
      : record_(std::move(record)), state_(std::move(state)) {
    const auto& t = record_.table;
    thetasun = column(t, [](const SunRecord& r) {
      return static_cast<double>(r.used ? r.used->zenith : r.thetasun);
    });
    phisun = column(t, [](const SunRecord& r) {
      return static_cast<double>(r.used ? r.used->azimuth : r.phisun);
    });
    estimate = column(t, [](const SunRecord& r) { return static_cast<double>(r.estimate); });
    standard_error = column(t, [](const SunRecord& r) { return r.standard_error; });
    ed_air = column(t, [](const SunRecord& r) { return static_cast<double>(r.edair); });
    py::array_t<std::int32_t> n(static_cast<py::ssize_t>(t.size()));
    auto view = n.mutable_unchecked<1>();
    for (std::size_t k = 0; k < t.size(); ++k) {
      view(static_cast<py::ssize_t>(k)) = t[k].nsunquad;
    }
    nsunquad = n;
    const py::dict doc = py::module_::import("json").attr("loads")(
        results_json(*state_, record_.table, record_.unitstext, results_info(record_)));
    inputs = doc["inputs"];
    statistics = doc["statistics"];
    provenance = doc["provenance"];
    const py::dict run = doc["korva"];
    streams = run["mode"].cast<std::string>();
    threads = run["threads"].cast<int>();
    version = run["version"].cast<std::string>();
    quantity = doc["quantity"].cast<std::string>();
    if (doc.contains("measure")) {
      measure = doc["measure"];
      measure_quantity = doc["measure_quantity"];
    }
    units = py::dict(doc["units"])["estimate"].cast<std::string>();
    const ResultsInfo::Spectral& spectral_info = record_.spectral;
    if (!spectral_info.bands.empty()) {
      const std::size_t bands = spectral_info.bands.size();
      py::array_t<double> nm(static_cast<py::ssize_t>(bands));
      for (std::size_t k = 0; k < bands; ++k) {
        nm.mutable_at(static_cast<py::ssize_t>(k)) = spectral_info.bands[k].nm;
      }
      wavelengths = nm;
      spectrum = by_band(t, bands, &SunRecord::spectrum);
      spectrum_standard_error = by_band(t, bands, &SunRecord::spectrum_standard_error);
      // PAR where the bands span 400-700 nm: every record has it then.
      if (!t.empty() && t.front().par) {
        par = column(t, [](const SunRecord& r) { return r.par.value_or(kNoValue); });
        par_standard_error =
            column(t, [](const SunRecord& r) { return r.par_standard_error.value_or(kNoValue); });
        par_air = column(t, [](const SunRecord& r) { return r.par_air.value_or(kNoValue); });
        par_units = py::dict(doc["units"])["par"];
      }
      spectral = doc["spectral"];
      dli = optional_real(spectral_info.dli);
      dli_standard_error = optional_real(spectral_info.dli_standard_error);
      dli_air = optional_real(spectral_info.dli_air);
    }
  }

  std::string ended() const { return ended_text(record_.ended, record_.target_error > 0.0); }
  // The median and largest relative standard error, as the console's line
  // after the table gives them (NaN when no record has one).
  py::tuple relative_errors() const {
    const RelativeErrors e = korva::relative_errors(record_.table);
    return py::make_tuple(e.median, e.largest);
  }
  double trace_seconds() const { return record_.trace_seconds; }

  void write(const py::object& output_dir, const py::object& results) const {
    const fs::path root = to_path("output_dir", output_dir);
    const fs::path results_file = results.is_none() ? fs::path() : to_path("results", results);
    py::gil_scoped_release nogil;
    write_run_files(record_, *state_, root, results_file);
  }

  py::array_t<double> thetasun, phisun, estimate, standard_error, ed_air;
  py::array_t<std::int32_t> nsunquad;
  py::dict inputs, statistics, provenance;
  py::object times = py::none();  // the suns' times, when run(suns=) gave them
  // A spectral run's bands, estimates by band, PAR and daily light
  // integrals; None for a run of one wavelength (PAR and the integrals also
  // when the bands do not span 400-700 nm, the integrals without times).
  py::object wavelengths = py::none(), spectrum = py::none(), spectrum_standard_error = py::none();
  py::object par = py::none(), par_standard_error = py::none(), par_air = py::none();
  py::object par_units = py::none(), spectral = py::none();
  py::object dli = py::none(), dli_standard_error = py::none(), dli_air = py::none();
  // The quantity's name and words when run(measure=) gave it; None otherwise.
  py::object measure = py::none(), measure_quantity = py::none();
  std::string streams, version, quantity, units;
  int threads = 1;

 private:
  // Kept for write(), repr() and the two computed properties. The unique_ptr makes a Result
  // movable but not copyable.
  RunRecord record_;
  std::unique_ptr<RunState> state_;
};

// The runs going on in this process, by their stop flags: korva.stop() and
// the interpreter's exit stop them, and the exit waits for them to let go
// (a run still tracing while the process ends would abort it). Process-wide,
// as the interpreter is; never destroyed, since it is used at exit.
class LiveRuns {
 public:
  // Registers a run's stop flag, which the caller keeps alive until remove(). A run that registers
  // after close() has begun gets its flag set at once, so it ends early instead of holding up the
  // exit.
  void add(std::atomic<bool>* stop) {
    std::lock_guard<std::mutex> lock(mutex_);
    runs_.push_back(stop);
    if (closed_) *stop = true;
  }
  // The erase and the notification happen under the lock that stop_all() and close() also take.
  // Once this returns, neither of them can write to the flag any more, and its owner may destroy
  // it.
  void remove(std::atomic<bool>* stop) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase(runs_, stop);
    gone_.notify_all();
  }
  // Only raises the flags and returns; it does not wait for the runs to end.
  void stop_all() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::atomic<bool>* stop : runs_) *stop = true;
  }
  // At exit: stops every run, and any started later, and waits until none
  // is tracing.
  void close() {
    // closed_ is set before the flags and under the same lock, so no run can slip in between
    // unstopped. The wait releases the lock, which is what lets the runs call remove(); with no
    // runs it returns at once.
    std::unique_lock<std::mutex> lock(mutex_);
    closed_ = true;
    for (std::atomic<bool>* stop : runs_) *stop = true;
    gone_.wait(lock, [this] { return runs_.empty(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable gone_;
  std::vector<std::atomic<bool>*> runs_;
  bool closed_ = false;
};

// Tells whether the interpreter is shutting down. In the version number the second byte is the
// minor version, 0x0D = 13, so Python 3.13 and later use the public function and earlier ones its
// underscored form.
bool finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing() != 0;
#else
  return _Py_IsFinalizing() != 0;
#endif
}

// The object is made on first use, which C++ guarantees to happen once even when two threads get
// here together.
LiveRuns& live_runs() {
  static auto* runs = new LiveRuns;
  return *runs;
}

// Runs `wait` without the GIL and takes it back in ordinary code rather than
// in a destructor: at the interpreter's exit a daemon thread is ended where
// it takes the GIL back (by an unwind no destructor may let through).
template <class Wait>
bool without_gil(Wait wait) {
  // Between these two calls `wait` must not touch any Python object. It must not throw either: an
  // exception would skip the restore and return to Python code without the GIL.
  PyThreadState* saved = PyEval_SaveThread();
  const bool result = wait();
  PyEval_RestoreThread(saved);
  return result;
}

// Runs the traced part on a thread of its own while the calling thread, with
// the GIL, passes the console on and watches for Ctrl-C: the first one asks
// the run to stop as the command line's first SIGINT does, a second one
// raises KeyboardInterrupt once the run has let go. With `progress`, the
// command line's live progress line goes to sys.stderr the same way (a
// notebook shows it as a cell's output, rewritten in place by its \r).
RunRecord run_watched(const RunOptions& options, RunState& s, bool quiet, bool progress) {
  ConsoleBuffer buffer;
  std::ostream console(&buffer);
  ConsoleBuffer progress_buffer;
  std::ostream progress_stream(&progress_buffer);
  std::atomic<bool> stop{false};
  RunOptions opts = options;
  opts.stop = &stop;
  opts.quiet = false;  // the buffer takes everything; quiet drops it here
  opts.progress = progress ? &progress_stream : nullptr;

  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  RunRecord record;
  std::exception_ptr failure;
  live_runs().add(&stop);
  std::thread worker;
  try {
    worker = std::thread([&] {
      try {
        record = run_set_up(opts, s, console);
      } catch (...) {
        failure = std::current_exception();
      }
      live_runs().remove(&stop);
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
      done_cv.notify_all();
    });
  } catch (const std::system_error& e) {
    live_runs().remove(&stop);  // no run started: nothing to stop at exit
    throw std::runtime_error(std::string("cannot start the run's thread (") + e.what() + ")");
  }
  // Whatever ends the wait, the thread is stopped and joined without the GIL.
  struct Joiner {
    std::thread& t;
    std::atomic<bool>& stop;
    ~Joiner() {
      if (!t.joinable()) return;
      stop = true;
      if (finalizing()) {  // a daemon thread ended at exit: it holds no GIL to let go
        t.join();
        return;
      }
      py::gil_scoped_release nogil;
      t.join();
    }
  } joiner{worker, stop};

  bool line_open = false;  // the progress line last written has no newline yet
  auto pass_on = [&] {
    std::string text = buffer.take();
    if (!quiet && !text.empty()) {
      const py::object out = py::module_::import("sys").attr("stdout");
      out.attr("write")(text);
      out.attr("flush")();
    }
    text = progress_buffer.take();
    if (!text.empty()) {
      const py::object err = py::module_::import("sys").attr("stderr");
      err.attr("write")(text);
      err.attr("flush")();
      line_open = text.back() != '\n';
    }
  };
  bool interrupted = false;
  for (;;) {
    const bool finished = without_gil([&] {
      std::unique_lock<std::mutex> lock(mutex);
      return done_cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; });
    });
    try {
      pass_on();  // Python code: a Ctrl-C may show up inside it
      // Signal handlers run here, on the main thread only (elsewhere this
      // does nothing, and Ctrl-C goes to the main thread as usual).
      if (!finished && PyErr_CheckSignals() != 0) throw py::error_already_set();
    } catch (py::error_already_set& e) {
      stop = true;
      if (interrupted || !e.matches(PyExc_KeyboardInterrupt)) {
        // A second Ctrl-C, or a handler's or sys.stdout's own exception.
        {
          py::gil_scoped_release nogil;
          worker.join();
        }
        throw;
      }
      interrupted = true;
    }
    if (finished) break;
  }
  without_gil([&] {
    worker.join();
    return true;
  });
  if (line_open) {
    // A run that stopped early leaves its last progress line unfinished.
    const py::object err = py::module_::import("sys").attr("stderr");
    err.attr("write")("\n");
    err.attr("flush")();
  }
  if (failure) std::rethrow_exception(failure);
  return record;
}

// The Sun directions of run(suns=): [(zenith, azimuth), ...], or
// sun_track()'s [(time, zenith, azimuth), ...], whose times go to `times`.
std::vector<SunDirection> suns_argument(const py::object& suns_arg, py::object& times) {
  if (!py::isinstance<py::sequence>(suns_arg) || py::isinstance<py::str>(suns_arg) ||
      py::isinstance<py::bytes>(suns_arg)) {
    throw py::type_error("suns must be a sequence of (zenith, azimuth) in degrees, not " +
                         type_name(suns_arg));
  }
  std::vector<SunDirection> suns;
  const auto list = suns_arg.cast<py::sequence>();
  const py::object datetime = py::module_::import("datetime").attr("datetime");
  for (std::size_t k = 0; k < list.size(); ++k) {
    const std::string where = "suns[" + std::to_string(k) + "]";
    py::object entry = list[k];
    // sun_track()'s (time, zenith, azimuth) as they come: the time labels
    // the record. Either every direction has its time or none has.
    const bool timed = py::isinstance<py::sequence>(entry) && !py::isinstance<py::str>(entry) &&
                       !py::isinstance<py::bytes>(entry) && py::len(entry) == 3 &&
                       py::isinstance(entry.cast<py::sequence>()[0], datetime);
    if (k > 0 && timed != !times.is_none()) {
      throw py::value_error(where +
                            ": give every direction with its time, as "
                            "(time, zenith, azimuth), or none");
    }
    if (timed) {
      const auto triple = entry.cast<py::sequence>();
      if (times.is_none()) times = py::list();
      times.cast<py::list>().append(triple[0]);
      entry = py::make_tuple(triple[1], triple[2]);
    }
    const auto [zenith, azimuth] = sun_argument(where, entry);
    const SunDirection d{static_cast<float>(real_argument(where.c_str(), zenith)),
                         static_cast<float>(real_argument(where.c_str(), azimuth))};
    check_sun_direction(d, where);
    suns.push_back(d);
  }
  if (suns.empty()) throw py::value_error("suns: no Sun direction given");
  return suns;
}

// Sets the option of row `f` from its keyword's value `v`, checked as its
// kind is, then by the row as the command line's text is.
void set_option(RunOptions& options, const OptionField& f, const py::object& v, py::object& times) {
  switch (f.kind) {
    case OptionKind::kThreads:
      f.parse(options, std::to_string(whole_argument(
                           f.python, v, 0, max_threads(),
                           "0 (all cores) to " + std::to_string(max_threads()) + " (" +
                               std::to_string(kThreadsPerCore) + " per core)")));
      return;
    case OptionKind::kReal:
      f.set_real(options, real_argument(f.python, v));
      return;
    case OptionKind::kChoice:
      f.parse(options, choice_argument(f.python, v, f.choices));
      return;
    case OptionKind::kText:
      f.parse(options, text_argument(f.python, v));
      return;
    case OptionKind::kPath:
      f.parse(options, to_path(f.python, v).string());
      return;
    case OptionKind::kSun: {
      const auto [zenith, azimuth] = sun_argument(f.python, v);
      f.parse(options, setting_text(f.python, zenith) + "," + setting_text(f.python, azimuth));
      return;
    }
    case OptionKind::kSuns:
      // A list here, where the command line names a file of them.
      options.suns = suns_argument(v, times);
      return;
  }
}

// wavelengths=: a text as --wavelengths takes it, or a sequence of numbers.
py::object wavelengths_text(const py::object& v) {
  if (v.is_none() || py::isinstance<py::str>(v)) return v;
  if (!py::isinstance<py::sequence>(v)) {
    throw py::type_error(
        "wavelengths must be a text such as '400:700:10' or a list of numbers, not " +
        type_name(v));
  }
  std::string text;
  for (const py::handle item : v) {
    text += (text.empty() ? "" : ",") + free_real(real_argument("wavelengths", item));
  }
  return py::str(text);
}

// bio_optical=: a text as --bio-optical takes it, or a dict of the parameters.
py::object bio_optical_text(const py::object& v) {
  if (v.is_none() || py::isinstance<py::str>(v)) return v;
  if (!py::isinstance<py::dict>(v)) {
    throw py::type_error(
        "bio_optical must be a dict such as {'chl': 0.2} or a text 'chl=0.2', not " + type_name(v));
  }
  std::string text;
  for (const auto& [name, value] : py::reinterpret_borrow<py::dict>(v)) {
    const std::string key = py::str(name);
    text += (text.empty() ? "" : ",") + key + "=" + free_real(real_argument("bio_optical", value));
  }
  return py::str(text);
}

Result run(const py::object& params, const py::object& defaults, const py::object& rays,
           const py::object& seed, const py::object& threads, const py::object& streams_arg,
           const py::object& target_error, const py::object& target_sun, const py::object& data,
           const py::object& output_dir, const py::object& quiet_arg, const py::object& checkpoint,
           const py::object& checkpoint_every, const py::object& resume,
           const py::object& estimator_arg, const py::object& sun_arg, const py::object& suns_arg,
           const py::object& progress_arg, const py::object& measure_arg,
           const py::object& wavelengths_arg, const py::object& iops,
           const py::object& bio_optical_arg, const py::object& sky_spectrum,
           const py::object& reflectance_top, const py::object& reflectance_wall) {
  RunOptions options;
  // A list of wavelengths, and the bio-optical parameters as a dict, go to
  // the option table as the command line spells them.
  const py::object wavelengths = wavelengths_text(wavelengths_arg);
  const py::object bio_optical = bio_optical_text(bio_optical_arg);
  const bool quiet = flag_argument("quiet", quiet_arg);
  const bool progress = flag_argument("progress", progress_arg);
  {
    // The call as it was made, for the provenance: every argument given.
    std::string call;
    const std::pair<const char*, const py::object*> given[] = {
        {"params", &params},
        {"defaults", &defaults},
        {"rays", &rays},
        {"seed", &seed},
        {"threads", &threads},
        {"streams", &streams_arg},
        {"target_error", &target_error},
        {"target_sun", &target_sun},
        {"data", &data},
        {"output_dir", &output_dir},
        {"checkpoint", &checkpoint},
        {"checkpoint_every", &checkpoint_every},
        {"resume", &resume},
        {"estimator", &estimator_arg},
        {"sun", &sun_arg},
        {"suns", &suns_arg},
        {"measure", &measure_arg},
        {"wavelengths", &wavelengths_arg},
        {"iops", &iops},
        {"bio_optical", &bio_optical_arg},
        {"sky_spectrum", &sky_spectrum},
        {"reflectance_top", &reflectance_top},
        {"reflectance_wall", &reflectance_wall}};
    for (const auto& [name, value] : given) {
      if (value->is_none()) continue;
      call += (call.empty() ? "" : ", ") + std::string(name) + "=" +
              py::repr(*value).cast<std::string>();
    }
    options.invocation = "korva.run(" + call + ")";
  }
  // The option table's options by their keywords, set in the table's order.
  const std::map<std::string_view, const py::object*> keyword = {
      {"threads", &threads},
      {"streams", &streams_arg},
      {"estimator", &estimator_arg},
      {"sun", &sun_arg},
      {"measure", &measure_arg},
      {"suns", &suns_arg},
      {"target_error", &target_error},
      {"target_sun", &target_sun},
      {"checkpoint", &checkpoint},
      {"checkpoint_every", &checkpoint_every},
      {"resume", &resume},
      {"wavelengths", &wavelengths},
      {"iops", &iops},
      {"bio_optical", &bio_optical},
      {"sky_spectrum", &sky_spectrum},
      {"reflectance_top", &reflectance_top},
      {"reflectance_wall", &reflectance_wall}};
  py::object times = py::none();  // of the suns, when given with them
  for (const OptionField& f : option_fields()) {
    const py::object& v = *keyword.at(f.python);
    if (!v.is_none()) set_option(options, f, v, times);
  }
  if (!times.is_none()) {
    // A day's track: each direction's time in seconds since the epoch, a
    // time without a zone taken as UTC (as to_xarray() takes it).
    const py::object utc = py::module_::import("datetime").attr("timezone").attr("utc");
    for (const py::handle t : times) {
      const py::object time = t.attr("tzinfo").is_none()
                                  ? t.attr("replace")(py::arg("tzinfo") = utc)
                                  : py::reinterpret_borrow<py::object>(t);
      options.sun_times.push_back(time.attr("timestamp")().cast<double>());
    }
  }
  options.batch = true;
  options.write_files = false;
  // The command line's rules: per-ray streams when asked for, by name or by
  // giving a thread count at all, the reference stream otherwise; local
  // estimates by default in the per-ray mode.
  if (streams_arg.is_none()) options.per_ray_streams = !threads.is_none();
  if (threads.is_none()) {
    options.threads = options.per_ray_streams ? 0 : 1;  // streams="per-ray": every core
  } else if (!options.per_ray_streams && options.threads != 1) {
    throw py::value_error(
        "streams='reference' runs on one thread; use streams='per-ray' with threads");
  }
  if (estimator_arg.is_none()) options.estimator = default_estimator(options);
  std::vector<Setting> settings = settings_of(params);
  // As --set nRays and iseed take them (1e6 and "1000000" too: a whole value
  // of any kind), their ranges --set's; a wrong type is named as the argument.
  const auto whole_setting = [](const char* argument, const std::string& name,
                                const py::handle& v) -> Setting {
    try {
      return {name, setting_text(name, v)};
    } catch (const py::type_error&) {
      throw py::type_error(std::string(argument) + " must be a whole number or its text, not " +
                           type_name(v));
    }
  };
  if (!rays.is_none()) settings.push_back(whole_setting("rays", "nRays", rays));
  if (!seed.is_none()) settings.push_back(whole_setting("seed", "iseed", seed));
  options.data_file = data.is_none() ? default_data_file() : to_path("data", data);
  if (!output_dir.is_none()) options.output_root = to_path("output_dir", output_dir);

  auto s = std::make_unique<RunState>();
  set_up(*s,
         defaults.is_none() ? std::nullopt : std::optional<fs::path>(to_path("defaults", defaults)),
         settings, options.measure);
  if (!output_dir.is_none()) check_output_folders(*s, options.output_root);
  RunRecord record = run_watched(options, *s, quiet, progress);
  Result result(std::move(record), std::move(s));
  result.times = times;
  if (!output_dir.is_none()) result.write(output_dir, py::none());
  return result;
}

// A value of the layout's JSON as Python's own (infinities and NaN included,
// which JSON text could not carry).
py::object to_python(const nlohmann::ordered_json& v) {
  // Objects and arrays are converted by recursion. The ordered JSON type keeps the order in which
  // names were added and a Python dict does the same, so the layout's order survives.
  if (v.is_object()) {
    py::dict d;
    for (const auto& [name, value] : v.items()) d[py::str(name)] = to_python(value);
    return d;
  }
  if (v.is_array()) {
    py::list l;
    for (const auto& e : v) l.append(to_python(e));
    return l;
  }
  if (v.is_string()) return py::str(v.get<std::string>());
  // Must come before the is_number() test, which is true for floats as well: 0.9 would otherwise
  // reach the integer branch and become 0.
  if (v.is_number_float()) return py::float_(v.get<double>());
  if (v.is_number()) return py::int_(v.get<std::int64_t>());
  if (v.is_boolean()) return py::bool_(v.get<bool>());
  return py::none();
}

py::dict read_defaults_dict(const py::object& path) {
  RunState s;
  const DefaultsKept kept = read_defaults_file(to_path("path", path), s);
  return to_python(defaults_values(s, kept));
}

// Takes the values of a defaults dict by name, naming what is missing, has the
// wrong type or is unknown.
class DictReader {
 public:
  // Only a reference to the dict is held, so the dict must outlive the reader.
  explicit DictReader(const py::dict& d) : d_(d) {}

  bool has(const char* name) const { return d_.contains(name); }
  py::object take(const char* name) {
    used_.emplace_back(name);
    if (!d_.contains(name))
      throw py::value_error("defaults: '" + std::string(name) + "' is missing");
    return d_[name];
  }
  float real(const char* name) {
    const py::object v = take(name);
    if (py::isinstance<py::bool_>(v) || py::isinstance<py::str>(v)) return bad(name, "a number");
    try {
      return static_cast<float>(v.cast<double>());
    } catch (const py::cast_error&) {
      return bad(name, "a number");
    }
  }
  std::int32_t whole(const char* name) { return whole_of<std::int32_t>(name); }
  std::int64_t count(const char* name) { return whole_of<std::int64_t>(name); }
  template <class Int>
  Int whole_of(const char* name) {
    const py::object v = take(name);
    if (py::isinstance<py::bool_>(v) || PyIndex_Check(v.ptr()) == 0) {
      return static_cast<Int>(bad(name, "a whole number"));
    }
    try {
      return v.cast<Int>();
    } catch (const py::cast_error&) {
      return static_cast<Int>(
          bad(name, sizeof(Int) == 4 ? "a whole number of 32 bits" : "a whole number of 64 bits"));
    }
  }
  std::string text(const char* name) {
    const py::object v = take(name);
    if (!py::isinstance<py::str>(v)) bad(name, "text");
    const auto text = v.cast<std::string>();
    if (text.find('\0') != std::string::npos) bad(name, "text without a NUL character");
    // A line break would put the rest of the text on a line of its own, where
    // the file's next item is read.
    const std::string quoted = "'" + std::string(name) + "'";
    if (auto p = one_line_problem(text, quoted)) throw py::value_error("defaults: " + *p);
    return text;
  }
  std::vector<float> reals(const char* name) {
    const py::object v = take(name);
    std::vector<float> out;
    try {
      for (const auto& e : v) out.push_back(static_cast<float>(e.cast<double>()));
    } catch (const py::cast_error&) {
      bad(name, "a list of numbers");
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_TypeError)) throw;  // not iterable
      bad(name, "a list of numbers");
    }
    return out;
  }
  // Unknown names are an error (a misspelt name would otherwise be lost);
  // known ones the layout does not use (g with iphase 3) are left out.
  void check_known() const {
    for (const auto& item : d_) {
      const auto name = py::str(item.first).cast<std::string>();
      bool known = false;
      for (const DefaultsLine& line : defaults_layout()) {
        for (const DefaultsField& f : line.fields) {
          known = known || name == f.name || (f.count_name != nullptr && name == f.count_name);
        }
      }
      if (!known) throw py::value_error("defaults: unknown name '" + name + "'");
    }
  }

 private:
  // The float return type exists so that real() can write `return bad(...)`. It looks the value up
  // again for the message, so call it only for a name that take() has found.
  [[noreturn]] float bad(const char* name, const char* what) {
    throw py::value_error("defaults: '" + std::string(name) + "' must be " + what + ", not " +
                          std::string(py::repr(d_[name])));
  }
  const py::dict& d_;
  std::vector<std::string> used_;
};

// A boundary list's values from the dict; its count follows from them and,
// given, must agree.
void take_list(DictReader& in, const DefaultsField& f, const ListRef& l) {
  // The count is the list's length less `extra`: with extra 1, eleven boundaries give a count of
  // 10, the bands between them. A dict that states the count as 11 is then refused, and one that
  // leaves it out is accepted.
  const std::vector<float> values = in.reals(f.name);
  *l.count = static_cast<std::int32_t>(values.size()) - l.extra;
  if (in.has(f.count_name) && in.whole(f.count_name) != *l.count) {
    throw py::value_error("defaults: '" + std::string(f.count_name) + "' must be " +
                          (l.extra == 1 ? "one less than " : "") + "the number of " + f.name +
                          " values");
  }
  // Must stay ahead of the copy, which writes into a fixed array of `capacity` values and would
  // run past its end with a longer list.
  if (values.size() > static_cast<std::size_t>(l.capacity)) {
    throw py::value_error("defaults: the sky grid has at most " + std::to_string(kMaxBands) +
                          " theta bands and " + std::to_string(kMaxSectors) + " phi sectors");
  }
  std::copy(values.begin(), values.end(), l.first);
}

void write_defaults_dict(const py::object& path, const py::object& params_arg) {
  const fs::path file = to_path("path", path);
  if (!py::isinstance<py::dict>(params_arg)) {
    throw py::type_error("params must be a dict as read_defaults() gives it, not " +
                         type_name(params_arg));
  }
  const auto params = py::reinterpret_borrow<py::dict>(params_arg);
  DictReader in(params);
  in.check_known();
  RunState s;
  DefaultsKept kept;
  for (const DefaultsLine& line : defaults_layout()) {
    if (!line.in(s)) continue;
    // The sky line's kept values come as one list, 0 when left out.
    const auto kept_count = static_cast<std::size_t>(
        std::count_if(line.fields.begin(), line.fields.end(),
                      [](const DefaultsField& f) { return f.sky_kept(); }));
    std::vector<float> sky_kept;
    std::size_t next_kept = 0;
    for (const DefaultsField& f : line.fields) {
      if (f.sky_kept() && next_kept == 0) {
        sky_kept = in.has("sky_kept") ? in.reals("sky_kept") : std::vector<float>(kept_count);
        if (sky_kept.size() != kept_count) {
          throw py::value_error("defaults: 'sky_kept' must hold " + std::to_string(kept_count) +
                                " values for iskymodel " + std::to_string(s.cisurf.iskymodel));
        }
      }
      std::visit(Overloaded{[&](float* v) {
                              if (f.sky_kept()) {
                                *v = sky_kept[next_kept++];
                              } else {
                                // A value older files lack may be left out: 0.
                                *v = f.trailing && !in.has(f.name) ? 0.0F : in.real(f.name);
                              }
                            },
                            [&](std::int32_t* v) { *v = in.whole(f.name); },
                            [&](std::int64_t* v) { *v = in.count(f.name); },
                            [&](const TextRef& t) {
                              // A kept text left out is blank.
                              t.assign(f.kept && !in.has(f.name) ? std::string() : in.text(f.name));
                            },
                            [&](const ListRef& l) { take_list(in, f, l); }},
                 f.ref(s, kept));
    }
  }

  // The file's own checks (root name, sky grid, Fournier-Forand parameters)
  // on the text about to be written, naming its line.
  std::ostringstream text;
  write_defaults(text, s, kept);
  std::istringstream back(text.str());
  FreeFormReader reader(back, file.string());
  RunState check;
  read_defaults(reader, check);
  rewrite_defaults(file, s, kept);
}

py::list parameters() {
  py::list out;
  // Builds a new list on each call, so a caller may change it without affecting later calls.
  for (const ParameterInfo& p : settable_parameters()) {
    py::dict d;
    d["name"] = p.name;
    d["unit"] = p.unit;
    d["range"] = p.range;
    out.append(d);
  }
  return out;
}

}  // namespace
}  // namespace korva::python

PYBIND11_MODULE(_korva, m) {
  using namespace korva::python;
  m.doc() =
      "Korva in process: what an underwater light sensor beside a coral reef wall reads, for "
      "201 Sun positions, by backward Monte Carlo ray tracing.\n\n"
      "run() makes one run and returns its estimate table as numpy arrays; read_defaults() "
      "and write_defaults() handle defaults files; parameters() lists the run parameters.";
  m.attr("__version__") = KORVA_VERSION;

  // numpy's C API is set up here, while the import holds the GIL: set up on
  // first use instead, two threads making their first runs at once deadlock
  // (one waits for the GIL inside the set-up, the other for the set-up).
  py::array_t<double>(0);
  py::array_t<std::int32_t>(0);
  // Runs still going on other threads are stopped and awaited at exit.
  py::module_::import("atexit").attr("register")(py::cpp_function([] {
    py::gil_scoped_release nogil;
    live_runs().close();
  }));

  // The command line's errors, as Python's: its one-line message, and the
  // exception type of its kind.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const korva::InputError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const korva::FileError& e) {
      PyErr_SetString(e.missing() ? PyExc_FileNotFoundError : PyExc_OSError, e.what());
    } catch (const korva::Stop& e) {
      PyErr_SetString(PyExc_RuntimeError, *e.what() != '\0'
                                              ? e.what()
                                              : "the run stopped on an error report (run with "
                                                "quiet=False to see it)");
    }
  });

  py::class_<Result> result(m, "Result",
                            "The outcome of run(): the estimate table (201 Sun positions, in "
                            "table order) as numpy arrays, the inputs as used, the run "
                            "statistics and how tracing ended.");
  result
      .def("_relative_errors", &Result::relative_errors,
           "(median, largest) relative standard error of the records that have one")
      .def_readonly("thetasun", &Result::thetasun, "Sun zenith angle of each record [deg]")
      .def_readonly("phisun", &Result::phisun, "Sun azimuth of each record [deg]")
      .def_readonly("estimate", &Result::estimate,
                    "The estimate (radiance or irradiance, see units) of each record")
      .def_readonly("standard_error", &Result::standard_error,
                    "Standard error of each estimate, from the spread of the units of rays")
      .def_readonly("nsunquad", &Result::nsunquad, "Rays tallied in the quad holding the Sun")
      .def_readonly("ed_air", &Result::ed_air, "Irradiance above the surface [W/(m^2 nm)]")
      .def_readonly("times", &Result::times,
                    "The time of each record when suns= gave (time, zenith, azimuth) as "
                    "sun_track() does (a list of datetimes), else None")
      .def_readonly("wavelengths", &Result::wavelengths,
                    "The bands of a spectral run [nm] (a numpy array), in order; None for a run "
                    "of one wavelength (the bands as given: provenance['wavelengths'])")
      .def_readonly("spectrum", &Result::spectrum,
                    "A spectral run's estimate of each record in each band (numpy, records x "
                    "bands), in the estimate's units (see units), per nm at the band's "
                    "wavelength; None for a run of one wavelength")
      .def_readonly("spectrum_standard_error", &Result::spectrum_standard_error,
                    "Standard error of each value of spectrum (records x bands), from the "
                    "spread of the units of rays; None for a run of one wavelength")
      .def_readonly("par", &Result::par,
                    "Photosynthetically available radiation of each record: the spectrum "
                    "weighted by lambda/(h c N_A) and integrated over 400-700 nm by the "
                    "trapezoid rule [umol photons m^-2 s^-1; umol m^-2 s^-1 sr^-1 for a "
                    "radiance sensor, see par_units]; None unless the bands span 400-700 nm")
      .def_readonly("par_standard_error", &Result::par_standard_error,
                    "Standard error of each record's par, from the spread of the units of "
                    "rays (in par_units); None without par")
      .def_readonly("par_air", &Result::par_air,
                    "PAR of the downwelling plane irradiance above the surface of each record "
                    "[umol photons m^-2 s^-1]; None without par")
      .def_readonly("par_units", &Result::par_units,
                    "The units of par as the results file gives them ('umol/(m^2 s)', or "
                    "'umol/(m^2 s sr)' for a radiance sensor); None without par")
      .def_readonly("dli", &Result::dli,
                    "The daily light integral in the water, PAR over the records' times "
                    "[mol photons m^-2 d^-1] (per sr for a radiance sensor): a float when "
                    "suns= gave times and the bands span 400-700 nm, else None")
      .def_readonly("dli_standard_error", &Result::dli_standard_error,
                    "Standard error of dli [mol photons m^-2 d^-1], or None")
      .def_readonly("dli_air", &Result::dli_air,
                    "The daily light integral of the downwelling plane irradiance above the "
                    "surface [mol photons m^-2 d^-1], or None")
      .def_readonly("spectral", &Result::spectral,
                    "A spectral run's band optics and sources, as the results file's spectral "
                    "block gives them: 'water' and 'sky' (where the optics and the sky came "
                    "from) and 'bands', one dict per band with nm, a, b_water, b_particles "
                    "[1/m], Rtop, Rwall and Ed_direct_air, Ed_diffuse_air [W/(m^2 nm)]; None "
                    "for a run of one wavelength")
      .def_readonly("inputs", &Result::inputs,
                    "The inputs as used (angles in degrees), as the results file gives them")
      .def_readonly("statistics", &Result::statistics,
                    "The run statistics, as the results file gives them")
      .def_readonly("provenance", &Result::provenance,
                    "Where the results came from, as the results file gives it: the time, "
                    "the call, the version and commit, the data file and its checksum, the "
                    "atmosphere, the computed Sun, the estimator and the Sun model")
      .def_readonly("quantity", &Result::quantity, "What the detector measures")
      .def_readonly("measure", &Result::measure,
                    "The quantity's name when run(measure=) gave it ('Ed'), else None")
      .def_readonly("measure_quantity", &Result::measure_quantity,
                    "The measured quantity in words ('downwelling plane irradiance'), else None")
      .def_readonly("units", &Result::units, "The estimate's units")
      .def_readonly("streams", &Result::streams, "The random streams: per-ray or reference")
      .def_readonly("threads", &Result::threads, "Threads that traced")
      .def_readonly("version", &Result::version, "The korva version that made the result")
      .def_property_readonly("ended", &Result::ended,
                             "How tracing ended: completed, time limit or stopped")
      .def_property_readonly("trace_seconds", &Result::trace_seconds,
                             "Wall-clock time of tracing [s]")
      .def("write", &Result::write, py::arg("output_dir"), py::kw_only(),
           py::arg("results") = py::none(),
           "Writes the run's files as korva does: Printout/, Ray_tracks/ and Efiles/ under "
           "output_dir (which must exist; the three folders are made when missing), and the "
           "results file `results` (.json or "
           ".csv) when given. Each file appears whole or not at all.");
  // The options the provenance names (the estimator, the Sun model), by its
  // keys.
  for (const korva::OptionField& f : korva::option_fields()) {
    // A name the result has already (wavelengths, as numbers) is in the
    // provenance alone.
    if (f.provenance == nullptr || py::hasattr(result, f.provenance)) continue;
    const std::string key = f.provenance;
    result.def_property_readonly(
        f.provenance,
        [key](const Result& r) { return py::dict(r.provenance)[key.c_str()].cast<std::string>(); },
        f.provenance_doc);
  }
  // The option table's rows as (command line, keyword), for the tests that
  // reach each option both ways.
  m.def("_options", [] {
    py::list out;
    for (const korva::OptionField& f : korva::option_fields()) {
      out.append(py::make_tuple(f.cli, f.python));
    }
    return out;
  });

  m.def("run", &run, py::arg("params") = py::none(), py::kw_only(),
        py::arg("defaults") = py::none(), py::arg("rays") = py::none(),
        py::arg("seed") = py::none(), py::arg("threads") = py::none(),
        py::arg("streams") = py::none(), py::arg("target_error") = py::none(),
        py::arg("target_sun") = py::none(), py::arg("data") = py::none(),
        py::arg("output_dir") = py::none(), py::arg("quiet") = py::bool_(true),
        py::arg("checkpoint") = py::none(), py::arg("checkpoint_every") = py::none(),
        py::arg("resume") = py::none(), py::arg("estimator") = py::none(),
        py::arg("sun") = py::none(), py::arg("suns") = py::none(),
        py::arg("progress") = py::bool_(false), py::arg("measure") = py::none(),
        py::arg("wavelengths") = py::none(), py::arg("iops") = py::none(),
        py::arg("bio_optical") = py::none(), py::arg("sky_spectrum") = py::none(),
        py::arg("reflectance_top") = py::none(), py::arg("reflectance_wall") = py::none(),
        R"doc(Runs Korva in process, as `korva --batch` would, and returns a Result.

params: run parameters by the names of --set (korva.parameters() lists them),
    checked by the same rules and with the same side effects (isensor sets the
    quantity and FOVhalf; iskymodel 2 or 3 presets the date, place and time).
defaults: a defaults file read first; None starts from the shipped example's
    (examples/wall/defaults_wall.txt).
rays, seed: nRays and iseed, applied after params.
measure: a quantity by its name, as --measure does: 'Ed', 'Eu' (plane
    irradiance), 'Eod', 'Eou' (hemispherical scalar), 'Eo' (scalar), 'Lu',
    'Ld' (radiance), 'E_wall', 'L_wall' (facing the wall) or 'E(THETA,PHI)'
    (a plane irradiance facing THETA, PHI in degrees). It sets isensor,
    thetaD and phiD, which params must then leave alone; the title leads with
    the quantity and the result's measure and measure_quantity name it.
threads: threads that trace with per-ray streams; 0 means all cores. None
    means one thread with the reference stream, or all cores when
    streams='per-ray'.
streams: 'per-ray' (each ray its own counter-based stream) or 'reference'
    (the one stream of korva's reference mode). None, as on the command line:
    per-ray when threads is given, else reference.
target_error: trace until the relative standard error of the estimates is at
    most this (above 0, below 1), as --target-error does; nRays is then the
    upper limit, and ended says 'target reached' or 'ray limit'.
target_sun: (zenith, azimuth) in degrees, one of the table's geometries: judge
    the target on it alone, as --target-sun does.
data: the clear-sky data file (default ../source/gcirrad.txt, else the
    package's own copy, korva/data/gcirrad.txt).
output_dir: when given, the folder holding Printout/, Ray_tracks/ and
    Efiles/ (made when missing, inside an existing output_dir), where the
    run's files are written as korva writes them; without it nothing is
    written.
quiet: False passes korva's console output on to sys.stdout.
progress: True shows the command line's live progress line ("traced N of M
    rays, ...") on sys.stderr while tracing, in a notebook as on a terminal.
checkpoint: per-ray streams only: a file that receives the run's whole state
    when tracing stops early (Ctrl-C, the time limit) and every
    checkpoint_every minutes (default 10; 0: every unit of rays), as
    --checkpoint does.
estimator: 'local' (the per-ray mode's default: at every vertex the
    expected weight toward each sky quad is added; the manual's methods
    page on the two estimators) or
    'analog' (a ray tallies only where it leaves the water; the reference
    stream's only estimator), as --estimator does.
sun: 'quad' (the default: the direct Sun spread over the sky quad holding
    it) or 'point' (the direct Sun in its exact direction at every vertex;
    needs estimator='local' in the per-ray mode), as --sun does.
suns: [(zenith, azimuth), ...] in degrees in the run's frame: the table then
    holds one record per direction, in this order, as --suns FILE does.
    korva.sun_track()'s [(time, zenith, azimuth), ...] is taken as it is: the
    result's times then hold the times, and to_xarray() a time coordinate.
resume: a checkpoint file to continue, as --resume does: the result is that of
    a run never stopped; other inputs than the checkpoint's raise ValueError
    naming the first that differs.

The GIL is released while tracing. The first Ctrl-C (on the main thread) ends
tracing early as korva's first Ctrl-C does, and the result says
ended == 'stopped'; a second one raises KeyboardInterrupt.
Errors: ValueError for bad parameters, FileNotFoundError or OSError for
files, with korva's one-line messages; TypeError naming the argument for one
of the wrong type (threads=2.0, rays="100", streams=1, quiet=None).)doc");

  m.def(
      "stop", [] { live_runs().stop_all(); },
      "Asks every run going on in this process (on any thread) to end tracing, as a first "
      "Ctrl-C does: each returns its result with ended == 'stopped'.");
  m.def(
      "sun_track",
      [](const py::object& date, const py::object& latitude, const py::object& longitude,
         const py::object& bearing, const py::object& step) {
        const std::vector<korva::TrackPoint> track =
            korva::sun_track(text_argument("date", date), real_argument("latitude", latitude),
                             real_argument("longitude", longitude),
                             real_argument("bearing", bearing), real_argument("step", step));
        const py::object fromiso =
            py::module_::import("datetime").attr("datetime").attr("fromisoformat");
        py::list out;
        for (const korva::TrackPoint& t : track) {
          const std::string iso = t.utc.substr(0, t.utc.size() - 1) + "+00:00";
          out.append(py::make_tuple(fromiso(iso), static_cast<double>(t.sun.zenith),
                                    static_cast<double>(t.sun.azimuth)));
        }
        return out;
      },
      py::arg("date"), py::arg("latitude"), py::arg("longitude"), py::arg("bearing"),
      py::arg("step"),
      R"doc(A day's Sun track: [(time, zenith, azimuth), ...] through the daylight
hours of the local (mean solar) day `date` ('YYYY-MM-DD') at the site
(latitude north and longitude east positive, degrees), every `step` minutes.
`bearing` is the compass bearing (degrees clockwise from true north) of the
run's +x axis, the direction the wall faces; the azimuth is in the run's
frame (the compass azimuth less the bearing). time is a UTC datetime. Pass
[(z, a) for _, z, a in track] as run(suns=...), or write it with
korva --sun-track.)doc");

  m.def("read_defaults", &read_defaults_dict, py::arg("path"),
        "Reads a defaults file into a dict of its values by name, in the file's order (angles "
        "in degrees; thetabnd and phibnd as lists; the values no run uses under 'auxfile', "
        "'sky_kept' and 'phase_text'), for write_defaults().");
  m.def("write_defaults", &write_defaults_dict, py::arg("path"), py::arg("params"),
        "Writes a defaults file in korva's layout from a dict as read_defaults() gives it, "
        "atomically (a temporary file renamed over the old one). The file's checks apply: "
        "ValueError naming the line.");
  m.def("parameters", &parameters,
        "The run parameters that run() takes by name: a list of dicts with name, unit ('' "
        "for none) and range (what the checks allow).");
}
