import { useEffect, useRef } from "react";

/** Ctrl+"," (Cmd+"," on a Mac keyboard) opens the settings, wherever the focus is. */
export function isSettingsShortcut(event: KeyboardEvent): boolean {
  return (event.ctrlKey || event.metaKey) && event.key === ",";
}

/** Listens on the whole window while the calling page is mounted. */
export function useSettingsShortcut(openSettings: () => void): void {
  const latest = useRef(openSettings);
  latest.current = openSettings;

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!isSettingsShortcut(event)) return;
      event.preventDefault();
      latest.current();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}
