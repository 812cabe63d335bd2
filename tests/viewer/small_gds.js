// Writes small GDSII streams for the browser tests: structures of boxes
// and single references, coordinates in database units of 1 nm.
'use strict';

// An eight-byte GDSII real: sign, excess-64 exponent of 16, 56-bit mantissa.
function real8(value) {
  const bytes = Buffer.alloc(8);
  if (value === 0) return bytes;
  let exponent = 64;
  let mantissa = Math.abs(value);
  while (mantissa >= 1) { mantissa /= 16; ++exponent; }
  while (mantissa < 1 / 16) { mantissa *= 16; --exponent; }
  let bits = BigInt(Math.round(mantissa * 2 ** 56));
  if (bits >= 1n << 56n) { bits >>= 4n; ++exponent; }
  bytes[0] = (value < 0 ? 0x80 : 0) | exponent;
  for (let i = 7; i >= 1; --i) { bytes[i] = Number(bits & 0xffn); bits >>= 8n; }
  return bytes;
}

function record(type, dataType, payload) {
  const header = Buffer.alloc(4);
  header.writeUInt16BE(4 + payload.length, 0);
  header[2] = type;
  header[3] = dataType;
  return Buffer.concat([header, payload]);
}

const int16s = (values) => { const b = Buffer.alloc(2 * values.length); values.forEach((v, i) => b.writeInt16BE(v, 2 * i)); return b; };
const int32s = (values) => { const b = Buffer.alloc(4 * values.length); values.forEach((v, i) => b.writeInt32BE(v, 4 * i)); return b; };
const text = (value) => { const b = Buffer.from(value, 'latin1'); return b.length % 2 ? Buffer.concat([b, Buffer.alloc(1)]) : b; };
const date = int16s([2026, 1, 1, 0, 0, 0, 2026, 1, 1, 0, 0, 0]);

// structures: [{ name, boxes: [{ layer, x0, y0, x1, y1 }], refs: [{ name, x, y, angle }],
//   texts: [{ layer, x, y, string }] }]; a name or string is written one byte a character
// (latin1), so '\xC3\xA9' stands for the UTF-8 bytes of é.
function writeGds(file, structures) {
  const records = [record(0x00, 2, int16s([600])), record(0x01, 2, date), record(0x02, 6, text('SMALL')),
    record(0x03, 5, Buffer.concat([real8(0.001), real8(1e-9)]))];
  for (const structure of structures) {
    records.push(record(0x05, 2, date), record(0x06, 6, text(structure.name)));
    for (const { layer, x0, y0, x1, y1 } of structure.boxes || []) {
      records.push(record(0x08, 0, Buffer.alloc(0)), record(0x0d, 2, int16s([layer])), record(0x0e, 2, int16s([0])),
        record(0x10, 3, int32s([x0, y0, x1, y0, x1, y1, x0, y1, x0, y0])), record(0x11, 0, Buffer.alloc(0)));
    }
    for (const { name, x, y, angle } of structure.refs || []) {
      records.push(record(0x0a, 0, Buffer.alloc(0)), record(0x12, 6, text(name)));
      if (angle) records.push(record(0x1a, 1, Buffer.from([0, 0])), record(0x1c, 5, real8(angle)));
      records.push(record(0x10, 3, int32s([x, y])), record(0x11, 0, Buffer.alloc(0)));
    }
    for (const { layer, x, y, string } of structure.texts || []) {
      records.push(record(0x0c, 0, Buffer.alloc(0)), record(0x0d, 2, int16s([layer])), record(0x16, 2, int16s([0])),
        record(0x10, 3, int32s([x, y])), record(0x19, 6, text(string)), record(0x11, 0, Buffer.alloc(0)));
    }
    records.push(record(0x07, 0, Buffer.alloc(0)));
  }
  records.push(record(0x04, 0, Buffer.alloc(0)));
  require('node:fs').writeFileSync(file, Buffer.concat(records));
}

module.exports = { writeGds, real8 };
