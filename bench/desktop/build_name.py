"""How a benchmark's output names a build of the program when it compares two."""

import os


def name_of(program, programs):
    """The build's folder (the one above bin/), or the whole path where two builds share it."""
    folder = os.path.basename(os.path.dirname(os.path.dirname(os.path.abspath(program))))
    others = [p for p in programs if p != program]
    same = any(os.path.basename(os.path.dirname(os.path.dirname(os.path.abspath(p)))) == folder for p in others)
    return program if same or not folder else folder
