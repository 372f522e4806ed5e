// The web view layer's own script: a frozen global `ipc` whose one function
// posts a text to the message handler "ipc" through the engine's own global,
// which the window shell defines before this script runs. Only strings reach
// the shell.
// A call the shell answers while the message is delivered gets the reply back
// with the message, as the JSON text [id, value]: it goes to the bridge's
// runCallback, as the reply script would.
(function () {
  var native = window.__quorvaNative;
  var parse = JSON.parse;
  function answered(answer) {
    var reply = parse(answer);
    window['@BRIDGE@'].runCallback(reply[0], reply[1]);
  }
  var post = native ? function (message) { native.post('ipc', message, answered); } : function () {};
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (message) {
        post(message);
      },
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
