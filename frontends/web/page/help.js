// What the page says about itself, none of it on the machine's pages: the
// title with the phase and the speed, the caption of the first seconds, the
// key list (F1, ?, Help), and the new speed for a second after an arrow.

/* global Module, UTF8ToString */
var StarburstHelp = (function () {
  'use strict';

  // As long as the host's caption stands in the window and the terminal.
  const kCaptionMs = 5000;
  const kNoticeMs = 1000;

  const caption = document.getElementById('caption');
  const list = document.getElementById('keys');
  const notice = document.getElementById('notice');
  let captionTimer = null;
  let noticeTimer = null;
  let lastTitle = '';

  // The playback's speed, as the host's keys measure it.
  function speedText() {
    const perSecond = Module._starburst_frames_per_second();
    return perSecond > 0 ? `${perSecond} frames/s` : '';
  }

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
    // Called at every display frame.
    onDisplayFrame() {
      const state = window.starburst.state();
      setTitle(titleFor(state));
      // In the playback Enter ends the program: Quit does that, Play goes.
      document.body.classList.toggle('playback', state === 'playback');
      if (noticeTimer !== null) {
        notice.textContent = state === 'playback' ? speedText() : '';
        notice.hidden = notice.textContent === '';
      }
    },
    // The drawing starts: the caption stays for a few seconds, then fades.
    runStarted() {
      caption.classList.remove('faded');
      clearTimeout(captionTimer);
      captionTimer = setTimeout(() => caption.classList.add('faded'), kCaptionMs);
      StarburstPace.requestFrame();
    },
    // An arrow: the speed it leads to shows for a second, once the machine
    // has taken it.
    speedChanged() {
      clearTimeout(noticeTimer);
      noticeTimer = setTimeout(() => {
        noticeTimer = null;
        notice.hidden = true;
      }, kNoticeMs);
      StarburstPace.requestFrame();
    },
    listShown: () => !list.hidden,
    showList(on) {
      if (on === !list.hidden) return;
      list.hidden = !on;
      if (on) {
        caption.classList.add('faded');
        list.focus();
      }
    },
    refresh() {
      setTitle(titleFor(window.starburst.state()));
    },
  };
})();
