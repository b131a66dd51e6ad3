import { openUrl } from "@/bridge";

/** Opens the address with the system's default handler; rejects with the shell's error string. */
export function openExternalUrl(url: string): Promise<void> {
  return openUrl(url);
}
