/*
 * Keeps one table row per phase function and answers questions about the laws by walking it.
 * Lookups match the iphase code rather than the row position, while the joined texts follow row
 * order. Rows hold plain function pointers, so text that depends on the inputs is formed from the
 * Criop passed at the call.
 */
#include "run/phase_laws.hpp"

#include "numerics/fixed_format.hpp"

namespace korva {
namespace {

std::string no_line(const Criop&) {
  return "";
}

// Row order sets the order of codes in the joined texts. A law with fewer than two parameters
// leaves the rest as empty views, and an untraced row stays findable by code but is left out of
// those texts.
const std::array<PhaseLaw, 6> kLaws = {{
    {Iphase::kNone,
     true,
     "0 none",
     {},
     "     no scattering (psi = 0)",
     " enter 0 for no scattering (psi = 0)",
     [](const Criop&) -> std::string { return "no scattering (psi = 0)"; },
     no_line,
     no_line},
    {Iphase::kIsotropic,
     true,
     "1 isotropic",
     {},
     "     isotropic",
     " enter 1 for isotropic ",
     [](const Criop&) -> std::string { return "isotropic phase function"; },
     no_line,
     no_line},
    {Iphase::kHenyeyGreenstein,
     true,
     "2 Henyey-Greenstein",
     {"g"},
     "     a one-term Henyey-Greenstein defined by g",
     " enter 2 for one-term Henyey-Greenstein",
     [](const Criop& w) {
       // The number is padded to width 6, so leading blanks are cut to leave one space after the
       // equals sign.
       const std::string v = fmt_f(w.g, 6, 3);
       return "Henyey-Greenstein phase function with g = " + v.substr(v.find_first_not_of(' '));
     },
     no_line,
     no_line},
    {Iphase::kPetzold,
     true,
     "3 Petzold",
     {},
     "     Petzold \"average particle\"",
     " enter 3 for Petzold \"average particle\"",
     [](const Criop&) -> std::string { return "Petzold average-particle phase function"; },
     no_line,
     no_line},
    {Iphase::kFournierForand,
     true,
     "4 Fournier-Forand",
     {"n", "mu"},
     "     Fournier-Forand defined by n and mu",
     " enter 4 for Fournier-Forand",
     [](const Criop&) -> std::string { return "Fournier-Forand phase function"; },
     [](const Criop& w) {
       return "                    with n, mu =" + fmt_f(w.n, 6, 3) + fmt_f(w.mu, 6, 3) + '\n';
     },
     [](const Criop& w) {
       return " with n =" + fmt_f(w.n, 7, 4) + " and mu =" + fmt_f(w.mu, 7, 4) + '\n';
     }},
    {Iphase::kTextOnly,
     false,
     "",
     {"phase_text"},
     "",
     "",
     [](const Criop&) -> std::string { return ""; },
     no_line,
     no_line},
}};

}  // namespace

std::span<const PhaseLaw> phase_laws() {
  return kLaws;
}

// The pointer refers into the static table, so callers must not free it.
const PhaseLaw* phase_law(std::int32_t iphase) {
  for (const PhaseLaw& law : kLaws) {
    if (law.iphase == iphase) return &law;
  }
  return nullptr;
}

bool phase_law_uses(std::int32_t iphase, std::string_view parameter) {
  const PhaseLaw* law = phase_law(iphase);
  if (law == nullptr) return false;
  for (std::string_view p : law->parameters) {
    // Skipping empty slots keeps an empty name from matching a law's unused entries.
    if (!p.empty() && p == parameter) return true;
  }
  return false;
}

// For "g" this gives "iphase 2"; a parameter used by no traced law, such as "phase_text", gives
// "iphase" alone.
std::string phase_codes_using(std::string_view parameter) {
  std::string text = "iphase";
  const char* separator = " ";
  for (const PhaseLaw& law : kLaws) {
    if (!law.traced || !phase_law_uses(law.iphase, parameter)) continue;
    text += separator + std::to_string(law.iphase);
    separator = ", ";
  }
  return text;
}

const std::string& phase_codes_text() {
  // Built once on the first call, so the returned reference stays valid.
  static const std::string text = [] {
    std::string t;
    for (const PhaseLaw& law : kLaws) {
      if (!law.traced) continue;
      if (!t.empty()) t += ", ";
      t += law.code_text;
    }
    return t;
  }();
  return text;
}

}  // namespace korva
