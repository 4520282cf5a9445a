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

DefaultsKept read_defaults(FreeFormReader& in, RunState& s) {
  using Group = FreeFormReader::Group;
  DefaultsKept kept;

  s.ctitle.rootname.assign(in.read_line("the root name"));
  if (auto p = rootname_problem(s.ctitle.rootname.trimmed())) {
    in.fail(*p + " (\"" + std::string(s.ctitle.rootname.trimmed()) + "\")");
  }
  s.ctitle.title.assign(in.read_line("the title"));
  s.cfiles.auxfile.assign(in.read_line("the auxiliary file line"));
  {
    Group g(in);
    g.get("ztop", s.ccoral.ztop);
    g.get("z2deep", s.ccoral.z2deep);
    g.get("Rtop", s.ccoral.Rtop);
    g.get("Rwall", s.ccoral.Rwall);
  }
  {
    Group g(in);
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
    Group g(in);
    g.get("iphase", s.citype.iphase);
    g.get("a", s.criop.a);
    g.get("b", s.criop.b);
  }
  if (s.citype.iphase == Iphase::kHenyeyGreenstein) {
    Group g(in);
    g.get("g", s.criop.g);
  } else if (s.citype.iphase == Iphase::kFournierForand) {
    Group g(in);
    g.get("n", s.criop.n);
    g.get("mu", s.criop.mu);
    if (auto p = fournier_forand_problem(s.criop.n, s.criop.mu)) in.fail(*p);
  } else if (s.citype.iphase == Iphase::kTextOnly) {
    kept.phase5_text.assign(in.read_line("the phase-function text"));
  }
  {
    Group g(in);
    g.get("windspeed", s.crsurf.windspeed);
    g.get("wavenm", s.crsurf.wavenm);
    g.get("iskymodel", s.cisurf.iskymodel);
  }
  Crsurf& sky = s.crsurf;
  switch (s.cisurf.iskymodel) {
    case Iskymodel::kIdealized: {
      Group g(in);
      g.get("thetasun", sky.thetasun);
      g.get("phisun", sky.phisun);
      g.get("the kept value", s.criop.c);
      g.get("Rsky", sky.Rsky);
      g.get("Edtotl", sky.Edtotl);
      break;
    }
    case Iskymodel::kSemiEmpirical: {
      Group g(in);
      g.get("thetasun", sky.thetasun);
      g.get("phisun", sky.phisun);
      g.get("the kept value", kept.semi_empirical_extra);
      break;
    }
    case Iskymodel::kComputedSun: {
      Group g(in);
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
    Group g(in);
    g.get("ntheta", s.cigrid.ntheta);
    if (auto p = sky_band_count_problem(s.cigrid.ntheta)) in.fail(*p);
    for (int k = 1; k <= s.cigrid.ntheta + 1; ++k) g.get("thetabnd", s.crgrid.thetabnd(k));
    if (auto p = sky_theta_bounds_problem(s.cigrid, s.crgrid)) in.fail(*p);
  }
  {
    Group g(in);
    g.get("nphi", s.cigrid.nphi);
    if (auto p = sky_sector_count_problem(s.cigrid.nphi)) in.fail(*p);
    for (int k = 1; k <= s.cigrid.nphi; ++k) g.get("phibnd", s.crgrid.phibnd(k));
    if (auto p = sky_phi_bounds_problem(s.cigrid, s.crgrid)) in.fail(*p);
  }
  {
    Group g(in);
    g.get("nRays", s.citype.nRays);
    g.get("iseed", s.citype.iseed);
    g.get("epsRaywt", s.crtemp.epsRaywt);
  }
  return kept;
}

}  // namespace korva

namespace korva {
namespace {

// One free-form group line: a blank, then the values separated by blanks.
class GroupLine {
 public:
  explicit GroupLine(std::ostream& out) : out_(out) {}
  ~GroupLine() { out_ << '\n'; }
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
  GroupLine(out) << r.ztop << r.z2deep << r.Rtop << r.Rwall;
  const Crdetect& d = s.crdetect;
  GroupLine(out) << d.xD << d.yD << d.zD << d.thetaD << d.phiD << d.isensor << d.FOVhalf;
  out << d.quantity.full() << '\n';
  GroupLine(out) << s.citype.iphase << s.criop.a << s.criop.b;
  if (s.citype.iphase == Iphase::kHenyeyGreenstein) GroupLine(out) << s.criop.g;
  if (s.citype.iphase == Iphase::kFournierForand) GroupLine(out) << s.criop.n << s.criop.mu;
  if (s.citype.iphase == Iphase::kTextOnly)
    out << kept.phase5_text.full() << '\n';  // read, so written back
  const Crsurf& sky = s.crsurf;
  GroupLine(out) << sky.windspeed << sky.wavenm << s.cisurf.iskymodel;
  switch (s.cisurf.iskymodel) {
    case Iskymodel::kIdealized:
      GroupLine(out) << sky.thetasun << sky.phisun << s.criop.c << sky.Rsky << sky.Edtotl;
      break;
    case Iskymodel::kSemiEmpirical:
      GroupLine(out) << sky.thetasun << sky.phisun << kept.semi_empirical_extra;
      break;
    case Iskymodel::kComputedSun: {
      GroupLine line(out);
      line << kept.computed_sun_lead << sky.latitude << sky.longitude;
      for (float v : kept.computed_sun_tail) line << v;
      break;
    }
    default:
      break;
  }
  {
    GroupLine line(out);
    line << s.cigrid.ntheta;
    for (int k = 1; k <= s.cigrid.ntheta + 1; ++k) line << s.crgrid.thetabnd(k);
  }
  {
    GroupLine line(out);
    line << s.cigrid.nphi;
    for (int k = 1; k <= s.cigrid.nphi; ++k) line << s.crgrid.phibnd(k);
  }
  GroupLine(out) << s.citype.nRays << s.citype.iseed << s.crtemp.epsRaywt;
}

void rewrite_defaults(const std::filesystem::path& path, const RunState& s,
                      const DefaultsKept& kept) {
  AtomicFile file(path);
  write_defaults(file.stream(), s, kept);
  file.commit();
}

}  // namespace korva
