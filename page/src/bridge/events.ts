import { host, HOST_MISSING } from "./host";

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
