// The screenshot: what the canvas shows as an indexed PNG of the 16-colour
// palette at 960 x 720, the 4:3 of the original screen, so a pixel's index is
// its colour number. The module gives the picture's rows, enlarged by the
// rule the program's files follow; the PNG around them is written here,
// since the module links no zlib or libpng and the browser compresses.

/* global Module, HEAPU8, HEAP32 */
var StarburstPng = (function () {
  'use strict';

  const kCrcTable = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();

  function crc32(bytes) {
    let c = 0xffffffff;
    for (const b of bytes) c = kCrcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }

  function chunk(type, data) {
    const out = new Uint8Array(12 + data.length);
    const view = new DataView(out.buffer);
    view.setUint32(0, data.length);
    for (let i = 0; i < 4; ++i) out[4 + i] = type.charCodeAt(i);
    out.set(data, 8);
    view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
    return out;
  }

  // zlib's stream format, compressed by the browser where it can.
  async function zlib(bytes) {
    if (typeof CompressionStream === 'function') {
      const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
      return new Uint8Array(await new Response(stream).arrayBuffer());
    }
    // Stored blocks, each at most 65,535 bytes, and the Adler-32 sum.
    const parts = [Uint8Array.of(0x78, 0x01)];
    for (let at = 0; at < bytes.length; at += 65535) {
      const block = bytes.subarray(at, at + 65535);
      const last = at + 65535 >= bytes.length ? 1 : 0;
      const n = block.length;
      parts.push(Uint8Array.of(last, n & 0xff, n >> 8, ~n & 0xff, (~n >> 8) & 0xff), block);
    }
    let a = 1;
    let b = 0;
    for (const x of bytes) {
      a = (a + x) % 65521;
      b = (b + a) % 65521;
    }
    parts.push(Uint8Array.of(b >> 8, b & 0xff, a >> 8, a & 0xff));
    return new Uint8Array(await new Blob(parts).arrayBuffer());
  }

  // The PNG of `rows` (the image data before compression) of a picture of
  // `width` x `height` pixels, four bits a pixel.
  async function encode(width, height, rows, palette) {
    const header = new Uint8Array(13);
    const view = new DataView(header.buffer);
    view.setUint32(0, width);
    view.setUint32(4, height);
    header.set([4, 3, 0, 0, 0], 8);
    const signature = Uint8Array.of(137, 80, 78, 71, 13, 10, 26, 10);
    return new Blob([signature, chunk('IHDR', header), chunk('PLTE', palette),
      chunk('IDAT', await zlib(rows)), chunk('IEND', new Uint8Array(0))], { type: 'image/png' });
  }

  // starburst-YYYYMMDD-HHMMSS.png, in local time.
  function fileName(when) {
    const two = (n) => String(n).padStart(2, '0');
    return `starburst-${when.getFullYear()}${two(when.getMonth() + 1)}${two(when.getDate())}-` +
           `${two(when.getHours())}${two(when.getMinutes())}${two(when.getSeconds())}.png`;
  }

  // Saves what the canvas shows now as a download.
  async function save() {
    const at = Module._starburst_screenshot_rows();
    if (at === 0) return;
    const size = Module._starburst_screenshot_size() >> 2;
    const [width, height, bytes] = HEAP32.subarray(size, size + 3);
    const rows = HEAPU8.slice(at, at + bytes);
    const colours = HEAPU8.slice(Module._starburst_palette(), Module._starburst_palette() + 48);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(await encode(width, height, rows, colours));
    link.download = fileName(new Date());
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  return { save };
})();
