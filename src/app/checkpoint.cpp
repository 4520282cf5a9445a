/*
 * Saves the state of a per-ray run to one binary file and rebuilds it, refusing with a named
 * reason whatever this run could not have written. One field walk serves both directions, so the
 * order of writing and reading cannot drift apart. Reading goes from cheap to costly checks: tag,
 * version, stated length against the run's limits, actual size, checksum, parsing, and last the
 * values themselves. The limits come from the inputs and options of the run being resumed, not
 * from the file. Comparing the saved inputs with the current ones is a separate step, which the
 * driver makes after a successful read.
 */
#include "app/checkpoint.hpp"

#include "trace/spectral.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <type_traits>

#include "app/option_table.hpp"
#include "numerics/fixed_format.hpp"
#include "platform/atomic_file.hpp"
#include "platform/byte_stream.hpp"
#include "platform/errors.hpp"
#include "platform/fnv1a.hpp"
#include "setup/defaults_file.hpp"
#include "setup/parameters.hpp"
#include "sky/sun_loop.hpp"

namespace korva {
namespace {

// Spelled as single characters so that there is no terminating zero: sizeof(kTag) is 8, which the
// header offsets and kHead (8 + 4 + 8 = 20 bytes) rely on.
constexpr char kTag[8] = {'K', 'O', 'R', 'V', 'A', 'C', 'K', 'P'};
// Tag, version, payload length; the checksum follows the payload.
constexpr std::size_t kHead = sizeof(kTag) + sizeof(std::uint32_t) + sizeof(std::uint64_t);

std::uint64_t checksum(const char* p, std::size_t n) {
  return fnv1a(std::string_view(p, n));
}

// The byte counts of a walk's counted items, least per element: an input
// field is two lengths, a scalar spread eight 8-byte sums.
constexpr std::size_t kLeastInput = 2 * sizeof(std::uint64_t);
// Serves twice: as the floor when a count read from a file is checked, and as the size of one
// spread in max_file_bytes.
constexpr std::size_t kLeastSpread = 8 * sizeof(std::uint64_t);

// Walks every field in file order. `sized(n, least)` takes a count of items
// of at least `least` bytes (writing: the count; reading: checked against
// the bytes left).
template <class IO, class Sized>
void walk(IO&& io, Sized&& sized, Checkpoint& c) {
  // When writing, `sized` returns the count it was given, so the resizes change nothing; when
  // reading, they make the elements that the loops then fill. The sequence of io calls is the file
  // format: adding, removing or reordering one needs a new Checkpoint::kVersion.
  c.inputs.resize(sized(c.inputs.size(), kLeastInput));
  for (auto& [name, value] : c.inputs) io(name), io(value);
  TraceSnapshot& t = c.trace;
  io(t.units), io(t.rays);
  Tally::fields([&](auto member, auto) { io(t.tally.*member); });
  t.spread.fields(io);
  io(t.tracks), io(t.printout), io(t.console), io(t.anomalies);
  c.target_spreads.resize(sized(c.target_spreads.size(), kLeastSpread));
  for (ScalarSpread& sp : c.target_spreads) sp.fields(io);
  io(c.judged.worst), io(c.judged.judged), io(c.judged.zero), io(c.judged.ready),
      io(c.judged.reached);
  c.spectral_spreads.resize(sized(c.spectral_spreads.size(), kLeastSpread));
  for (ScalarSpread& sp : c.spectral_spreads) sp.fields(io);
}

}  // namespace

// Order matters: check_same_inputs compares two lists by position and set_up_digest hashes them in
// sequence, so the same inputs must always give the same fields in the same places.
InputFields trace_inputs(const RunState& inputs, const RunOptions& options) {
  InputFields f;
  for (const Parameter& p : run_parameters()) f.emplace_back(p.name, p.value_text(inputs));
  std::ostringstream text;
  write_defaults(text, inputs, DefaultsKept{});
  std::string line;
  std::istringstream lines(text.str());
  for (int n = 1; std::getline(lines, line); ++n) {
    // The line number makes each name distinct, so a mismatch message can point to the line that
    // differs.
    f.emplace_back("line " + std::to_string(n) + " of the inputs as a defaults file", line);
  }
  for (auto& field : trace_identity(options)) f.push_back(std::move(field));
  return f;
}

// Joins the fields as name=value lines before hashing, so a change of a name, a value or the order
// changes the text that is hashed.
std::uint64_t set_up_digest(const RunState& inputs, const RunOptions& options) {
  std::string text;
  for (const auto& [name, value] : trace_inputs(inputs, options)) text += name + '=' + value + '\n';
  return fnv1a(text);
}

CheckpointLimits checkpoint_limits(const RunState& inputs, const RunOptions& options) {
  CheckpointLimits l;
  // A negative ray count is taken as 0, so that the unit and size arithmetic built on it starts
  // from a non-negative number.
  l.nrays = std::max<std::int64_t>(inputs.citype.nRays, 0);
  l.grid = inputs.cigrid;
  const std::size_t geometries = sun_geometries(options.suns).size();
  l.point_suns = options.sun_model == SunModel::kPoint ? geometries : 0;
  l.target_geometries = options.target_error > 0.0 ? geometries : 0;
  if (inputs.cfiles.itrack == 1) {
    // An ntrack below 1 means every ray. With 1000 rays, ntrack 0 gives 1000 tracked rays, 50
    // gives 50, and 5000 is capped at 1000.
    l.tracked_rays =
        inputs.cfiles.ntrack < 1 ? l.nrays : std::min<std::int64_t>(inputs.cfiles.ntrack, l.nrays);
  }
  for (const auto& [name, value] : trace_inputs(inputs, options)) {
    // Two 8-byte lengths plus the characters: the field nRays with value 1000 takes 16 + 5 + 4 =
    // 25 bytes.
    l.inputs_bytes += kLeastInput + name.size() + value.size();
  }
  if (!options.wavelengths.empty()) {
    l.padded_bands = SpectralBands::padded_count(options.wavelengths.size());
    // One spread per geometry and band, one more per geometry, and a single one besides: 201
    // geometries and 10 bands give 201 * 11 + 1 = 2212.
    l.spectral_spreads = geometries * (options.wavelengths.size() + 1) + 1;
  }
  return l;
}

// Adds up an upper bound for each part in the order walk visits them. read_checkpoint refuses a
// longer payload, so a field added to walk or to the tally has to be counted here too, or a run
// could refuse its own checkpoint.
std::uint64_t CheckpointLimits::max_file_bytes() const {
  constexpr std::uint64_t kU64 = sizeof(std::uint64_t);
  constexpr std::uint64_t kMiB = 1U << 20U;
  const std::uint64_t quads = static_cast<std::uint64_t>(kMaxBands) * kMaxSectors;
  // A checkpoint of other inputs (a longer title, another option) is still
  // read, so that the field that differs is the one named.
  const std::uint64_t inputs = kU64 + 2 * inputs_bytes + 64 * 1024;
  const std::uint64_t tally = 2 * quads * kU64 + 9 * kU64 + kU64 + point_suns * kU64;
  // The spread may list every quad and every point Sun direction, with a sum for each unordered
  // pair, itself included. For m = 3 that is 24 + (8 + 12) + 3 * (8 + 24) + (8 + 48) = 196 bytes;
  // the pair term grows with the square of m.
  const std::uint64_t m = quads + point_suns;
  const std::uint64_t spread =
      3 * kU64 + (kU64 + 4 * m) + 3 * (kU64 + kU64 * m) + (kU64 + kU64 * (m * (m + 1) / 2));
  // The chunks' texts have no fixed bound: a tracked ray's track, and each
  // unit's printout, console and anomaly lines, are given a mebibyte each,
  // far above what they write.
  const auto units = static_cast<std::uint64_t>(Units::count(nrays));
  // Four text lengths and a fixed 16 MiB come on top of the allowance per tracked ray and unit: 10
  // tracked rays and 5 units give 31 MiB and 32 bytes.
  const std::uint64_t texts =
      4 * kU64 + 16 * kMiB + (static_cast<std::uint64_t>(tracked_rays) + units) * kMiB;
  const std::uint64_t target = kU64 + target_geometries * kLeastSpread + 2 * kU64 + 2;
  const std::uint64_t spectral = 2 * kU64 + (quads + point_suns) * padded_bands * kU64 + kU64 +
                                 spectral_spreads * kLeastSpread;
  // The 2 * kU64 is for the units and rays done; the last kU64 is the checksum behind the payload.
  return kHead + inputs + 2 * kU64 + tally + spread + texts + target + spectral + kU64;
}

void write_checkpoint(const std::filesystem::path& path, const Checkpoint& c) {
  // The payload is built first because its length goes into the header ahead of it.
  ByteWriter payload;
  walk([&](auto& v) { payload.put(v); },
       [&](std::size_t n, std::size_t) {
         payload.count(n);
         // Returning the count unchanged keeps walk's resizes without effect, which is what lets
         // the const_cast below leave the caller's checkpoint as it was.
         return n;
       },
       const_cast<Checkpoint&>(c));
  ByteWriter file;
  file.bytes.insert(file.bytes.end(), kTag, kTag + sizeof(kTag));
  file.put(Checkpoint::kVersion);
  file.count(payload.bytes.size());
  file.bytes.insert(file.bytes.end(), payload.bytes.begin(), payload.bytes.end());
  // Taken over the header as well as the payload, so damage to the stated version or length also
  // breaks the match. read_checkpoint and reseal_checkpoint must cover the same bytes.
  file.put(checksum(file.bytes.data(), file.bytes.size()));
  AtomicFile out(path);
  out.stream().write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
  out.commit();
}

void reseal_checkpoint(std::string& file_bytes) {
  // Below 28 bytes (header and checksum) there is no complete checksum field to rewrite, so the
  // bytes stay as they are.
  if (file_bytes.size() < kHead + sizeof(std::uint64_t)) return;
  const std::size_t body = file_bytes.size() - sizeof(std::uint64_t);
  const std::uint64_t sum = checksum(file_bytes.data(), body);
  std::memcpy(file_bytes.data() + body, &sum, sizeof(sum));
}

namespace {

// What is wrong with a checkpoint that parsed whole, for a run of `l` (""
// when the run could have written it): the units and rays those of a unit
// boundary, every count and sum in range, every list of the run's size.
std::string contents_fault(const Checkpoint& c, const CheckpointLimits& l) {
  const TraceSnapshot& t = c.trace;
  const std::int64_t units = Units::count(l.nrays);
  if (t.units < 0 || t.units > units) {
    return "it holds " + std::to_string(t.units) + " units of rays where this run has " +
           std::to_string(units);
  }
  // The last ray of the last finished unit. With no unit finished there is no such unit to ask
  // about, and the count must be 0.
  const std::int64_t rays = t.units > 0 ? Units::last_ray(t.units - 1, l.nrays) : 0;
  if (t.rays != rays) {
    return "its ray count " + std::to_string(t.rays) + " is not that of its " +
           std::to_string(t.units) + " units (" + std::to_string(rays) + ")";
  }
  if (t.spread.units() != t.units || t.spread.rays() != t.rays) {
    return "its unit spread is not of its units";
  }
  // Before the first unit every tally field must still equal its default-constructed value;
  // otherwise the resumed run would start with weight that no ray brought.
  if (t.units == 0) {
    bool empty = true;
    Tally::fields([&](auto member, auto) {
      empty = empty && t.tally.*member == std::decay_t<decltype(t.tally.*member)>{};
    });
    if (!empty) return "it has tallies before its first unit";
  }
  if (const std::string why = t.spread.fault(l.grid, l.point_suns); !why.empty()) {
    return "its unit spread is unsound (" + why + ")";
  }
  // Counts that stay far from overflow when the rest of the run is added.
  constexpr std::int64_t kMaxCount = std::int64_t{1} << 62;
  // The bound is 2^62, which leaves room for 2^62 - 1 more before a signed 64-bit count overflows.
  const auto count_ok = [](std::int64_t n) { return n >= 0 && n <= kMaxCount; };
  bool counts = true, sums = true;
  // Picks the check by the field's type. Whatever is not a count, a LostWeight or a list of
  // doubles is taken for a quad array and indexed by (i, j), so a new kind of tally field needs a
  // branch of its own.
  const auto look = [&](const auto& v) {
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, std::int64_t>) {
      counts = counts && count_ok(v);
    } else if constexpr (std::is_same_v<T, LostWeight>) {
      sums = sums && std::isfinite(v.anomalous) && std::isfinite(v.discarded) &&
             std::isfinite(v.reached);
    } else if constexpr (std::is_same_v<T, std::vector<double>>) {
      for (const double x : v) sums = sums && std::isfinite(x);
    } else {
      // The quads' counts are summed too (the printout's totals): their sum
      // must keep the bound as well.
      std::int64_t total = 0;
      for_each_quad(l.grid, [&](int i, int j) {
        if constexpr (std::is_same_v<T, QuadArray<double>>) {
          sums = sums && std::isfinite(v(i, j));
        } else {
          // Subtracts from the bound rather than adding to the total, so the test itself cannot
          // overflow: with the total 5 below the bound, a quad of 6 is refused. Once a count has
          // failed, the total is no longer added to.
          counts = counts && count_ok(v(i, j)) && v(i, j) <= kMaxCount - total;
          if (counts) total += v(i, j);
        }
      });
    }
  };
  Tally::fields([&](auto member, auto) { look(t.tally.*member); });
  if (!counts) return "a count of its tally is negative or out of range";
  if (!sums) return "a weight of its tally is not a finite number";
  // An empty list passes, since a tally need not have any; one with entries must match this run's
  // directions exactly.
  if (!t.tally.sun.empty() && t.tally.sun.size() != l.point_suns) {
    return "it tallies " + std::to_string(t.tally.sun.size()) +
           " point Sun directions where this run has " + std::to_string(l.point_suns);
  }
  const std::size_t quads = static_cast<std::size_t>(kMaxBands) * kMaxSectors;
  if ((!t.tally.spectral.empty() && t.tally.spectral.size() != quads * l.padded_bands) ||
      (!t.tally.spectral_sun.empty() &&
       t.tally.spectral_sun.size() != l.point_suns * l.padded_bands)) {
    return "its tallies by band are not this run's bands";
  }
  if (c.spectral_spreads.size() > l.spectral_spreads) {
    return "it holds " + std::to_string(c.spectral_spreads.size()) +
           " spreads by band where this run has at most " + std::to_string(l.spectral_spreads);
  }
  // A spread of the units done, its sums a trace's own.
  const auto unsound = [&t](const std::vector<ScalarSpread>& spreads) {
    return std::any_of(spreads.begin(), spreads.end(), [&t](const ScalarSpread& sp) {
      return sp.units() != t.units || sp.rays() != t.rays || !sp.fault().empty();
    });
  };
  if (unsound(c.spectral_spreads)) return "a spread of its bands is unsound";
  if (c.target_spreads.size() > l.target_geometries) {
    return "its error target judges " + std::to_string(c.target_spreads.size()) +
           " geometries where this run has at most " + std::to_string(l.target_geometries);
  }
  if (unsound(c.target_spreads)) return "a spread of its error target is unsound";
  const ErrorJudgement& j = c.judged;
  const auto geometries = static_cast<int>(c.target_spreads.size());
  // Written as a negated test so that a NaN is refused too. Subtracting `zero` avoids overflow in
  // judged + zero: with 5 geometries and 2 zero estimates, at most 3 may be judged.
  if (!(j.worst >= 0.0 && std::isfinite(j.worst)) || j.judged < 0 || j.zero < 0 ||
      j.judged > geometries - j.zero) {
    return "its error target's judgement is out of range";
  }
  return "";
}

}  // namespace

