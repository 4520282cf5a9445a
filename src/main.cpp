// korva: backward Monte Carlo estimate of what an underwater light sensor
// beside a reef wall reads, for 201 Sun positions.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/driver.hpp"
#include "numerics/fixed_format.hpp"
#include "numerics/freeform.hpp"
#include "numerics/nearest_name.hpp"
#include "platform/atomic_file.hpp"
#include "platform/errors.hpp"
#include "platform/exchange.hpp"
#include "platform/interrupt.hpp"
#include "report/results.hpp"
#include "setup/settings.hpp"
#include "sky/sun_loop.hpp"
#include "sky/sun_track.hpp"
#include "trace/per_ray.hpp"

namespace {

// Exit statuses (also in the README and --help).
constexpr int kExitStop = 1;      // a documented run stop
constexpr int kExitInput = 2;     // bad input: options, defaults, console, data values
constexpr int kExitFile = 3;      // a file or folder that cannot be opened or written
constexpr int kExitInternal = 4;  // anything unexpected

std::string footer() {
  std::string names;
  for (const std::string& n : korva::settable_names()) names += (names.empty() ? "" : ", ") + n;
  return "Examples:\n"
         "  korva                          the set-up dialogue, in a folder holding "
         "defaults_wall.txt\n"
         "  korva --batch                  every default accepted, nothing asked\n"
         "  korva --batch --set nRays=1000000 --set iseed=7 --results run7.json\n"
         "  korva --batch --defaults reef.txt --output-dir /data/out --results sweep.csv "
         "--quiet\n\n"
         "Parameters for --set: " +
         names +
         "\n\n"
         "Exit status: 0 success; 1 a documented run stop; 2 bad input; 3 a file that cannot "
         "be opened or written; 4 an internal error; 130 a second signal (SIGINT, SIGTERM, SIGHUP, "
         "SIGPIPE), or one outside tracing, ended it at once.\n"
         "SIGINT or SIGTERM during tracing ends it early with the rays traced so far; a second "
         "one ends the program at once.";
}

// The command line as a shell would take it back: words with anything but
// plain characters are single-quoted.
std::string command_line(int argc, char** argv) {
  std::string out;
  for (int k = 0; k < argc; ++k) {
    const std::string word = argv[k];
    if (k > 0) out += ' ';
    if (!word.empty() &&
        word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                               "0123456789-_=.,/:+@%") == std::string::npos) {
      out += word;
      continue;
    }
    out += '\'';
    for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    out += '\'';
  }
  return out;
}

// The one line of an error, written at once: in a distributed run the
// launcher forwards each write on its own and would put its own abort notice
// between the pieces.
void say(const std::string& line) {
  std::cerr << (line + '\n') << std::flush;
}

// Ends the run with `code`; in a distributed run every process ends with it.
int fail(int code) {
  if (korva::ChunkExchange* ex = korva::mpi_exchange(); ex != nullptr && ex->size() > 1) {
    korva::abort_exchange(code);
  }
  korva::finalize_exchange();
  return code;
}

// The end of a run whose files are complete: a console that could not take
// its report (standard output on a full disk) still fails it, with one line.
int finished() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int error = flushed ? 0 : errno;
  if (std::cout && flushed && std::ferror(stdout) == 0) return 0;
  say("korva: file error: standard output could not be written" +
      (error != 0 ? " (" + std::string(std::strerror(error)) + ")" : std::string()) +
      "; the run's files are complete but its console report is lost: check where standard "
      "output goes (a full disk?)");
  return kExitFile;
}

// For a command line with an unknown option: "--thread is not an
// option; did you mean --threads?", naming the first such word of the command
// line that is near a known option; "" when none is (the library's own text
// then lists what it did not expect).
std::string unknown_option_hint(const CLI::App& app, int argc, char** argv) {
  const std::vector<std::string> extras = app.remaining(false);
  std::vector<std::string> known;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) known.push_back(name);
  }
  for (int k = 1; k < argc; ++k) {
    const std::string word = argv[k];
    if (word.size() < 2 || word[0] != '-' ||
        std::find(extras.begin(), extras.end(), word) == extras.end()) {
      continue;
    }
    // --thread=4 names the option --thread.
    const std::string given = word.substr(0, word.find('='));
    const std::size_t name = given.find_first_not_of('-');
    if (name == std::string::npos) continue;
    const std::optional<std::string> meant = korva::nearest_name(given.substr(name), known);
    if (meant) return given + " is not an option; did you mean --" + *meant + "?";
  }
  return "";
}

}  // namespace

