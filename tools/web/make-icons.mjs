// Draws the page's icons: a ROM cartridge whose last bytes are cleared, on the page's blue, and
// writes them as PNG files, the same bytes every time. The drawing keeps inside the middle 60%,
// so that a launcher may cut the icon to any shape. node make-icons.mjs FOLDER
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const blue = [0x24, 0x56, 0xc6];
const white = [0xff, 0xff, 0xff];
const label = [0xdc, 0xe6, 0xfb];
const data = [0x1b, 0x1b, 0x1f];
const cleared = [0xc8, 0xc8, 0xd0];

// The colour at (x, y), both from 0 to 1.
function colour(x, y) {
  // A cartridge with its top right corner cut off.
  const inCartridge = x >= 0.3 && x <= 0.7 && y >= 0.22 && y <= 0.78 && x - 0.62 <= y - 0.22;
  if (!inCartridge) return blue;
  if (x >= 0.36 && x <= 0.64 && y >= 0.3 && y <= 0.5) return label;
  if (y >= 0.6 && y <= 0.7) {
    for (let byte = 0; byte < 4; byte++) {
      const left = 0.36 + byte * 0.0733;
      if (x >= left && x <= left + 0.0533) return byte < 2 ? data : cleared;
    }
  }
  return white;
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, content) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(content.length, 0);
  head.write(type, 4, 'ascii');
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), content])), 0);
  return Buffer.concat([head, content, tail]);
}

function png(size) {
  const rows = Buffer.alloc(size * (1 + size * 3));
  for (let y = 0; y < size; y++) {
    const row = y * (1 + size * 3);
    for (let x = 0; x < size; x++) {
      rows.set(colour((x + 0.5) / size, (y + 0.5) / size), row + 1 + x * 3);
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB, no interlace
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const folder = process.argv[2];
fs.mkdirSync(folder, { recursive: true });
for (const size of [192, 512]) fs.writeFileSync(path.join(folder, `icon-${size}.png`), png(size));
