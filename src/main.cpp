// korva: backward Monte Carlo estimate of what an underwater light sensor
// beside a reef wall reads, for 201 Sun positions.
#include <exception>
#include <iostream>

#include "numerics/errors.hpp"
#include "run/driver.hpp"

namespace {

// Exit statuses: 0 success, 1 documented run stop, 2 bad input, 3 file error,
// 4 anything unexpected.
constexpr int kExitStop = 1;
constexpr int kExitInput = 2;
constexpr int kExitFile = 3;
constexpr int kExitInternal = 4;

}  // namespace

int main() {
  try {
    korva::RunState state;
    korva::run_korva(korva::RunOptions{}, state, std::cin, std::cout);
    return 0;
  } catch (const korva::Stop& e) {
    // An empty text: the stop's own report has been printed already.
    if (*e.what() != '\0') std::cout << e.what() << '\n';
    std::cout << std::flush;
    return kExitStop;
  } catch (const korva::InputError& e) {
    std::cerr << "korva: input error: " << e.what() << '\n';
    return kExitInput;
  } catch (const korva::FileError& e) {
    std::cerr << "korva: file error: " << e.what() << '\n';
    return kExitFile;
  } catch (const std::exception& e) {
    std::cerr << "korva: internal error: " << e.what() << '\n';
    return kExitInternal;
  }
}
