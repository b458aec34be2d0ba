#!/usr/bin/env bash
# The checks CI runs after the test suite (.ci/run):
#   format    every C++ file as the repository's .clang-format has it (scripts/check-format.sh)
#   sanitize  the whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer
#             (clang, build-asan/), run by ctest; any finding fails its test
#   fuzz      every libFuzzer target of fuzz/, from its seed corpus, for a bounded time
# Any step that fails (a build, a test, a finding, a target without its corpus) fails the
# whole run.
# Usage: scripts/ci-checks.sh [format] [sanitize] [fuzz]      (all three without arguments)
# Environment: K7_FUZZ_SECONDS (20) per target, K7_JOBS (the processors) for building,
# testing and fuzzing side by side, K7_CHECKS_BUILD (build-asan) the build folder.
# The tests and the fuzz runs go into a network namespace of their own where the machine
# allows, as in test.sh, so their loopback addresses meet nobody else's.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${K7_JOBS:-$(nproc)}
fuzz_seconds=${K7_FUZZ_SECONDS:-20}
build=${K7_CHECKS_BUILD:-build-asan}
case "$build" in /*) ;; *) build=$root/$build ;; esac

steps=("$@")
((${#steps[@]})) || steps=(format sanitize fuzz)

# Findings stop the process with a report and a failing status. Two system libraries keep
# one block each for the life of a process; scripts/lsan.supp lets those pass, nothing else.
export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
export QT_QPA_PLATFORM=offscreen

# The tests and fuzzers get a network namespace of their own where one is allowed.
in_own_network() { "$root/scripts/own-network.sh" "$@"; }

timed() {
  local name=$1 start=$SECONDS
  shift
  echo "=== $name"
  # Every step returns its failure as its status (errexit does not reach into a condition).
  if ! "$@"; then
    echo "=== $name: FAILED after $((SECONDS - start)) s" >&2
    return 1
  fi
  echo "=== $name: passed in $((SECONDS - start)) s"
}

configure_and_build() {
  # The options are given every time, so a folder configured otherwise is set right.
  local first=()
  [ -f "$build/build.ninja" ] || first=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  # Chained, so that a failed configure fails the caller also where errexit does not
  # reach (a function called from a condition).
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" "${first[@]}" -DK7_SANITIZE=ON -DK7_FUZZ=ON \
    -DK7_BUILD_TESTS=ON >/dev/null &&
    cmake --build "$build" -j "$jobs"
}

run_sanitized_suite() {
  configure_and_build || return 1
  (cd "$build" && in_own_network ctest --output-on-failure --no-tests=error -j "$jobs")
}

# The longest input a target is given: the reply readers take a reply line up to the
# link's limit of 256,000 bytes; the line reader's inputs stand for streams past that limit
# (see fuzz_readln.cpp); the other targets read texts, files and step sequences.
max_len_of() {
  case "$1" in
    fuzz_replies) echo 256000 ;;
    *) echo 4096 ;;
  esac
}

# One target: its seed corpus read first, new inputs kept in a scratch folder (never in
# the repository's corpus), a crashing input saved beside the log.
fuzz_one() {
  local target=$1 work=$build/fuzz-runs/$1
  rm -rf "$work" && mkdir -p "$work/corpus"
  if "$build/fuzz/$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$(max_len_of "$target")" -print_final_stats=1 -artifact_prefix="$work/" \
    "$work/corpus" "$root/fuzz/corpus/$target" >"$work/log" 2>&1; then
    echo "$target: $(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log") executions" \
      "in ${fuzz_seconds} s, no finding"
  else
    tail -n 60 "$work/log"
    echo "$target: FINDING (log and input in $work)"
    return 1
  fi
}

run_fuzzers() {
  # A failed build ends the step here: programs left from an earlier build never run.
  configure_and_build || return 1
  local targets=() target failed=0 corpus
  for target in "$build"/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    target=$(basename "$target")
    if [ ! -d "$root/fuzz/corpus/$target" ]; then
      echo "$target has no seed corpus in fuzz/corpus/$target" >&2
      return 1
    fi
    targets+=("$target")
  done
  # Every corpus has its target: one that the build no longer makes is a failure, not a
  # target quietly left out.
  for corpus in "$root"/fuzz/corpus/*/; do
    target=$(basename "$corpus")
    if [ ! -x "$build/fuzz/$target" ]; then
      echo "fuzz/corpus/$target has no program $build/fuzz/$target" >&2
      return 1
    fi
  done
  if ((${#targets[@]} == 0)); then
    echo "No fuzz targets in $build/fuzz" >&2
    return 1
  fi
  # Side by side, as many as there are processors; each reports when it ends.
  local running=0
  for target in "${targets[@]}"; do
    if ((running >= jobs)); then
      wait -n || failed=1
      running=$((running - 1))
    fi
    fuzz_one "$target" &
    running=$((running + 1))
  done
  while ((running > 0)); do
    wait -n || failed=1
    running=$((running - 1))
  done
  return "$failed"
}
export -f fuzz_one run_fuzzers configure_and_build max_len_of
export root build jobs fuzz_seconds

for step in "${steps[@]}"; do
  case "$step" in
    format) timed "format check" scripts/check-format.sh ;;
    sanitize) timed "suite under AddressSanitizer + UndefinedBehaviorSanitizer" run_sanitized_suite ;;
    # A shell of its own (inside the network namespace) does not inherit errexit: it is
    # set again, and run_fuzzers returns every failure as its status besides.
    fuzz) timed "fuzzing, ${fuzz_seconds} s per target" in_own_network bash -euo pipefail -c run_fuzzers ;;
    *)
      echo "Unknown check: $step (format, sanitize, fuzz)" >&2
      exit 2
      ;;
  esac
done
