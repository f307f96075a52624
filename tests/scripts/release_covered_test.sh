#!/usr/bin/env bash
# The release-coverage check on small projects of its own: one whose debug and release presets
# build the same targets from the same sources (one generated in each build folder) passes, and a
# target or a source planted in the release configuration only fails the check, named.
# Usage: release_covered_test.sh path/to/release_covered.py
set -uo pipefail

check=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Custom targets with sources: the check reads any target's sources, and they configure in a
# fraction of a second.
project() {
  local tree=$1 planted=$2
  mkdir -p "$tree"
  touch "$tree"/{app.txt,fast.txt,extra.txt,made.in}
  cat >"$tree/CMakePresets.json" <<'JSON'
{
  "version": 6,
  "configurePresets": [
    { "name": "debug", "generator": "Ninja", "binaryDir": "${sourceDir}/build/debug",
      "cacheVariables": { "CMAKE_BUILD_TYPE": "Debug" } },
    { "name": "release", "generator": "Ninja", "binaryDir": "${sourceDir}/build/release",
      "cacheVariables": { "CMAKE_BUILD_TYPE": "RelWithDebInfo", "TESTS": "OFF" } }
  ]
}
JSON
  cat >"$tree/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(fixture LANGUAGES NONE)
option(TESTS "" ON)
configure_file(made.in \${CMAKE_BINARY_DIR}/made.txt COPYONLY)
add_custom_target(app SOURCES app.txt \${CMAKE_BINARY_DIR}/made.txt)
if(TESTS)
  add_custom_target(app_tests SOURCES app.txt)
endif()
$planted
CMAKE
}

project "$work/clean" ""
if ! output=$(python3 "$check" "$work/clean" 2>&1); then
  echo "FAIL: a project whose presets build the same was refused:"
  echo "$output"
  failures=$((failures + 1))
fi

# Each case: what is planted in the release configuration only (" ; " parts one command a line),
# and the line the check must print.
cases=(
  'if(NOT TESTS) ; add_custom_target(extra SOURCES extra.txt) ; endif()|extra (UTILITY): built by the release preset, not by the debug preset'
  'if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo") ; target_sources(app PRIVATE fast.txt) ; endif()|app: fast.txt is compiled by the release preset only'
  'if(NOT TESTS) ; configure_file(made.in fast.txt COPYONLY) ; target_sources(app PRIVATE ${CMAKE_BINARY_DIR}/fast.txt) ; endif()|app: <build>/fast.txt is compiled by the release preset only'
)
for entry in "${cases[@]}"; do
  planted=${entry%%|*}
  expected=${entry#*|}
  tree="$work/planted"
  rm -rf "$tree"
  project "$tree" "${planted// ; /$'\n'}"
  if output=$(python3 "$check" "$tree" 2>&1); then
    echo "FAIL: planting '$planted' passed the check"
    failures=$((failures + 1))
  elif [ "$output" != "$expected" ]; then
    echo "FAIL: planting '$planted' was reported as:"
    echo "$output"
    echo "instead of: $expected"
    failures=$((failures + 1))
  fi
done

[ $failures -eq 0 ] && echo "release coverage: ${#cases[@]} planted differences refused, the even project passed"
exit $((failures > 0))
