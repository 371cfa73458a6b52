// The desktop shell's local engine commands, faked for the browser tests: records in the
// shapes local_engine_commands.hpp gives them, jobs that move through planned statuses,
// and cancels that end a job at its next status.

/** The catalogue as the shell lists it on a machine that has none of it yet. */
export function catalogue() {
  return [
    { id: 'tiny', label: 'Tiny', bytes: 77691713, download: 155096683, installed: false, speed: null },
    { id: 'base', label: 'Base', bytes: 147951465, download: 294439047, installed: false, speed: null },
    { id: 'small', label: 'Small', bytes: 487601967, download: 971030468, installed: false, speed: null },
  ];
}

/**
 * @typedef {{state?: string, phase?: string, done?: number, total?: number, fraction?: number,
 *   words?: object[], error?: string}} Step a status the job answers once (state running unless said)
 * @typedef {{steps: Step[], end: Step, hold?: boolean}} Plan the statuses, then the end;
 *   hold: it stays at its last running status until cancelled
 */

/**
 * @param {{threads?: number}} [o]
 */
export function localShell({ threads = 4 } = {}) {
  const fake = {
    models: catalogue(),
    /** @type {{name:string, bytes:number, speed?:number|null}|null} */ custom: null,
    threads,
    /** @type {Plan} the next model download */
    get: { steps: [], end: { state: 'done' } },
    /** @type {Plan|null} the next pick; null: the chooser is closed */
    pick: null,
    /** @type {Plan} the next recognition */
    run: { steps: [], end: { state: 'done', words: [] } },
    /** What local_recognise was asked, in order. @type {object[]} */
    recognised: [],
    /** Cancels received, in order, with the number of statuses answered before each. @type {{cmd:string, job:string, polls:number}[]} */
    cancels: [],
    /** @type {Map<string, {plan: Plan, at: number, cancelled: boolean, onDone?: () => void}>} */
    jobs: new Map(),
    next: 0,
    /** Statuses answered so far. */
    polls: 0,
    /** A refusal the next call of this command gets. @type {Record<string, string>} */
    refuse: {},
  };

  const start = (/** @type {Plan} */ plan, /** @type {() => void} */ onDone) => {
    const id = String(++fake.next);
    fake.jobs.set(id, { plan, at: 0, cancelled: false, onDone });
    return { job: id };
  };

  const status = (/** @type {string} */ id) => {
    fake.polls++;
    const job = fake.jobs.get(id);
    if (!job) throw 'Dieser Auftrag ist nicht mehr bekannt. Bitte noch einmal starten.';
    const { plan } = job;
    const running = (s) => ({ state: 'running', phase: 'download', done: 0, total: 0, fraction: 0, ...s });
    if (job.cancelled) {
      fake.jobs.delete(id);
      return { ...running(plan.steps.at(-1) ?? {}), state: 'cancelled' };
    }
    if (job.at < plan.steps.length) return running(plan.steps[job.at++]);
    if (plan.hold) return running(plan.steps.at(-1) ?? {});
    fake.jobs.delete(id);
    if ((plan.end.state ?? 'done') === 'done') job.onDone?.();
    return { ...running(plan.end), state: plan.end.state ?? 'done' };
  };

  const cancel = (cmd, id) => {
    fake.cancels.push({ cmd, job: id, polls: fake.polls });
    const job = fake.jobs.get(id);
    if (job) job.cancelled = true;
    return null;
  };

  /** Answers a bridge call the way the shell does; other commands fall through to `other`. */
  fake.answer = (/** @type {string} */ cmd, /** @type {any} */ args, other = /** @type {(cmd: string, args: any) => any} */ ((c) => { throw `unbekannter Befehl: ${c}`; })) => {
    if (fake.refuse[cmd]) {
      const why = fake.refuse[cmd];
      delete fake.refuse[cmd];
      throw why;
    }
    switch (cmd) {
      case 'local_models':
        return { models: fake.models.map((m) => ({ ...m })), custom: fake.custom && { ...fake.custom }, threads: fake.threads };
      case 'local_model_get': {
        const model = fake.models.find((m) => m.id === args.id);
        return start(fake.get, () => { if (model) { model.installed = true; } });
      }
      case 'local_model_pick':
        return fake.pick ? start(fake.pick, () => { fake.custom = { name: 'whisper-small-de', bytes: 487601967, speed: null }; }) : null;
      case 'local_model_status':
      case 'local_recognise_status':
        return status(args.job);
      case 'local_model_cancel':
      case 'local_recognise_cancel':
        return cancel(cmd, args.job);
      case 'local_recognise': {
        fake.recognised.push(args);
        const model = fake.models.find((m) => m.id === args.model);
        return start(fake.run, () => { if (model) model.speed = 0.05; });
      }
      default:
        return other(cmd, args);
    }
  };
  return fake;
}