Checkpoint read_checkpoint(const std::filesystem::path& path, const CheckpointLimits& limits) {
  const std::string name = path.string();
  const std::string again = "; start the run afresh without --resume";
  std::error_code ec;
  // With the error code overload a missing path does not throw here; it falls through to the
  // failure to open below.
  if (std::filesystem::is_directory(path, ec)) {
    throw FileError("--resume " + name + ": a folder, not a checkpoint file");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError("--resume " + name + ": the checkpoint cannot be opened", true);
  // The header alone first: a foreign or huge file is refused before more of
  // it is read.
  std::string b(kHead, '\0');
  in.read(b.data(), static_cast<std::streamsize>(kHead));
  // A file shorter than the header leaves only the bytes it has. The tag is tested first, so 5
  // bytes are reported as no checkpoint, while a full tag with a partial header is reported as cut
  // short.
  b.resize(static_cast<std::size_t>(in.gcount()));
  if (b.size() < sizeof(kTag) || std::memcmp(b.data(), kTag, sizeof(kTag)) != 0) {
    throw InputError("--resume " + name + ": not a korva checkpoint (it does not start with " +
                     std::string(kTag, sizeof(kTag)) + ")");
  }
  if (b.size() < kHead)
    throw InputError("--resume " + name + ": the checkpoint is cut short" + again);
  std::uint32_t version = 0;
  std::uint64_t length = 0;
  // Copied with memcpy because the length starts at byte 12, which is not aligned for a 64-bit
  // read.
  std::memcpy(&version, b.data() + sizeof(kTag), sizeof(version));
  std::memcpy(&length, b.data() + sizeof(kTag) + sizeof(version), sizeof(length));
  if (version != Checkpoint::kVersion) {
    throw InputError("--resume " + name + ": a checkpoint of format version " +
                     std::to_string(version) + "; this korva reads version " +
                     std::to_string(Checkpoint::kVersion));
  }
  const std::uint64_t most = limits.max_file_bytes();
  // The fixed sizes are taken from the limit, not added to the length, which comes from the file:
  // a length of 2^64 - 1 plus 28 would wrap to 27 and pass. After this test `whole` cannot wrap,
  // and the buffer is bounded by the run's limit.
  if (length > most - kHead - sizeof(std::uint64_t)) {
    throw InputError("--resume " + name + ": the checkpoint says it holds " +
                     std::to_string(length) + " bytes, more than this run could have written (" +
                     std::to_string(most) + "); it is damaged or of another run" + again);
  }
  const std::uint64_t whole = kHead + length + sizeof(std::uint64_t);
  const auto cut_or_added = [&](const std::string& size) {
    return InputError("--resume " + name + ": the checkpoint is cut short or has bytes added (" +
                      size + " bytes where its header says " + std::to_string(whole) + ")" + again);
  };
  // Catches a wrong size before the buffer is allocated. Where the size cannot be had, the byte
  // count after the read decides instead.
  if (const std::uintmax_t size = std::filesystem::file_size(path, ec); !ec && size != whole) {
    throw cut_or_added(std::to_string(size));
  }
  // Read one byte past the stated end, so that bytes added are seen.
  b.resize(static_cast<std::size_t>(whole + 1));
  in.read(b.data() + kHead, static_cast<std::streamsize>(whole + 1 - kHead));
  // A file of the right size ends one byte before the amount asked for, which sets the stream's
  // fail state; so the count is tested, not the stream.
  const auto got = static_cast<std::uint64_t>(in.gcount()) + kHead;
  if (got != whole) {
    throw cut_or_added(got > whole ? "more than " + std::to_string(whole) : std::to_string(got));
  }
  if (in.bad()) throw FileError("--resume " + name + ": the checkpoint cannot be read");
  std::uint64_t sum = 0;
  std::memcpy(&sum, b.data() + kHead + length, sizeof(sum));
  if (sum != checksum(b.data(), static_cast<std::size_t>(kHead + length))) {
    throw InputError("--resume " + name +
                     ": the checkpoint is damaged (its checksum does not "
                     "match its contents)" +
                     again);
  }
  Checkpoint c;
  try {
    // The reader sees the payload alone, without header, checksum or the spare byte. It views `b`,
    // which must outlive it.
    ByteReader r(std::string_view(b).substr(kHead, static_cast<std::size_t>(length)));
    // Counts are checked against the bytes left before walk resizes a list, so a damaged count
    // cannot cause a huge allocation.
    walk([&](auto& v) { r.get(v); }, [&](std::size_t, std::size_t least) { return r.count(least); },
         c);
    // Thrown inside the try so that leftover bytes are reported in the same way as any other
    // malformed payload.
    if (!r.at_end()) throw ByteReader::Malformed{"it holds more than this korva reads"};
  } catch (const ByteReader::Malformed& m) {
    throw InputError("--resume " + name + ": the checkpoint is not one korva wrote (" + m.what +
                     "; a file of another korva version?)" + again);
  }
  if (const std::string why = contents_fault(c, limits); !why.empty()) {
    throw InputError("--resume " + name + ": the checkpoint cannot be of this run (" + why +
                     "); it is damaged or of another run" + again);
  }
  return c;
}

void check_same_inputs(const std::filesystem::path& path, const InputFields& saved,
                       const InputFields& now) {
  const std::string tail =
      "; resume with the checkpoint's inputs, or start the run afresh without --resume";
  // Compares by position only while the names agree; after the first differing name the lists are
  // shifted, and pairing their values would name the wrong field.
  for (std::size_t k = 0; k < saved.size() && k < now.size(); ++k) {
    if (saved[k].first != now[k].first) break;
    if (saved[k].second != now[k].second) {
      throw InputError("--resume " + path.string() + ": " + now[k].first + " is " + now[k].second +
                       " but the checkpoint was made with " + saved[k].second + tail);
    }
  }
  // A field one list has and the other lacks, named.
  for (std::size_t k = 0; k < saved.size() || k < now.size(); ++k) {
    // Skips the equal start and looks only at the first difference. Saved A, B against A, C, B
    // now: the entry at index 1 is C, which the saved list lacks, so C is named.
    if (k < saved.size() && k < now.size() && saved[k] == now[k]) continue;
    if (k < now.size() && (k >= saved.size() || saved[k].first != now[k].first) &&
        std::find(saved.begin(), saved.end(), now[k]) == saved.end()) {
      throw InputError("--resume " + path.string() + ": " + now[k].first + " is " + now[k].second +
                       " but the checkpoint was made without it" + tail);
    }
    if (k < saved.size() && std::find(now.begin(), now.end(), saved[k]) == now.end()) {
      throw InputError("--resume " + path.string() + ": the checkpoint was made with " +
                       saved[k].first + " " + saved[k].second + ", which this run lacks" + tail);
    }
    break;
  }
  // Catches what the passes above cannot pin on one field, such as the same fields in another
  // order.
  if (saved != now) {
    throw InputError("--resume " + path.string() +
                     ": the checkpoint's inputs are not those this korva lists" + tail);
  }
}

}  // namespace korva
