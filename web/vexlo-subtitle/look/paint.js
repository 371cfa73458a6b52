// Placeholder until this module's owner writes it; keeps imports resolvable.
export function paint() {}
export function drawSubs() {}
export function fitsLines() {}
export function rgba() {}
export function rr() {}
