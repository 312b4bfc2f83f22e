// Steering held on the page's controls (the pads on a touch screen, a
// gamepad's D-pad and stick) types arrows as a held arrow key does: one at
// once, more after a pause, then at a steady rate, until it is let go. Each
// control that holds a direction is a source; the one pressed last steers,
// and when it is let go the one held before it takes over.
'use strict';

window.updriftSteering = (function() {
  // A PC keyboard's usual repeat: half a second, then about 30 a second.
  var repeatDelayMs = 500;
  var repeatEveryMs = 33;
  var held = [];  // {source, direction}, the oldest first
  var direction = 0;  // what repeats now: -1 left, 1 right, 0 nothing
  var delay = null;
  var repeat = null;

  function page() { return (window.Module && window.Module.updriftPage) || {}; }

  function stopRepeating() {
    clearTimeout(delay);
    clearInterval(repeat);
    delay = repeat = null;
  }

  function steer() {
    if (page().ended) {
      held = [];
      direction = 0;
      stopRepeating();
      return;
    }
    if (page().steer) page().steer(direction);
  }

  function follow() {
    var wanted = held.length ? held[held.length - 1].direction : 0;
    if (wanted === direction) return;
    stopRepeating();
    direction = wanted;
    if (direction === 0) return;
    steer();
    delay = setTimeout(function() {
      delay = null;
      repeat = setInterval(steer, repeatEveryMs);
    }, repeatDelayMs);
  }

  function without(source) {
    return held.filter(function(hold) { return hold.source !== source; });
  }

  return {
    // The source holds direction (-1 left, 1 right); 0 lets it go.
    hold: function(source, wanted) {
      var same = held.some(function(hold) { return hold.source === source && hold.direction === wanted; });
      if (same) return;
      held = without(source);
      if (wanted !== 0) held.push({source: source, direction: wanted});
      follow();
    },
    release: function(source) {
      held = without(source);
      follow();
    },
    // Every source whose name starts with prefix lets go.
    releaseAll: function(prefix) {
      held = held.filter(function(hold) { return hold.source.indexOf(prefix) !== 0; });
      follow();
    },
  };
})();
