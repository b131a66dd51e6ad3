const FORMAT: Intl.DateTimeFormatOptions = {
  year: "numeric",
  month: "2-digit",
  day: "2-digit",
  hour: "2-digit",
  minute: "2-digit",
};

// Making a formatter is the costly part, and a list formats a thousand times.
const formatters = new Map<string, Intl.DateTimeFormat>();

function formatterFor(locale: string): Intl.DateTimeFormat {
  let formatter = formatters.get(locale);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat(locale, FORMAT);
    formatters.set(locale, formatter);
  }
  return formatter;
}

/** A stored ISO time as the local date and time of the list, in the interface language; "" when it is no time. */
export function formatListDateTime(isoTime: string, language: string): string {
  const date = new Date(isoTime);
  if (!isoTime || Number.isNaN(date.getTime())) return "";
  return formatterFor(language.startsWith("ja") ? "ja-JP" : "en-US").format(date);
}
