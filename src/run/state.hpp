// The run state: every record through which the operations of one run meet.
//
// One RunState is created per run and passed by reference. Members keep their
// documented names and, for inputs, 32-bit types (reals float, integers
// std::int32_t); weight sums are double and counts that can pass 2^31 are
// 64-bit; ray positions, which live in the tracer, are double. Inputs keep
// the units they are given in (angles in degrees); what the run derives from
// them, in the units the trace and the sky work in, is one record, derived,
// and what the run produces is another, results.
//
// Key to the names. A record is named C, then r when it holds (mainly) reals
// or i when it holds integers (neither when mixed), then its subject:
// Crdetect the detector's reals, Ciweight the integer tallies, Ccoral the
// reef. Members keep the model's names: a trailing D is the detector's (xD,
// thetaD, FOVhalf its field-of-view half-angle), i- prefixes an integer code
// or switch (iphase, isensor, iskymodel, itrack), n- a count (nRays, nsum,
// ntir), w- a weight (wsum), eps- a threshold (epsRaywt), and
// sun/sky/top/wall say where a value belongs (thetasun, Rsky, Rtop, Rwall).
// Units are given in brackets; [1] is a pure number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <numbers>
#include <vector>

#include "run/arrays.hpp"
#include "run/elapsed.hpp"
#include "run/unit_spread.hpp"

