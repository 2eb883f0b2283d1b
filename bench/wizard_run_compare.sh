#!/usr/bin/env bash
# A quick installation through the wizard (under Xvfb) against the same installation run with
# the unattended installer's text reporter, on the same generated product tree:
#   install_run   the run with a reporter that keeps the log as text
#   wizard_run    Next, Next, Install in the real wizard: the progress page reports, serves
#                 the window's messages between notifications and paints its refreshes
# Prints the medians of the runs' elapsed and processor times and their ratios.
#
#   bench/wizard_run_compare.sh [RUNS]      (default 5; builds build/release-ui first)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
build=build/release-ui

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 \
  -DDV_SANITIZE=OFF -DDV_TESTS=ON -DDV_BENCH=ON >/dev/null
nice cmake --build "$build" -j2 --target mkpackage make_tree dvmachine install_run wizard_run >/dev/null
mk=$PWD/$build/tools/mkpackage
dvm=$PWD/$build/tools/dvmachine
text=$PWD/$build/bench/install_run
wiz=$PWD/$build/bench/wizard_run

source bench/wizard_common.sh
"$build/bench/make_tree" "$work/one" >/dev/null
(cd "$work/one" && "$mk" build manifest.txt -o "$work/one.bz2" >/dev/null)

start_display


# The processor time of the run: on a shared machine it varies less than the elapsed time.
cpu_of() { awk '{for (i = 1; i < NF; i++) if ($i == "cpu") printf "%.0f", $(i + 1) * 1e6}' <<<"$1"; }
declare -a t_text t_wizard c_text c_wizard
for ((i = 0; i < runs; i++)); do
  fresh_machine
  sync
  line=$("$text" "$work/one.bz2" "$work/m") || { echo "install_run failed: $line" >&2; exit 1; }
  t_text+=("$(awk '{printf "%.0f", $2 * 1e6}' <<<"$line")")
  c_text+=("$(cpu_of "$line")")

  fresh_machine
  sync
  line=$(DISPLAY=$display "$wiz" "$work/one.bz2" "$work/m" 2>/dev/null | grep '^run ') ||
    { echo "wizard_run failed: $line" >&2; exit 1; }
  t_wizard+=("$(awk '{printf "%.0f", $2 * 1e6}' <<<"$line")")
  c_wizard+=("$(cpu_of "$line")")
  pumped=$(awk '{print $5}' <<<"$line")
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms() { awk -v n="$1" 'BEGIN {printf "%8.1f ms", n / 1e6}'; }
m_text=$(median "${t_text[@]}")
m_wizard=$(median "${t_wizard[@]}")
echo "medians of $runs runs:"
echo "  installation run, text reporter   $(ms "$m_text")"
echo "  installation run, wizard          $(ms "$m_wizard")   ($pumped messages pumped in the last)"
mc_text=$(median "${c_text[@]}")
mc_wizard=$(median "${c_wizard[@]}")
echo "  processor time: text reporter $(ms "$mc_text"), wizard $(ms "$mc_wizard")"
echo "ratio: wizard / text reporter  $(awk -v a="$m_wizard" -v b="$m_text" 'BEGIN {printf "%.3f", a / b}')   (target <= 1.1)" \
  "  CPU $(awk -v a="$mc_wizard" -v b="$mc_text" 'BEGIN {printf "%.3f", a / b}')"
