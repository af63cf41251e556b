#!/bin/sh
# The components' overhead over the engine's own path, counted in
# instructions rather than time: one callgrind run of components_bench
# over the four append and seek benchmarks, then the inclusive count of
# each side's operation (TBooks::AppendEngine and its three fellows, kept
# out of line for this) and the two ratios. The bound is 1.10.
#
#   bench/components_ratio.sh [build/bench/components_bench] [profile]
#
# With a profile name the profile is kept there (for callgrind_annotate);
# with KORVAL_REUSE_PROFILE=1 an existing profile is read again, not run.
#
# The run is made with address randomisation off: the seeks' count moves by
# a few per cent with where the buffers land (the engine's own side too),
# and one fixed layout gives the same figures run after run.
set -eu

bench=${1:-build/bench/components_bench}
profile=${2:-}
scratch=
if [ -z "$profile" ]; then
  profile=$(mktemp /tmp/components_ratio.XXXXXX)
  scratch=$profile
fi

if [ "${KORVAL_REUSE_PROFILE:-0}" != 1 ]; then
  setarch "$(uname -m)" -R valgrind --tool=callgrind --callgrind-out-file="$profile" "$bench" \
    --benchmark_min_time=0.001 \
    '--benchmark_filter=^(Append/(engine|components)|Seek/(engine|components))$' \
    >/dev/null 2>&1
fi

# The caller tree gives each function's inclusive count on its "*" line,
# after one "<" line a caller, each with its number of calls ("(1x)"): an
# append runs twice, once measured and once to fill the table for a seek.
callgrind_annotate --auto=no --tree=caller --inclusive=yes "$profile" 2>/dev/null | awk '
  function count(line) { split(line, f, " "); gsub(",", "", f[1]); return f[1] + 0 }
  BEGIN {
    name["ae"] = "AppendEngine"; name["ac"] = "AppendComponents"
    name["se"] = "SeekEngine"; name["sc"] = "SeekComponents"
  }
  /^$/ { calls = 0; next }
  /^ *[0-9,]+ \([ 0-9.%]+\)  </ {
    if (match($0, /\([0-9,]+x\)/)) {
      c = substr($0, RSTART + 1, RLENGTH - 3); gsub(",", "", c); calls += c
    }
    next
  }
  /^ *[0-9,]+ \([ 0-9.%]+\)  \*/ {
    for (op in name)
      if (index($0, "TBooks::" name[op] "(")) { total[op] = count($0); n[op] = calls }
    calls = 0
  }
  function show(what, e, c) {
    printf "%-7s engine %.0f  components %.0f  ratio %.4f  (a line: %.0f and %.0f, %+.0f)\n",
           what, e, c, c / e, e / lines, c / lines, (c - e) / lines
  }
  END {
    for (op in name) {
      if (total[op] == 0 || n[op] == 0) {
        print "components_ratio: " name[op] " is missing from the profile" > "/dev/stderr"
        exit 1
      }
      per[op] = total[op] / n[op]
    }
    lines = 10000
    show("append", per["ae"], per["ac"])
    show("seek", per["se"], per["sc"])
    printf "append against the 1.10 bound: %+.0f instructions a line\n",
           (per["ac"] - 1.10 * per["ae"]) / lines
  }'

if [ -n "$scratch" ]; then rm -f "$scratch"; fi
