// The functions the program calls in the page (frontends/web/page_imports.h);
// the page's script (page.js) does the work.
mergeInto(LibraryManager.library, {
  starburst_page_shown: function () {
    StarburstPage.shown();
  },
  // The program sleeps here: Asyncify unwinds it, and the page rewinds it
  // from a display frame or a message.
  starburst_page_wait: function (machineMs) {
    return Asyncify.handleSleep(function (wakeUp) {
      StarburstPage.wait(machineMs, wakeUp);
    });
  },
  starburst_page_next_key: function () {
    return StarburstPage.nextKey();
  },
});
