// The page plays offline after one visit: a service worker (sw.js) keeps the
// build's files. Where the browser has none or refuses it (a page opened
// from file://, a private window), the page goes to the network each time,
// as it would without this file. The worker is registered once the game
// waits for its first key, with the title on the screen, so that filling
// its cache never competes with the game's start.
'use strict';

(function() {
  if (!('serviceWorker' in navigator)) return;
  var registered = false;

  function register() {
    if (registered) return;
    registered = true;
    try {
      navigator.serviceWorker.register('sw.js').catch(function() {});
    } catch (error) {
      // Refused at once: the page works as before.
    }
  }

  // What the game's side reports to (page.js), which updrift.js has read by now.
  var page = window.Module && window.Module.updriftPage;
  if (!page) {
    window.addEventListener('load', register);
    return;
  }
  var onWaitingForKey = page.onWaitingForKey;
  page.onWaitingForKey = function() {
    register();
    if (onWaitingForKey) onWaitingForKey.apply(this, arguments);
  };
})();
