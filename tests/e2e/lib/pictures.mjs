// Pictures damaged in ways a reader may not notice at first sight.
import { execFileSync } from "node:child_process";

/** The PNG given, its chunk checks all matching while its image data is no zlib stream. */
export function undecodablePng(png) {
  return execFileSync("python3", ["-c", `
import struct, sys, zlib
png = sys.stdin.buffer.read()
out, at = png[:8], 8
while at < len(png):
    size, kind = struct.unpack(">I4s", png[at:at + 8])
    data = png[at + 8:at + 8 + size]
    if kind == b"IDAT":
        data = bytes(b ^ 0x5A for b in data)
    out += struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    at += 12 + size
sys.stdout.buffer.write(out)
`], { input: png });
}
