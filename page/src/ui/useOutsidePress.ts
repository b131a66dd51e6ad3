import { type RefObject, useEffect } from "react";

/** While `active`, a mouse press outside the element calls `onOutsidePress`; the listener goes when inactive. */
export function useOutsidePress(ref: RefObject<HTMLElement | null>, active: boolean, onOutsidePress: () => void): void {
  useEffect(() => {
    if (!active) return;
    const closeOnOutsidePress = (event: MouseEvent) => {
      if (!ref.current?.contains(event.target as Node)) onOutsidePress();
    };
    document.addEventListener("mousedown", closeOnOutsidePress);
    return () => document.removeEventListener("mousedown", closeOnOutsidePress);
  }, [ref, active, onOutsidePress]);
}
