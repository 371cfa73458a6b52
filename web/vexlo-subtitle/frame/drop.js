// Placeholder until this module's owner writes it; keeps imports resolvable.
export function vexloDrop() {}
