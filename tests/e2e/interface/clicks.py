"""Clicks as the X server takes them from a mouse, sent from this process through the XTEST
extension (libXtst through ctypes): no tool is started per click, so the time a click is sent is
known to the millisecond, and the page's clock (Date.now) is the same wall clock."""

import ctypes
import time

from interface.frames import xlib


class Mouse:
    def __init__(self, display):
        self._xlib = xlib()
        self._xtest = ctypes.CDLL("libXtst.so.6")
        self._xlib.XFlush.argtypes = [ctypes.c_void_p]
        self._xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self._xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                     ctypes.c_ulong]
        self._xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self._display = self._xlib.XOpenDisplay(display.encode())
        if not self._display:
            raise RuntimeError(f"cannot open display {display}")

    def move(self, x, y):
        self._xtest.XTestFakeMotionEvent(self._display, -1, x, y, 0)
        self._xlib.XSync(self._display, 0)

    def click(self):
        """A left click where the pointer is; returns when it was sent, in ms of the wall clock."""
        sent = time.time() * 1000
        self._xtest.XTestFakeButtonEvent(self._display, 1, 1, 0)
        self._xtest.XTestFakeButtonEvent(self._display, 1, 0, 0)
        self._xlib.XFlush(self._display)
        return sent

    def close(self):
        if self._display:
            self._xlib.XCloseDisplay(self._display)
            self._display = None
