// The host's probe fails with FFprobe's own words appended to a fixed
// opening ("... exit=1 detail=[mov,mp4 @0x...] moov atom not found ...
// path=..."). The user reads the catalogue's message for the opening; the
// host's whole text stays for the log and the details disclosure.

const PROBE_FAILURES: ReadonlyArray<[opening: string, key: string]> = [
  ["FFprobe バイナリの検索に失敗しました", "videoDropZone.toolMissing"],
  ["動画ファイルにアクセスできません", "videoDropZone.notAccessible"],
  ["動画ファイルではありません", "videoDropZone.notAFile"],
  ["映像ストリームが見つかりません", "videoDropZone.noVideoStream"],
  // The probe's own failures ("動画ファイルの解析に失敗しました", "FFprobe の
  // 出力を解析できませんでした", "動画フォーマット情報を取得できませんでした")
  // read as an unreadable file, as any other text does.
];

/** The catalogue key for a failed probe's text; a failure of another kind reads as an unreadable file. */
export function probeErrorKey(hostText: string): string {
  return PROBE_FAILURES.find(([opening]) => hostText.startsWith(opening))?.[1] ?? "videoDropZone.probeFailed";
}
