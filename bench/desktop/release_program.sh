# Sourced by the whole-program benchmarks: sets `root`, `program` (PROGRAM, else the release build,
# which must have its interface beside it) and `helpers`, a scratch folder removed on exit.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
program=${PROGRAM:-$root/build/release/bin/morvilane}
[ -x "$program" ] || { echo "no program at $program: build the release first" >&2; exit 1; }
[ -n "${PROGRAM:-}" ] || [ -f "$root/build/release/share/morvilane/web/index.html" ] ||
  { echo "no interface in build/release/share/morvilane/web: build the target morvi_web too" >&2; exit 1; }

helpers=$(mktemp -d)
trap 'rm -rf "$helpers"' EXIT
