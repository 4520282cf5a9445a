// The radiance of every sky quad for one Sun geometry (qasky) and the
// detector's estimate from the traced tallies (transwt).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "run/state.hpp"
#include "sky/clear_sky_data.hpp"
#include "sky/cosine_sky.hpp"
#include "sky/hcnrad.hpp"
#include "sky/radtran.hpp"
#include "sky/sun_loop.hpp"

namespace korva {

struct SkyOutputs {
  std::ostream* printout = nullptr;  // model descriptions and checks
  std::ostream* console = nullptr;   // the check block and stop messages
};

// The sky models of one run with their first-call state: descriptive blocks
// are written during the first Sun geometry only.
// The detector's factor from weighted sky radiance to its reading (1, pi,
// 2 pi, 4 pi by detector type) and the units text of the reading.
float detector_factor(const RunState& s, std::string& unitstext);

// From weighted sky radiance to the detector's reading: nwater^2 times the
// detector factor.
double estimate_scale(const RunState& s);

class SkyRadiance {
 public:
  // `data` is the clear-sky table, needed by the semi-empirical sky only;
  // `sun` says whether the direct Sun is spread over its quad or, as a point,
  // reaches the estimate from the point Sun's own tallies.
  explicit SkyRadiance(const ClearSkyTable* data, SunModel sun = SunModel::kQuad);

  // Fills sky's skyrad, irsun, issun and edair for the Sun at its (thetasun,
  // phisun), from the inputs and derived values of `s`: the model's shape
  // over the quads, scaled to the model's diffuse irradiance, plus the direct
  // Sun spread over its quad.
  void qasky(const RunState& s, Cqasky& sky, const SkyOutputs& out);
  // The detector's estimate for the Sun geometry of `sky` (its sky filled
  // as qasky fills it) and its units (15 characters): radiance
  // [W/(m^2 sr nm)] or irradiance [W/(m^2 nm)].
  float transwt(const RunState& s, Cqasky& sky, const SkyOutputs& out, std::string& unitstext);

  // The standard error of transwt()'s estimate under the sky of `sky`, from
  // the spread of the units' estimates; NaN for fewer than two units.
  double standard_error(const RunState& s, const Cqasky& sky) const;

 private:
  float model(const RunState& s, float& thetas, float phis, float theta, float phi,
              const SkyOutputs& out);

  CosineSky cosine_;
  HarrisonCoombes harrison_coombes_;
  std::optional<RadTran> radtran_;
  SunModel sun_;
  bool started_ = false;
};

}  // namespace korva
