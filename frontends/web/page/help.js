// What the page says about itself, none of it on the machine's pages: the
// title with the phase and the speed, the caption of the first seconds, the
// key list (F1, ?, Help), and the new speed for a second after an arrow.

/* global Module */
var StarburstHelp = (function () {
  'use strict';

  const kDrawingFrames = 3056;
  const kTicksPerSecond = 60000;
  const kCaptionMs = 6000;
  const kNoticeMs = 1000;

  const caption = document.getElementById('caption');
  const list = document.getElementById('keys');
  const notice = document.getElementById('notice');
  let captionTimer = null;
  let noticeTimer = null;
  let lastTitle = '';

  // A playback speed as people read it.
  function speedText() {
    const ticks = Module._starburst_playback_frame_ticks();
    if (ticks <= 0) return '';
    const perSecond = kTicksPerSecond / ticks;
    if (perSecond >= 9.95) return `${Math.round(perSecond)} frames/s`;
    if (perSecond >= 0.1) return `${perSecond.toFixed(1)} frames/s`;
    const seconds = ticks / kTicksPerSecond;
    if (seconds < 120) return `a frame every ${Math.round(seconds)} s`;
    if (seconds < 7200) return `a frame every ${Math.round(seconds / 60)} min`;
    return `a frame every ${(seconds / 3600).toFixed(1)} h`;
  }

  function titleFor(state) {
    if (StarburstPace.paused() && (state === 'drawing' || state === 'playback')) return 'starburst — paused';
    if (state === 'drawing') {
      const done = Module._starburst_drawing_frames();
      return `starburst — drawing ${Math.min(100, Math.floor((done * 100) / kDrawingFrames))}%`;
    }
    if (state === 'playback') {
      const speed = speedText();
      return speed ? `starburst — playback, ${speed}` : 'starburst — playback';
    }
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
    showList() {
      list.hidden = false;
      caption.classList.add('faded');
      list.focus();
    },
    hideList() {
      list.hidden = true;
    },
    refresh() {
      setTitle(titleFor(window.starburst.state()));
    },
  };
})();
