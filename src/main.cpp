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
#include <string_view>
#include <vector>

#include "app/driver.hpp"
#include "app/option_table.hpp"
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

// Exit statuses (also in the manual's reference and --help).
constexpr int kExitStop = 1;      // a documented run stop
constexpr int kExitInput = 2;     // bad input: options, defaults, console, data values
constexpr int kExitFile = 3;      // a file or folder that cannot be opened or written
constexpr int kExitInternal = 4;  // anything unexpected

std::string footer() {
  std::string names;
  // The names come from settable_names, so the help follows that list without being edited here.
  // The separator goes in front of each name but the first.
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
    // An empty word also goes on to the quoting and comes out as a pair of quotes; written bare,
    // it would vanish from the line.
    if (!word.empty() &&
        word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                               "0123456789-_=.,/:+@%") == std::string::npos) {
      out += word;
      continue;
    }
    out += '\'';
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    out += '\'';
  }
  return out;
}

// The one line of an error, written at once: in a distributed run the
// launcher forwards each write on its own and would put its own abort notice
// between the pieces.
void say(const std::string& line) {
  // The standard error stream flushes after each insertion, so the newline is joined to the text
  // first to make a single insertion.
  std::cerr << (line + '\n') << std::flush;
}

// Ends the run with `code`; in a distributed run every process ends with it.
int fail(int code) {
  // Without an exchange, or with a single process, there is nobody else to end, and the code
  // simply goes back to main as its return value.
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
  // The option table's options, their texts as given, by row.
  const std::vector<korva::OptionField>& fields = korva::option_fields();
  std::vector<std::string> given(fields.size());
  std::vector<bool> added(fields.size(), false);
  const auto add_field = [&](std::string_view cli) {
    const auto k = static_cast<std::size_t>(&korva::option_field(cli) - fields.data());
    if (added[k]) return;
    added[k] = true;
    const korva::OptionField& f = fields[k];
    CLI::Option* o = app.add_option(f.cli, given[k], f.help)->type_name(f.type_name);
    if (!f.choices.empty())
      o->check(CLI::IsMember(std::vector<std::string>(f.choices.begin(), f.choices.end())));
  };
  app.add_flag("--batch", options.batch,
               "Ask nothing: accept every default of the defaults file, which is never rewritten");
  app.add_option("--defaults", defaults_file, "The defaults file (default: defaults_wall.txt)")
      ->type_name("FILE");
  app.add_option("--set", sets, "Set a run parameter, NAME=VALUE (batch only; repeatable)")
      ->allow_extra_args(false)
      ->type_name("NAME=VALUE");
  add_field("--measure");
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
  add_field("--threads");
  add_field("--streams");
  add_field("--estimator");
  add_field("--sun");
  add_field("--suns");
  std::vector<std::string> sun_track;
  app.add_option("--sun-track", sun_track,
                 "Write a --suns file of a day's Sun track and stop: DATE (YYYY-MM-DD, the "
                 "site's local day), LATITUDE and LONGITUDE (degrees, north and east positive), "
                 "BEARING (the compass bearing of +x, the way the wall faces, degrees) and STEP "
                 "(minutes), then the FILE")
      ->type_name("DATE,LAT,LON,BEARING,STEP FILE")
      ->expected(2);
  // The table's other options, in its order (a new one is listed too).
  for (const korva::OptionField& field : korva::option_fields()) add_field(field.cli);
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
    if (!options.batch && app.count("--target-error") > 0) {
      throw korva::InputError("--target-error needs --batch");
    }
    if (!results_file.empty() && !korva::results_format_known(results_file)) {
      throw korva::InputError("--results " + results_file +
                              ": the file name must end in .json or .csv");
    }
    for (const std::string& text : sets) options.settings.push_back(korva::parse_setting(text));
    for (std::size_t k = 0; k < fields.size(); ++k) {
      if (app.count(fields[k].cli) > 0) fields[k].parse(options, given[k]);
    }
    // One rule here and in Python: per-ray streams when asked for, by name or
    // by giving a thread count at all (--threads 1 included), so that one
    // thread and many give the same numbers; the reference stream otherwise.
    if (app.count("--threads") > 0 && app.count("--streams") == 0) options.per_ray_streams = true;
    if (app.count("--streams") > 0 && !options.per_ray_streams && options.threads != 1) {
      throw korva::InputError(
          "--streams reference runs on one thread; use --streams per-ray with "
          "--threads");
    }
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
    if (app.count("--estimator") == 0) options.estimator = korva::default_estimator(options);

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
