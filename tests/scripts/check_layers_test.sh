#!/usr/bin/env bash
# The layering check on small trees of its own: a tree that keeps every rule passes, and each kind
# of wrong include, and a provider named outside the connectors, planted in it fails the check,
# named by file and line.
# Usage: check_layers_test.sh path/to/check-layers
set -uo pipefail

check=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A tree whose includes keep the rules: each layer includes only what lies below it.
clean_tree() {
  local tree=$1
  mkdir -p "$tree"/src/{core/engine,core/model,platform/fake,desktop,app} "$tree"/src/connectors/{shared,ai/local,stores} \
    "$tree"/tests/{support,connectors/ai,connectors/stores}
  echo '#include "core/engine/engine.h"' >"$tree/src/core/engine/registry.cpp"
  echo '#include "core/engine/engine.h"' >"$tree/src/platform/windows.h"
  printf '#include "platform/windows.h"\n#include "core/engine/engine.h"\n' >"$tree/src/desktop/host.h"
  printf '#include "desktop/host.h"\n#include "platform/windows.h"\n' >"$tree/src/app/model.cpp"
  printf '#include "connectors/shared/paging.h"\n#include "core/engine/engine.h"\n' \
    >"$tree/src/connectors/ai/local/scan.cpp"
  echo '#include "connectors/shared/paging.h"' >"$tree/src/connectors/stores/figures.cpp"
  echo '#include "core/engine/engine.h"' >"$tree/src/connectors/shared/paging.h"
  printf '#include "connectors/ai/local/scan.h"\n#include "support/connector_test.h"\n' \
    >"$tree/tests/connectors/ai/scan_test.cpp"
  echo '#include "connectors/stores/figures.h"' >"$tree/tests/connectors/stores/figures_test.cpp"
  echo 'enum class Provider { claude, x };' >"$tree/src/core/model/provider.h"
  echo 'constexpr Provider kFirst = Provider::claude;' >"$tree/src/core/model/provider.cpp"
  printf 'using enum Provider;\nconstexpr Provider kAll[]{claude, x};\n' >>"$tree/src/core/model/provider.cpp"
  echo 'registry.add(Provider::claude, usage);' >>"$tree/src/connectors/ai/local/scan.cpp"
  echo 'source.provider = Provider::x;' >"$tree/tests/connectors/stores/source_test.cpp"
  echo 'const auto x = FakeProvider::shared();' >>"$tree/src/app/model.cpp"
}

clean_tree "$work/clean"
if ! output=$("$check" "$work/clean" 2>&1); then
  echo "FAIL: a clean tree was refused:"
  echo "$output"
  failures=$((failures + 1))
fi

# Each case: the file (made or appended to) and the wrong line planted in it; a bare path is an
# include of it.
cases=(
  'src/core/engine/registry.cpp|app/model.h'
  'src/core/engine/registry.cpp|desktop/host.h'
  'src/core/engine/registry.cpp|connectors/ai/local/scan.h'
  'src/core/engine/registry.cpp|platform/windows.h'
  'src/platform/windows.h|desktop/host.h'
  'src/desktop/host.h|app/model.h'
  'src/desktop/host.h|connectors/ai/local/scan.h'
  'src/desktop/wallpaper.cpp|platform/fake/fake_platform.h'
  'src/app/model.cpp|connectors/stores/figures.h'
  'src/app/model.cpp|platform/gtk/gtk_backend.h'
  'src/connectors/stores/figures.cpp|connectors/ai/local/scan.h'
  'src/connectors/ai/local/scan.cpp|desktop/host.h'
  'src/connectors/shared/paging.h|connectors/stores/figures.h'
  'tests/connectors/stores/figures_test.cpp|connectors/ai/ai_connector_test_base.h'
  'src/app/model.cpp|  if (provider == Provider::claude) return;'
  'src/core/engine/engine.cpp|bool local = source.provider==Provider::x;'
  'src/desktop/host.h|using enum Provider;'
  'src/main.cpp|registry.add(Provider::claude, usage);'
  'src/core/engine/connector_registry.cpp|constexpr Provider kFirst = Provider::claude;'
)
for entry in "${cases[@]}"; do
  file=${entry%%|*}
  include=${entry#*|}
  tree="$work/planted"
  rm -rf "$tree"
  clean_tree "$tree"
  if [[ $include == *" "* || $include == *"::"* ]]; then
    echo "$include" >>"$tree/$file"
  else
    echo "#include \"$include\"" >>"$tree/$file"
  fi
  line=$(wc -l <"$tree/$file")
  if output=$("$check" "$tree" 2>&1); then
    echo "FAIL: $file including $include passed the check"
    failures=$((failures + 1))
  elif ! grep -q "^$file:$line: " <<<"$output"; then
    echo "FAIL: $file including $include was not named at line $line:"
    echo "$output"
    failures=$((failures + 1))
  elif [ "$(wc -l <<<"$output")" -ne 1 ]; then
    echo "FAIL: $file including $include was reported more than once or beside others:"
    echo "$output"
    failures=$((failures + 1))
  fi
done

[ $failures -eq 0 ] && echo "check-layers: ${#cases[@]} planted lines refused, the clean tree passed"
exit $((failures > 0))
