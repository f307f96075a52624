"""What the screen showed while a program started: the root window read straight from the X server
(libX11 through ctypes, no screenshot tool per frame) as fast as it answers, at a grid of points."""

import ctypes
import threading
import time

Z_PIXMAP = 2
ALL_PLANES = ctypes.c_ulong(0xFFFFFFFF)


class _XImage(ctypes.Structure):
    """The leading fields of Xlib's XImage, as far as the pixel data and its layout."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def xlib():
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XGetImage.restype = ctypes.c_void_p
    xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                               ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    xlib.XGetPixel.restype = ctypes.c_ulong
    xlib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    xlib.XDestroyImage.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return xlib


class FrameRecorder:
    """Records the colours at `points` in every frame the server gives, until stopped; only frames
    that differ from the one before are kept. The whole of the first frame that differs from the
    screen at the start is kept too, as 8-bit RGB rows (`first_change`, None while there is none)."""

    def __init__(self, display, width, height, points):
        self._xlib = xlib()
        self._display = self._xlib.XOpenDisplay(display.encode())
        if not self._display:
            raise RuntimeError(f"cannot open display {display}")
        self._root = self._xlib.XDefaultRootWindow(self._display)
        self._size = (width, height)
        self.points = points
        self.frames = []
        self.times = []
        self.reads = 0
        self.first_change = None
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._record, daemon=True)

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        if not self._stop.is_set():
            self._stop.set()
            self._thread.join()
            self._xlib.XCloseDisplay(self._display)
        return self.frames

    def _record(self):
        xlib = self._xlib
        while not self._stop.is_set():
            image = xlib.XGetImage(self._display, self._root, 0, 0, *self._size, ALL_PLANES, Z_PIXMAP)
            if not image:
                continue
            frame = tuple(_rgb(xlib.XGetPixel(image, x, y)) for x, y in self.points)
            if len(self.frames) == 1 and self.frames[0] != frame:
                self.first_change = self._whole(image)
            xlib.XDestroyImage(image)
            self.reads += 1
            if not self.frames or self.frames[-1] != frame:
                self.frames.append(frame)
                self.times.append(time.monotonic())

    def _whole(self, image):
        """A 32-bit little-endian image (the test server's) as RGB rows."""
        fields = ctypes.cast(image, ctypes.POINTER(_XImage)).contents
        width, height = self._size
        if fields.bits_per_pixel != 32 or fields.byte_order != 0:
            raise RuntimeError(f"a screen of {fields.bits_per_pixel} bits a pixel, byte order {fields.byte_order}")
        rows = ctypes.string_at(fields.data, fields.bytes_per_line * height)
        pixels = b"".join(rows[y * fields.bytes_per_line:y * fields.bytes_per_line + width * 4] for y in range(height))
        rgb = bytearray(width * height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = pixels[2::4], pixels[1::4], pixels[0::4]
        return bytes(rgb)


def _rgb(pixel):
    return (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF
