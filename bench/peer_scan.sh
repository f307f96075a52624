#!/usr/bin/env bash
# Our token scan beside ccusage 20, a peer that reads the same logs, taking turns on one tree so
# both see the same machine: ccusage's wall time for "claude daily" and "codex daily" against our
# cold scan with the logs in the page cache (which also stores every event) and our scan with
# nothing changed. ccusage counts some repeated lines differently from our rules: compare times.
#
#   build/release/bench/morvi_bench_token_scan --generate /tmp/logs 1024
#   mkdir -p /tmp/ccusage && cd /tmp/ccusage && echo '{"private":true}' > package.json &&
#     npm install ccusage@20.0.24 @ccusage/ccusage-linux-x64@20.0.24 &&
#     chmod +x node_modules/@ccusage/ccusage-linux-x64/bin/ccusage
#   bench/peer_scan.sh /tmp/logs [rounds]
#
# CCUSAGE names the peer's binary, SCAN ours (defaults below).
set -euo pipefail

tree=${1:?usage: $0 TREE [ROUNDS]}
rounds=${2:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
ccusage=${CCUSAGE:-/tmp/ccusage/node_modules/@ccusage/ccusage-linux-x64/bin/ccusage}
scan=${SCAN:-$here/build/release/bench/morvi_bench_token_scan}
tree=$(cd "$tree" && pwd)

# ccusage looks for projects/ under CLAUDE_CONFIG_DIR and sessions/ under CODEX_HOME.
peer=$(mktemp -d)
trap 'rm -rf "$peer"' EXIT
mkdir -p "$peer/claude" "$peer/codex"
ln -s "$tree/claude" "$peer/claude/projects"
ln -s "$tree/codex" "$peer/codex/sessions"

seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

export MORVI_CLAUDE_DIR=$tree/claude MORVI_CODEX_DIR=$tree/codex
# Brings the logs into the page cache for the first round.
find "$tree" -name '*.jsonl' -exec cat {} + >/dev/null
for round in $(seq "$rounds"); do
  claude=$(CLAUDE_CONFIG_DIR=$peer/claude seconds "$ccusage" claude daily --json --offline --timezone UTC)
  codex=$(CODEX_HOME=$peer/codex seconds "$ccusage" codex daily --json --offline --timezone UTC)
  ours=$("$scan" | python3 -c '
import json, sys
r = json.load(sys.stdin)
c, w = r["coldCached"], r["warm"]
print("%.3f %.3f %d %.1f %.4f" % (c["claude"]["seconds"], c["codex"]["seconds"], c["claude"]["threads"],
                                  c["claude"]["mbPerSecondPerThread"], w["bestSeconds"]))')
  read -r ourClaude ourCodex threads perThread warm <<<"$ours"
  echo "round $round: ccusage claude ${claude}s codex ${codex}s | ours (cold, cached, $threads threads," \
       "${perThread} MB/s per thread) claude ${ourClaude}s codex ${ourCodex}s, nothing changed ${warm}s"
done
