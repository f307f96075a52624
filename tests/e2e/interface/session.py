"""A desktop session of the test's own: an X server (Xvfb) with a window manager (openbox), a
private D-Bus session with an unlocked keyring, a fresh home folder and a desktop picture, shown on
the X root too."""

import datetime
import os
import shutil
import subprocess
import tempfile

from interface.deadline import await_true
from interface.picture import write_png

WIDTH, HEIGHT = 1024, 640
# The desktop picture: one colour no page draws, so every pixel of it is easy to tell.
PICTURE_RGB = (38, 120, 86)
# The picture the user changes to: another such colour.
OTHER_PICTURE_RGB = (150, 70, 40)


def midday_zone():
    """A whole-hour zone whose clock reads about noon now: a run there never crosses its midnight, so
    the day whose figures it checks cannot change under it."""
    hours = 12 - datetime.datetime.now(datetime.timezone.utc).hour
    return datetime.timezone(datetime.timedelta(hours=hours))


def _zone_name(zone):
    # The tz database's Etc zones count their hours with the sign the other way round.
    hours = int(zone.utcoffset(None).total_seconds()) // 3600
    return "UTC" if hours == 0 else f"Etc/GMT{-hours:+d}"


class Session:
    def __init__(self, zone=datetime.timezone.utc):
        """`zone` is the program's time zone: UTC, as the services' days are, unless a run asks for another."""
        self.zone = zone
        self.work = tempfile.mkdtemp(prefix="morvi-e2e-")
        self.home = os.path.join(self.work, "home")
        self.data = os.path.join(self.work, "data")
        self._processes = []
        self.picture = None
        self.env = self._environment()
        for name in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"):
            os.makedirs(self.env[name], exist_ok=True)
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)

    def _environment(self):
        # Only what the session needs: nothing of the caller's desktop, logs or overrides leaks in.
        env = {name: os.environ[name] for name in ("PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS") if name in os.environ}
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.work, "run"),
            "MORVI_HOME": self.data,
            "TZ": _zone_name(self.zone),
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
            # GLib's own settings file instead of dconf: the desktop picture is set by writing it.
            "GSETTINGS_BACKEND": "keyfile",
        })
        return env

    def start(self):
        # A session that fails to start leaves nothing running: an X server left behind would hold
        # the test's output open and keep CTest waiting until its timeout.
        try:
            self._start_display()
            self._start_bus()
            self.set_picture(PICTURE_RGB)
            self.paint_root(PICTURE_RGB)
        except BaseException:
            self.close()
            raise
        return self

    def _start_display(self):
        read, write = os.pipe()
        # Without -noreset the server starts over whenever its last client leaves: the probe below
        # can be that client, and openbox connecting during the restart fails and exits.
        self._spawn(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{WIDTH}x{HEIGHT}x24", "-nolisten", "tcp",
                     "-noreset"], pass_fds=(write,))
        os.close(write)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = f":{number}"
        self._spawn(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL)
        # Slow only on a machine busy with other tests: the wait ends as soon as openbox is up.
        await_true("openbox to manage the display", 60, self._window_manager_running)

    def _window_manager_running(self):
        probe = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                               capture_output=True, text=True)
        return probe.returncode == 0 and "window id" in probe.stdout

    def _start_bus(self):
        bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("the D-Bus session did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        subprocess.run(["gnome-keyring-daemon", "--daemonize", "--unlock", "--components=secrets"], env=self.env,
                       input=b"e2e", stdout=subprocess.DEVNULL, check=True)

    def set_picture(self, rgb):
        """Makes a picture of one colour the desktop's, as a desktop's settings would."""
        picture = os.path.join(self.work, "picture-%02x%02x%02x.png" % rgb)
        write_png(picture, 64, 40, bytes(rgb) * (64 * 40))
        self.picture = rgb
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "glib-2.0", "settings")
        os.makedirs(folder, exist_ok=True)
        uri = "file://" + picture
        with open(os.path.join(folder, "keyfile"), "w", encoding="utf-8") as out:
            out.write(f"[org/gnome/desktop/background]\npicture-uri='{uri}'\npicture-uri-dark='{uri}'\n")

    def paint_root(self, rgb):
        """Paints the X root in one colour, as a desktop shows its picture there: a window that shows
        black before its page, invisible on a black root, stands out over it."""
        subprocess.run(["xsetroot", "-solid", "#%02x%02x%02x" % rgb], env=self.env, check=True)

    def _spawn(self, command, **options):
        process = subprocess.Popen(command, env=self.env, stderr=subprocess.DEVNULL, **options)
        self._processes.append(process)
        return process

    def close(self):
        for process in reversed(self._processes):
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(self.work, ignore_errors=True)
