/*
 * Formats the ray-track text straight onto the caller's stream, holding no state between calls, so
 * the order of header, ray lines and track lines is the caller's to keep.
 */
#include "trace/track_file.hpp"

#include <string>

#include "numerics/fixed_format.hpp"

namespace korva {
namespace {

// Gives a view into the caller's text, not a copy; all blanks give an empty view.
std::string_view strip_leading_blanks(std::string_view t) {
  const std::size_t k = t.find_first_not_of(' ');
  return k == std::string_view::npos ? std::string_view{} : t.substr(k);
}

}  // namespace

void write_track_header(std::ostream& out, const RunState& s) {
  const Crdetect& d = s.crdetect;
  // With a = 0.1 and b = 0.3, c is 0.4 and the omega0 printed below is 0.75.
  const float c = s.criop.a + s.criop.b;
  out << "Ray track file for run:  " << strip_leading_blanks(s.ctitle.title.trimmed()) << '\n';
  // The order must match the labels written after the loop; zbot and Rbottom are the constants 50
  // and 0, not run parameters.
  for (float v : {d.xD, d.yD, d.zD, d.thetaD, d.phiD, 50.0F, 0.0F, s.ccoral.z2deep}) {
    out << fmt_f(v, 8, 2);
  }
  // "yD ,zD" (sic): a fixed output text, kept as scripts match it.
  out << " = xD, yD ,zD, thetaD, phiD, zbot, Rbottom, z2deep\n";
  for (float v : {s.criop.a, s.criop.b, c, s.criop.b / c}) out << fmt_f(v, 8, 3);
  out << " = a, b, c, omega0\n";
  out << "Phase function:  " << strip_leading_blanks(s.ctitle.phasename.trimmed()) << '\n';
  out << "     Nscat        x1             y1             z1             x2             y2      "
         "       z2              r            weight       theta       phi   ray type\n";
}

void write_track_line(std::ostream& out, std::int32_t counter, float x1, float y1, float z1,
                      float x2, float y2, float z2, float r, float weight, float theta_deg,
                      float phi_deg, std::string_view kind) {
  // Numbers that fit their widths fill 10 + 8*15 + 2*10 = 150 columns, so the kind starts at
  // column 153.
  std::string line = fmt_d(counter, 10);
  for (float v : {x1, y1, z1, x2, y2, z2, r, weight}) line += fmt_pe(v, 15, 5);
  line += fmt_f(theta_deg, 10, 3);
  line += fmt_f(phi_deg, 10, 3);
  line += "  ";
  line += kind;
  line += '\n';
  out << line;
}

void write_ray_line(std::ostream& out, std::int64_t iray) {
  out << "Ray =" << fmt_count(iray, 10) << '\n';
}

void write_ray_end_line(std::ostream& out) {
  write_track_line(out, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "end of photon");
}

}  // namespace korva
