#!/usr/bin/env bash
# The install rules, as the README's install step runs them, into a scratch prefix: the program,
# its interface and build facts, the desktop entry and the icon must be where the desktop looks,
# and the entry must name the installed program and icon.
# Usage: install_check.sh BUILD_FOLDER
set -uo pipefail

build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

if ! output=$(cmake --install "$build" --prefix "$prefix" 2>&1); then
  echo "FAIL: cmake --install $build did not finish:"
  echo "$output"
  exit 1
fi

failures=0
entry=share/applications/app.morvilane.Morvilane.desktop
for file in bin/morvilane share/morvilane/web/index.html share/morvilane/info.json "$entry" \
  share/icons/hicolor/scalable/apps/morvilane.svg share/morvilane/icons/hicolor/scalable/apps/morvilane.svg; do
  if [ ! -s "$prefix/$file" ]; then
    echo "FAIL: the install has no $file"
    failures=$((failures + 1))
  fi
done
[ -x "$prefix/bin/morvilane" ] || { echo "FAIL: bin/morvilane is not executable"; failures=$((failures + 1)); }

# The entry starts the program by its name on the PATH and shows the icon by its theme name.
if [ -f "$prefix/$entry" ]; then
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$prefix/$entry")
  icon_name=$(sed -n 's/^Icon=//p' "$prefix/$entry")
  [ -x "$prefix/bin/$exec_name" ] ||
    { echo "FAIL: the desktop entry starts '$exec_name', which is not in bin/"; failures=$((failures + 1)); }
  [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon_name.svg" ] ||
    { echo "FAIL: the desktop entry shows icon '$icon_name', which is not installed"; failures=$((failures + 1)); }
fi

[ $failures -eq 0 ] && echo "the install into a scratch prefix holds the program, its interface, the desktop entry and the icon"
exit $((failures > 0))
