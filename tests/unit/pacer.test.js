import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pacer } from '../../web/vexlo-subtitle/edit/pacer.js';

/** Which of the waits have gone through once the pending promise callbacks ran. */
async function passed(waits) {
  const gone = waits.map(() => false);
  waits.forEach((w, i) => w?.then(() => { gone[i] = true; }));
  await new Promise((r) => setTimeout(r, 0));
  return waits.map((w, i) => w === null || gone[i]);
}

test('the sound waits while it is more than the lead ahead of the picture, and goes once the picture gets there', async () => {
  const pace = pacer(2);
  const waits = [0, 1.5, 2.5, 6].map((t) => pace.until(t));
  assert.deepEqual(await passed(waits), [false, false, false, false], 'nothing before the first picture');
  pace.reached(0.5);
  assert.deepEqual(await passed(waits), [true, true, true, false]);
  pace.reached(0.2);
  assert.equal(pace.until(2.4), null, 'a picture time going back holds nothing back again');
  pace.reached(4);
  assert.deepEqual(await passed(waits), [true, true, true, true]);
});

test('a picture that ends or stops lets every waiting sound through', async () => {
  const pace = pacer(2);
  const waits = [10, 500].map((t) => pace.until(t));
  pace.reached(1);
  pace.end();
  assert.deepEqual(await passed(waits), [true, true]);
  assert.equal(pace.until(1e9), null);
});
