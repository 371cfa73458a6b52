/**
 * Page-wide state shared by every module of the tool page.
 * `running` is true while a recognition run is under way; `busy` while a video export runs.
 */
export const S = {
  /** @type {File|null} */ file: null,
  /** @type {Array<{w:string,s:number,e:number,br?:boolean}>|null} */ heard: null,
  /** @type {Array<{w:string,s:number,e:number,br?:boolean}>|null} */ words: null,
  /** @type {Array<{s:number,e:number,t:string}>} */ cues: [],
  edited: false,
  busy: false,
  cancelReq: false,
  running: false,
};
