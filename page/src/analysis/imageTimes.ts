// Step image times as the model writes them ("MM:SS", sometimes "H:MM:SS")
// and as the run writes them back after choosing a steady frame.

/** Seconds of "M:SS" or "H:MM:SS", each part read as an integer from its start; undefined when a part has no digits. */
export function parseImageTime(text: string): number | undefined {
  const parts = text.split(":").map((part) => parseInt(part, 10));
  const seconds = parts.length === 3 ? parts[0] * 3600 + parts[1] * 60 + parts[2] : parts[0] * 60 + parts[1];
  return Number.isFinite(seconds) ? seconds : undefined;
}

const twoDigits = (n: number) => String(n).padStart(2, "0");

/** "MM:SS" of whole seconds into the trimmed video; a time before its start reads "00:00". */
export function formatImageTime(secondsIntoTrim: number): string {
  const seconds = Math.max(0, secondsIntoTrim);
  return `${twoDigits(Math.floor(seconds / 60))}:${twoDigits(Math.floor(seconds % 60))}`;
}
