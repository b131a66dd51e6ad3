import { createContext, type RefObject, useContext, useEffect, useState } from "react";

/** The element whose scrolling brings the list's rows into view; none for the window itself. */
export const ListScrollRoot = createContext<RefObject<HTMLElement | null>>({ current: null });

// Rows up to a screen away count as seen, so a picture is mostly ready by the time it scrolls in.
const LOOK_AHEAD = "100% 0px";

/**
 * Whether the element has come within a screen of the visible part of its
 * list; once true it stays true. A list of hundreds of steps then draws the
 * thumbnails of the rows in view, not all of them at once while the user
 * starts typing. Where the browser cannot tell, everything counts as seen.
 */
export function useSeenOnce(ref: RefObject<Element | null>): boolean {
  const root = useContext(ListScrollRoot);
  const [seen, setSeen] = useState(() => typeof IntersectionObserver === "undefined");
  useEffect(() => {
    const element = ref.current;
    if (seen || !element) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) setSeen(true);
      },
      { root: root.current, rootMargin: LOOK_AHEAD },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [seen, root, ref]);
  return seen;
}
