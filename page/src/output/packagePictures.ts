import { unzipSync, zipSync, type Zippable } from "fflate";
import { bytesToBase64 } from "@/model/imageGeometry";
import type { ComposedFile } from "./composerInput";
import type { PackageMend } from "./packageParts";
import { PNG_SIGNATURE } from "./picturePng";
import type { HostPicture, StepPicture } from "./stepPicture";

// The Word and PowerPoint libraries take every picture through work that a
// PNG does not need: Word's hashes it and deflates it again, PowerPoint's
// takes it as base64 text only and decodes that back. On a long manual that
// is most of the composing. So a library is given a small stand-in per
// picture, and the pictures take the stand-ins' places in the finished
// package, stored as they are: here for a picture the page holds, by the
// host, which writes the file, for one it holds itself.

/** Longer than any stand-in: larger files in the media folder are never looked up. */
const STAND_IN_MAX = 64;

export interface PackagePictures {
  /** The bytes to hand the library for this picture; the same picture gets the same stand-in. */
  standIn(imageId: string, picture: StepPicture): Uint8Array;
  /** The stand-in as a PNG data URL, for a library that takes pictures as text. */
  standInUrl(imageId: string, picture: StepPicture): string;
  /**
   * The library's package, mended by `mend`, with the stand-ins of the
   * pictures the page holds replaced, the others left for the host; the other
   * files deflated at `level`.
   */
  finish(zip: Uint8Array, level: 0 | 6, mend: PackageMend): ComposedFile;
}

const textOf = (bytes: Uint8Array) => Array.from(bytes, (byte) => String.fromCharCode(byte)).join("");

/** Stand-ins for the pictures of one package, whose media files lie under `mediaFolder`. */
export function packagePictures(mediaFolder: string): PackagePictures {
  const standIns = new Map<string, Uint8Array>();
  const local = new Map<string, Uint8Array>();
  const hosted: HostPicture[] = [];
  const standIn = (imageId: string, picture: StepPicture) => {
    const known = standIns.get(imageId);
    if (known) return known;
    // The PNG signature and a number of its own: distinct stand-ins keep a
    // library from taking two pictures for one.
    const made = Uint8Array.from([...PNG_SIGNATURE, ...new TextEncoder().encode(`picture ${standIns.size}`)]);
    standIns.set(imageId, made);
    if (picture.source) hosted.push({ standIn: made, ...picture.source });
    else if (picture.bytes) local.set(textOf(made), picture.bytes);
    return made;
  };
  return {
    standIn,
    standInUrl: (imageId, picture) => `data:image/png;base64,${bytesToBase64(standIn(imageId, picture))}`,
    finish(zip, level, mend) {
      const packed: Zippable = {};
      for (const [path, data] of Object.entries(mend(unzipSync(zip)))) {
        const picture = path.startsWith(mediaFolder) && data.length < STAND_IN_MAX ? local.get(textOf(data)) : undefined;
        packed[path] = picture ? [picture, { level: 0 }] : [data, { level }];
      }
      return { bytes: zipSync(packed), pictures: hosted };
    },
  };
}
