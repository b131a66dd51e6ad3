import { invoke } from "@/bridge";

/** The whole file as bytes; they cross the bridge as binary. Rejects with the host's text. */
export function readFileBytes(filePath: string): Promise<Uint8Array> {
  return invoke("read_file_binary", { filePath });
}
