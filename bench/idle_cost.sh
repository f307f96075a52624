#!/usr/bin/env bash
# The program at rest: two screens, each wallpaper showing a dashboard with one widget of every type
# over figures from the cache, and nothing changing. Prints the CPU time the program and its web
# processes use over a window of quiet (as a share of one core; the goal is at most 0.5%) and their
# memory (resident and proportional, from /proc), beside a bare WebKitGTK view on the same desktop.
#
#   cmake --preset release && cmake --build --preset release --target morvilane morvi_web
#   bench/idle_cost.sh [--rounds N] [--seconds S] [--settle S] [--screens 1|2] [--shots FOLDER]
#                      [--env NAME=VALUE] [--compare PROGRAM]
#
# The data folder is made by the real program in a desktop of the script's own (a window manager,
# D-Bus, keyring, fresh home): synthetic Claude Code logs, onboarding with the "AI usage" template
# through the page, then a dashboard of every widget type as the default. Two screens need the X
# server's dummy video driver (Xvfb shows GTK one monitor only): the Debian packages
# xserver-xorg-core, xserver-xorg-video-dummy and x11-xserver-utils (xrandr), which
# scripts/install-deps brings with the others. PROGRAM names another build of the program; --compare
# measures a second build (its bin/ with share/morvilane beside it, e.g. a copy of main's release) in
# turn with the first in every round, so the two meet the same load.
set -euo pipefail

. "$(dirname "$0")/desktop/release_program.sh"
"$root/bench/desktop/compile_helper.sh" bare_view "$helpers"

python3 "$root/bench/desktop/idle_cost.py" "$program" "$helpers/bare_view" "$@"
