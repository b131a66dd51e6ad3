import { createContext, type RefObject } from "react";

/** The element whose scrolling brings the list's rows into view; none for the window itself. */
export const ListScrollRoot = createContext<RefObject<HTMLElement | null>>({ current: null });

/** What a watched element hears: whether it is within the margin of the view. */
export type NearnessListener = (near: boolean) => void;

interface Watcher {
  observer: IntersectionObserver;
  listeners: Map<Element, NearnessListener>;
}

// One observer per scroll root and margin, however many elements it watches:
// the browser then works out the visibility of every row in one pass per
// frame, where an observer of its own per row costs a pass each.
const watchers = new WeakMap<object, Map<string, Watcher>>();
const WINDOW = {};

/** Whether this browser can tell when elements come into view; where it cannot, everything counts as near. */
export function canWatchView(): boolean {
  return typeof IntersectionObserver !== "undefined";
}

function watcherFor(root: HTMLElement | null, margin: string): Watcher {
  const byMargin = watchers.get(root ?? WINDOW) ?? new Map<string, Watcher>();
  watchers.set(root ?? WINDOW, byMargin);
  let watcher = byMargin.get(margin);
  if (!watcher) {
    const listeners = new Map<Element, NearnessListener>();
    const observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          // An element React has just taken off the page is reported as out of
          // view before its watch is stopped (effects are cleaned up after the
          // frame); that says nothing about the one that took its place.
          if (!entry.target.isConnected) continue;
          listeners.get(entry.target)?.(entry.isIntersecting);
        }
      },
      { root, rootMargin: margin },
    );
    watcher = { observer, listeners };
    byMargin.set(margin, watcher);
  }
  return watcher;
}

/**
 * Tells `listener` whenever `element` comes within `margin` of the visible
 * part of `root` or leaves it (and once at the start); returns the function
 * that stops watching it.
 */
export function watchNearness(
  element: Element,
  root: HTMLElement | null,
  margin: string,
  listener: NearnessListener,
): () => void {
  const watcher = watcherFor(root, margin);
  watcher.listeners.set(element, listener);
  watcher.observer.observe(element);
  return () => {
    watcher.listeners.delete(element);
    watcher.observer.unobserve(element);
  };
}
