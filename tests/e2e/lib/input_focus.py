#!/usr/bin/env python3
"""The keyboard focus of the suite's display, which has no window manager:
"away" gives it to the root window; "owner" prints the process id
(_NET_WM_PID) of the top-level window holding it, or 0.
Usage: input_focus.py away|owner"""

import ctypes
import sys

from x11_windows import Window, children_of, pid_of, x11

POINTER_ROOT = 1
REVERT_TO_POINTER_ROOT = 1
CURRENT_TIME = 0


def main():
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("no display")
    root = x11.XDefaultRootWindow(display)
    if sys.argv[1] == "away":
        x11.XSetInputFocus(display, root, REVERT_TO_POINTER_ROOT, CURRENT_TIME)
        x11.XFlush(display)
        print(0)
    else:
        focus, revert = Window(), ctypes.c_int()
        x11.XGetInputFocus(display, ctypes.byref(focus), ctypes.byref(revert))
        window = focus.value
        # Up to the top-level window: the focus may sit on a child of it.
        while window not in (0, POINTER_ROOT, root):
            parent = children_of(display, window)[1]
            if parent == root:
                break
            window = parent
        pid_atom = x11.XInternAtom(display, b"_NET_WM_PID", 0)
        owner = pid_of(display, window, pid_atom) if window not in (0, POINTER_ROOT, root) else None
        print(owner or 0)
    x11.XCloseDisplay(display)


main()
