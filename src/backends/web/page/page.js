// The page around the game: focus, full screen, notices, what the game waits
// for, and the end of the program. The page's controls (touch.js,
// gamepad.js) follow what the game waits for; updrift.js, loaded after them,
// runs the game on the canvas.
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
  // A watched recording is over: the page starts afresh, to play.
  document.getElementById('restart').addEventListener('click', function() { location.replace(location.href.split('#')[0]); });
  window.addEventListener('keydown', function(event) {
    if (event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter')) {
      event.preventDefault();
      if (!event.repeat) toggleFullscreen();
    }
  });
  window.addEventListener('load', focusScreen);

  // After a round, the session so far can be kept as a recording, which
  // updrift --replay and updrift-sim --replay play again.
  var afterRound = document.getElementById('after-round');
  var saveGame = document.getElementById('save-game');
  function stamp(date) {
    function two(n) { return (n < 10 ? '0' : '') + n; }
    return date.getFullYear() + '-' + two(date.getMonth() + 1) + '-' + two(date.getDate()) + '-' +
           two(date.getHours()) + two(date.getMinutes()) + two(date.getSeconds());
  }
  saveGame.addEventListener('click', function() {
    if (saveGame.href.startsWith('blob:')) URL.revokeObjectURL(saveGame.href);
    saveGame.href = URL.createObjectURL(new Blob([page.recording()], {type: 'text/plain'}));
    saveGame.download = 'updrift-' + stamp(new Date()) + '.rec';
  });

  // With a score table's address (?scores=URL), a round can be sent to it:
  // the table replays the game and tells what it entered, or why not.
  var table = new URLSearchParams(location.search).get('scores');
  var sendGame = document.getElementById('send-game');
  var sent = document.getElementById('sent');
  function told(text) { sent.textContent = text; }
  if (/^https?:\/\/[^\/?#]+[^?#]*$/.test(table)) {
    sendGame.hidden = false;
    sendGame.title = table;
    sendGame.addEventListener('click', function() {
      sendGame.disabled = true;
      told('Sending the game...');
      fetch(table.replace(/\/?$/, '/api/games'), {method: 'POST', headers: {'Content-Type': 'application/octet-stream'}, body: page.recording()})
        .then(function(response) {
          return response.json().catch(function() { return {}; }).then(function(answer) {
            told(!response.ok ? 'The score table refused the game: ' + (answer.error || 'status ' + response.status) + '.' :
                 (response.status === 200 ? 'The game is already in the table: ' : 'The score table entered ') +
                 answer.entries.map(function(entry) { return 'round ' + entry.round + ', level ' + entry.level + ', score ' + entry.score; }).join('; ') + '.');
          });
        })
        .catch(function() { told('The score table could not be reached.'); })
        .then(function() { sendGame.disabled = false; });
    });
  }

  // What the game's side reports to; a test may add onTrace, onWaitingForKey,
  // onRecordStored, onAudioClockSet, onAwaiting and onEnded through
  // window.updriftHooks before the page loads. The game's side adds typeKey,
  // steer and pressPadButton, which the controls type with.
  var hooks = window.updriftHooks || {};
  var awaitingListeners = [];
  var page = {
    canvas: canvas,
    ended: false,
    report: report,
    onTrace: hooks.onTrace,
    onWaitingForKey: hooks.onWaitingForKey,
    onRecordStored: hooks.onRecordStored,
    onAudioClockSet: hooks.onAudioClockSet,
    // What the game waits for ('nothing', 'any_key', 'menu_choice',
    // 'difficulty', 'steering', 'typed_name', 'play_again') and the keys
    // offered for it, each a label and the key text it types.
    awaited: 'nothing',
    offered: [],
    onAwaiting: function(name, offered) {
      page.awaited = name;
      page.offered = offered;
      afterRound.hidden = name !== 'play_again' || !!page.watching;
      // What the table said was of the game before this round.
      if (afterRound.hidden) told('');
      awaitingListeners.forEach(function(listener) { listener(name, offered); });
      if (hooks.onAwaiting) hooks.onAwaiting(name, offered);
    },
    listenToAwaiting: function(listener) { awaitingListeners.push(listener); },
    onEnded: function(status) {
      page.ended = true;
      if (document.fullscreenElement) document.exitFullscreen().catch(function() {});
      var ended = document.getElementById('ended');
      ended.hidden = false;
      if (page.watching) {
        ended.firstElementChild.textContent = 'The replay has ended.';
        document.getElementById('restart').textContent = 'Play';
      }
      afterRound.hidden = page.watching;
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