namespace korva {

// The codes of the detector type (isensor), the phase function (iphase) and
// the sky model (iskymodel), with the first and last valid code of each.
struct Isensor {
  static constexpr std::int32_t kRadiance = 1;       // top-hat field of view
  static constexpr std::int32_t kTsrb = 2;           // TSRB Lu sensor
  static constexpr std::int32_t kPlane = 3;          // cosine response
  static constexpr std::int32_t kHemispherical = 4;  // uniform over 2pi
  static constexpr std::int32_t kScalar = 5;         // uniform over 4pi
  static constexpr std::int32_t kFirst = kRadiance;
  static constexpr std::int32_t kLast = kScalar;
};
struct Iphase {
  static constexpr std::int32_t kNone = 0;  // no scattering
  static constexpr std::int32_t kIsotropic = 1;
  static constexpr std::int32_t kHenyeyGreenstein = 2;
  static constexpr std::int32_t kPetzold = 3;
  static constexpr std::int32_t kFournierForand = 4;
  // Read from the defaults file with a text line, but not traceable.
  static constexpr std::int32_t kTextOnly = 5;
  static constexpr std::int32_t kFirst = kNone;
  static constexpr std::int32_t kLast = kFournierForand;
};
struct Iskymodel {
  static constexpr std::int32_t kIdealized = 1;
  static constexpr std::int32_t kSemiEmpirical = 2;
  static constexpr std::int32_t kComputedSun = 3;  // semi-empirical, Sun from date, time, place
  static constexpr std::int32_t kFirst = kIdealized;
  static constexpr std::int32_t kLast = kComputedSun;
};

// Reef geometry (its event counts are run counters, in Cnphot).
struct Ccoral {
  float z2deep = 0.0F;  // kill depth [m]
  float ztop = 0.0F;    // depth of the reef top [m]
  float Rtop = 0.0F;    // reflectance of the reef top [1]
  float Rwall = 0.0F;   // reflectance of the reef wall [1]
  bool operator==(const Ccoral&) const = default;
};

// The detector.
struct Crdetect {
  float xD = 0.0F;           // detector x, away from the wall [m]
  float yD = 0.0F;           // detector y, along the wall [m]
  float zD = 0.0F;           // detector depth [m]
  float thetaD = 0.0F;       // nadir angle of the viewing direction [deg]
  float phiD = 0.0F;         // azimuth of the viewing direction, from +x [deg]
  std::int32_t isensor = 0;  // 1 radiance, 2 TSRB, 3 plane, 4 hemispherical scalar, 5 scalar
  float FOVhalf = 0.0F;      // field-of-view half-angle in water [deg]
  Text<31> quantity;         // name of the estimated quantity
  bool operator==(const Crdetect&) const = default;
};

// Inherent optical properties of the water.
struct Criop {
  float a = 0.0F;   // absorption coefficient [1/m]
  float b = 0.0F;   // scattering coefficient [1/m]
  float g = 0.0F;   // Henyey-Greenstein asymmetry parameter [1]
  float n = 0.0F;   // Fournier-Forand real index parameter [1]
  float mu = 0.0F;  // Fournier-Forand slope parameter [1]
  bool operator==(const Criop&) const = default;
};

// Integer run controls.
struct Citype {
  std::int32_t iphase = 0;  // 0 none, 1 isotropic, 2 HG, 3 Petzold, 4 Fournier-Forand
  std::int64_t nRays = 0;   // rays to start from the detector (the reference stream: < 2^31)
  std::int32_t iseed = 0;   // seed of the random streams (the live state: results.stream_state)
  bool operator==(const Citype&) const = default;
};

// The angle constants: floats rounded from extended-precision arithmetic on
// pi, the values the reference mode's numbers have always been formed with.
struct Constants {
  static constexpr float twopi = static_cast<float>(2.0L * std::numbers::pi_v<long double>);
  static constexpr float rad2deg = static_cast<float>(180.0L / std::numbers::pi_v<long double>);
  static constexpr float deg2rad = 1.0F / rad2deg;
};

// Run limits.
struct Crtemp {
  float epsRaywt = 0.0F;  // rays lighter than this are dropped [1]
  float maxhours = 0.0F;  // wall-clock limit of tracing [h]
  bool operator==(const Crtemp&) const = default;
};

// Sky-grid sizes.
struct Cigrid {
  std::int32_t ntheta = 0;  // theta bands, polar cap included (<= 30)
  std::int32_t nphi = 0;    // phi sectors (<= 30)
  bool operator==(const Cigrid&) const = default;
};

// Sky-grid boundaries [deg] (the derived copy: [rad]).
struct Crgrid {
  Array1<float, kMaxBands + 1> thetabnd;  // ntheta + 1 ascending polar angles from the zenith
  Array1<float, kMaxSectors + 1> phibnd;  // nphi ascending azimuths; sector 1 wraps through 0
  bool operator==(const Crgrid&) const = default;
};

// Solid-angle factors of the bands and sectors.
struct Csldang {
  Array1<float, kMaxBands> dmu;     // cos thetabnd(i) - cos thetabnd(i+1)
  Array1<float, kMaxSectors> dphi;  // sector widths [rad]
  Array1<float, kMaxBands> mucen;   // mean cosine of each band; 1 for the cap
  bool operator==(const Csldang&) const = default;
};

// Solid angles of the sky quads.
struct Ccdm {
  QuadArray<float> skyomega;  // solid angle of each sky quad [sr]
  bool operator==(const Ccdm&) const = default;
};

// What the run derives from its inputs, in the units the trace and the sky
// work in: computed once after set-up (derive), the inputs themselves stay as
// given.
struct Derived {
  float FOVhalf = 0.0F;  // field-of-view half-angle in water [rad]
  float omegaD = 0.0F;   // solid angle of the detector's field of view [sr]
  Crgrid grid;           // sky-grid boundaries [rad]
  Csldang csldang;       // the grid's solid-angle factors
  Ccdm ccdm;             // the sky quads' solid angles
  float c = 0.0F;        // beam attenuation a + b [1/m]
  float omega0 = 0.0F;   // single-scattering albedo b / c [1]
  bool operator==(const Derived&) const = default;
};

// Weight tallies per sky quad.
struct Crweight {
  QuadArray<double> wsum;  // weight leaving the surface per quad; per ray started after tracing
  bool operator==(const Crweight&) const = default;
};

// Ray counts per sky quad and at the surface.
struct Ciweight {
  QuadArray<std::int64_t> nsum;  // rays tallied per quad
  std::int64_t ntir = 0;         // rays totally internally reflected at the surface
  std::int64_t nanomal = 0;      // anomalous trajectories not tallied
  bool operator==(const Ciweight&) const = default;
};

// Ray-track settings.
struct Cfiles {
  Text<80> auxfile;         // carried through the defaults file unchanged
  std::int32_t itrack = 0;  // 1 when the run writes ray tracks (for the first ntrack rays)
  std::int32_t ntrack = 0;  // rays tracked from the first; < 1 means all
  bool operator==(const Cfiles&) const = default;
};

// Run counters.
struct Cnphot {
  std::int64_t nstarted = 0;  // rays started
  float npaths = 0.0F;        // free paths drawn; a float count, printed truncated
  // The same count kept exactly: a float count stops growing at 2^24 paths.
  std::int64_t npaths_count = 0;
  std::int64_t ntopref = 0;   // rays reflected by the reef top
  std::int64_t nwallref = 0;  // rays reflected by the reef wall
  std::int64_t ntoodeep = 0;  // rays killed for reaching z2deep
  bool operator==(const Cnphot&) const = default;
};

// Refractive index.
struct Crnreal {
  float nwater = 0.0F;  // index of refraction of sea water
  bool operator==(const Crnreal&) const = default;
};

// Sun, sky and sea surface.
struct Crsurf {
  float thetasun = 0.0F;    // Sun zenith angle of the defaults file [deg]; 0 after set-up
  float phisun = 0.0F;      // Sun azimuth of the defaults file [deg]; 0 after set-up
  float cloudcover = 0.0F;  // [percent]
  float Edtotl = 0.0F;      // total plane irradiance above the surface, idealized sky [W/(m^2 nm)]
  float Rsky = 0.0F;        // sky / total plane irradiance [1]
  float latitude = 0.0F;    // [deg, N positive]
  float longitude = 0.0F;   // [deg, E positive]
  float gmt = 0.0F;         // time of day [h GMT]
  float Ccos = 0.0F;        // cosine-sky parameter C [1]
  float windspeed = 0.0F;   // [m/s]
  float winddir = 0.0F;     // azimuth the wind blows toward, from +x toward +y [deg]
  float wavenm = 0.0F;      // [nm]
  bool operator==(const Crsurf&) const = default;
};

// Sky model and date.
struct Cisurf {
  std::int32_t iskymodel = 0;  // 1 idealized, 2 semi-empirical, 3 semi-empirical with computed Sun
  std::int32_t jday = 0;       // day of year
  bool operator==(const Cisurf&) const = default;
};

// Run title, phase-function description and root name of the output files.
struct Ctitle {
  Text<80> title;
  Text<80> phasename;
  Text<32> rootname;
  bool operator==(const Ctitle&) const = default;
};

// Run time.
struct Ctime {
  float elapsed = 0.0F;  // elapsed wall-clock time of the run [s]
  bool operator==(const Ctime&) const = default;
};

// Weight that leaves a trace other than through a sky quad, summed over the
// rays as it is lost (not divided by the rays started, unlike wsum): rays ended
// on anomalous trajectories (a segment in the wall plane, or one reaching the
// surface without changing depth) and surface reflections that still point
// upward after the last allowed crossing, discarded. Users compare them with
// `reached`, the weight of every ray that met the surface from below.
struct LostWeight {
  double anomalous = 0.0;
  double discarded = 0.0;
  double reached = 0.0;
  LostWeight& operator+=(const LostWeight& o) {
    anomalous += o.anomalous;
    discarded += o.discarded;
    reached += o.reached;
    return *this;
  }
  bool operator==(const LostWeight&) const = default;
};

// What a run produces, apart from what it takes: tracing's tallies and
// counts, the spread of the unit estimates, how tracing ended and the run's
// elapsed time. Set-up leaves it empty; nothing in it is an input.
struct RunResults {
  Crweight crweight;
  Ciweight ciweight;
  Cnphot cnphot;
  LostWeight lost;
  // The spread of the unit estimates: every standard error reported.
  UnitSpread spread;
  // Draws of the reference stream's two states beyond its period (0: none
  // repeated).
  std::int64_t repeated_draws = 0;
  // The reference stream's live state after its last draw (the seed stays in
  // citype.iseed), and whether tracks were still written when tracing ended
  // (they stop after ntrack rays; cfiles.itrack keeps whether the run writes
  // them).
  std::int32_t stream_state = 0;
  bool tracking = false;
  Ctime ctime;
  // With the point Sun, for each of its directions the weight per ray
  // started per steradian of air about that direction (empty with the quad
  // Sun).
  std::vector<double> sun_point;
  // A spectral run's weights by band (Tally::spectral), per ray started.
  struct Spectral {
    std::vector<double> quads;  // per sky quad a row of padded bands
    std::vector<double> suns;   // per point Sun direction the same
    bool operator==(const Spectral&) const = default;
  } spectral;
  bool operator==(const RunResults&) const = default;
};

struct RunState {
  Ccoral ccoral;
  Crdetect crdetect;
  Criop criop;
  Citype citype;
  Crtemp crtemp;
  Cigrid cigrid;
  Crgrid crgrid;
  Derived derived;
  Cfiles cfiles;
  Crnreal crnreal;
  Crsurf crsurf;
  Cisurf cisurf;
  Ctitle ctitle;

  // The run's elapsed-time origin; its first reading starts the clock.
  ElapsedTimer timer;
  // The per-ray mode's Russian roulette for faint rays; off (the weight
  // floor instead) only to measure what it saves.
  bool roulette = true;
  RunResults results;
};

// The transmitted weight and ray count over the grid's quads (the polar cap
// once, bands 2..ntheta by sectors 1..nphi).
struct GridTotals {
  double weight = 0.0;
  std::int64_t count = 0;
};
GridTotals grid_totals(const RunState& s);

// Stores the built-in values that precede set-up: tracks on for the first 20
// rays and the water index. Stream handles are attached by the driver.
void store_builtins(RunState& s);

// The field-of-view half-angle in radians with its solid angle, and c = a + b
// and omega0 = b / c.
void derive_optics(RunState& s);

// Everything the run derives from its inputs: the sky grid's (derive_sky_grid)
// and the optics' (derive_optics). Runs once after set-up, before the
// printout's inputs; the inputs are left as given, so running it again
// changes nothing.
void derive(RunState& s);

}  // namespace korva
