// The host's page-side transport, injected by the desktop shell before any
// page script runs. Outside the desktop app (tests, a plain browser) it is
// missing, and every call rejects with a plain message.

export interface HostChannel {
  id: number;
  onmessage?: (message: unknown) => void;
  toJSON(): { $channel: number };
  close(): void;
}

export interface HostBridge {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  channel(onmessage?: (message: unknown) => void): HostChannel;
  listen(event: string, handler: (e: { event: string; payload: unknown }) => void): () => void;
  /** Base URL of the loopback media endpoint of this run, ending in "/". */
  mediaBase: string;
  /** Product settings of the host's build that the page shows or opens (absent in test fakes). */
  config?: HostConfig;
}

export interface HostConfig {
  /** The makers' privacy-policy page. */
  privacyPolicyUrl: string;
}

declare global {
  interface Window {
    __qvHost?: HostBridge;
  }
}

export function host(): HostBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__qvHost;
}

export const HOST_MISSING = "The desktop host is not available";
