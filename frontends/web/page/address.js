// The key script in the page's address: #keys=<percent-encoded bytes>, and
// &unpaced to ignore the pace; anything else there is refused. The page's scripts run before the program's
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

  // What the address may carry, as the command line refuses an option it
  // does not know.
  const kKnown = 'the address takes #keys=<percent-encoded bytes> and &unpaced';

  // { keys: bytes or null, paced, error: null or what is wrong }. A part
  // the page does not know is refused, not skipped: a misspelt option would
  // otherwise run the program as if it were not there.
  function read() {
    const settings = { keys: null, paced: true, error: null };
    const refuse = (what) => {
      settings.error = what + '; ' + kKnown;
      return settings;
    };
    // The options belong after "#": after "?" the server, not the page, is
    // asked for them.
    if (/(^|[?&])(keys=|unpaced($|[=&]))/i.test(location.search.replace(/^\?/, ''))) {
      return refuse('the options stand after "?" instead of "#"');
    }
    const fragment = location.hash.replace(/^#/, '');
    if (fragment === '') return settings;
    const seen = new Set();
    for (const part of fragment.split('&')) {
      const name = part.includes('=') ? part.slice(0, part.indexOf('=')) : part;
      if (seen.has(name)) return refuse('"' + name + '" is given twice');
      seen.add(name);
      if (name === 'keys' && part.includes('=')) {
        const parsed = percentBytes(part.slice(5));
        if (parsed.error) return refuse(parsed.error);
        settings.keys = parsed.bytes;
      } else if (part === 'unpaced') {
        settings.paced = false;
      } else if (part === '') {
        continue;
      } else {
        const shown = part.length > 24 ? part.slice(0, 24) + '…' : part;
        return refuse('"' + shown + '" is no option of the page');
      }
    }
    return settings;
  }

  return { read };
})();
