#!/usr/bin/env bash
# Every benchmark program of a build folder, one after the other, stopping at the first that fails.
# The log scanner's scans MORVI_CLAUDE_DIR and MORVI_CODEX_DIR when both are set, else a tree of
# synthetic logs generated once into the build folder (bench/logs, 256 MiB).
#
#   bench/run.sh [BUILD_FOLDER]   (build/release by default)
set -euo pipefail

build=$(cd "${1:-build/release}" && pwd)
for program in "$build"/bench/morvi_bench_*; do
  [ -x "$program" ] || continue
  echo "== ${program##*/}"
  if [ "${program##*/}" != morvi_bench_token_scan ]; then
    "$program"
  elif [ -n "${MORVI_CLAUDE_DIR:-}" ] && [ -n "${MORVI_CODEX_DIR:-}" ]; then
    "$program"
  else
    logs=$build/bench/logs
    if [ ! -d "$logs" ]; then
      rm -rf "$logs.partial"
      "$program" --generate "$logs.partial" 256
      mv "$logs.partial" "$logs"
    fi
    MORVI_CLAUDE_DIR=$logs/claude MORVI_CODEX_DIR=$logs/codex "$program"
  fi
done
