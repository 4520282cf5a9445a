// The water optics data file the program ships, read once for the tests.
#pragma once

#include <filesystem>

#include "optics/water_optics.hpp"

namespace korva::test {

inline const std::filesystem::path& water_optics_path() {
  static const std::filesystem::path path =
      std::filesystem::path(KORVA_SOURCE_DIR) / "data" / "water_optics.txt";
  return path;
}

inline const WaterOpticsData& shipped_water_optics() {
  static const WaterOpticsData data = WaterOpticsData::read(water_optics_path());
  return data;
}

}  // namespace korva::test
