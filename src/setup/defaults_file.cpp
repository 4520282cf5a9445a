#include "setup/defaults_file.hpp"

#include <filesystem>
#include <fstream>

#include "numerics/fixed_format.hpp"
#include "optics/phase_functions.hpp"
#include "platform/atomic_file.hpp"
#include "platform/errors.hpp"
#include "run/skygrid.hpp"

namespace korva {

std::optional<std::string> rootname_problem(std::string_view name) {
  if (name.find_first_not_of(" .") == std::string_view::npos) {
    return "the root name must hold more than blanks and dots";
  }
  if (name.find_first_of("/\\") != std::string_view::npos) {
    return "the root name must be a plain file name, without / or \\";
  }
  // Control characters (a stray CR, say) would end up in the output file names.
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return "the root name must not hold control characters";
  }
  return std::nullopt;
}

namespace {

// A number group that, when it ends, keeps what follows its values as the
// comment of `key`.
class KeptGroup : public FreeFormReader::Group {
 public:
  KeptGroup(FreeFormReader& in, DefaultsKept& kept, const char* key)
      : FreeFormReader::Group(in), kept_(kept), key_(key) {}
  // Only a comment that cannot be read as values is kept (set off by a blank
  // and starting with a letter): the rewrite puts it after the values, where
  // a number, a separator or a glued character would join them.
  ~KeptGroup() {
    const std::string_view r = rest();
    const auto first = r.find_first_not_of(" \t");
    if (first == 0 || first == std::string_view::npos) return;
    const unsigned char c = static_cast<unsigned char>(r[first]);
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return;
    kept_.comments[key_] = std::string(r);
  }
  KeptGroup(const KeptGroup&) = delete;
  KeptGroup& operator=(const KeptGroup&) = delete;

 private:
  DefaultsKept& kept_;
  const char* key_;
};

}  // namespace

DefaultsKept read_defaults(FreeFormReader& in, RunState& s) {
  DefaultsKept kept;

  s.ctitle.rootname.assign(in.read_line("the root name"));
  if (auto p = rootname_problem(s.ctitle.rootname.trimmed())) {
    in.fail(*p + " (\"" + std::string(s.ctitle.rootname.trimmed()) + "\")");
  }
  s.ctitle.title.assign(in.read_line("the title"));
  s.cfiles.auxfile.assign(in.read_line("the auxiliary file line"));
  {
    KeptGroup g(in, kept, "reef");
    g.get("ztop", s.ccoral.ztop);
    g.get("z2deep", s.ccoral.z2deep);
    g.get("Rtop", s.ccoral.Rtop);
    g.get("Rwall", s.ccoral.Rwall);
  }
  {
    KeptGroup g(in, kept, "detector");
    Crdetect& d = s.crdetect;
    g.get("xD", d.xD);
    g.get("yD", d.yD);
    g.get("zD", d.zD);
    g.get("thetaD", d.thetaD);
    g.get("phiD", d.phiD);
    g.get("isensor", d.isensor);
    g.get("FOVhalf", d.FOVhalf);
  }
  s.crdetect.quantity.assign(in.read_line("the quantity name"));
  {
    KeptGroup g(in, kept, "water");
    g.get("iphase", s.citype.iphase);
    g.get("a", s.criop.a);
    g.get("b", s.criop.b);
  }
  if (s.citype.iphase == Iphase::kHenyeyGreenstein) {
    KeptGroup g(in, kept, "g");
    g.get("g", s.criop.g);
  } else if (s.citype.iphase == Iphase::kFournierForand) {
    KeptGroup g(in, kept, "fournier_forand");
    g.get("n", s.criop.n);
    g.get("mu", s.criop.mu);
    if (auto p = fournier_forand_problem(s.criop.n, s.criop.mu)) in.fail(*p);
  } else if (s.citype.iphase == Iphase::kTextOnly) {
    kept.phase5_text.assign(in.read_line("the phase-function text"));
  }
  {
    KeptGroup g(in, kept, "surface");
    g.get("windspeed", s.crsurf.windspeed);
    g.get("wavenm", s.crsurf.wavenm);
    g.get("iskymodel", s.cisurf.iskymodel);
  }
  Crsurf& sky = s.crsurf;
  switch (s.cisurf.iskymodel) {
    case Iskymodel::kIdealized: {
      KeptGroup g(in, kept, "sky_idealized");
      g.get("thetasun", sky.thetasun);
      g.get("phisun", sky.phisun);
      g.get("the kept value", s.criop.c);
      g.get("Rsky", sky.Rsky);
      g.get("Edtotl", sky.Edtotl);
      break;
    }
    case Iskymodel::kSemiEmpirical: {
      KeptGroup g(in, kept, "sky_semi_empirical");
      g.get("thetasun", sky.thetasun);
      g.get("phisun", sky.phisun);
      g.get("the kept value", kept.semi_empirical_extra);
      break;
    }
    case Iskymodel::kComputedSun: {
      KeptGroup g(in, kept, "sky_computed_sun");
      g.get("the kept value", kept.computed_sun_lead);
      g.get("latitude", sky.latitude);
      g.get("longitude", sky.longitude);
      for (float& v : kept.computed_sun_tail) g.get("the kept value", v);
      break;
    }
    default:
      break;  // no sky line for other codes
  }
  {
    KeptGroup g(in, kept, "theta");
    g.get("ntheta", s.cigrid.ntheta);
    if (auto p = sky_band_count_problem(s.cigrid.ntheta)) in.fail(*p);
    for (int k = 1; k <= s.cigrid.ntheta + 1; ++k) g.get("thetabnd", s.crgrid.thetabnd(k));
    if (auto p = sky_theta_bounds_problem(s.cigrid, s.crgrid)) in.fail(*p);
  }
  {
    KeptGroup g(in, kept, "phi");
    g.get("nphi", s.cigrid.nphi);
    if (auto p = sky_sector_count_problem(s.cigrid.nphi)) in.fail(*p);
    for (int k = 1; k <= s.cigrid.nphi; ++k) g.get("phibnd", s.crgrid.phibnd(k));
    if (auto p = sky_phi_bounds_problem(s.cigrid, s.crgrid)) in.fail(*p);
  }
  {
    KeptGroup g(in, kept, "rays");
    g.get("nRays", s.citype.nRays);
    g.get("iseed", s.citype.iseed);
    g.get("epsRaywt", s.crtemp.epsRaywt);
  }
  return kept;
}

}  // namespace korva

