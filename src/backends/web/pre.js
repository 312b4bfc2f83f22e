// Runs inside updrift.js before the game: the record lives in the browser's
// lasting store, so it is read before the game starts. Without the store the
// game still runs, and the page says so. The store is opened as soon as the
// file system exists, while the wasm and the pictures are still on their
// way, as opening it takes about as long as they do.
Module['preInit'] = Module['preInit'] || [];
Module['preInit'].push(function() {
  // Read from outside (the page's tests read the game's record), so named in
  // quotes for the closure compiler.
  FS['readFile'] = FS.readFile;
  FS.mkdir('/saved');
  FS.mount(IDBFS, {}, '/saved');
  addRunDependency('saved record');
  FS.syncfs(true, function(error) {
    var page = Module['updriftPage'] || {};
    if (error) {
      Module['updriftStoreUnavailable'] = true;
      if (page['report']) page['report']('The record cannot be kept in this browser: ' + error);
    }
    removeRunDependency('saved record');
  });
});

// A recording to watch is read (and inflated) before the game starts.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function() {
  var ready = (Module['updriftPage'] || {})['watchReady'];
  if (!ready) return;
  addRunDependency('watched recording');
  ready.then(function() { removeRunDependency('watched recording'); });
});
