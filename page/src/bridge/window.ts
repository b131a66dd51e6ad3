import { listen } from "./events";
import { invokeFacility } from "./invoke";

export interface CloseRequestedEvent {
  preventDefault(): void;
  isPreventDefault(): boolean;
}

/**
 * Guards the window's close. The handler may prevent the close (and later
 * destroy the window itself); otherwise the window is destroyed once the
 * handler has finished.
 */
export async function onCloseRequested(
  handler: (event: CloseRequestedEvent) => void | Promise<void>,
): Promise<() => void> {
  return listen("window:close-requested", async () => {
    let prevented = false;
    const event: CloseRequestedEvent = {
      preventDefault: () => {
        prevented = true;
      },
      isPreventDefault: () => prevented,
    };
    await handler(event);
    if (!prevented) await destroyWindow();
  });
}

/** Closes the window as the user would, through the close guard. */
export function closeWindow(): Promise<void> {
  return invokeFacility("plugin:window|close");
}

/** Closes the window without asking anyone. */
export function destroyWindow(): Promise<void> {
  return invokeFacility("plugin:window|destroy");
}
