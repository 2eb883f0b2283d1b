#!/usr/bin/env bash
# A quick installation through the wizard against the same installation without windows:
#   wizard      InstallMarquetta6.05f.exe on one Xvfb server, driven by the run command's
#               script without its screenshots (start page, method page, Install, Next once
#               enabled, last page, Exit)
#   dvinstall   the same start-up and installation run, printing its log
# Each run is a whole process on a fresh machine, the two taking turns. Prints the medians of
# the elapsed and CPU times and the ratio the target is set on.
#
#   bench/wizard_compare.sh [RUNS] [--tree]   (default 5; builds build/release first)
#   --tree: both install the generated product tree of bench/make_tree instead of the demo
#           package (attached to copies of both programs), so the fixed costs of starting
#           weigh less than the extraction, the message pump and the painting.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5
tree=0
for arg in "$@"; do
  case $arg in
  --tree) tree=1 ;;
  *) runs=$arg ;;
  esac
done
build=build/release

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDV_SANITIZE=OFF -DDV_TESTS=OFF \
  -DDV_BENCH=ON >/dev/null
nice cmake --build "$build" -j2 --target installer dvinstall dvmachine mkpackage rescomp make_tree >/dev/null
dvm=$PWD/$build/tools/dvmachine
dvinstall=$PWD/$build/tools/dvinstall
installer=$PWD/$build/installer/InstallMarquetta6.05f.exe

source bench/wizard_common.sh
grep -v '^shot ' scripts/quick-installation.script >"$work/quick.script"

if ((tree)); then
  "$build/bench/make_tree" "$work/tree" >/dev/null
  mk=$PWD/$build/tools/mkpackage
  (cd "$work/tree" && "$mk" build manifest.txt -o "$work/tree.bz2" >/dev/null)
  "$build/tools/rescomp" compile res/installer.rsc "$work/installer.dvres" -D PACKAGE="$work/tree.bz2" >/dev/null
  cp "$installer" "$work/InstallMarquetta6.05f.exe"
  installer=$work/InstallMarquetta6.05f.exe
  "$build/tools/rescomp" attach "$installer" "$work/installer.dvres"
  # dvinstall carries it the same way, so both read the package in place from their file.
  "$build/tools/rescomp" compile tools/dvinstall.rsc "$work/dvinstall.dvres" -D PACKAGE="$work/tree.bz2" \
    -D STRINGS="$PWD/res/strings" >/dev/null
  cp "$dvinstall" "$work/dvinstall"
  dvinstall=$work/dvinstall
  "$build/tools/rescomp" attach "$dvinstall" "$work/dvinstall.dvres"
fi

start_display

now() { date +%s%N; }
cpu() { awk '{printf "%.0f", ($1 + $2) * 1e9}' "$work/cpu"; }
product_tree() { "$dvm" --machine "$work/m" tree 'C:\Program Files\Dravik & Rodezura'; }

declare -a t_wizard t_dvinstall c_wizard c_dvinstall
for ((i = 0; i < runs; i++)); do
  fresh_machine
  sync
  s=$(now)
  DISPLAY=$display DV_MACHINE=$work/m DV_UI_SCRIPT=$work/quick.script DV_UI_LOG=$work/log \
    /usr/bin/time -o "$work/cpu" -f "%U %S" "$installer" >/dev/null 2>"$work/err" ||
    { cat "$work/err" >&2; echo "the wizard failed" >&2; exit 1; }
  e=$(now)
  grep -q "^dialog	102	ended	1$" "$work/log" || { echo "the wizard did not install" >&2; exit 1; }
  rm -f "$work/log"
  t_wizard+=($((e - s)))
  c_wizard+=("$(cpu)")
  ((i)) || product_tree >"$work/tree-wizard.txt"

  fresh_machine
  sync
  s=$(now)
  /usr/bin/time -o "$work/cpu" -f "%U %S" "$dvinstall" --machine "$work/m" >/dev/null ||
    { echo "dvinstall failed" >&2; exit 1; }
  e=$(now)
  t_dvinstall+=($((e - s)))
  c_dvinstall+=("$(cpu)")
  ((i)) || product_tree >"$work/tree-dvinstall.txt"
done
cmp -s "$work/tree-wizard.txt" "$work/tree-dvinstall.txt" ||
  { echo "the two installed different trees:" >&2; diff "$work/tree-wizard.txt" "$work/tree-dvinstall.txt" >&2; exit 1; }

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms() { awk -v n="$1" 'BEGIN {printf "%8.1f ms", n / 1e6}'; }
m_wizard=$(median "${t_wizard[@]}")
m_dvinstall=$(median "${t_dvinstall[@]}")
mc_wizard=$(median "${c_wizard[@]}")
mc_dvinstall=$(median "${c_dvinstall[@]}")
echo "package: $( ((tree)) && echo "generated tree ($(wc -l <"$work/tree/manifest.txt") files)" || echo "the demo package")"
echo "medians of $runs runs (whole processes, fresh machines):"
echo "  wizard under Xvfb, driven      $(ms "$m_wizard")   CPU $(ms "$mc_wizard")"
echo "  dvinstall                      $(ms "$m_dvinstall")   CPU $(ms "$mc_dvinstall")"
echo "ratio: wizard / dvinstall  $(awk -v a="$m_wizard" -v b="$m_dvinstall" 'BEGIN {printf "%.3f", a / b}')   (target <= 1.1)" \
  "  CPU $(awk -v a="$mc_wizard" -v b="$mc_dvinstall" 'BEGIN {printf "%.3f", a / b}')"
