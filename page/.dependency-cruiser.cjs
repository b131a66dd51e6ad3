/*
 * The page's folders in floors, from the bottom up. A folder's code may
 * import its own folder and the floors below it, never one above, and no
 * files may import each other in a circle. Tests, benchmarks and their
 * fixtures may import anything, but take part in the circle check.
 *   npx depcruise src
 */
const FLOORS = [
  "model", // the shared records and their pure helpers
  "workers", // running work in workers, off the window's thread
  "i18n", // the message catalogues
  "bridge", // the host: page commands, events, the shell's facilities
  "services", // small helpers over the host: error texts, the screenshot cache, links
  "ui", // shared widgets
  "state", // the application store
  "manual", // the open manual: editor store, edit commands, history
  "updates", // the update check and install
  "settings", // the settings store, file and dialog
  "account", // sign-in and the main header
  "annotation", // the image and annotation editor
  "output", // the document composers and dialogs
  "templates", // the template editor
  "projects", // the project library, autosave, opening and closing a manual
  "analysis", // the analysis run and the AI consent
  "editor", // the editor page
  "intake", // the main page: video intake
  "app", // start-up effects and sign-out, below only the root component
];

const TEST_FILES = "(\\.(test|bench)\\.tsx?$|^src/test/|/testing/|/testdata/|/golden/)";

const floorRules = FLOORS.slice(0, -1).map((floor, index) => ({
  name: `${floor}-stays-below`,
  comment: `${floor}/ imports only its own floor and those below it`,
  severity: "error",
  from: { path: `^src/${floor}/`, pathNot: TEST_FILES },
  to: { path: `^src/(${FLOORS.slice(index + 1).join("|")})/|^src/(App|main)\\.tsx$` },
}));

module.exports = {
  forbidden: [
    {
      name: "no-circular",
      comment: "files that import each other in a circle, directly or through others",
      severity: "error",
      from: {},
      to: { circular: true },
    },
    ...floorRules,
    {
      name: "root-files-on-top",
      comment: "App.tsx and main.tsx are the top; only a test may import them",
      severity: "error",
      from: { path: "^src/(?!App\\.tsx$|main\\.tsx$)", pathNot: TEST_FILES },
      to: { path: "^src/(App|main)\\.tsx$" },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    exclude: { path: "node_modules" },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: "tsconfig.json" },
    enhancedResolveOptions: { extensions: [".ts", ".tsx", ".js", ".json"] },
  },
};
