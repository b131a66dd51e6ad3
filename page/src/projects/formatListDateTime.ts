const FORMAT: Intl.DateTimeFormatOptions = {
  year: "numeric",
  month: "2-digit",
  day: "2-digit",
  hour: "2-digit",
  minute: "2-digit",
};

/** A stored ISO time as the local date and time of the list, in the interface language; "" when it is no time. */
export function formatListDateTime(isoTime: string, language: string): string {
  const date = new Date(isoTime);
  if (!isoTime || Number.isNaN(date.getTime())) return "";
  return date.toLocaleString(language.startsWith("ja") ? "ja-JP" : "en-US", FORMAT);
}
