// Keys: the host's own keys, taken before anything reaches the machine, and
// the machine's keystrokes (character, scan code) from the keyboard and the
// touch buttons.

var StarburstKeys = (function () {
  'use strict';

  const kEnter = [13, 0x1c];
  const kEsc = [27, 0x01];
  const kLeft = [0, 0x4b];
  const kRight = [0, 0x4d];
  // Keys without a character give their scan code; the program ignores them.
  const kNamed = new Map([
    ['ArrowUp', [0, 0x48]], ['ArrowDown', [0, 0x50]], ['Home', [0, 0x47]], ['End', [0, 0x4f]],
    ['PageUp', [0, 0x49]], ['PageDown', [0, 0x51]], ['Insert', [0, 0x52]], ['Delete', [0, 0x53]],
    ['F2', [0, 0x3c]], ['F3', [0, 0x3d]], ['F4', [0, 0x3e]], ['F5', [0, 0x3f]],
    ['F6', [0, 0x40]], ['F7', [0, 0x41]], ['F8', [0, 0x42]], ['F9', [0, 0x43]], ['F10', [0, 0x44]],
    ['Tab', [9, 0x0f]], ['Backspace', [8, 0x0e]],
  ]);
  const kModifiers = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock']);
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
        return { key: e.key === '4' ? [0x34, 0x4b] : kLeft, used: true };
      case 'Numpad6':
        return { key: e.key === '6' ? [0x36, 0x4d] : kRight, used: true };
      default:
        break;
    }
    if (kNamed.has(e.key)) return { key: kNamed.get(e.key), used: false };
    const chars = [...e.key];
    if (chars.length === 1) {
      const c = chars[0].codePointAt(0);
      if (c >= 32 && c < 256) return { key: [c, 0], used: false };
    }
    return null;
  }

  // The host's action for a key press, or null: these never reach the machine.
  function hostActionOf(e) {
    if (e.ctrlKey && !e.altKey && e.code === 'KeyQ') return 'quit';
    if (e.ctrlKey || e.altKey || e.metaKey) return null;
    if (e.code === 'Pause' || e.key === ' ') return 'pause';
    if (e.key === '.' && StarburstPace.paused()) return 'step';
    if (e.key === 'F12') return 'screenshot';
    if (e.key === 'F1' || e.key === '?') return 'help';
    return null;
  }

  function press(key) {
    // The program's buffer holds 15 keystrokes; anything past that while it
    // is full would be lost there anyway.
    if (!accepting || keys.length >= 15) return;
    keys.push(key);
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

  window.addEventListener('keydown', (e) => {
    document.body.classList.remove('touch');
    held.add(e.code);
    // The key list closes on any key but a modifier, and takes that key.
    if (StarburstHelp.listShown()) {
      if (kModifiers.has(e.key) || e.repeat) return;
      e.preventDefault();
      StarburstHelp.hideList();
      return;
    }
    const action = hostActionOf(e);
    if (!accepting && action !== 'screenshot' && action !== 'help') {
      // The end screen's button takes Enter, but never a key's auto-repeat.
      if (e.repeat) e.preventDefault();
      return;
    }
    if (action) {
      e.preventDefault();
      if (!e.repeat || action === 'step') StarburstPage.act(action);
      return;
    }
    const k = keystrokeOf(e);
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
        if (accepting) StarburstPage.act('quit');
        return;
      }
      press(kButtons[action]);
      if (action !== 'play') StarburstHelp.speedChanged();
    });
  }
  window.addEventListener('pointerdown', (e) => {
    if (e.pointerType === 'touch') document.body.classList.add('touch');
  }, true);
  if (window.matchMedia && matchMedia('(pointer: coarse)').matches) {
    document.body.classList.add('touch');
  }

  return {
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
