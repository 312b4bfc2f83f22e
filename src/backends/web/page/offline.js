// The page plays offline after one visit: a service worker (sw.js) keeps the
// build's files. Where the browser has none or refuses it (a page opened
// from file://, a private window), the page goes to the network each time,
// as it would without this file. The worker is registered once the page has
// loaded, so that it never holds up the game's start.
'use strict';

(function() {
  if (!('serviceWorker' in navigator)) return;
  window.addEventListener('load', function() {
    try {
      navigator.serviceWorker.register('sw.js').catch(function() {});
    } catch (error) {
      // Refused at once: the page works as before.
    }
  });
})();
