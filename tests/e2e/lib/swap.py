"""Exchanges two names of one folder COUNT times with renameat2(RENAME_EXCHANGE),
as another process of the same user would, and leaves them as they were."""
import ctypes
import os
import sys

AT_FDCWD = -100
RENAME_EXCHANGE = 2

libc = ctypes.CDLL(None, use_errno=True)
a, b, count = os.fsencode(sys.argv[1]), os.fsencode(sys.argv[2]), int(sys.argv[3])


def exchange():
    if libc.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) != 0:
        sys.exit(f"renameat2: {os.strerror(ctypes.get_errno())}")


exchange()
exchange()
print("swapping", flush=True)  # the caller starts once the exchanges have begun
for _ in range(count + count % 2 - 2):
    exchange()
