// What the page says about itself, none of it on the machine's pages: the
// title with the phase and the speed, the caption of the first seconds, the
// key list (F1, ?, Help), and what the host's keys say over the picture (the
// first keys, a new speed, the pause).

/* global Module, UTF8ToString */
var StarburstHelp = (function () {
  'use strict';

  // As long as the host's caption stands in the window and the terminal.
  const kCaptionMs = 5000;

  const caption = document.getElementById('caption');
  const list = document.getElementById('keys');
  const notice = document.getElementById('notice');
  let captionTimer = null;
  let lastTitle = '';
  // What had the focus when the list opened gets it back when it closes.
  let opener = null;

  // The host's title while the program runs.
  function titleFor(state) {
    if (state === 'drawing' || state === 'playback') return UTF8ToString(Module._starburst_title());
    if (state === 'ended') return 'starburst — ended';
    return 'starburst';
  }

  function setTitle(text) {
    if (text === lastTitle) return;
    lastTitle = text;
    document.title = text;
  }

  return {
    // Called at every display frame, and when the host's keys changed
    // something.
    onDisplayFrame() {
      StarburstPage.tellState();
      const state = window.starburst.state();
      setTitle(titleFor(state));
      // In the playback Enter ends the program: Quit does that, Play goes.
      document.body.classList.toggle('playback', state === 'playback');
      const running = state === 'drawing' || state === 'playback';
      const text = running ? UTF8ToString(Module._starburst_host_overlay()) : '';
      if (notice.textContent !== text) notice.textContent = text;
      notice.hidden = text === '';
      notice.style.opacity = running ? String(Module._starburst_host_opacity()) : '0';
    },
    // The drawing starts: the caption stays for a few seconds, then fades.
    runStarted() {
      caption.classList.remove('faded');
      clearTimeout(captionTimer);
      captionTimer = setTimeout(() => caption.classList.add('faded'), kCaptionMs);
      StarburstPace.requestFrame();
    },
    // An arrow went to the machine: its new speed shows once it is taken.
    speedChanged() {
      StarburstPace.requestFrame();
    },
    listShown: () => !list.hidden,
    showList(on) {
      if (on === !list.hidden) return;
      if (on) opener = document.activeElement;
      list.hidden = !on;
      if (on) {
        caption.classList.add('faded');
        list.focus();
      } else if (opener && opener !== document.body && document.contains(opener)) {
        opener.focus();
        opener = null;
      }
    },
    refresh() {
      this.onDisplayFrame();
    },
  };
})();
