import { expect, it } from "vitest";
import { formatListDateTime } from "./formatListDateTime";

it.each([
  ["ja", "2025-01-31T09:05:07.123Z", /^\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}$/],
  ["ja-JP", "2025-01-31T09:05:07.123Z", /^\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}$/],
  ["en", "2025-01-31T09:05:07.123Z", /^\d{2}\/\d{2}\/\d{4}, \d{2}:\d{2} (AM|PM)$/],
  ["en", "not a time", /^$/],
  ["ja", "", /^$/],
])("in %s, %s reads like %s", (language, time, form) => {
  expect(formatListDateTime(time, language)).toMatch(form);
});
