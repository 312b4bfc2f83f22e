// The page's side of the web back end: the canvas, keys, Web Audio, the
// lasting store of the record and the trace. The game's side calls these;
// the page (page.js) sets Module.updriftPage up with what they report to, and
// gets from here what its controls type with. Whatever the page's scripts
// share is named in quotes, so that a minifier keeps the names.
mergeInto(LibraryManager.library, {
  $UpdriftGlue: {
    canvasContext: null,
    image: null,
    wakeOnKey: null,
    audio: null,
    tones: [],
    // Audio clock minus the page's clock, in seconds, once sound has started.
    audioOffsetS: null,
    page: function() { return Module['updriftPage'] || {}; },
    // A key went to the game: a wait for a key ends.
    wake: function() {
      var g = UpdriftGlue;
      if (g.wakeOnKey) {
        var wake = g.wakeOnKey;
        g.wakeOnKey = null;
        wake();
      }
    },
  },

  // Tones are scheduled this far behind the game's clock, so that each is
  // whole when it starts; loudness and ramps come from the game's side.
  $UpdriftAudio__deps: ['$UpdriftGlue'],
  $UpdriftAudio: {
    leadS: 0.03,
    resyncS: 0.03,
    followRate: 0.01,
    maxCorrectionS: 0.0001,
    cutToleranceS: 0.0005,
    volume: 0,
    rampS: 0,
    // Browsers allow sound only after a gesture: the first key resumes it.
    resume: function() {
      var g = UpdriftGlue;
      if (!g.audio) {
        var AudioContextClass = window.AudioContext || window.webkitAudioContext;
        if (!AudioContextClass) return;
        g.audio = new AudioContextClass();
      }
      if (g.audio.state === 'suspended') g.audio.resume().catch(function() {});
    },
    // The audio clock's time for a time on the page's clock. The two are held
    // a fixed lead apart, so that tones keep their lengths to the sample; the
    // lead follows the audio clock by at most 0.1 ms a tone, so a busy page
    // moves where tones start by no more than that, and it is set afresh when
    // the clocks have drifted too far apart.
    followAudioClock: function() {
      var g = UpdriftGlue;
      var wantedOffsetS = g.audio.currentTime + UpdriftAudio.leadS - performance.now() / 1000;
      if (g.audioOffsetS === null || Math.abs(wantedOffsetS - g.audioOffsetS) > UpdriftAudio.resyncS) {
        var page = g.page();
        if (g.audioOffsetS !== null && page['onAudioClockSet']) page['onAudioClockSet']();
        g.audioOffsetS = wantedOffsetS;
      } else {
        var correctionS = UpdriftAudio.followRate * (wantedOffsetS - g.audioOffsetS);
        var most = UpdriftAudio.maxCorrectionS;
        g.audioOffsetS += Math.max(-most, Math.min(most, correctionS));
      }
    },
    audioTimeAt: function(realMs) { return realMs / 1000 + UpdriftGlue.audioOffsetS; },
  },

  // What the page's controls type with, each giving whether the game took
  // it: a key text as the PC gave it (a string of character codes 0 to 255),
  // a steer left (below 0) or right, a gamepad's button by its PadButton
  // number. Each is a gesture: sound may start.
  $UpdriftControls__deps: ['$UpdriftGlue', '$UpdriftAudio', 'updrift_web_type_pc_key',
                           'updrift_web_steer', 'updrift_web_pad_button'],
  $UpdriftControls: {
    taken: function(taken) {
      UpdriftAudio.resume();
      if (taken) UpdriftGlue.wake();
      return !!taken;
    },
    typeKey: function(key) {
      if (UpdriftGlue.page()['ended']) return false;
      var stack = stackSave();
      var bytes = stackAlloc(key.length + 1);
      for (var i = 0; i < key.length; i++) HEAPU8[bytes + i] = key.charCodeAt(i) & 255;
      var taken = key.length <= 2 && _updrift_web_type_pc_key(bytes, key.length);
      stackRestore(stack);
      return UpdriftControls.taken(taken);
    },
    steer: function(direction) {
      if (UpdriftGlue.page()['ended']) return false;
      return UpdriftControls.taken(_updrift_web_steer(direction));
    },
    pressPadButton: function(button) {
      if (UpdriftGlue.page()['ended']) return false;
      return UpdriftControls.taken(_updrift_web_pad_button(button));
    },
  },

  updrift_web_start__deps: ['$UpdriftGlue', '$UpdriftAudio', '$UpdriftControls', 'updrift_web_key_down',
                            'updrift_web_recording'],
  updrift_web_start: function(volume, rampMs) {
    var g = UpdriftGlue;
    UpdriftAudio.volume = volume;
    UpdriftAudio.rampS = rampMs / 1000;
    var page = g.page();
    page['typeKey'] = UpdriftControls.typeKey;
    page['steer'] = UpdriftControls.steer;
    page['pressPadButton'] = UpdriftControls.pressPadButton;
    page['recording'] = function() { return UTF8ToString(_updrift_web_recording()); };
    var canvas = page['canvas'];
    g.canvasContext = canvas ? canvas.getContext('2d', {alpha: false}) : null;
    g.image = g.canvasContext ? g.canvasContext.createImageData(320, 200) : null;
    window.addEventListener('keydown', function(event) {
      if (g.page()['ended']) return;
      if (event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter')) return;
      UpdriftAudio.resume();
      var stack = stackSave();
      // A key that types one character carries it; named keys carry none.
      var text = event.key.length === 1 ? event.key : '';
      var taken = _updrift_web_key_down(allocateUTF8OnStack(event.code), allocateUTF8OnStack(text),
                                        event.shiftKey, event.ctrlKey, event.altKey,
                                        event.getModifierState('NumLock'));
      stackRestore(stack);
      if (!taken) return;
      // The browser keeps its own shortcuts; every other key the game takes
      // stays with the game, so that none scrolls or moves the page.
      if (!event.ctrlKey && !event.metaKey && !/^F\d+$/.test(event.code)) event.preventDefault();
      g.wake();
    });
  },

  updrift_web_present__deps: ['$UpdriftGlue'],
  updrift_web_present: function(rgba) {
    var g = UpdriftGlue;
    if (!g.canvasContext) return;
    g.image.data.set(HEAPU8.subarray(rgba, rgba + 320 * 200 * 4));
    g.canvasContext.putImageData(g.image, 0, 0);
  },

  // Sleeps, with no timer at all, until the page's key handler wakes it.
  updrift_web_wait_for_key__deps: ['$UpdriftGlue'],
  updrift_web_wait_for_key: function() {
    Asyncify.handleSleep(function(wakeUp) {
      UpdriftGlue.wakeOnKey = wakeUp;
      var page = UpdriftGlue.page();
      if (page['onWaitingForKey']) page['onWaitingForKey']();
    });
  },

  updrift_web_tone__deps: ['$UpdriftGlue', '$UpdriftAudio'],
  updrift_web_tone: function(freqHz, startRealMs, endRealMs) {
    var g = UpdriftGlue;
    if (!g.audio || g.audio.state !== 'running') return;
    var a = UpdriftAudio;
    a.followAudioClock();
    var start = a.audioTimeAt(startRealMs);
    var end = start + (endRealMs - startRealMs) / 1000;
    var oscillator = new OscillatorNode(g.audio, {'type': 'square', 'frequency': freqHz});
    var gain = new GainNode(g.audio, {'gain': 0});
    gain.gain.setValueAtTime(0, start);
    gain.gain.linearRampToValueAtTime(a.volume, start + a.rampS);
    gain.gain.setValueAtTime(a.volume, Math.max(start + a.rampS, end - a.rampS));
    gain.gain.linearRampToValueAtTime(0, end);
    oscillator.connect(gain).connect(g.audio.destination);
    oscillator.start(start);
    oscillator.stop(end);
    var tone = {oscillator: oscillator, gain: gain, start: start, end: end};
    g.tones.push(tone);
    oscillator.onended = function() {
      g.tones.splice(g.tones.indexOf(tone), 1);
      gain.disconnect();
    };
  },

  // A sound that starts replaces the rest of every one still to play from
  // then on; a tone that ends there already (give or take the audio clock's
  // slow following) is left alone.
  updrift_web_cut_tones__deps: ['$UpdriftGlue', '$UpdriftAudio'],
  updrift_web_cut_tones: function(fromRealMs) {
    var g = UpdriftGlue;
    if (!g.audio || g.tones.length === 0 || g.audioOffsetS === null) return;
    var a = UpdriftAudio;
    var from = Math.max(a.audioTimeAt(fromRealMs), g.audio.currentTime);
    g.tones.forEach(function(tone) {
      if (tone.end <= from + a.cutToleranceS) return;
      var cut = Math.max(from, tone.start + 2 * a.rampS);
      tone.gain.gain.cancelScheduledValues(tone.start);
      tone.gain.gain.setValueAtTime(0, tone.start);
      tone.gain.gain.linearRampToValueAtTime(a.volume, tone.start + a.rampS);
      tone.gain.gain.setValueAtTime(a.volume, cut - a.rampS);
      tone.gain.gain.linearRampToValueAtTime(0, cut);
      tone.oscillator.stop(cut);
      tone.end = cut;
    });
  },

  // The time of day from the browser's clock, as the C library's would be.
  updrift_web_time_of_day: function() {
    var now = new Date();
    return now.getHours() * 3600 + now.getMinutes() * 60 + now.getSeconds() +
           now.getMilliseconds() / 1000;
  },

  updrift_web_trace__deps: ['$UpdriftGlue'],
  updrift_web_trace: function(line, realMs) {
    var page = UpdriftGlue.page();
    if (page['onTrace']) page['onTrace'](UTF8ToString(line), realMs);
  },

  // What the game waits for now, by name, and the keys the page's controls
  // offer for it: labels one to a line; each key's length in a byte, then
  // its bytes.
  updrift_web_awaiting__deps: ['$UpdriftGlue'],
  updrift_web_awaiting: function(name, labels, keys, keysLength) {
    var page = UpdriftGlue.page();
    if (!page['onAwaiting']) return;
    var labelList = UTF8ToString(labels);
    labelList = labelList === '' ? [] : labelList.split('\n');
    var offered = [];
    var at = keys;
    labelList.forEach(function(label) {
      var length = at < keys + keysLength ? HEAPU8[at] : 0;
      var key = '';
      for (var i = 1; i <= length; i++) key += String.fromCharCode(HEAPU8[at + i]);
      at += 1 + length;
      offered.push({'label': label, 'key': key});
    });
    page['onAwaiting'](UTF8ToString(name), offered);
  },

  // Writes the saved folder out to the browser's lasting store; a failure is
  // told to the player. A store that could not even be read at the start
  // has been told of already.
  updrift_web_store_record__deps: ['$UpdriftGlue', '$FS', '$IDBFS'],
  updrift_web_store_record: function() {
    if (Module['updriftStoreUnavailable']) return;
    FS.syncfs(false, function(error) {
      var page = UpdriftGlue.page();
      if (error && page['report']) page['report']('The record could not be kept: ' + error);
      if (page['onRecordStored']) page['onRecordStored'](!error);
    });
  },

  updrift_web_report__deps: ['$UpdriftGlue'],
  updrift_web_report: function(message) {
    var page = UpdriftGlue.page();
    if (page['report']) page['report'](UTF8ToString(message));
  },

  // A recording the page was given to watch (page.js reads it: its clock,
  // frame pause, pictures' digests, record bytes and keys) goes to the
  // game's side before the game starts; its record replaces the game's copy
  // of the player's, which is kept apart in the lasting store.
  updrift_web_take_watched__deps: ['$UpdriftGlue', '$FS', 'updrift_web_watch', 'updrift_web_watch_key'],
  updrift_web_take_watched: function() {
    var page = UpdriftGlue.page();
    var watched = page['watched'];
    if (!watched) return;
    var stack = stackSave();
    var same = _updrift_web_watch(watched['clock'], watched['frameMs'], allocateUTF8OnStack(watched['digests']));
    stackRestore(stack);
    if (!same) {
      page['report']('This recording was played with other pictures than this page has: it cannot be watched here.');
      return;
    }
    FS.writeFile('/game/dats.qel', watched['record']);
    watched['keys'].forEach(function(timed) {
      var key = timed[1];
      var stack = stackSave();
      var bytes = stackAlloc(key.length + 1);
      for (var i = 0; i < key.length; i++) HEAPU8[bytes + i] = key.charCodeAt(i);
      _updrift_web_watch_key(timed[0], bytes, key.length);
      stackRestore(stack);
    });
  },

  updrift_web_watching__deps: ['$UpdriftGlue'],
  updrift_web_watching: function(paused, speed) {
    var page = UpdriftGlue.page();
    if (page['onWatching']) page['onWatching'](!!paused, speed);
  },

  updrift_web_ended__deps: ['$UpdriftGlue'],
  updrift_web_ended: function(status) {
    var page = UpdriftGlue.page();
    if (page['onEnded']) page['onEnded'](status);
  },
});
