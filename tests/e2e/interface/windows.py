"""The program's windows as the window manager sees them, read with xprop and xwininfo."""

import collections
import re
import subprocess

Window = collections.namedtuple("Window", "id types x y width height viewable")


def _run(env, *command):
    return subprocess.run(command, env=env, capture_output=True, text=True).stdout


def managed_windows(env):
    """Every window the window manager lists (_NET_CLIENT_LIST), with its types and place."""
    listed = _run(env, "xprop", "-root", "_NET_CLIENT_LIST")
    windows = []
    for window_id in re.findall(r"0x[0-9a-f]+", listed.split("#", 1)[-1]):
        types = re.findall(r"_NET_WM_WINDOW_TYPE_(\w+)", _run(env, "xprop", "-id", window_id, "_NET_WM_WINDOW_TYPE"))
        info = _run(env, "xwininfo", "-id", window_id)
        number = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
        if "Width" not in info:
            continue  # gone meanwhile
        windows.append(Window(window_id, types, number("Absolute upper-left X"), number("Absolute upper-left Y"),
                              number("Width"), number("Height"), "IsViewable" in info))
    return windows


def desktop_windows(env):
    return [w for w in managed_windows(env) if "DESKTOP" in w.types]


def minimize_ordinary_windows(env):
    """Iconifies the program's ordinary windows, so the wallpaper alone is on screen."""
    for window in managed_windows(env):
        if "DESKTOP" not in window.types and window.viewable:
            subprocess.run(["xdotool", "windowminimize", "--sync", window.id], env=env, check=True, timeout=10)
