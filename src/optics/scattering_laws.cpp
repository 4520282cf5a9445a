/*
 * Turns a phase function code into the variant the tracer visits; the tabulated laws borrow their
 * tables from the samplers and own nothing.
 */
#include "optics/scattering_laws.hpp"

#include <stdexcept>

#include "optics/samplers.hpp"
#include "run/state.hpp"

namespace korva {
namespace {

// The pointer leads into the optional itself, so the Samplers must outlive the law and keep that
// table in place. An empty optional throws here, before a law can hold it.
template <class Table>
const Table* prepared(const std::optional<Table>& table) {
  if (!table) throw std::logic_error("tracing started before its samplers were prepared");
  return &*table;
}

}  // namespace

ScatteringLaw scattering_law(std::int32_t iphase, float g, const Samplers& samplers) {
  switch (iphase) {
    case Iphase::kNone:
      return NoScattering{};
    case Iphase::kIsotropic:
      return IsotropicScattering{};
    case Iphase::kHenyeyGreenstein:
      // g = 0 has no Henyey-Greenstein form: it scatters isotropically.
      if (g == 0.0F) return IsotropicScattering{};
      // The constructor divides by 2 g, so g must not be zero here.
      return HenyeyGreensteinScattering(g);
    case Iphase::kPetzold:
      return PetzoldScattering{prepared(samplers.petzold)};
    case Iphase::kFournierForand:
      return FournierForandScattering{prepared(samplers.fournier_forand)};
    default:
      // ScatteringMixture is not built from a code here.
      throw std::logic_error("no scattering law for this phase function code");
  }
}

}  // namespace korva
