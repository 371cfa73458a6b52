// A stand-in for the exchange-rate service (European Central Bank reference rates).

/** @param {{eur?: number, date?: string}} [o] */
export function ratesFake({ eur = 0.9123, date = '2026-12-11' } = {}) {
  const fake = {
    /** Answer of GET /latest: {status, body} (body as text or a record), or {hang: true}. */
    answer: { status: 200, body: { amount: 1.0, base: 'USD', date, rates: { EUR: eur } } },
    asked: /** @type {string[]} */ ([]),
    /** @param {import('node:http').IncomingMessage} req @param {import('node:http').ServerResponse} res */
    handle(req, res) {
      fake.asked.push(req.url);
      const url = new URL(req.url, 'https://x');
      const ok = url.pathname === '/latest' && url.searchParams.get('from') === 'USD' && url.searchParams.get('to') === 'EUR';
      if (fake.answer.hang) return;
      res.writeHead(ok ? fake.answer.status : 404, { 'content-type': 'application/json', 'access-control-allow-origin': '*' });
      const body = ok ? fake.answer.body : { message: 'not found' };
      res.end(typeof body === 'string' ? body : JSON.stringify(body));
    },
  };
  return fake;
}
