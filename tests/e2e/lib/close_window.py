#!/usr/bin/env python3
"""Asks the top-level windows of a process to close, as a window manager's
close button does: a WM_DELETE_WINDOW message to each window whose
_NET_WM_PID is the process id. The suite's display has no window manager,
so the message is sent directly. Usage: close_window.py PID"""

import ctypes
import sys

from x11_windows import Event, children_of, pid_of, x11


def main():
    pid = int(sys.argv[1])
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("no display")
    root = x11.XDefaultRootWindow(display)
    pid_atom = x11.XInternAtom(display, b"_NET_WM_PID", 0)
    protocols = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    delete = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    sent = 0
    for window in children_of(display, root)[0]:
        if pid_of(display, window, pid_atom) != pid:
            continue
        event = Event()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = protocols
        event.client.format = 32
        event.client.data[0] = delete
        x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        sent += 1
    x11.XFlush(display)
    x11.XCloseDisplay(display)
    print(sent)


main()
