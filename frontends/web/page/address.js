// The key script in the page's address: #keys=<percent-encoded bytes>, and
// &unpaced to ignore the pace. The page's scripts run before the program's
// module starts, in the module's own scope, in the order
// frontends/web/CMakeLists.txt gives.

var StarburstAddress = (function () {
  'use strict';

  // The bytes of a percent-encoded text, or a description of what is wrong.
  function percentBytes(text) {
    const bytes = [];
    const encoder = new TextEncoder();
    for (let i = 0; i < text.length;) {
      if (text[i] === '%') {
        const hex = text.substr(i + 1, 2);
        if (!/^[0-9A-Fa-f]{2}$/.test(hex)) {
          return { error: 'the key script has a "%" at position ' + (i + 1) +
                          ' without two hex digits after it' };
        }
        bytes.push(parseInt(hex, 16));
        i += 3;
      } else {
        const ch = String.fromCodePoint(text.codePointAt(i));
        for (const b of encoder.encode(ch)) bytes.push(b);
        i += ch.length;
      }
    }
    return { bytes: Uint8Array.from(bytes) };
  }

  // { keys: bytes or null, paced, error: null or what is wrong }.
  function read() {
    const settings = { keys: null, paced: true, error: null };
    const fragment = location.hash.replace(/^#/, '');
    if (fragment === '') return settings;
    for (const part of fragment.split('&')) {
      if (part.startsWith('keys=')) {
        const parsed = percentBytes(part.slice(5));
        if (parsed.error) settings.error = parsed.error;
        else settings.keys = parsed.bytes;
      } else if (part === 'unpaced') {
        settings.paced = false;
      }
    }
    return settings;
  }

  return { read };
})();
