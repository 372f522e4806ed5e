// The web view layer's own script: a frozen global `ipc` whose one function
// posts a text to the message handler "ipc" through the engine's own global,
// which the window shell defines before this script runs. Only strings reach
// the shell.
(function () {
  var native = window.__quorvaNative;
  var post = native ? function (message) { native.post('ipc', message); } : function () {};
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
