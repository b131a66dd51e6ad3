// Driving the manual editor where the driver's own input falls short.

/**
 * Retitles the manual through the title field. The heading reads as not
 * displayed to the driver, though it is on screen, and the driver's clear()
 * blurs the field, which ends the editing; so the page is driven by script,
 * as a click and typing followed by Enter would drive it.
 */
export async function retitleManual(session, title) {
  await session.waitFor('[data-testid="editor-title"]');
  await session.execute(`document.querySelector('[data-testid="editor-title"]').click(); return true;`);
  await session.waitFor('[data-testid="editor-title-input"]');
  await session.execute(
    `const input = document.querySelector('[data-testid="editor-title-input"]');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, arguments[0]);
     input.dispatchEvent(new Event("input", { bubbles: true }));
     input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
     return true;`,
    title,
  );
  await session.waitUntil(`document.querySelector('[data-testid="editor-title"]')?.textContent === ${JSON.stringify(title)}`);
}
