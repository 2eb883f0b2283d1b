#!/usr/bin/env bash
# The installation run against the engine alone, on the same generated product tree:
#   mkpackage extract --check   (the check pass, then decompress, write, read back, CRC)
#   install_run                 (the installation run with a reporter that keeps the log;
#                                its extraction part, and the whole run)
# Prints the medians and the ratio the target is set on.
#
#   bench/install_compare.sh [RUNS]      (default 5; builds build/release first)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
build=build/release

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 \
  -DDV_SANITIZE=OFF -DDV_TESTS=OFF -DDV_BENCH=ON >/dev/null
nice cmake --build "$build" -j2 --target mkpackage make_tree dvmachine install_run >/dev/null
mk=$PWD/$build/tools/mkpackage
dvm=$PWD/$build/tools/dvmachine
run=$PWD/$build/bench/install_run

work=$(mktemp -d "${TMPDIR:-/tmp}/install-compare-XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
"$build/bench/make_tree" "$work/one" >/dev/null
(cd "$work/one" && "$mk" build manifest.txt -o "$work/one.bz2" >/dev/null)

now() { date +%s%N; }
fresh_machine() {
  chmod -R u+w "$work/m" 2>/dev/null || true
  rm -rf "$work/m"
  "$dvm" init "$work/m" >/dev/null
}

declare -a t_extract t_run t_install c_extract c_run
cpu() { awk '{printf "%.0f", ($1 + $2) * 1e9}' "$work/cpu"; }
for ((i = 0; i < runs; i++)); do
  fresh_machine
  sync
  s=$(now)
  /usr/bin/time -o "$work/cpu" -f "%U %S" \
    "$mk" extract "$work/one.bz2" --machine "$work/m" --check \
    --install-path 'C:\Program Files\Dravik & Rodezura\Marquetta 6' \
    --sample-path 'Marquetta Examples' --temp 'C:\Users\Public\dravik_bench' >/dev/null
  e=$(now)
  t_extract+=($((e - s)))
  c_extract+=("$(cpu)")

  fresh_machine
  sync
  line=$(/usr/bin/time -o "$work/cpu" -f "%U %S" "$run" "$work/one.bz2" "$work/m") || { echo "install_run failed: $line" >&2; exit 1; }
  t_install+=("$(awk '{printf "%.0f", $5 * 1e6}' <<<"$line")")
  c_run+=("$(cpu)")
  t_run+=("$(awk '{printf "%.0f", $2 * 1e6}' <<<"$line")")
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms() { awk -v n="$1" 'BEGIN {printf "%8.1f ms", n / 1e6}'; }
m_extract=$(median "${t_extract[@]}")
m_install=$(median "${t_install[@]}")
m_run=$(median "${t_run[@]}")
echo "medians of $runs runs:"
echo "  mkpackage extract --check      $(ms "$m_extract")"
echo "  installation run, extraction   $(ms "$m_install")"
echo "  installation run, whole        $(ms "$m_run")"
echo "  CPU, mkpackage extract --check $(ms "$(median "${c_extract[@]}")")"
echo "  CPU, installation run (whole)  $(ms "$(median "${c_run[@]}")")"
echo "ratio: extraction / mkpackage extract --check  $(awk -v a="$m_install" -v b="$m_extract" 'BEGIN {printf "%.3f", a / b}')   (target <= 1.1)"
