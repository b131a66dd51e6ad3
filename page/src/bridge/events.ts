import { host, HOST_MISSING } from "./host";
import { invokeFacility } from "./invoke";

export interface HostEvent<T> {
  event: string;
  payload: T;
}

/** Listens to an event the host sends; resolves with the function that stops listening. */
export function listen<T>(event: string, handler: (e: HostEvent<T>) => void): Promise<() => void> {
  const bridge = host();
  if (!bridge) return Promise.reject(HOST_MISSING);
  const stop = bridge.listen(event, handler as (e: { event: string; payload: unknown }) => void);
  return Promise.resolve(stop);
}

/**
 * Sends an event from the page: the host may act on it itself, and the
 * page's own listeners hear it too.
 */
export function emit(event: string, payload?: unknown): Promise<void> {
  return invokeFacility<void>("plugin:event|emit", payload === undefined ? { event } : { event, payload });
}
