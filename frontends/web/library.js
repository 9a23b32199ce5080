// The functions the program calls in the page (frontends/web/page_imports.h);
// the page's scripts (page/*.js) do the work.
mergeInto(LibraryManager.library, {
  starburst_page_shown: function (onCanvas) {
    StarburstPage.shown(onCanvas !== 0);
  },
  starburst_page_next_key: function () {
    return StarburstKeys.next();
  },
  starburst_page_screenshot: function () {
    StarburstPng.save();
  },
});
