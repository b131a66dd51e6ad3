/**
 * Offers a found update and shows its installation. Nothing can be found
 * before the updater facility joins the update flow, so there is nothing to show yet.
 */
export function UpdateDialog() {
  return null;
}
