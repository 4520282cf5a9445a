// The options that shape a run's trace or its checkpoints, one row each:
// the command line, the Python module, the trace's identity (a checkpoint's
// inputs and a distributed run's set-up digest) and the results' provenance
// all walk this one table, so that an option added here reaches every one.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/options.hpp"

namespace korva {

// How korva.run() takes the keyword's value before the row sets it.
enum class OptionKind {
  kThreads,  // a count of threads
  kReal,     // a real number
  kChoice,   // one of the row's choices
  kText,     // text
  kPath,     // a path
  kSun,      // (zenith, azimuth) in degrees
  kSuns,     // [(zenith, azimuth), ...] in degrees (the command line: a file of them)
};

struct OptionField {
  const char* cli;     // the command line's spelling, "--estimator"
  const char* python;  // korva.run()'s keyword, "estimator"
  OptionKind kind;
  const char* type_name;             // the value's name in --help, "KIND"
  const char* help;                  // the --help text
  std::vector<const char*> choices;  // kChoice: the values, in --help's order
  // Sets the record from the option's text; InputError naming the option for
  // a value it refuses.
  void (*parse)(RunOptions&, const std::string& text);
  // kReal: the same from the number, for a caller that has it as one.
  void (*set_real)(RunOptions&, double value);
  // The value in the record as text: the identity's and the provenance's.
  std::string (*format)(const RunOptions&);
  // When the option shapes the trace: its name among the inputs a checkpoint
  // and every process of a distributed run must share (nullptr: it does not).
  const char* identity;
  // A value left out of the identity (nullptr: none), as checkpoints made
  // before the option existed hold it.
  const char* identity_default;
  // Its key in the results' provenance (nullptr: none), and what Python's
  // Result says of that attribute.
  const char* provenance;
  const char* provenance_doc;
  // A value other than the default (for a file, its text), for the tests
  // that change each option alone.
  const char* example;
};

// Every row, in the identity's order (the checkpoint's inputs keep it).
const std::vector<OptionField>& option_fields();

// The row of a command-line spelling; std::out_of_range for none.
const OptionField& option_field(std::string_view cli);

// The (name, value) of the options that shape the trace, in table order,
// those at their identity_default left out.
std::vector<std::pair<std::string, std::string>> trace_identity(const RunOptions& options);

// The (key, value) of the options the results' provenance names, in table
// order.
std::vector<std::pair<std::string, std::string>> option_provenance(const RunOptions& options);

}  // namespace korva
