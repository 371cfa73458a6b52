// What the shell's injected scripts (shell/js/) put on the page's window, and the
// channels they reach the native side through.

/** The bridge the shell injects into every top-frame document of the app origin. */
interface ShellBridge {
  /** Calls a native command; rejects with an error text. */
  invoke(cmd: string, args?: object): Promise<unknown>;
  /** Hands every notice the shell pushes (also those pushed before) to the listener. */
  listen(listener: (notice: import('../web/vexlo-subtitle/frame/shell.js').ShellNotice) => void): void;
  /** What the shell reports about this machine; absent without such a report. */
  readonly info?: import('../web/vexlo-subtitle/frame/shell.js').ShellInfo | null;
}

/** WebKitGTK's script message handler: the reply text arrives as the promise's value. */
interface WebkitChannel {
  postMessage(text: string): Promise<string>;
}

/** WebView2's channel: replies arrive as message events. */
interface WebviewChannel {
  postMessage(text: string): void;
  addEventListener(type: 'message', listener: (event: MessageEvent) => void): void;
}

declare var __shellBridge: ShellBridge | undefined;
declare var __shellNotice: ((notice: object) => void) | undefined;
/** Set once the desktop adaptation ran in this document. */
declare var __vexloWin: number | undefined;
/** Set by the family's canvas apps, which keep their own look. */
declare var __vexloCanvasApp: unknown;
declare var webkit: { messageHandlers?: { vexlo?: WebkitChannel } } | undefined;
declare var chrome: { webview?: WebviewChannel } | undefined;