namespace korva {
namespace {

// One free-form group line: a blank, then the values separated by blanks,
// then the comment the file had after them.
class GroupLine {
 public:
  explicit GroupLine(std::ostream& out, const DefaultsKept& kept, const char* key) : out_(out) {
    const auto it = kept.comments.find(key);
    if (it != kept.comments.end()) comment_ = it->second;
  }
  ~GroupLine() { out_ << comment_ << '\n'; }
  GroupLine(const GroupLine&) = delete;
  GroupLine& operator=(const GroupLine&) = delete;
  GroupLine& operator<<(float v) {
    out_ << ' ' << free_real(v);
    return *this;
  }
  GroupLine& operator<<(std::int32_t v) { return *this << static_cast<std::int64_t>(v); }
  GroupLine& operator<<(std::int64_t v) {
    out_ << ' ' << free_int(v);
    return *this;
  }

 private:
  std::ostream& out_;
  std::string comment_;
};

}  // namespace

DefaultsKept read_defaults_file(const std::filesystem::path& path, RunState& s) {
  std::ifstream in(path);
  std::error_code ec;
  if (!in || std::filesystem::is_directory(path, ec)) {
    throw FileError("cannot open the defaults file " + path.string() +
                        "; check its name, or run korva in the folder that holds it "
                        "(--defaults names another)",
                    !std::filesystem::exists(path));
  }
  FreeFormReader reader(in, path.string());
  return read_defaults(reader, s);
}

void write_defaults(std::ostream& out, const RunState& s, const DefaultsKept& kept) {
  out << s.ctitle.rootname.trimmed() << '\n'
      << s.ctitle.title.full() << '\n'
      << s.cfiles.auxfile.full() << '\n';
  const Ccoral& r = s.ccoral;
  GroupLine(out, kept, "reef") << r.ztop << r.z2deep << r.Rtop << r.Rwall;
  const Crdetect& d = s.crdetect;
  GroupLine(out, kept, "detector")
      << d.xD << d.yD << d.zD << d.thetaD << d.phiD << d.isensor << d.FOVhalf;
  out << d.quantity.full() << '\n';
  GroupLine(out, kept, "water") << s.citype.iphase << s.criop.a << s.criop.b;
  if (s.citype.iphase == Iphase::kHenyeyGreenstein) GroupLine(out, kept, "g") << s.criop.g;
  if (s.citype.iphase == Iphase::kFournierForand)
    GroupLine(out, kept, "fournier_forand") << s.criop.n << s.criop.mu;
  if (s.citype.iphase == Iphase::kTextOnly)
    out << kept.phase5_text.full() << '\n';  // read, so written back
  const Crsurf& sky = s.crsurf;
  GroupLine(out, kept, "surface") << sky.windspeed << sky.wavenm << s.cisurf.iskymodel;
  switch (s.cisurf.iskymodel) {
    case Iskymodel::kIdealized:
      GroupLine(out, kept, "sky_idealized")
          << sky.thetasun << sky.phisun << s.criop.c << sky.Rsky << sky.Edtotl;
      break;
    case Iskymodel::kSemiEmpirical:
      GroupLine(out, kept, "sky_semi_empirical")
          << sky.thetasun << sky.phisun << kept.semi_empirical_extra;
      break;
    case Iskymodel::kComputedSun: {
      GroupLine line(out, kept, "sky_computed_sun");
      line << kept.computed_sun_lead << sky.latitude << sky.longitude;
      for (float v : kept.computed_sun_tail) line << v;
      break;
    }
    default:
      break;
  }
  {
    GroupLine line(out, kept, "theta");
    line << s.cigrid.ntheta;
    for (int k = 1; k <= s.cigrid.ntheta + 1; ++k) line << s.crgrid.thetabnd(k);
  }
  {
    GroupLine line(out, kept, "phi");
    line << s.cigrid.nphi;
    for (int k = 1; k <= s.cigrid.nphi; ++k) line << s.crgrid.phibnd(k);
  }
  GroupLine(out, kept, "rays") << s.citype.nRays << s.citype.iseed << s.crtemp.epsRaywt;
}

void rewrite_defaults(const std::filesystem::path& path, const RunState& s,
                      const DefaultsKept& kept) {
  AtomicFile file(path);
  write_defaults(file.stream(), s, kept);
  file.commit();
}

}  // namespace korva
