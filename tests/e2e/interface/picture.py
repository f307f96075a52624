"""Pictures as raw 8-bit RGB rows: PNG files written without outside modules, screen grabs."""

import struct
import subprocess
import zlib


def write_png(path, width, height, rgb):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    stride = width * 3
    rows = b"".join(b"\0" + rgb[y * stride:(y + 1) * stride] for y in range(height))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(rows, 6)))
        out.write(chunk(b"IEND", b""))


class Grab:
    """The whole screen as it is now."""

    def __init__(self, env, width, height, rgb=None):
        """The screen of the display in `env`, or these RGB rows when given."""
        self.width, self.height = width, height
        self.rgb = rgb or subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "rgb:-"], env=env,
                                         capture_output=True, check=True).stdout
        if len(self.rgb) != width * height * 3:
            raise RuntimeError(f"a screen grab of {len(self.rgb)} bytes, not {width}x{height}")

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.rgb[at:at + 3])

    def save(self, path):
        write_png(path, self.width, self.height, self.rgb)

    def without(self, rects):
        """The picture's bytes with these rectangles blanked out (things that change by themselves)."""
        data = bytearray(self.rgb)
        for x, y, w, h in rects:
            left, top = max(0, int(x)), max(0, int(y))
            right, bottom = min(self.width, int(x + w + 1)), min(self.height, int(y + h + 1))
            for row in range(top, bottom):
                start = (row * self.width + left) * 3
                data[start:(row * self.width + right) * 3] = bytes((right - left) * 3)
        return bytes(data)
