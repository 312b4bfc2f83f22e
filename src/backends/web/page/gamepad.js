// Gamepads, read through the Gamepad API's standard mapping on every frame
// the browser draws: the D-pad and the left stick steer, held like an arrow
// key (steering.js); the face buttons, the right shoulder and Start each type
// once per press what the game's side gives for that button at the present
// wait, the same as the window's gamepad. A pad may come and go at any time:
// one that goes lets go of what it held.
'use strict';

(function() {
  var page = window.Module.updriftPage;
  var steering = window.updriftSteering;
  var stickDeadZone = 0.5;
  // The standard mapping's buttons, and the PadButton each one is
  // (south, east, west, north, right shoulder, Start).
  var typingButtons = [[0, 0], [1, 1], [2, 2], [3, 3], [5, 4], [9, 5]];
  var dpadLeft = 14;
  var dpadRight = 15;
  var pressedBefore = {};  // pad index -> {standard button index: true}

  function source(index) { return 'gamepad ' + index; }

  function isPressed(button) {
    if (!button) return false;
    return typeof button === 'object' ? button.pressed : button > 0.5;
  }

  function connectedPads() {
    var pads = [];
    try {
      if (navigator.getGamepads) pads = Array.prototype.slice.call(navigator.getGamepads() || []);
    } catch (error) {
      pads = [];
    }
    return pads.filter(function(pad) { return pad && pad.connected !== false; });
  }

  function forget(index) {
    delete pressedBefore[index];
    steering.release(source(index));
  }

  function typeOnPress(pad) {
    var before = pressedBefore[pad.index] || {};
    var now = {};
    typingButtons.forEach(function(pair) {
      if (!isPressed(pad.buttons[pair[0]])) return;
      now[pair[0]] = true;
      if (!before[pair[0]] && page.pressPadButton) page.pressPadButton(pair[1]);
    });
    pressedBefore[pad.index] = now;
  }

  function steerWith(pad) {
    var x = pad.axes && pad.axes.length ? pad.axes[0] : 0;
    var left = isPressed(pad.buttons[dpadLeft]) || x < -stickDeadZone;
    var right = isPressed(pad.buttons[dpadRight]) || x > stickDeadZone;
    steering.hold(source(pad.index), left === right ? 0 : left ? -1 : 1);
  }

  var polling = false;

  function poll() {
    if (page.ended) {
      polling = false;
      Object.keys(pressedBefore).forEach(forget);
      return;
    }
    var seen = {};
    connectedPads().forEach(function(pad) {
      seen[pad.index] = true;
      typeOnPress(pad);
      steerWith(pad);
    });
    Object.keys(pressedBefore).forEach(function(index) {
      if (!seen[index]) forget(index);
    });
    requestAnimationFrame(poll);
  }

  function startPolling() {
    if (polling || page.ended) return;
    polling = true;
    requestAnimationFrame(poll);
  }

  window.addEventListener('gamepadconnected', startPolling);
  window.addEventListener('gamepaddisconnected', function(event) {
    if (event.gamepad) forget(event.gamepad.index);
  });
  // A hidden page gets no frames: no pad holds a direction meanwhile.
  document.addEventListener('visibilitychange', function() {
    if (document.hidden) steering.releaseAll('gamepad ');
  });
  startPolling();
})();
