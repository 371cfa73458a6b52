// Placeholder until this module's owner writes it; keeps imports resolvable.
export function saveST() {}
export function loadFonts() {}
export const ST = {};
