"""A desktop of the benchmark's own, as the end-to-end tests build it (a window manager, a private
D-Bus session with an unlocked keyring, a fresh home, a one-colour desktop picture, painted on the
root too), on one screen of Xvfb or on two screens side by side.

Xvfb offers GTK one RandR output only, so two screens come from the X server's dummy video driver,
whose outputs RandR can switch on like real monitors (GTK then sees two GdkMonitors)."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from interface.deadline import await_true  # noqa: E402
from interface.session import HEIGHT, WIDTH, Session  # noqa: E402

_DUMMY_CONFIG = """
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "{mode}" 53.00 {w} {w1} {w2} {w3} {h} {h1} {h2} {h3}
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual {virtual_w} {h}
    Modes "{mode}"
  EndSubSection
EndSection
"""


class DesktopSession(Session):
    """`screens` is 1 (Xvfb) or 2 (the dummy driver, two outputs side by side)."""

    def __init__(self, screens=1):
        super().__init__()
        self.screens = screens
        self.width, self.height = WIDTH * screens, HEIGHT

    def _start_display(self):
        if self.screens == 1:
            super()._start_display()
            return
        mode = f"{WIDTH}x{HEIGHT}"
        config = os.path.join(self.work, "xorg.conf")
        with open(config, "w", encoding="utf-8") as out:
            out.write(_DUMMY_CONFIG.format(mode=mode, w=WIDTH, w1=WIDTH + 48, w2=WIDTH + 152, w3=WIDTH + 304,
                                           h=HEIGHT, h1=HEIGHT + 3, h2=HEIGHT + 9, h3=HEIGHT + 26,
                                           virtual_w=WIDTH * self.screens))
        number = _free_display_number()
        self._spawn(["/usr/lib/xorg/Xorg", f":{number}", "-noreset", "-nolisten", "tcp", "-config", config,
                     "-configdir", os.path.join(self.work, "xorg.conf.d"),
                     "-logfile", os.path.join(self.work, "xorg.log")], stdout=subprocess.DEVNULL)
        self.env["DISPLAY"] = f":{number}"
        await_true("the X server", 20, lambda: subprocess.run(["xrandr", "-q"], env=self.env,
                                                               capture_output=True).returncode == 0)
        left = "DUMMY0"
        for index in range(1, self.screens):
            output = f"DUMMY{index}"
            subprocess.run(["xrandr", "--addmode", output, mode], env=self.env, check=True)
            subprocess.run(["xrandr", "--output", output, "--mode", mode, "--right-of", left], env=self.env,
                           check=True)
            left = output
        # A full query (it probes the outputs) is what makes the server list the new monitors to
        # clients that ask only for the current configuration, as GTK does.
        await_true(f"{self.screens} monitors", 20, lambda: subprocess.run(
            ["xrandr", "-q"], env=self.env, capture_output=True).returncode == 0 and subprocess.run(
            ["xrandr", "--listactivemonitors"], env=self.env, capture_output=True, text=True).stdout.startswith(
            f"Monitors: {self.screens}"))
        self._spawn(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL)
        await_true("openbox to manage the display", 20, self._window_manager_running)


def _free_display_number():
    for number in range(60, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            return number
    raise RuntimeError("no free X display number")

