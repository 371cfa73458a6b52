/** @returns {boolean} whether the user asked the system for reduced motion */
export function reducedMotion() {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}
