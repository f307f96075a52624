#!/usr/bin/env bash
# From exec to the first useful content on screen, on Xvfb (one 1024x640 screen, a window manager,
# D-Bus, keyring, fresh home, the root painted in the desktop picture's colour, against which a
# window that shows black before its page stands out as an early first paint): a first start with
# an empty data folder (the onboarding page) and an onboarded user with figures in the cache (the
# wallpaper's figures), taking turns. The screen is read every 100 ms from exec; see
# bench/desktop/screen_clock.c for how "painted" and "content" are told.
# The goal is content at most 1.5 s after exec on a quiet machine.
#
#   cmake --preset release && cmake --build --preset release --target morvilane morvi_web
#   bench/start_time.sh [--rounds N] [--frames FOLDER] [--env NAME=VALUE] [--compare PROGRAM]
#
# --frames keeps each run's screens (empty, first paint, content, last) as PPM pictures to look at;
# --env sets a variable for the program (MORVI_WEBKIT_COMPOSITING=1 shows what WebKit's GL
# compositing would cost on a machine without a GPU, where it renders through llvmpipe and the
# program turns it off by itself); --compare runs a second build (its bin/ with share/morvilane
# beside it, e.g. a copy of main's release) in turn with the first in every round, so the two meet
# the same load. Each run also shows when WebKit's network and first content process were launched
# after exec.
# Needs only what the end-to-end tests need (Xvfb, openbox, dbus, gnome-keyring, python3) and a C
# compiler with libx11-dev. PROGRAM names another build of the program.
set -euo pipefail

. "$(dirname "$0")/desktop/release_program.sh"
"$root/bench/desktop/compile_helper.sh" screen_clock "$helpers"

python3 "$root/bench/desktop/start_time.py" "$program" "$helpers/screen_clock" "$@"
