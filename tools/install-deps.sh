#!/usr/bin/env bash
# Installs the Debian packages that building, testing or running Korva needs,
# and only those that are missing. Usage: tools/install-deps.sh [build|test|bench|plots|fuzz|docs]
set -euo pipefail

need=(g++ cmake make libcli11-dev nlohmann-json3-dev librandom123-dev)
case "${1:-build}" in
  # The Python module is built where Python is present.
  build) if [ -x /usr/bin/python3 ]; then need+=(python3-dev python3-pybind11 python3-numpy); fi ;;
  test) need+=(googletest libgtest-dev clang-format python3 python3-numpy python3-matplotlib openmpi-bin libopenmpi-dev
              python3-dev python3-pybind11 python3-pytest python3-xarray python3-netcdf4 python3-venv) ;;
  bench) need+=(libbenchmark-dev) ;;
  plots) need+=(python3 python3-numpy python3-matplotlib) ;;
  # libFuzzer and the sanitizer runtimes of Debian 12's clang (14).
  fuzz) need+=(clang libclang-rt-14-dev) ;;
  # The manual: Sphinx with the MyST Markdown parser.
  docs) need+=(python3 python3-sphinx python3-myst-parser) ;;
  *) echo "install-deps.sh: unknown set '$1' (use build, test, bench, plots, fuzz or docs)" >&2; exit 2 ;;
esac

missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
