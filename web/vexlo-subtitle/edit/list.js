// Placeholder until this module's owner writes it; keeps imports resolvable.
export function renderCues() {}
export function markActive() {}
export function updateBtns() {}
