// Keys: the host's own keys, taken before anything reaches the machine, and
// the machine's keystrokes (character, scan code) from the keyboard and the
// touch buttons.

/* global Module, StarburstKeyTable */
var StarburstKeys = (function () {
  'use strict';

  // The PC keys, made from the program's key table.
  const table = StarburstKeyTable;
  const kEnter = table.Enter;
  const kEsc = table.Esc;
  const kLeft = table.Left;
  const kRight = table.Right;
  // Ctrl+Q, the host's quit: Ctrl with a letter gives the letter's number in
  // the alphabet.
  const kQuit = [17, table.Q[1]];
  // Keys without a character give their scan code; the program ignores them.
  // The browser names most of them as the table does.
  const kNamed = new Map([
    ['ArrowUp', table.Up], ['ArrowDown', table.Down],
    ...['Home', 'End', 'PageUp', 'PageDown', 'Insert', 'Delete', 'Tab', 'Backspace', 'F1', 'F2',
        'F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F9', 'F10', 'F12'].map((name) => [name, table[name]]),
  ]);
  let keys = [];
  let accepting = false; // while a run takes keys

  // The keystroke of a key press and whether the program uses the key; null
  // for keys without one (a modifier alone, F11, which is the browser's).
  function keystrokeOf(e) {
    switch (e.code) {
      case 'Enter':
      case 'NumpadEnter':
        return { key: kEnter, used: true };
      case 'Escape':
        return { key: kEsc, used: true };
      case 'ArrowLeft':
        return { key: kLeft, used: true };
      case 'ArrowRight':
        return { key: kRight, used: true };
      case 'Numpad4': // the digit with Num Lock on, which the program ignores
        return { key: e.key === '4' ? ['4'.charCodeAt(0), kLeft[1]] : kLeft, used: true };
      case 'Numpad6':
        return { key: e.key === '6' ? ['6'.charCodeAt(0), kRight[1]] : kRight, used: true };
      case 'Space':
        return { key: table.Space, used: false };
      default:
        break;
    }
    if (isQuit(e)) return { key: kQuit, used: true };
    if (kNamed.has(e.key)) return { key: kNamed.get(e.key), used: false };
    const chars = [...e.key];
    if (chars.length === 1) {
      const c = chars[0].codePointAt(0);
      if (c >= 32 && c < 256) return { key: [c, 0], used: false };
    }
    return null;
  }

  // The letter a key press means for the page's own letter keys: the
  // character where it is a Latin letter, else the key's place on the
  // keyboard, so that the keys work the same under a Cyrillic or Greek
  // layout (Ctrl+Q on the Q key), as in the window and the terminal.
  function hostLetter(e) {
    if (/^[a-z]$/i.test(e.key)) return e.key.toLowerCase();
    const place = /^Key([A-Z])$/.exec(e.code);
    return place && [...e.key].length === 1 ? place[1].toLowerCase() : null;
  }
  const plain = (e) => !e.ctrlKey && !e.altKey && !e.metaKey;
  // Ctrl+Q quits the whole browser in some browsers, so Q alone quits too.
  const isQuit = (e) => hostLetter(e) === 'q' && (plain(e) || (e.ctrlKey && !e.altKey && !e.metaKey));

  // Keys that are always the host's: held down, they act once.
  function hostOnly(e) {
    return isQuit(e) || e.key === ' ' || e.key === 'F1' || e.key === 'F12' || e.key === '?';
  }

  // A focused button takes Enter and Space as a button does, so the page can
  // be used with the keyboard alone.
  function forTheButton(e) {
    const target = e.target;
    return target instanceof HTMLButtonElement && !target.disabled &&
           (e.code === 'Enter' || e.code === 'NumpadEnter' || e.code === 'Space' || e.key === ' ');
  }

  function press(key) {
    // The program's buffer holds 15 keystrokes; anything past that while it
    // is full would be lost there anyway.
    if (!accepting || keys.length >= 15) return;
    keys.push(key);
    // A program that waits for a key goes on.
    StarburstPace.kick();
  }

  // The keys held down now. The end screen's button takes the focus only once
  // every key is up, so a held Enter that ended the program cannot press it.
  const held = new Set();
  let whenReleased = null;

  window.addEventListener('keyup', (e) => {
    held.delete(e.code);
    if (whenReleased && held.size === 0) {
      const then = whenReleased;
      whenReleased = null;
      then();
    }
  });
  window.addEventListener('blur', () => held.clear());

  // The host's keys first (in the module, as in the window and the
  // terminal); what they leave goes to the machine.
  // Whether the visitor taps rather than types: the touch buttons show, and
  // the caption names them.
  function setTouch(on) {
    if (document.body.classList.contains('touch') === on) return;
    document.body.classList.toggle('touch', on);
    if (StarburstPage.ready()) Module._starburst_set_touch(on ? 1 : 0);
    StarburstHelp.refresh();
  }

  window.addEventListener('keydown', (e) => {
    setTouch(false);
    held.add(e.code);
    if (forTheButton(e)) return;
    if (e.code === 'Pause') {
      e.preventDefault();
      if (!e.repeat) StarburstPage.hostPause();
      return;
    }
    if (e.repeat && hostOnly(e)) {
      e.preventDefault();
      return;
    }
    // C switches calm mode, a key of the page's own; while the key list
    // stands it closes the list, as any key does.
    if (hostLetter(e) === 'c' && plain(e) && !StarburstHelp.listShown()) {
      e.preventDefault();
      if (!e.repeat) StarburstPage.switchCalm();
      return;
    }
    const k = keystrokeOf(e);
    if (k && k.key === kQuit) StarburstPage.quitBy(e.ctrlKey ? 'Ctrl+Q' : 'Q');
    if (k && StarburstPage.hostKey(k.key)) {
      e.preventDefault();
      return;
    }
    if (!accepting) {
      // The end screen's button takes Enter, but never a key's auto-repeat.
      if (e.repeat) e.preventDefault();
      return;
    }
    if (!k) return;
    if (k.used) e.preventDefault();
    press(k.key);
    if (k.key === kLeft || k.key === kRight) StarburstHelp.speedChanged();
  });

  // The touch buttons: the machine's keys, and the host's quit.
  const kButtons = { play: kEnter, slower: kLeft, faster: kRight };
  for (const button of document.querySelectorAll('#touch button')) {
    button.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      const action = button.dataset.action;
      if (action === 'quit') {
        if (accepting) {
          StarburstPage.quitBy('The Quit button');
          StarburstPage.hostKey(kQuit);
        }
        return;
      }
      press(kButtons[action]);
      if (action !== 'play') StarburstHelp.speedChanged();
    });
  }
  window.addEventListener('pointerdown', (e) => {
    if (e.pointerType === 'touch') setTouch(true);
  }, true);
  if (window.matchMedia && matchMedia('(pointer: coarse)').matches) {
    document.body.classList.add('touch');
  }

  return {
    keyOfF1: table.F1,
    // A run starts or ends taking keys; each starts with none waiting.
    accept(on) {
      accepting = on;
      keys = [];
    },
    next() {
      const key = keys.shift();
      return key === undefined ? -1 : key[0] | (key[1] << 8);
    },
    // Calls `then` once no key is held down.
    afterRelease(then) {
      if (held.size === 0) then();
      else whenReleased = then;
    },
  };
})();
