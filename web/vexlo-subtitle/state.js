/**
 * Page-wide state shared by every module of the tool page. The work on the video (words,
 * cues, the mark for hand corrections) is kept apart in work.js, which records its changes.
 * `running` is true while a recognition run is under way; `busy` while a video export runs.
 */
export const S = {
  /** @type {File|null} */ file: null,
  busy: false,
  cancelReq: false,
  running: false,
};
