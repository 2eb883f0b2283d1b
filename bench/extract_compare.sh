#!/usr/bin/env bash
# Extraction speed and memory, side by side in one run on the same generated product tree:
#   mkpackage extract          (decompress, write, close, read back, CRC) into a fresh machine
#   mkpackage extract --check  (the installer's whole job: the check pass, then the extraction)
#   tar -xjf                   of a .tar.bz2 of the same tree
#   bzip2 -dc                  of the package into /dev/null
#   mkpackage verify           (the installer's check pass: decompress into nothing)
# The engine's runs are timed on one thread (DV_DECODE_THREADS=1, the single-thread decoder)
# and on every core, interleaved; BASELINE=path/to/an/older/mkpackage adds that program's
# extract and verify beside them. Prints the median of each, the ratios the targets are set
# on, the medians of each round's own ratios (steadier on a shared machine), and the peak
# memory of an extraction of the package and of one twice as large.
#
#   bench/extract_compare.sh [RUNS]      (default 7; builds build/release first)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
build=build/release

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 \
  -DDV_SANITIZE=OFF -DDV_TESTS=OFF -DDV_BENCH=ON >/dev/null
nice cmake --build "$build" -j2 --target mkpackage make_tree dvmachine package_bench >/dev/null
mk=$PWD/$build/tools/mkpackage
dvm=$PWD/$build/tools/dvmachine

