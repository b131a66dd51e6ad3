import { type RefObject, useContext, useEffect, useState } from "react";
import { canWatchView, ListScrollRoot, watchNearness } from "./viewWatch";

// Rows up to a screen away count as seen, so a picture is mostly ready by the time it scrolls in.
export const LOOK_AHEAD = "100% 0px";

/**
 * Whether the element has come within a screen of the visible part of its
 * list; once true it stays true. A list of hundreds of steps then draws the
 * thumbnails of the rows in view, not all of them at once while the user
 * starts typing. Where the browser cannot tell, everything counts as seen.
 */
export function useSeenOnce(ref: RefObject<Element | null>): boolean {
  const root = useContext(ListScrollRoot);
  const [seen, setSeen] = useState(() => !canWatchView());
  useEffect(() => {
    const element = ref.current;
    if (seen || !element) return;
    return watchNearness(element, root.current, LOOK_AHEAD, (near) => {
      if (near) setSeen(true);
    });
  }, [seen, root, ref]);
  return seen;
}
