import type { CommandArgs, CommandResult, HostCommandName } from "./commands";
import { host, HOST_MISSING } from "./host";

/** Commands without arguments may leave the argument record out. */
type ArgsOf<K extends HostCommandName> =
  Record<string, never> extends CommandArgs<K> ? [args?: CommandArgs<K>] : [args: CommandArgs<K>];

/**
 * Calls a host page command by name with one argument object (camelCase
 * keys). Byte buffers (Uint8Array, ArrayBuffer) inside the arguments travel
 * as binary; byte-buffer results resolve as a Uint8Array. A failure rejects
 * with the host's error value itself, a plain string, never an Error.
 */
export function invoke<K extends HostCommandName>(cmd: K, ...[args]: ArgsOf<K>): Promise<CommandResult<K>> {
  return invokeFacility<CommandResult<K>>(cmd, args ?? {});
}

/** The same call for the shell's own facilities ("plugin:…"), which only this folder makes. */
export function invokeFacility<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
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
