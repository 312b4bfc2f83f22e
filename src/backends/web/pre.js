// Runs inside updrift.js before the game: the record lives in the browser's
// lasting store, so it is read before the game starts. Without the store the
// game still runs, and the page says so.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function() {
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
