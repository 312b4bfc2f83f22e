// The page around the game: focus, full screen, notices, and the end of the
// program. updrift.js, loaded after this, runs the game on the canvas.
'use strict';

(function() {
  var canvas = document.getElementById('screen');
  var screenBox = document.getElementById('screen-box');
  var notice = document.getElementById('notice');

  function focusScreen() { canvas.focus({preventScroll: true}); }

  function toggleFullscreen() {
    var request = document.fullscreenElement ? document.exitFullscreen()
                                             : screenBox.requestFullscreen();
    if (request) request.catch(function(error) { report('Full screen is not available: ' + error.message); });
    focusScreen();
  }

  function report(message) {
    notice.textContent = message;
    notice.hidden = false;
  }

  canvas.addEventListener('mousedown', focusScreen);
  screenBox.addEventListener('click', focusScreen);
  document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);
  document.getElementById('restart').addEventListener('click', function() { location.reload(); });
  window.addEventListener('keydown', function(event) {
    if (event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter')) {
      event.preventDefault();
      if (!event.repeat) toggleFullscreen();
    }
  });
  window.addEventListener('load', focusScreen);

  // What the game's side reports to; a test may add onTrace, onWaitingForKey,
  // onRecordStored and onAudioClockSet through window.updriftHooks before the
  // page loads.
  var hooks = window.updriftHooks || {};
  var page = {
    canvas: canvas,
    ended: false,
    report: report,
    onTrace: hooks.onTrace,
    onWaitingForKey: hooks.onWaitingForKey,
    onRecordStored: hooks.onRecordStored,
    onAudioClockSet: hooks.onAudioClockSet,
    onEnded: function(status) {
      page.ended = true;
      if (document.fullscreenElement) document.exitFullscreen().catch(function() {});
      document.getElementById('ended').hidden = false;
      document.getElementById('restart').focus();
      if (hooks.onEnded) hooks.onEnded(status);
    },
  };

  window.Module = {
    updriftPage: page,
    print: function(text) { console.log(text); },
    printErr: function(text) { console.warn(text); },
  };
})();
