// Fixed-field and free-form number formatting. Every fixed layout of the
// program goes through these, so that all share one rule: a number too wide
// for its field fills the field with asterisks. All output uses the "C" locale.
//
// Any width and precision may be passed: a negative one counts as 0 (a width
// of 0 is an empty field, so any number shows as ""), and one above 1000 as
// 1000. Nothing throws but for lack of memory.
#pragma once

#include <cstdint>
#include <string>

namespace korva {

// A field of w asterisks.
std::string asterisks(int w);

// printf "%w.df": fixed point, right-aligned. When the number needs one column
// more than w and has a lone zero before the point, the zero is dropped
// (".500" in 4 columns), as fixed-column readers of such tables expect.
std::string fmt_f(double v, int w, int d);

// printf "%wd": integer, right-aligned.
std::string fmt_d(std::int64_t v, int w);

// A count right-aligned in w columns, the field widened (never asterisks)
// when it has more digits: a count that fits keeps the layout, a larger one
// is still read right.
std::string fmt_count(std::int64_t v, int w);

// Exponent form with one digit before the point and d after, "d.dddE+dd"
// (printf "%w.dE"), right-aligned in w columns.
std::string fmt_pe(double v, int w, int d);

// Exponent form with a mantissa below 1 and d significant digits (at least
// one), "0.dddE+dd", right-aligned in w columns; the leading zero goes when
// there is no room.
std::string fmt_e(double v, int w, int d);

// Free-form numbers: the shortest text that reads back as the same value
// ("0.1", "1e-06", "90"); used on free-form lines and in rewritten files.
std::string free_real(float v);
std::string free_real(double v);
std::string free_int(std::int64_t v);

}  // namespace korva
