import { host, HOST_MISSING } from "./host";

/**
 * Calls a host command by name with one argument object (camelCase keys).
 * Byte buffers (Uint8Array, ArrayBuffer) inside the arguments travel as
 * binary; byte-buffer results resolve as a Uint8Array. A failure rejects
 * with the host's error value itself, a plain string, never an Error.
 */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = host();
  if (!bridge) return Promise.reject(HOST_MISSING);
  return bridge.invoke(cmd, args) as Promise<T>;
}

/** Streams messages from the host to the page while a command runs. */
export class Channel<T = unknown> {
  private readonly handle;
  onmessage: (message: T) => void;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage;
    const bridge = host();
    const deliver = (message: unknown) => this.onmessage(message as T);
    this.handle = bridge
      ? bridge.channel(deliver)
      : { id: 0, toJSON: () => ({ $channel: 0 }), close: () => {} };
  }

  get id(): number {
    return this.handle.id;
  }

  toJSON(): { $channel: number } {
    return this.handle.toJSON();
  }

  close(): void {
    this.handle.close();
  }
}
