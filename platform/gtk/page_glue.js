// The engine's part of the page's way to the shell, run before the shell's own
// document-start scripts: a frozen global through which they post a text to a
// named message handler. Here a handler is the web view's script message
// handler of that name; only strings are accepted on the other side.
(function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  Object.defineProperty(window, '__quorvaNative', {
    value: Object.freeze({
      post: function (name, message) {
        var handler = handlers && handlers[name];
        if (handler) handler.postMessage(message);
      },
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
