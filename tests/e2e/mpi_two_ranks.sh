#!/usr/bin/env bash
# The distributed mode: two (and three) MPI processes give the same table file as one
# process with the same per-ray streams. Usage: mpi_two_ranks.sh KORVA MPIEXEC SOURCE_DIR
set -euo pipefail
korva=$1 mpiexec=$2 src=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/work" "$root/output/Printout" "$root/output/Ray_tracks" "$root/output/Efiles"
cp "$src/examples/wall/defaults_wall.txt" "$root/work/"
cd "$root/work"
args=(--batch --quiet --set nRays=40000 --results ../run.json)
"$korva" "${args[@]}" --streams per-ray --threads 1
cp ../output/Efiles/wall_example_table.txt ../one.txt
cp ../output/Ray_tracks/wall_example_ray_tracks.txt ../one_tracks.txt
# Two processes, and three: chunk c goes to process c mod 3, and the last
# process is not the one after 0 (with two they coincide).
for n in 2 3; do
  rm ../output/Efiles/wall_example_table.txt
  OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 \
    "$mpiexec" --oversubscribe -np "$n" "$korva" "${args[@]}" --threads 1 </dev/null
  cmp ../one.txt ../output/Efiles/wall_example_table.txt
  cmp ../one_tracks.txt ../output/Ray_tracks/wall_example_ray_tracks.txt
  grep -q '"mode": "per-ray"' ../run.json
  grep -q "\"processes\": $n" ../run.json
done
# An error-targeted run stops at the same ray on two processes as on one.
targeted=(--batch --quiet --set nRays=400000 --target-error 0.2 --results ../target.json)
"$korva" "${targeted[@]}" --streams per-ray --threads 1
cp ../output/Efiles/wall_example_table.txt ../one.txt
grep -q '"ended": "target reached"' ../target.json
rays=$(grep '"rays_started"' ../target.json)
OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 \
  "$mpiexec" --oversubscribe -np 2 "$korva" "${targeted[@]}" --threads 1 </dev/null
cmp ../one.txt ../output/Efiles/wall_example_table.txt
[ "$rays" = "$(grep '"rays_started"' ../target.json)" ]
# Checkpoints cross process counts: two processes save (every unit, so the
# file holds the state before the last unit) and one process resumes, and the
# other way round; both give the table of the run never stopped.
ckpt=(--batch --quiet --set nRays=40000 --threads 1)
"$korva" "${ckpt[@]}" --streams per-ray
cp ../output/Efiles/wall_example_table.txt ../one.txt
OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 \
  "$mpiexec" --oversubscribe -np 2 "$korva" "${ckpt[@]}" --checkpoint ../two.ckpt \
  --checkpoint-every 0 </dev/null
rm ../output/Efiles/wall_example_table.txt
"$korva" "${ckpt[@]}" --streams per-ray --resume ../two.ckpt
cmp ../one.txt ../output/Efiles/wall_example_table.txt
"$korva" "${ckpt[@]}" --streams per-ray --checkpoint ../one.ckpt --checkpoint-every 0
rm ../output/Efiles/wall_example_table.txt
OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 \
  "$mpiexec" --oversubscribe -np 2 "$korva" "${ckpt[@]}" --resume ../one.ckpt </dev/null
cmp ../one.txt ../output/Efiles/wall_example_table.txt
# The point Sun's own tallies are summed across processes like the quads'.
point=(--batch --quiet --set nRays=20000 --sun point --threads 1)
"$korva" "${point[@]}" --streams per-ray
cp ../output/Efiles/wall_example_table.txt ../one.txt
rm ../output/Efiles/wall_example_table.txt
OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 \
  "$mpiexec" --oversubscribe -np 2 "$korva" "${point[@]}" </dev/null
cmp ../one.txt ../output/Efiles/wall_example_table.txt
# A spectral run's bands, PAR and their errors are gathered across processes
# as one process gathers them.
printf 'wavelength,direct,diffuse\n400,0.7,0.3\n700,0.8,0.2\n' > ../sky.csv
spectral=(--batch --quiet --set nRays=20000 --wavelengths 400:700:50 --bio-optical chl=0.2
          --sky-spectrum ../sky.csv --threads 1)
records() { python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1]))["records"]))' "$1"; }
"$korva" "${spectral[@]}" --streams per-ray --results ../spectral.json
records ../spectral.json > ../one_spectral.txt
grep -q '"par_standard_error"' ../spectral.json
OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 \
  "$mpiexec" --oversubscribe -np 2 "$korva" "${spectral[@]}" --results ../spectral.json </dev/null
records ../spectral.json > ../two_spectral.txt
cmp ../one_spectral.txt ../two_spectral.txt
echo "two and three MPI processes match one process: 6 passed, 0 failed"
