// Driving the project list on the main page.

/** The ids of the cards shown, once there are `count` of them; a list error line fails at once. */
export async function waitForCards(session, count) {
  const ids = await session.waitUntil(
    `(() => { const error = document.querySelector('[data-testid="project-list-error"]');
       if (error) return { error: error.textContent };
       const ids = [...document.querySelectorAll('[data-testid^="project-card-"]')].map((c) => c.dataset.testid.slice(13));
       return ids.length === ${count} && ids; })()`,
    { timeout: 20000 },
  );
  if (ids.error) throw new Error(ids.error);
  return ids;
}

/** Picks an item ("export", "delete") of a project card's menu. */
export async function chooseFromMenu(session, id, item) {
  // The list draws its cards again once the editor has closed; the menu may not be there yet.
  await session.waitUntil(`!!document.querySelector('[data-testid="project-menu-${id}"]')`, { timeout: 20000 });
  await session.execute(`document.querySelector('[data-testid="project-menu-${id}"]').click(); return true;`);
  await (await session.waitFor(`[data-testid="${item}-project-${id}"]`, { visible: true })).click();
}
