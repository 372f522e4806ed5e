// The web view layer's own script: a frozen global `ipc` whose one function
// posts a text to the script-message handler "ipc". Only strings reach the shell.
(function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.ipc;
  var post = handler ? handler.postMessage.bind(handler) : function () {};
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
