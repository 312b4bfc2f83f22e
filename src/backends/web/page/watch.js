// Watching a recording in the page: one the player chooses after a round
// (kept in the session's storage across the reload that starts it afresh), or
// one in the address, #watch= and the deflated file in base64url. The game's
// side plays its keys at their times; the watcher's keys and buttons steer
// it as in the window: Space pauses, f steps the speed, Escape stops.
'use strict';

(function() {
  var page = Module.updriftPage;
  var stored = 'updrift-watch';

  var keyNames = {Space: ' ', Left: '\0K', Right: '\0M', Up: '\0H', Down: '\0P', Home: '\0G',
                  End: '\0O', Enter: '\r', Escape: '\x1b', Backspace: '\b', Tab: '\t'};
  function keyText(word) {
    var coded = /^(ext|chr):(\d{1,3})$/.exec(word);
    if (coded && coded[2] < 256) return (coded[1] === 'ext' ? '\0' : '') + String.fromCharCode(coded[2]);
    if (keyNames.hasOwnProperty(word)) return keyNames[word];
    if (/^[!-~]$/.test(word)) return word;
    return null;
  }

  // A version 1 recording as docs/RECORDING.md describes it; a string says
  // why it is refused.
  function parse(text) {
    var lines = text.split('\n').map(function(line) { return line.replace(/\r$/, ''); });
    var version = /^updrift-recording (\d+)$/.exec(lines[0]);
    if (!version) throw 'the file is not a recording';
    if (version[1] !== '1') throw 'it is a version ' + version[1] + ' recording; this page reads version 1';
    var at = 1;
    function take(pattern, what) {
      var found = pattern.exec(lines[at] || '');
      if (!found) throw 'line ' + (at + 1) + ': expected ' + what;
      at++;
      return found;
    }
    var number = '(\\d+(?:\\.\\d*)?)';
    var watched = {'clock': +take(new RegExp('^clock ' + number + '$'), "'clock SECONDS'")[1], 'frameMs': 0, 'digests': '', 'keys': []};
    if (/^frame-ms /.test(lines[at])) watched['frameMs'] = +take(new RegExp('^frame-ms ' + number + '$'), "'frame-ms MS'")[1];
    ['title', 'main', 'high', 'sprites'].forEach(function(name) {
      watched['digests'] += take(new RegExp('^picture ' + name + '\\.efx ([0-9a-f]{64}|missing)$'), "'picture " + name + ".efx DIGEST'")[1] + '\n';
    });
    var record = take(/^record ((?:[!-$&-~]|%[0-9A-Fa-f]{2})*)$/, "'record BYTES'")[1];
    watched['record'] = Uint8Array.from(record.match(/%..|./g) || [], function(part) {
      return part.length === 3 ? parseInt(part.slice(1), 16) : part.charCodeAt(0);
    });
    for (; at < lines.length; at++) {
      if (lines[at] === '' || lines[at][0] === '#') continue;
      var timed = /^(\d+(?:\.\d*)?) (\S+)$/.exec(lines[at]);
      var key = timed && keyText(timed[2]);
      if (!key) throw 'line ' + (at + 1) + ': expected a key, MS KEY';
      watched['keys'].push([+timed[1], key]);
    }
    return watched;
  }

  function inflated(base64url) {
    var bytes = Uint8Array.from(atob(base64url.replace(/-/g, '+').replace(/_/g, '/')), function(c) { return c.charCodeAt(0); });
    return new Response(new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'))).text();
  }

  var fromStore = sessionStorage.getItem(stored);
  sessionStorage.removeItem(stored);
  var linked = /^#watch=([\w-]+)$/.exec(location.hash);
  var text = fromStore !== null ? Promise.resolve(fromStore) : linked ? inflated(linked[1]) : null;
  if (text) {
    page.watchReady = text.then(function(text) { page.watched = parse(text); }).catch(function(why) {
      page.report('This recording cannot be watched: ' + why);
    });
  }

  var controls = document.getElementById('watch-controls');
  var state = document.getElementById('watch-state');
  page.onWatching = function(paused, speed) {
    page.watching = true;
    controls.hidden = false;
    state.textContent = paused ? 'Paused' : speed === 1 ? 'Watching' : 'Watching at ' + speed + 'x';
  };
  [['watch-pause', ' '], ['watch-faster', 'f'], ['watch-stop', '\x1b']].forEach(function(button) {
    document.getElementById(button[0]).addEventListener('click', function() { page.typeKey(button[1]); });
  });

  document.getElementById('watch-file').addEventListener('change', function(event) {
    var file = event.target.files[0];
    if (!file) return;
    file.text().then(function(text) {
      sessionStorage.setItem(stored, text);
      location.replace(location.href.split('#')[0]);
    });
  });
})();
