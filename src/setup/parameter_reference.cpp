/*
 * Writes the manual's table of run parameters by joining each row of run_parameters() with a
 * sentence kept here under the same name. The name, unit, kind and allowed values come from the
 * row, the meaning from the sentence. The two lists must cover the same names: a row without a
 * sentence, or a differing number of entries, ends in std::logic_error instead of a page. The page
 * is built in memory and handed back whole, so a failure leaves no partial text behind.
 */
#include "setup/parameter_reference.hpp"

#include <array>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "setup/parameters.hpp"

namespace korva {
namespace {

// One sentence a parameter, keyed by the table's names. The allowed values
// and the conditions under which a value is used come from the table itself.
constexpr std::array<std::pair<std::string_view, std::string_view>, 34> kDescriptions = {{
    {"rootname",
     "The name every output file of the run starts with "
     "(`<rootname>_Printout.txt`, `<rootname>_table.txt`, ...)."},
    {"title", "The run's title, written at the head of the printout and the estimate table."},
    {"ztop",
     "Depth of the reef top, the plane z = ztop over x < 0; the reef is a solid block "
     "below it."},
    {"z2deep", "Kill depth: a ray that reaches it is ended (it stands for the dark water below)."},
    {"Rtop", "Reflectance of the reef top (Lambertian)."},
    {"Rwall", "Reflectance of the reef wall, the plane x = 0 below ztop (Lambertian)."},
    {"xD", "Detector position across the wall: its distance from the wall into open water."},
    {"yD", "Detector position along the wall."},
    {"zD", "Detector depth (z positive downward, 0 at the sea surface)."},
    {"thetaD",
     "Polar angle of the direction the detector looks along, from +z (down): 0 looks "
     "down, 90 horizontally, 180 up at the surface."},
    {"phiD",
     "Azimuth of the direction the detector looks along, from +x toward +y: 0 looks "
     "away from the wall, 180 at it."},
    {"isensor",
     "Detector type; setting it also sets the quantity named in the outputs and, for "
     "every type but the radiance sensor, FOVhalf."},
    {"FOVhalf", "Half-angle of the radiance sensor's top-hat field of view."},
    {"a", "Absorption coefficient of the water."},
    {"b", "Scattering coefficient of the water (c = a + b is the attenuation)."},
    {"iphase", "Phase function of the water's scattering."},
    {"g",
     "Asymmetry parameter (mean cosine) of the Henyey-Greenstein phase function; 0 is "
     "traced as isotropic."},
    {"n",
     "Real index of refraction of the particles, relative to water, of the "
     "Fournier-Forand phase function."},
    {"mu",
     "Slope of the Junge (hyperbolic) particle size distribution of the Fournier-Forand "
     "phase function."},
    {"windspeed",
     "Wind speed above the sea, which sets the Cox-Munk slope variances of the "
     "surface's facets; 0 is a level sea."},
    {"winddir", "Azimuth the wind blows toward; it turns the slope law and nothing else."},
    {"iskymodel",
     "Sky model: the idealized cosine sky (Edtotl, Rsky, Ccos) or the "
     "semi-empirical clear-sky irradiance with Harrison and Coombes radiances "
     "(wavenm, cloudcover; model 3 computes the Sun's zenith angle from jday, gmt, "
     "latitude and longitude)."},
    {"cloudcover",
     "Cloud cover of the semi-empirical sky: it mixes the clear and overcast sky "
     "radiance distributions and corrects the clear-sky irradiance for clouds."},
    {"wavenm", "Wavelength of the semi-empirical sky's irradiance, from the clear-sky table."},
    {"Edtotl",
     "Total (Sun + sky) plane irradiance just above the sea surface of the idealized "
     "sky, reported as Ed(air); every estimate scales with it."},
    {"Rsky",
     "Share of Edtotl that comes from the sky rather than the direct Sun: 0 is the Sun "
     "in a black sky, 1 a sky with no Sun visible."},
    {"Ccos",
     "Cosine parameter C of the idealized sky's radiance, L(theta) proportional to 1 + "
     "C cos(theta): 0 a uniform background sky, 1.25 a heavily overcast one."},
    {"jday",
     "Day of the year of the semi-empirical sky (the Earth-Sun distance; with iskymodel "
     "3 also the Sun's position)."},
    {"latitude", "Site latitude, north positive, for the computed Sun (iskymodel 3)."},
    {"longitude", "Site longitude, east positive, for the computed Sun (iskymodel 3)."},
    {"gmt", "Time of day (UTC) for the computed Sun (iskymodel 3)."},
    {"nRays", "Rays traced backward from the detector (with an error target, the upper limit)."},
    {"iseed", "Seed of the random streams: the same inputs and seed give the same numbers."},
    {"epsRaywt",
     "Reference mode only: a ray whose weight falls below this is dropped (the "
     "per-ray mode plays Russian roulette instead)."},
}};

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// here when a kind is added. The return after it serves a value without a case and would leave the
// kind cell blank.
const char* kind_text(ValueKind kind) {
  switch (kind) {
    case ValueKind::real:
      return "real";
    case ValueKind::whole:
      return "whole";
    case ValueKind::text:
      return "text";
  }
  return "";
}

}  // namespace

// The view points at string literals, so it stays valid for the whole run and the caller need not
// copy it. The comparison is exact, case included: "ztop" is found, "Ztop" gives an empty view.
std::string_view parameter_description(std::string_view name) {
  for (const auto& [key, text] : kDescriptions) {
    if (key == name) return text;
  }
  return {};
}

std::string parameter_reference_markdown() {
  std::ostringstream out;
  // The heading row and the dashes below it have five columns, and so must each row streamed in
  // the loop; a new column has to be added in all three places. The blank line before the heading
  // row separates the table from the paragraph, which Markdown needs to see a table at all.
  out << "# Run parameters\n\n"
         "<!-- Written by tools/make_reference.py from the program's parameter table; "
         "edit the table, not this page. -->\n\n"
         "Every run parameter, in the order `korva --help` lists them: the names of "
         "`--set NAME=VALUE`, of `korva.run(params)` and of `korva.parameters()`. The values "
         "allowed are checked wherever a value enters (the dialogue, the defaults file as "
         "accepted, `--set`, Python). A condition after the values says when the run uses the "
         "parameter or what its codes mean; a value the run does not use may be anything. "
         "Parameters marked *late* are preset when the defaults are accepted (choosing the "
         "semi-empirical sky presets its date, place and time), so a `--set` of them applies "
         "afterwards.\n\n"
         "| name | unit | kind | values | meaning |\n"
         "|---|---|---|---|---|\n";
  // Rows follow the parameter table, so the order of kDescriptions does not affect the page.
  for (const Parameter& p : run_parameters()) {
    const std::string_view what = parameter_description(p.name);
    // An empty view is the sign of a missing entry, so a description may not be left as an empty
    // string: it would be reported as absent.
    if (what.empty()) {
      throw std::logic_error(std::string("the run parameter ") + p.name +
                             " has no description for the manual");
    }
    // The cells go in unescaped, so a vertical bar in one would begin a new column. For Ccos,
    // which has no unit and is late, the kind cell reads "real, late" and the values cell "0 or
    // 1.25; 0 uniform sky, 1.25 heavy overcast".
    out << "| `" << p.name << "` | " << (*p.unit != '\0' ? p.unit : "") << " | "
        << kind_text(p.kind) << (p.late ? ", late" : "") << " | " << p.range() << " | " << what
        << " |\n";
  }
  // A description of a parameter no longer in the table would go unseen.
  if (run_parameters().size() != kDescriptions.size()) {
    // By now each row of the table has found its sentence, so with unique names on both sides a
    // difference in size means a sentence too many: 34 parameters against 35 descriptions, say,
    // after a row was removed or renamed. The message gives both counts but not the name, which
    // has to be found by comparing the lists.
    throw std::logic_error("the manual describes " + std::to_string(kDescriptions.size()) +
                           " run parameters, the table holds " +
                           std::to_string(run_parameters().size()));
  }
  return out.str();
}

}  // namespace korva
