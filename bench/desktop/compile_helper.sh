#!/usr/bin/env bash
# Compiles one of the whole-program benchmarks' C helpers into FOLDER. bench/start_time.sh and
# bench/idle_cost.sh compile theirs at each run through this, and the tests compile both.
#
#   bench/desktop/compile_helper.sh screen_clock|bare_view FOLDER
set -euo pipefail

case $1 in
  screen_clock) packages=x11 ;;
  bare_view) packages=webkit2gtk-4.1 ;;
  *) echo "no helper named $1" >&2; exit 2 ;;
esac
cc -O2 "$(dirname "$0")/$1.c" -o "$2/$1" $(pkg-config --cflags --libs "$packages")
