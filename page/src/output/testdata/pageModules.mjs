// The page's modules loaded in a plain Node process, through the page's own
// Vite configuration, for the scripts that compose documents outside the app.
import { createServer } from "vite";

// The page fetches its fonts from its own origin; here they come from the
// package, through the same stand-in the tests use.
const fontsFromDisk = {
  name: "fonts-from-disk",
  load(id) {
    if (!id.endsWith("/output/pdfFontAsset.ts")) return undefined;
    return `import { fontAssetFromDisk } from "./testdata/fontsFromDisk";
      export const fetchFontFiles = fontAssetFromDisk.fetchFontFiles;`;
  },
};

/** Loads the modules by their paths under the page folder; `close` ends the loader. */
export async function loadPageModules(...paths) {
  const server = await createServer({
    configFile: "vite.config.ts",
    plugins: [fontsFromDisk],
    server: { middlewareMode: true, hmr: false, ws: false },
    appType: "custom",
    logLevel: "error",
  });
  const modules = [];
  for (const path of paths) modules.push(await server.ssrLoadModule(path));
  return { modules, close: () => server.close() };
}
