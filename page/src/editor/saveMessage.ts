import { useCallback, useEffect, useRef, useState } from "react";

export const SAVED_MESSAGE_MS = 2000;

export interface SaveMessage {
  text: string;
  failed: boolean;
}

/**
 * The save message box: a success shows for 2 s, an error until the next
 * save starts. Starting a save cancels a pending clearing, so an earlier
 * success's timer cannot take away a later error.
 */
export function useSaveMessage() {
  const [message, setMessage] = useState<SaveMessage | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const cancelClearing = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }, []);

  useEffect(() => cancelClearing, [cancelClearing]);

  const clear = useCallback(() => {
    cancelClearing();
    setMessage(null);
  }, [cancelClearing]);

  const showSuccess = useCallback(
    (text: string) => {
      cancelClearing();
      setMessage({ text, failed: false });
      timer.current = setTimeout(() => {
        timer.current = null;
        setMessage(null);
      }, SAVED_MESSAGE_MS);
    },
    [cancelClearing],
  );

  const showError = useCallback(
    (text: string) => {
      cancelClearing();
      setMessage({ text, failed: true });
    },
    [cancelClearing],
  );

  return { message, clear, showSuccess, showError };
}