// --sun-track SPEC FILE: the track of SPEC (DATE,LAT,LON,BEARING,STEP) as a
// --suns file, written whole or not at all.
static void write_sun_track_file(const std::string& spec, const std::string& file) {
  std::vector<std::string> v;
  std::stringstream in(spec);
  for (std::string item; std::getline(in, item, ',');) v.push_back(item);
  if (v.size() != 5) {
    throw korva::InputError("--sun-track " + spec +
                            ": give DATE,LATITUDE,LONGITUDE,BEARING,STEP (five values)");
  }
  const char* names[] = {"", "latitude", "longitude", "bearing", "step"};
  double x[5] = {};
  for (int k = 1; k < 5; ++k) {
    // Decimal only, as every number korva reads: no hex, inf or nan.
    const auto value = korva::decimal_real<double>(v[static_cast<std::size_t>(k)]);
    if (!value) {
      throw korva::InputError("--sun-track " + spec + ": the " + names[k] + " \"" +
                              v[static_cast<std::size_t>(k)] + "\" is not a decimal number");
    }
    x[k] = *value;
  }
  std::vector<korva::TrackPoint> track;
  try {
    track = korva::sun_track(v[0], x[1], x[2], x[3], x[4]);
  } catch (const korva::InputError& e) {
    throw korva::InputError("--sun-track " + spec + ": " + e.what());
  }
  if (track.empty()) {
    throw korva::InputError("--sun-track " + spec + ": the Sun stays below the horizon all day");
  }
  korva::AtomicFile out(file);
  korva::write_sun_track(out.stream(), track, "korva --sun-track " + spec);
  out.commit();
  std::cout << " " << track.size() << " Sun positions from " << track.front().utc << " to "
            << track.back().utc << " written to " << file << '\n';
}

