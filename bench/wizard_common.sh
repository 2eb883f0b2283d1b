# Shared by the wizard benchmarks (sourced): a work folder removed on exit, one display
# server for every wizard run, and fresh machines. Needs $dvm (the dvmachine program).

work=$(mktemp -d "${TMPDIR:-/tmp}/wizard-compare-XXXXXX")
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Sets $display. One server for every wizard run, started before the first: neither its start
# nor its reset when a client leaves is the wizard's cost, and a server starting beside a run
# would take a core from the run's decoding.
start_display() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  display=:$(head -n1 "$work/display")
}

fresh_machine() {
  chmod -R u+w "$work/m" 2>/dev/null || true
  rm -rf "$work/m"
  "$dvm" init "$work/m" >/dev/null
}
