// A small multipart/form-data reader for the fakes: the parts in wire order,
// with their names, file names, types and raw bytes.

/**
 * @param {Buffer} body
 * @param {string} contentType  the request's content-type header
 * @returns {{name:string, filename?:string, type?:string, data:Buffer}[]}
 */
export function parseMultipart(body, contentType) {
  const m = /boundary=(?:"([^"]+)"|([^;\s]+))/i.exec(contentType || '');
  if (!m) throw new Error('kein multipart-Rumpf: ' + contentType);
  const delim = Buffer.from('--' + (m[1] || m[2]));
  const parts = [];
  let at = body.indexOf(delim);
  if (at < 0) throw new Error('Grenze fehlt im Rumpf');
  for (;;) {
    at += delim.length;
    if (body.subarray(at, at + 2).toString() === '--') break; // closing delimiter
    at += 2; // CRLF after the delimiter
    const headEnd = body.indexOf('\r\n\r\n', at);
    const next = body.indexOf(delim, headEnd);
    if (headEnd < 0 || next < 0) throw new Error('abgeschnittener Teil');
    const head = body.subarray(at, headEnd).toString('utf8');
    const data = body.subarray(headEnd + 4, next - 2); // the CRLF before the delimiter is not data
    const disp = /content-disposition:\s*form-data;([^\r\n]*)/i.exec(head)?.[1] ?? '';
    const name = /\bname="([^"]*)"/.exec(disp)?.[1];
    const filename = /\bfilename="([^"]*)"/.exec(disp)?.[1];
    const type = /content-type:\s*([^\r\n]+)/i.exec(head)?.[1]?.trim();
    if (name === undefined) throw new Error('Teil ohne Namen: ' + head);
    parts.push({ name, ...(filename !== undefined && { filename }), ...(type && { type }), data });
    at = next;
  }
  return parts;
}