int main(int argc, char** argv) {
  CLI::App app{
      "korva: what an underwater light sensor beside a coral reef wall reads, by backward "
      "Monte Carlo ray tracing, for 201 Sun positions."};
  korva::RunOptions options;
  std::string defaults_file = options.defaults_file.string();
  std::string output_dir = options.output_root.string();
  std::string data_file;
  std::string results_file;
  std::vector<std::string> sets;
  std::string measure;
  app.add_flag("--batch", options.batch,
               "Ask nothing: accept every default of the defaults file, which is never rewritten");
  app.add_option("--defaults", defaults_file, "The defaults file (default: defaults_wall.txt)")
      ->type_name("FILE");
  app.add_option("--set", sets, "Set a run parameter, NAME=VALUE (batch only; repeatable)")
      ->allow_extra_args(false)
      ->type_name("NAME=VALUE");
  app.add_option("--measure", measure,
                 "Measure a quantity by its name, setting isensor, thetaD and phiD: Ed, Eu, "
                 "Eod, Eou, Eo, Lu, Ld, E_wall, L_wall or E(THETA,PHI) (batch only)")
      ->type_name("NAME");
  app.add_option("--data", data_file,
                 "The clear-sky data file (default: ../source/gcirrad.txt, else the shipped one)")
      ->type_name("FILE");
  app.add_option("--output-dir", output_dir,
                 "The folder holding Printout/, Ray_tracks/ and Efiles/ (default: ../output)")
      ->type_name("DIR");
  app.add_option("--results", results_file,
                 "Also write the results with standard errors to FILE (.json or .csv)")
      ->type_name("FILE");
  app.add_flag("--quiet", options.quiet, "Write nothing on the console (batch only)");
  std::string streams = "reference";
  app.add_option("--threads", options.threads,
                 "Trace on N threads with per-ray random streams (0: all cores); without it, "
                 "one thread and the reference stream")
      ->type_name("N")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            // Its own message: the library's range check prints the largest double.
            if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
              return "";
            }
            return "the number of threads must be 0 (all cores) or more, not " + text;
          },
          "N"));
  app.add_option("--streams", streams,
                 "reference (one stream, single-threaded; the default unless --threads is given) "
                 "or per-ray (each ray its own stream: the same results on any number of "
                 "threads)")
      ->type_name("KIND")
      ->check(CLI::IsMember({"reference", "per-ray"}));
  std::string estimator;
  app.add_option("--estimator", estimator,
                 "Per-ray mode: analog (a ray tallies where it leaves the water) or local (also "
                 "the expected weight toward every sky quad at every vertex; the default of the "
                 "per-ray mode); the reference mode is analog")
      ->type_name("KIND")
      ->check(CLI::IsMember({"analog", "local"}));
  std::string sun_model;
  app.add_option("--sun", sun_model,
                 "How the direct Sun is estimated: quad (spread over the sky quad that holds it; "
                 "the default) or point (in its exact direction, with --estimator local in the "
                 "per-ray mode)")
      ->type_name("MODEL")
      ->check(CLI::IsMember({"quad", "point"}));
  std::string suns_file;
  app.add_option("--suns", suns_file,
                 "Sun directions of the table, one a line: zenith and azimuth in degrees in the "
                 "run's frame (instead of the 201 of the documented layout)")
      ->type_name("FILE");
  std::vector<std::string> sun_track;
  app.add_option("--sun-track", sun_track,
                 "Write a --suns file of a day's Sun track and stop: DATE (YYYY-MM-DD, the "
                 "site's local day), LATITUDE and LONGITUDE (degrees, north and east positive), "
                 "BEARING (the compass bearing of +x, the way the wall faces, degrees) and STEP "
                 "(minutes), then the FILE")
      ->type_name("DATE,LAT,LON,BEARING,STEP FILE")
      ->expected(2);
  double target_error = 0.0;
  std::string target_sun;
  app.add_option("--target-error", target_error,
                 "Trace until the relative standard error of the estimates is at most REL (the "
                 "largest over the Sun geometries; nRays becomes the upper limit; batch only)")
      ->type_name("REL");
  app.add_option("--target-sun", target_sun,
                 "Judge the error target on this Sun geometry alone (zenith, azimuth in degrees: "
                 "one of the estimate table's)")
      ->type_name("THETA,PHI");
  std::string checkpoint_file;
  std::string resume_file;
  app.add_option("--checkpoint", checkpoint_file,
                 "Per-ray mode: save the run's whole state to FILE when tracing stops early "
                 "(SIGTERM, SIGINT, the time limit) and every --checkpoint-every minutes")
      ->type_name("FILE");
  app.add_option("--checkpoint-every", options.checkpoint_minutes,
                 "Minutes between checkpoints while tracing (default 10)")
      ->type_name("MINUTES");
  app.add_option("--resume", resume_file,
                 "Continue the run saved in FILE by --checkpoint (the same inputs; any number of "
                 "threads or processes)")
      ->type_name("FILE");
  app.set_version_flag("--version", std::string("korva ") + KORVA_VERSION);
  app.footer(footer());

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    const std::string unknown = dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr
                                    ? unknown_option_hint(app, argc, argv)
                                    : std::string();
    std::cerr << "korva: input error: " << (unknown.empty() ? std::string(e.what()) : unknown)
              << " (korva --help lists the options)\n";
    return kExitInput;
  }

  try {
    if (!sun_track.empty()) {
      write_sun_track_file(sun_track[0], sun_track[1]);
      return finished();
    }
    if (!options.batch && (!sets.empty() || options.quiet)) {
      throw korva::InputError("--set and --quiet need --batch (the dialogue asks for values)");
    }
    if (!options.batch && app.count("--measure") > 0) {
      throw korva::InputError("--measure needs --batch (the dialogue asks for the detector)");
    }
    if (!results_file.empty() && !korva::results_format_known(results_file)) {
      throw korva::InputError("--results " + results_file +
                              ": the file name must end in .json or .csv");
    }
    if (options.threads > korva::max_threads()) {
      throw korva::InputError("--threads " + std::to_string(options.threads) + ": at most " +
                              std::to_string(korva::max_threads()) + " threads (" +
                              std::to_string(korva::kThreadsPerCore) +
                              " per core) can trace; ask for fewer, or 0 for all cores");
    }
    // One rule here and in Python: per-ray streams when asked for, by name or
    // by giving a thread count at all (--threads 1 included), so that one
    // thread and many give the same numbers; the reference stream otherwise.
    options.per_ray_streams =
        streams == "per-ray" || (app.count("--threads") > 0 && app.count("--streams") == 0);
    if (app.count("--streams") > 0 && streams == "reference" && options.threads != 1) {
      throw korva::InputError(
          "--streams reference runs on one thread; use --streams per-ray with "
          "--threads");
    }
    for (const std::string& text : sets) options.settings.push_back(korva::parse_setting(text));
    if (app.count("--measure") > 0) options.measure = korva::parse_measure(measure);
    if (app.count("--target-error") > 0) {
      if (!options.batch) throw korva::InputError("--target-error needs --batch");
      if (!(target_error > 0.0 && target_error < 1.0)) {
        throw korva::InputError("--target-error " + korva::free_real(target_error) +
                                ": the relative error must be above 0 and below 1");
      }
      options.target_error = target_error;
    }
    if (!suns_file.empty()) options.suns = korva::read_suns_file(suns_file);
    if (!target_sun.empty()) {
      if (options.target_error <= 0.0) throw korva::InputError("--target-sun needs --target-error");
      options.target_sun = korva::parse_sun_geometry(target_sun);
    }
    if (app.count("--checkpoint-every") > 0) {
      if (checkpoint_file.empty())
        throw korva::InputError("--checkpoint-every needs --checkpoint FILE");
      if (!(options.checkpoint_minutes >= 0.0)) {
        throw korva::InputError("--checkpoint-every " +
                                korva::free_real(options.checkpoint_minutes) +
                                ": the minutes must be 0 (every unit of rays) or more");
      }
    }
    options.checkpoint_file = checkpoint_file;
    options.resume_file = resume_file;
    options.defaults_file = defaults_file;
    options.output_root = output_dir;
    options.data_file = data_file;
    options.results_file = results_file;
    options.invocation = command_line(argc, argv);
    if (::isatty(STDERR_FILENO) != 0) options.progress = &std::cerr;

    options.exchange = korva::mpi_exchange();
    if (options.exchange != nullptr && options.exchange->size() == 1) options.exchange = nullptr;
    if (options.exchange != nullptr) {
      if (!options.batch) {
        throw korva::InputError("a run on several MPI processes needs --batch");
      }
      if (options.exchange->rank() != 0) {
        options.quiet = true;  // process 0 alone talks and writes
        options.results_file.clear();
      }
    }

    // Local estimates are the per-ray mode's default; the reference stream
    // tallies crossings alone.
    options.estimator = estimator.empty()      ? korva::default_estimator(options)
                        : estimator == "local" ? korva::Estimator::kLocal
                                               : korva::Estimator::kAnalog;
    options.sun_model = sun_model == "point" ? korva::SunModel::kPoint : korva::SunModel::kQuad;

    korva::install_stop_handlers();
    korva::RunState state;
    korva::run_korva(options, state, std::cin, std::cout);
    std::cout << std::flush;
    korva::finalize_exchange();
    return finished();
  } catch (const korva::Stop& e) {
    // An empty text: the stop's own report has been printed already.
    if (*e.what() != '\0') std::cout << e.what() << '\n';
    std::cout << std::flush;
    return fail(kExitStop);
  } catch (const korva::InputError& e) {
    std::cout << std::flush;
    say("korva: input error: " + std::string(e.what()));
    return fail(kExitInput);
  } catch (const korva::FileError& e) {
    std::cout << std::flush;
    say("korva: file error: " + std::string(e.what()));
    return fail(kExitFile);
  } catch (const std::exception& e) {
    std::cout << std::flush;
    say("korva: internal error: " + std::string(e.what()));
    return fail(kExitInternal);
  }
}
