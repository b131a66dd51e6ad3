// Image ids name files in the session's folders and the project archive, so
// the host takes only ids that cannot leave a folder: ASCII letters and
// digits, "-" and "_", and above U+007F the Alphabetic characters and the
// numbers (Nd, Nl, No). In ASCII those properties hold only the letters and
// digits, so one class says it all.
const ID_CHARACTERS = /^[\p{Alphabetic}\p{Nd}\p{Nl}\p{No}_-]+$/u;

/**
 * Room left in a file name of 255 bytes for what the host adds to an id
 * ("_c9.png" for a candidate, "_cropped_" and a random part for a crop).
 */
export const MAX_IMAGE_ID_BYTES = 200;

const utf8 = new TextEncoder();

/** True for an id the host's image commands take and whose files fit a file name; never for the empty id. */
export function isUsableImageId(id: string): boolean {
  return id.length <= MAX_IMAGE_ID_BYTES && ID_CHARACTERS.test(id) && utf8.encode(id).length <= MAX_IMAGE_ID_BYTES;
}
