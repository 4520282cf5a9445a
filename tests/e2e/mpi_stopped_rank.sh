#!/usr/bin/env bash
# A signal to a process other than 0 stops the whole distributed run as a
# signal to process 0 would: process 0 says "stopped", never that the time
# limit was exceeded, writes the outputs of the rays merged and ends with the
# status of a run stopped early (0). Usage: mpi_stopped_rank.sh KORVA MPIEXEC SOURCE_DIR
set -uo pipefail
korva=$1 mpiexec=$2 src=$3
root=$(mktemp -d)
run=
trap '[ -n "$run" ] && kill "$run" 2>/dev/null; rm -rf "$root"' EXIT
mkdir -p "$root/work" "$root/output/Printout" "$root/output/Ray_tracks" "$root/output/Efiles"
cp "$src/examples/wall/defaults_wall.txt" "$root/work/"
cd "$root/work"
work=$(pwd -P)
# Far more rays than are traced before the signal; a checkpoint every unit
# shows when process 0 has merged a chunk of process 1 (chunk 1).
OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 \
  "$mpiexec" --oversubscribe -np 2 "$korva" --batch --set nRays=4000000000 --threads 1 \
  --results ../run.json --checkpoint ../run.ckpt --checkpoint-every 0 \
  </dev/null >../out.txt 2>../err.txt &
run=$!
# The second checkpoint (a new file renamed into place) follows chunk 1.
# At most two minutes: a run that never gets there fails, rather than hangs.
first=
for _ in $(seq 1200); do
  kill -0 "$run" 2>/dev/null || break
  inode=$(stat -c %i ../run.ckpt 2>/dev/null) || inode=
  [ -z "$first" ] && first=$inode
  [ -n "$inode" ] && [ "$inode" != "$first" ] && break
  sleep 0.1
done
rank1=
for p in /proc/[0-9]*; do
  [ "$(readlink "$p/cwd" 2>/dev/null)" = "$work" ] || continue
  tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qx 'OMPI_COMM_WORLD_RANK=1' && rank1=${p#/proc/}
done
if [ -z "$rank1" ]; then
  echo "FAILED: process 1 of the run was not found"
  cat ../err.txt
  exit 1
fi
kill -TERM "$rank1"
wait "$run"
status=$?
run=
failed=0
check() {  # what, then the test
  local what=$1
  shift
  if ! "$@"; then
    echo "FAILED: $what"
    failed=$((failed + 1))
  fi
}
check "exit status 0, as for a run stopped early (was $status)" [ "$status" -eq 0 ]
check "the results say stopped" grep -q '"ended": "stopped"' ../run.json
check "the console says stopped" grep -q 'Ray tracing was stopped on request' ../out.txt
check "no time limit is claimed" bash -c '! grep -q "exceeded the maximum" ../out.txt'
check "the table is written" test -s ../output/Efiles/wall_example_table.txt
if [ "$failed" -ne 0 ]; then
  cat ../out.txt ../err.txt
  exit 1
fi
echo "a signal to process 1 stops the run: 5 passed, 0 failed"
