#!/usr/bin/env bash
# The distributed mode refuses processes given different inputs (another
# --set, another defaults file, fewer rays, other Sun directions): one line naming the process, a
# non-zero exit, and the outputs of an earlier run left as they were.
# Usage: mpi_different_inputs.sh KORVA MPIEXEC SOURCE_DIR
set -uo pipefail
korva=$1 mpiexec=$2 src=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/work" "$root/output/Printout" "$root/output/Ray_tracks" "$root/output/Efiles"
cp "$src/examples/wall/defaults_wall.txt" "$root/work/"
sed '4s/0.15 /0.45 /' "$src/examples/wall/defaults_wall.txt" >"$root/work/other.txt"
printf '30 45\n60 90\n' >"$root/work/suns.txt"
cd "$root/work"
echo "an earlier run" >../output/Efiles/wall_example_table.txt
args=(--batch --quiet --set nRays=20000 --threads 1)
failed=0
run_case() {  # name, then the second process's extra arguments
  local name=$1
  shift
  OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 \
    "$mpiexec" --oversubscribe -np 1 "$korva" "${args[@]}" : -np 1 "$korva" "${args[@]}" "$@" \
    </dev/null >../out.txt 2>../err.txt
  local status=$?
  if [ "$status" -eq 0 ] ||
    ! grep -q '^korva: input error: process 1 of the distributed run has other inputs than process 0' ../err.txt ||
    [ "$(grep -c '^korva:' ../err.txt)" -ne 1 ] ||
    [ "$(cat ../output/Efiles/wall_example_table.txt)" != "an earlier run" ]; then
    echo "FAILED: $name (exit $status)"
    cat ../err.txt
    failed=$((failed + 1))
  fi
}
run_case "another seed" --set iseed=8
run_case "fewer rays" --set nRays=10000
run_case "another defaults file" --defaults other.txt
run_case "a target" --target-error 0.5
run_case "Sun directions of its own" --suns suns.txt
[ "$failed" -eq 0 ] || exit 1
echo "processes with different inputs are refused: 5 passed, 0 failed"