work=$(mktemp -d "${TMPDIR:-/tmp}/extract-compare-XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

"$build/bench/make_tree" "$work/one" >/dev/null
"$build/bench/make_tree" "$work/two" --scale 2 >/dev/null
(cd "$work/one" && "$mk" build manifest.txt -o "$work/one.bz2" >/dev/null)
(cd "$work/two" && "$mk" build manifest.txt -o "$work/two.bz2" >/dev/null)
tar -cjf "$work/one.tar.bz2" -C "$work/one" tree

echo "tree: $(find "$work/one/tree" -type f | wc -l) files, $(du -sb "$work/one/tree" | cut -f1) bytes;" \
     "package $(stat -c %s "$work/one.bz2") bytes; tar.bz2 $(stat -c %s "$work/one.tar.bz2") bytes"

now() { date +%s%N; }
fresh_machine() {
  chmod -R u+w "$work/m" 2>/dev/null || true
  rm -rf "$work/m"
  "$dvm" init "$work/m" >/dev/null
}
extract_args=(--install-path 'C:\Program Files\Dravik & Rodezura\Marquetta 6'
              --sample-path 'Marquetta Examples' --temp 'C:\Users\Public\dravik_bench')

cores=$(nproc)
echo "decode threads on all cores: $((cores < 8 ? cores : 8)); load before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"

declare -A t
# Each run starts with nothing left to write back: the kernel's writeback of an earlier run's
# files takes a core, which a decoder on every core feels and a single-thread one does not.
time_it() { # NAME COMMAND...
  local name=$1 s e
  shift
  sync
  s=$(now); "$@" >/dev/null; e=$(now)
  t[$name]+="$((e - s)) "
}
ext() { # PROGRAM [OPTION]
  local program=$1
  shift
  "$program" extract "$work/one.bz2" --machine "$work/m" "${extract_args[@]}" "$@"
}
one() { DV_DECODE_THREADS=1 "$@"; }
all() { DV_DECODE_THREADS= "$@"; }
kinds=(extract1 extract check_extract1 check_extract tar bzip2 verify1 verify)
[ -n "${BASELINE:-}" ] && kinds+=(extract_base check_extract_base verify_base)
for ((i = 0; i < runs; i++)); do
  fresh_machine; time_it extract1 one ext "$mk"
  fresh_machine; time_it extract all ext "$mk"
  fresh_machine; time_it check_extract1 one ext "$mk" --check
  fresh_machine; time_it check_extract all ext "$mk" --check
  if [ -n "${BASELINE:-}" ]; then
    fresh_machine; time_it extract_base ext "$BASELINE"
    fresh_machine; time_it check_extract_base ext "$BASELINE" --check
    time_it verify_base "$BASELINE" verify "$work/one.bz2"
  fi
  rm -rf "$work/x"; mkdir "$work/x"
  time_it tar tar -xjf "$work/one.tar.bz2" -C "$work/x"
  time_it bzip2 bzip2 -dc "$work/one.bz2"
  time_it verify1 one "$mk" verify "$work/one.bz2"
  time_it verify all "$mk" verify "$work/one.bz2"
done

# The extracted tree is the generated one, byte for byte.
base="$work/m/drive_c/Program Files/Dravik & Rodezura/Marquetta 6"
cmp -s "$work/one/tree/bin/Marquetta.exe" "$base/Marquetta.exe"
cmp -s "$work/one/tree/lang/MqLang3.dll" "$base/Lang/MqLang3.dll"

median() { printf '%s\n' $1 | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
declare -A m
for k in "${kinds[@]}"; do m[$k]=$(median "${t[$k]}"); done
ms() { awk -v n="$1" 'BEGIN {printf "%8.1f ms", n / 1e6}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }

echo "medians of $runs runs (one thread | all cores):"
echo "  mkpackage extract          $(ms "${m[extract1]}") | $(ms "${m[extract]}")"
echo "  mkpackage extract --check  $(ms "${m[check_extract1]}") | $(ms "${m[check_extract]}")"
echo "  mkpackage verify           $(ms "${m[verify1]}") | $(ms "${m[verify]}")"
if [ -n "${BASELINE:-}" ]; then
  echo "  baseline extract           $(ms "${m[extract_base]}")"
  echo "  baseline extract --check   $(ms "${m[check_extract_base]}")"
  echo "  baseline verify            $(ms "${m[verify_base]}")"
fi
echo "  tar -xjf                   $(ms "${m[tar]}")"
echo "  bzip2 -dc                  $(ms "${m[bzip2]}")"
echo "ratios (one thread | all cores):"
echo "  verify / bzip2 -dc             $(ratio "${m[verify1]}" "${m[bzip2]}") | $(ratio "${m[verify]}" "${m[bzip2]}")   (target <= 0.6)"
echo "  extract / tar -xjf             $(ratio "${m[extract1]}" "${m[tar]}") | $(ratio "${m[extract]}" "${m[tar]}")   (target <= 0.7)"
echo "  extract --check / tar -xjf     $(ratio "${m[check_extract1]}" "${m[tar]}") | $(ratio "${m[check_extract]}" "${m[tar]}")   (target <= 1.0)"
if [ -n "${BASELINE:-}" ]; then
  echo "  one thread / baseline: extract $(ratio "${m[extract1]}" "${m[extract_base]}")," \
       "verify $(ratio "${m[verify1]}" "${m[verify_base]}")   (target <= 1.03)"
  echo "  baseline extract --check / tar -xjf  $(ratio "${m[check_extract_base]}" "${m[tar]}")"
fi

# Each round's own ratio, then their median: a slow spell of the host that lasts a round or
# more (a shared machine's neighbours) moves both sides of a ratio and cancels out of it.
paired() { # A B: the median of A's i-th time over B's i-th time
  paste <(printf '%s\n' ${t[$1]}) <(printf '%s\n' ${t[$2]}) | awk '{print $1 / $2}' | sort -g |
    awk '{a[NR]=$1} END {printf "%.3f", a[int((NR+1)/2)]}'
}
echo "paired ratios, median of each round's (all cores):"
echo "  verify / bzip2 -dc $(paired verify bzip2), extract / tar -xjf $(paired extract tar)," \
     "extract --check / tar -xjf $(paired check_extract tar)"
if [ -n "${BASELINE:-}" ]; then
  echo "  baseline extract --check / tar -xjf $(paired check_extract_base tar)," \
       "extract --check / baseline's $(paired check_extract check_extract_base)"
fi

# The engine's bookkeeping and one callback call per 4096-byte chunk, with no disk and no
# decompression: an upper bound on what a callback that does nothing costs a run.
sink_ms=$("$build/bench/package_bench" --benchmark_filter=BM_SinkSkippingEverything \
  --benchmark_format=csv 2>/dev/null | awk -F, '/BM_SinkSkipping/ {print $3}')
echo "sink and callbacks alone (all entries skipped, in memory): ${sink_ms} ms =" \
     "$(awk -v a="$sink_ms" -v b="${m[extract1]}" 'BEGIN {printf "%.3f", 100 * a * 1e6 / b}')% of the one-thread extraction (target < 2%)"

peak() { # THREADS PACKAGE [--check]
  fresh_machine
  DV_DECODE_THREADS=$1 /usr/bin/time -v "$mk" extract "$2" --machine "$work/m" "${extract_args[@]}" ${3:-} \
    2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}
echo "peak memory of mkpackage extract --check (kB; one thread | all cores; target < 24576 and flat):"
echo "  package x1 ($(stat -c %s "$work/one.bz2") bytes)  $(peak 1 "$work/one.bz2" --check) | $(peak "" "$work/one.bz2" --check)"
echo "  package x2 ($(stat -c %s "$work/two.bz2") bytes)  $(peak 1 "$work/two.bz2" --check) | $(peak "" "$work/two.bz2" --check)"
echo "load after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
