// The page's one way to the desktop host: commands, events and the shell's
// facilities. Every page subsystem goes through here.
export { invoke, Channel } from "./invoke";
export type * from "./commands";
export { emit, listen, type HostEvent } from "./events";
export { loadStore, storeLeftInPlace, storeSetAside, StoreNotLoadedError, type KeyValueStore } from "./store";
export { getAppVersion, getAppName, privacyPolicyUrl } from "./app";
export { onCloseRequested, closeWindow, destroyWindow, type CloseRequestedEvent } from "./window";
export { openDialog, saveDialog, askDialog, messageDialog, type DialogFilter } from "./dialog";
export { openUrl } from "./opener";
export { relaunch } from "./process";
export { convertFileSrc, mediaFileSrc } from "./asset";
export { onDragDropEvent, type DragDropEvent, type DragPosition } from "./dragdrop";
export { HOST_MISSING } from "./host";
export { httpFetch, isUnreachable, mediaFileSize, MediaFile, MediaForm, type HttpResponse, ResponseTooLargeError } from "./http";
