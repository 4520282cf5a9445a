// SHA-256 of a byte string (FIPS 180-4), for the results' provenance: a data
// file is named by its checksum as well as its path, so a changed copy shows.
#pragma once

#include <string>
#include <string_view>

namespace korva {

// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace korva
