// The functions the program calls in the page (frontends/web/page_imports.h);
// the page's scripts (page/*.js) do the work.
mergeInto(LibraryManager.library, {
  starburst_page_shown: function (onCanvas) {
    StarburstPage.shown(onCanvas !== 0);
  },
  // The program sleeps here: Asyncify unwinds it, and the page rewinds it
  // from a display frame or a message.
  starburst_page_wait: function (machineTicks) {
    return Asyncify.handleSleep(function (wakeUp) {
      StarburstPace.wait(machineTicks, wakeUp);
    });
  },
  starburst_page_next_key: function () {
    return StarburstKeys.next();
  },
});
