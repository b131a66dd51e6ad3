import type { ProjectIndexEntry } from "./projectFormats";

function timeOf(entry: ProjectIndexEntry): number {
  const time = Date.parse(entry.updated_at);
  // An entry without a readable time goes last rather than breaking the order.
  return Number.isNaN(time) ? Number.NEGATIVE_INFINITY : time;
}

/** Newest change first; entries with equal times keep their index order. */
export function sortByUpdated(entries: readonly ProjectIndexEntry[]): ProjectIndexEntry[] {
  return entries
    .map((entry) => ({ entry, time: timeOf(entry) }))
    .sort((a, b) => (a.time === b.time ? 0 : b.time > a.time ? 1 : -1))
    .map(({ entry }) => entry);
}

/** The entries whose title or video file name holds the query, ignoring case and surrounding white space. */
export function searchProjects(entries: readonly ProjectIndexEntry[], searchText: string): readonly ProjectIndexEntry[] {
  const query = searchText.trim().toLowerCase();
  if (!query) return entries;
  return entries.filter(
    (entry) => entry.title.toLowerCase().includes(query) || (entry.video_filename ?? "").toLowerCase().includes(query),
  );
}
