// Driving the project list on the main page.

// What the list shows: its error line, or the ids of its cards and its text.
const LIST_SHOWN = `(() => {
  const error = document.querySelector('[data-testid="project-list-error"]');
  if (error) return { error: error.textContent };
  const ids = [...document.querySelectorAll('[data-testid^="project-card-"]')].map((c) => c.dataset.testid.slice(13));
  const list = document.querySelector('[data-testid="project-list"]');
  return { ids, text: (list ?? document.body).innerText.slice(0, 600) };
})()`;

/**
 * The ids of the cards shown, once there are `count` of them; a list error
 * line fails at once. When they do not come, the failure tells what the
 * window showed instead, and the page's console lines when `app` is given.
 */
export async function waitForCards(session, count, app) {
  let shown;
  try {
    shown = await session.waitUntil(`(() => { const shown = ${LIST_SHOWN}; return (shown.error || shown.ids.length === ${count}) && shown; })()`, {
      timeout: 20000,
    });
  } catch (failure) {
    if (!failure.message?.startsWith("timed out")) throw failure;
    const last = await session.execute(`return ${LIST_SHOWN};`).catch((error) => ({ unreadable: String(error) }));
    const consoleLines = app ? app.output().split("\n").filter((line) => line.includes("CONSOLE")).slice(-20).join("\n") : "";
    throw new Error(
      `${count} project cards never showed in 20 s; the window showed ${JSON.stringify(last)}` +
        (consoleLines && `\npage console:\n${consoleLines}`),
    );
  }
  if (shown.error) throw new Error(shown.error);
  return shown.ids;
}

/** Picks an item ("export", "delete") of a project card's menu. */
export async function chooseFromMenu(session, id, item) {
  // The list draws its cards again once the editor has closed; the menu may not be there yet.
  await session.waitUntil(`!!document.querySelector('[data-testid="project-menu-${id}"]')`, { timeout: 20000 });
  await session.execute(`document.querySelector('[data-testid="project-menu-${id}"]').click(); return true;`);
  await (await session.waitFor(`[data-testid="${item}-project-${id}"]`, { visible: true })).click();
}
