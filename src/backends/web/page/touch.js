// On a touch screen the page puts controls around the game's screen, never
// over it: two pads that steer while a round runs, and, wherever the game
// waits for particular keys, those keys as buttons (the game's side names
// them). A tap on the screen is a key where any key will do. The name
// question brings up the device's own keyboard through a text field that
// keeps nothing: each character, Backspace and Enter goes on as the key a
// keyboard gives. The screen is as large as fits at 4:3, each of its columns
// a whole number of the device's pixels wherever one fits.
'use strict';

(function() {
  var page = window.Module.updriftPage;
  var steering = window.updriftSteering;
  var root = document.documentElement;
  var coarsePointer = window.matchMedia('(pointer: coarse)');
  var controls = document.getElementById('touch-controls');
  var screenBox = document.getElementById('screen-box');
  var pads = [document.getElementById('pad-left'), document.getElementById('pad-right')];
  var offeredKeys = document.getElementById('offered-keys');
  var nameEntry = document.getElementById('name-entry');
  var nameField = document.getElementById('name-field');
  // Room kept for the controls: below the screen when the device is upright,
  // on each side of it when it lies on its side.
  var controlsShare = 0.3;
  var controlsLeastPx = 170;
  var sideShare = 0.17;
  var sideLeastPx = 110;
  var gapPx = 8;

  function typeKey(key) { return page.typeKey ? page.typeKey(key) : false; }

  // Typed text gives its printable ASCII characters, as a keyboard's would.
  function typeText(text) {
    for (var i = 0; i < text.length; i++) {
      var code = text.charCodeAt(i);
      if (code >= 0x20 && code <= 0x7e) typeKey(text.charAt(i));
    }
  }

  function fitScreen() {
    if (!root.classList.contains('touch')) {
      screenBox.style.removeProperty('--screen-width');
      return;
    }
    var widthPx = root.clientWidth;
    var heightPx = root.clientHeight;
    var upright = heightPx >= widthPx;
    root.classList.toggle('upright', upright);
    var mostWidthPx = upright ? widthPx - 2 * gapPx
                              : widthPx - 2 * Math.max(sideLeastPx, widthPx * sideShare);
    var mostHeightPx = upright ? heightPx - Math.max(controlsLeastPx, heightPx * controlsShare)
                               : heightPx - 2 * gapPx;
    var screenWidthPx = Math.max(0, Math.min(mostWidthPx, mostHeightPx * 4 / 3));
    var devicePixels = window.devicePixelRatio || 1;
    var perColumn = Math.floor(screenWidthPx * devicePixels / 320);
    if (perColumn >= 1) screenWidthPx = perColumn * 320 / devicePixels;
    screenBox.style.setProperty('--screen-width', screenWidthPx + 'px');
  }

  function useTouch() {
    var touch = coarsePointer.matches;
    root.classList.toggle('touch', touch);
    controls.hidden = !touch;
    fitScreen();
  }

  // The controls for what the game waits for: the pads in a round, the
  // offered keys elsewhere, and the name's field while it reads a line.
  function showAwaited(name, offered) {
    var steeringNow = name === 'steering';
    pads.forEach(function(pad, i) {
      pad.hidden = !steeringNow;
      if (steeringNow && offered[i]) pad.querySelector('.pad-label').textContent = offered[i]['label'];
    });
    if (!steeringNow) padLetGo.forEach(function(letGo) { letGo(); });
    offeredKeys.textContent = '';
    var words = offered.some(function(key) { return key['label'].length > 2; }) && offered.length > 1;
    offeredKeys.className = 'keys-' + offered.length + (words ? ' words' : '');
    offeredKeys.hidden = steeringNow || offered.length === 0;
    if (!offeredKeys.hidden) offered.forEach(addKeyButton);
    var typing = name === 'typed_name';
    nameEntry.hidden = !typing;
    nameField.value = '';
    if (typing && root.classList.contains('touch')) nameField.focus({preventScroll: true});
    else if (document.activeElement === nameField) nameField.blur();
  }

  function addKeyButton(offered) {
    var button = document.createElement('button');
    button.type = 'button';
    button.className = 'key';
    button.textContent = offered['label'];
    button.addEventListener('pointerdown', function(event) {
      event.preventDefault();
      typeKey(offered['key']);
    });
    offeredKeys.appendChild(button);
  }

  // Each finger on a pad is followed on its own: the pad steers until the
  // last finger on it lets go.
  function followPad(pad, direction) {
    var fingers = {};
    var source = 'touch ' + direction;
    function letGo(event) {
      delete fingers[event.pointerId];
      if (Object.keys(fingers).length === 0) {
        pad.classList.remove('held');
        steering.release(source);
      }
    }
    pad.addEventListener('pointerdown', function(event) {
      event.preventDefault();
      fingers[event.pointerId] = true;
      pad.classList.add('held');
      steering.hold(source, direction);
    });
    ['pointerup', 'pointercancel', 'lostpointercapture'].forEach(function(type) {
      pad.addEventListener(type, letGo);
    });
    // When the pads go away, whatever still touches them lets go.
    return function() {
      fingers = {};
      pad.classList.remove('held');
      steering.release(source);
    };
  }

  // The field keeps nothing: what a keyboard's key event brought, the key
  // handler has taken already (and no input follows); the rest arrives here.
  function followNameField() {
    nameField.addEventListener('beforeinput', function(event) {
      var type = event.inputType || '';
      // A word being composed goes on whole when it is done.
      if (type.indexOf('Composition') >= 0) return;
      event.preventDefault();
      if (type === 'insertLineBreak' || type === 'insertParagraph') typeKey('\r');
      else if (/^delete.*Backward$/.test(type)) typeKey('\b');
      else if (type.indexOf('insert') === 0) {
        var text = event.data;
        if (text == null && event.dataTransfer) text = event.dataTransfer.getData('text/plain');
        typeText(text || '');
      }
    });
    nameField.addEventListener('compositionend', function(event) {
      typeText(event.data || '');
      nameField.value = '';
    });
    // A browser that cannot hold input back still has it taken at once.
    nameField.addEventListener('input', function(event) {
      if (event.isComposing || nameField.value === '') return;
      typeText(nameField.value);
      nameField.value = '';
    });
    // Enter that no key event brought.
    nameEntry.addEventListener('submit', function(event) {
      event.preventDefault();
      typeKey('\r');
    });
  }

  // Where any key will do, a tap on the screen is one; at the name question
  // it brings the keyboard up.
  screenBox.addEventListener('pointerdown', function(event) {
    if (page.ended || event.pointerType === 'mouse') return;
    if (page.awaited === 'any_key' && page.offered.length) {
      event.preventDefault();
      typeKey(page.offered[0]['key']);
    } else if (page.awaited === 'typed_name') {
      event.preventDefault();
      nameField.focus({preventScroll: true});
    }
  });
  // No control scrolls, zooms, selects or opens a menu; the name's field
  // alone takes a tap as its own.
  controls.addEventListener('touchstart', function(event) {
    if (event.target !== nameField) event.preventDefault();
  }, {passive: false});
  controls.addEventListener('contextmenu', function(event) { event.preventDefault(); });

  var padLetGo = pads.map(function(pad, i) { return followPad(pad, i === 0 ? -1 : 1); });
  followNameField();
  page.listenToAwaiting(showAwaited);
  if (coarsePointer.addEventListener) coarsePointer.addEventListener('change', useTouch);
  window.addEventListener('resize', fitScreen);
  window.addEventListener('orientationchange', fitScreen);
  useTouch();
})();
