import { type RefObject, startTransition, useCallback, useContext, useEffect, useRef, useState } from "react";
import { LOOK_AHEAD } from "./useSeenOnce";
import { canWatchView, ListScrollRoot, type NearnessListener, watchNearness } from "./viewWatch";

/** The keys of the parts of a list near its view, or "all" where the browser cannot tell. */
export type Near<K> = ReadonlySet<K> | "all";

/**
 * The keys of the parts of a list near its view, and the listener that
 * keeps them as each part reports coming near or leaving. `first` is what
 * counts as near before any part has reported. A part coming near is drawn
 * in a render the browser may interrupt for its frames: the parts a screen
 * away need not be there in this frame, and the rows of a newly opened
 * manual then keep the window drawing while they mount.
 */
export function useNearSet<K>(first: () => ReadonlySet<K>): [Near<K>, (key: K, near: boolean) => void] {
  const [near, setNear] = useState<Near<K>>(() => (canWatchView() ? first() : "all"));
  const onNear = useCallback((key: K, isNear: boolean) => {
    startTransition(() =>
      setNear((previous) => {
        if (previous === "all" || previous.has(key) === isNear) return previous;
        const next = new Set(previous);
        if (isNear) next.add(key);
        else next.delete(key);
        return next;
      }),
    );
  }, []);
  return [near, onNear];
}

/**
 * Tells `listener` when the element in `box` comes within a screen of the
 * list's view or leaves it. The listener may change from render to render;
 * the watch stays.
 */
export function useNearness(box: RefObject<Element | null>, listener: NearnessListener): void {
  const root = useContext(ListScrollRoot);
  const latest = useRef(listener);
  latest.current = listener;
  // Watched from an effect, not from the ref: the scroll root's own ref is set only after its children's.
  useEffect(() => {
    const element = box.current;
    if (!element || !canWatchView()) return;
    return watchNearness(element, root.current, LOOK_AHEAD, (near) => latest.current(near));
  }, [box, root]);
}
