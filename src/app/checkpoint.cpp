/*
 * Turns a run's state into one block of bytes and back, and tells whether a saved run belongs to
 * the present inputs. One function, walk, lists the fields in file order, and it serves both
 * Writer and Reader, so the two directions cannot drift apart. Writing wraps the walked payload in
 * a head and a checksum and commits it through AtomicFile. Reading checks tag, version, length and
 * checksum in that order before it parses the payload. The inputs are kept as name and value
 * texts, which check_same_inputs compares by position.
 */
#include "app/checkpoint.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <type_traits>

#include "numerics/fixed_format.hpp"
#include "platform/atomic_file.hpp"
#include "platform/errors.hpp"
#include "setup/defaults_file.hpp"
#include "setup/parameters.hpp"

namespace korva {
namespace {

// Eight characters with no terminating null, so each use must pass sizeof(kTag) rather than treat
// it as a C string.
constexpr char kTag[8] = {'K', 'O', 'R', 'V', 'A', 'C', 'K', 'P'};
// Tag, version, payload length; the checksum follows the payload.
constexpr std::size_t kHead = sizeof(kTag) + sizeof(std::uint32_t) + sizeof(std::uint64_t);

// FNV-1a, 64 bits: any flipped bit or cut changes it.
std::uint64_t checksum(const char* p, std::size_t n) {
  std::uint64_t h = 14695981039346656037ULL;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(p[i]);
    h *= 1099511628211ULL;
  }
  return h;
}

class Writer {
 public:
  // Copies the value's bytes as they lie in memory, so the file carries this machine's byte order
  // and type sizes. Strings and vectors take the overloads below; another type that owns memory
  // stops at the static_assert instead of having its pointers saved.
  template <class T>
  void put(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* p = reinterpret_cast<const char*>(&v);
    bytes.insert(bytes.end(), p, p + sizeof(T));
  }
  void put(const std::string& s) {
    put(static_cast<std::uint64_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  // A 64-bit count, then each element through put again, so a vector of strings stores a length
  // before every string. Reader's vector overload relies on this layout.
  template <class T>
  void put(const std::vector<T>& v) {
    put(static_cast<std::uint64_t>(v.size()));
    for (const T& x : v) put(x);
  }
  std::string bytes;
};

// Reads what Writer wrote; a read past the end is a cut file.
class Reader {
 public:
  // Both strings are held by reference and must outlive the Reader. The range from at to end
  // covers the payload alone, so a read can never run into the checksum behind it.
  Reader(const std::string& b, std::size_t at, std::size_t end, const std::string& name)
      : b_(b), at_(at), end_(end), name_(name) {}
  template <class T>
  void get(T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    need(sizeof(T));
    std::memcpy(&v, b_.data() + at_, sizeof(T));
    at_ += sizeof(T);
  }
  void get(std::string& s) {
    std::uint64_t n = 0;
    get(n);
    need(n);
    s.assign(b_.data() + at_, static_cast<std::size_t>(n));
    at_ += static_cast<std::size_t>(n);
  }
  template <class T>
  void get(std::vector<T>& v) {
    std::uint64_t n = 0;
    get(n);
    // Bounding the count by the bytes left keeps a senseless count from asking for a huge
    // allocation. With 40 bytes left, a count of 41 is refused here, while 40 eight-byte elements
    // pass and fail at the sixth element's own check.
    need(n);  // every element takes at least a byte
    v.assign(static_cast<std::size_t>(n), T{});
    for (T& x : v) get(x);
  }
  bool at_end() const { return at_ == end_; }

 private:
  void need(std::uint64_t n) const {
    // Compared by subtraction because at_ + n could wrap for a large n. The difference cannot go
    // below zero, since at_ advances only after this check has passed.
    if (n > end_ - at_) {
      throw InputError("--resume " + name_ +
                       ": the checkpoint's contents do not fit its length (a file of another "
                       "korva version?); start the run afresh without --resume");
    }
  }
  const std::string& b_;
  std::size_t at_;
  std::size_t end_;
  const std::string& name_;
};

// The order of the io calls is the file format: adding, removing or moving one makes existing
// files unreadable as they stand, so kVersion must change with it. When writing, the resizes keep
// the present size and the flags get back their own values.
template <class IO>
void walk(IO&& io, Checkpoint& c) {
  std::uint64_t ninputs = c.inputs.size();
  // A Reader overwrites the count here, and the resize then makes room for the pairs to be read. A
  // Writer stores the present size.
  io(ninputs);
  c.inputs.resize(static_cast<std::size_t>(ninputs));
  for (auto& [name, value] : c.inputs) io(name), io(value);
  TraceSnapshot& t = c.trace;
  io(t.units), io(t.rays);
  Tally::fields([&](auto member, auto) { io(t.tally.*member); });
  t.spread.fields(io);
  io(t.tracks), io(t.printout), io(t.console), io(t.anomalies);
  std::uint64_t nspreads = c.target_spreads.size();
  io(nspreads);
  c.target_spreads.resize(static_cast<std::size_t>(nspreads));
  for (ScalarSpread& sp : c.target_spreads) sp.fields(io);
  // The flags travel as bytes and are compared with zero afterwards, so a bool is never filled
  // straight from file bytes.
  std::uint8_t ready = c.judged.ready ? 1 : 0, reached = c.judged.reached ? 1 : 0;
  io(c.judged.worst), io(c.judged.judged), io(c.judged.zero), io(ready), io(reached);
  c.judged.ready = ready != 0;
  c.judged.reached = reached != 0;
}

}  // namespace

// Fields are matched by position later, so their order and names are part of what a checkpoint
// promises. Options added only when they differ from the usual choice leave the lists of other
// runs unchanged.
InputFields checkpoint_inputs(const RunState& inputs, const RunOptions& options) {
  InputFields f;
  for (const Parameter& p : run_parameters()) f.emplace_back(p.name, p.value_text(inputs));
  std::ostringstream text;
  write_defaults(text, inputs, DefaultsKept{});
  std::string line;
  std::istringstream lines(text.str());
  for (int n = 1; std::getline(lines, line); ++n) {
    f.emplace_back("line " + std::to_string(n) + " of the inputs as a defaults file", line);
  }
  f.emplace_back("the random streams", per_ray_mode(options) ? "per-ray" : "reference");
  // Only when local, so that checkpoints of analog runs stay as they were.
  if (options.estimator == Estimator::kLocal) f.emplace_back("--estimator", "local");
  if (options.sun_model == SunModel::kPoint) f.emplace_back("--sun", "point");
  if (!options.suns.empty()) {
    std::string list;
    for (const SunDirection& d : options.suns) {
      list += (list.empty() ? "" : " ") + free_real(d.zenith) + "," + free_real(d.azimuth);
    }
    f.emplace_back("--suns", list);
  }
  // The target fields are present in every list, with "none" when unset. Setting a target on
  // resuming therefore shows up as a changed value, not as a missing field.
  f.emplace_back("--target-error",
                 options.target_error > 0.0 ? free_real(options.target_error) : "none");
  f.emplace_back("--target-sun", options.target_sun
                                     ? free_real(options.target_sun->thetasun) + "," +
                                           free_real(options.target_sun->phisun)
                                     : "none");
  return f;
}

void write_checkpoint(const std::filesystem::path& path, const Checkpoint& c) {
  Writer payload;
  // The const_cast is needed because walk takes a mutable Checkpoint for the reader's sake; put
  // itself only reads.
  walk([&](auto& v) { payload.put(v); }, const_cast<Checkpoint&>(c));
  Writer file;
  file.bytes.append(kTag, sizeof(kTag));
  file.put(Checkpoint::kVersion);
  file.put(static_cast<std::uint64_t>(payload.bytes.size()));
  file.bytes += payload.bytes;
  // The sum is computed before put appends it, so it covers head and payload but not itself. A
  // payload of 100 bytes gives 20 + 100 + 8 = 128 bytes in all.
  file.put(checksum(file.bytes.data(), file.bytes.size()));
  AtomicFile out(path);
  out.stream().write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
  out.commit();
}

Checkpoint read_checkpoint(const std::filesystem::path& path) {
  const std::string name = path.string();
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError("--resume " + name + ": the checkpoint cannot be opened", true);
  const std::string b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string again = "; start the run afresh without --resume";
  if (b.size() < sizeof(kTag) || std::memcmp(b.data(), kTag, sizeof(kTag)) != 0) {
    throw InputError("--resume " + name + ": not a korva checkpoint (it does not start with " +
                     std::string(kTag, sizeof(kTag)) + ")");
  }
  if (b.size() < kHead)
    throw InputError("--resume " + name + ": the checkpoint is cut short" + again);
  std::uint32_t version = 0;
  std::uint64_t length = 0;
  std::memcpy(&version, b.data() + sizeof(kTag), sizeof(version));
  std::memcpy(&length, b.data() + sizeof(kTag) + sizeof(version), sizeof(length));
  // Tested before length and checksum, so that a file of another format is reported by its version
  // rather than as damaged.
  if (version != Checkpoint::kVersion) {
    throw InputError("--resume " + name + ": a checkpoint of format version " +
                     std::to_string(version) + "; this korva reads version " +
                     std::to_string(Checkpoint::kVersion));
  }
  const std::uint64_t whole = kHead + length + sizeof(std::uint64_t);
  // The sum in whole could wrap for an absurd length and match by chance, so the length is also
  // compared with the file size by itself. Past this point the offsets used below lie within b.
  if (length > b.size() || b.size() != whole) {
    throw InputError("--resume " + name + ": the checkpoint is cut short or has bytes added (" +
                     std::to_string(b.size()) + " bytes where its header says " +
                     std::to_string(whole) + ")" + again);
  }
  std::uint64_t sum = 0;
  std::memcpy(&sum, b.data() + kHead + length, sizeof(sum));
  if (sum != checksum(b.data(), static_cast<std::size_t>(kHead + length))) {
    throw InputError("--resume " + name +
                     ": the checkpoint is damaged (its checksum does not "
                     "match its contents)" +
                     again);
  }
  Checkpoint c;
  Reader r(b, kHead, static_cast<std::size_t>(kHead + length), name);
  walk([&](auto& v) { r.get(v); }, c);
  // Bytes left over mean that walk and the file disagree about the fields, even though the
  // checksum matched.
  if (!r.at_end()) {
    throw InputError("--resume " + name + ": the checkpoint holds more than this korva reads" +
                     again);
  }
  return c;
}

void check_same_inputs(const std::filesystem::path& path, const InputFields& saved,
                       const InputFields& now) {
  const std::string tail =
      "; resume with the checkpoint's inputs, or start the run afresh without --resume";
  // First pass: values under equal names. It stops at the first differing name, since from there
  // on the positions no longer correspond.
  for (std::size_t k = 0; k < saved.size() && k < now.size(); ++k) {
    if (saved[k].first != now[k].first) break;
    if (saved[k].second != now[k].second) {
      throw InputError("--resume " + path.string() + ": " + now[k].first + " is " + now[k].second +
                       " but the checkpoint was made with " + saved[k].second + tail);
    }
  }
  // A field one list has and the other lacks, named.
  for (std::size_t k = 0; k < saved.size() || k < now.size(); ++k) {
    // Skips the common start and then handles only the first mismatch. With saved A, C and now A,
    // B, C, the mismatch is at B, which saved lacks, so B is named as the field the checkpoint was
    // made without.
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
  // Catches lists that differ in a way the passes above cannot name, such as the same fields in
  // another order.
  if (saved != now) {
    throw InputError("--resume " + path.string() +
                     ": the checkpoint's inputs are not those this korva lists" + tail);
  }
}

}  // namespace korva
