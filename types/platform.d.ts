// Platform interfaces the page uses where an engine has them, missing from the DOM types.

/** The system colour picker Chromium offers; WebKit has none. */
interface EyeDropperPick {
  open(options?: { signal?: AbortSignal }): Promise<{ sRGBHex: string }>;
}
declare var EyeDropper: (new () => EyeDropperPick) | undefined;
