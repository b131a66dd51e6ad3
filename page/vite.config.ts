/// <reference types="vitest/config" />
import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

export default defineConfig({
  base: "/",
  plugins: [react(), tailwindcss()],
  resolve: {
    alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) },
  },
  // The host serves the page from assets compiled into the executable, so the
  // output has to be plain files: one script, one stylesheet, fonts as files.
  build: {
    outDir: "dist",
    assetsDir: "assets",
    assetsInlineLimit: 0,
    target: "es2022",
  },
  server: {
    host: "localhost",
    port: 1420,
    strictPort: true,
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/test/setup.ts"],
    css: false,
    restoreMocks: true,
    // Set-up that starts a side program (the web API stand-in, FFmpeg making
    // a test video) can take well over the default 10 s on a loaded CI runner.
    hookTimeout: 30_000,
    projects: [
      {
        extends: true,
        test: {
          name: "logic",
          include: ["src/**/*.test.ts"],
          // The document tests parse the bundled fonts (tens of MB) and write
          // whole PDFs: a second on an idle machine, several on a busy one.
          testTimeout: 30_000,
        },
      },
      {
        extends: true,
        test: {
          name: "components",
          include: ["src/**/*.test.tsx"],
          // A component file's first render warms React, the dialog library
          // and jsdom up: well under a second on an idle machine, but 5 s and
          // more on a loaded 2-core CI runner. The limit is there to catch a
          // hung test, not to time a slow one.
          testTimeout: 30_000,
        },
      },
    ],
  },
});
