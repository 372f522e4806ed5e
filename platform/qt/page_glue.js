// The engine's part of the page's way to the shell, run before the shell's own
// document-start scripts: a frozen global through which they post a text to a
// named message handler. Here the text travels over the web channel's
// transport, which this script takes for itself as the document is created:
// no later script of the page can reach the transport or post a raw message.
// Each message carries the address of the document that sent it, as the
// document had it when created; the shell compares its origin with the page
// it shows when the message arrives (see qt_window.cpp).
(function () {
  var qt = window.qt;
  var transport = qt && qt.webChannelTransport;
  // Bound now, while the page has had no chance to change what binding does.
  var send = transport ? Function.prototype.bind.call(transport.send, transport) : null;
  var stringify = JSON.stringify;
  var sender = String(location.href);
  var next = 0;
  // The page gets a stand-in it cannot replace; the engine's replies find no
  // transport on it and go nowhere.
  try {
    delete window.qt;
  } catch (e) {}
  try {
    Object.defineProperty(window, 'qt', {
      value: Object.freeze({}),
      writable: false,
      configurable: false,
      enumerable: false,
    });
  } catch (e) {}
  Object.defineProperty(window, '__quorvaNative', {
    value: Object.freeze({
      post: function (name, message) {
        // Only strings; each is written out as a JSON string (no page-defined
        // conversion applies to a string primitive).
        if (!send || typeof name !== 'string' || typeof message !== 'string') return;
        next += 1;
        send('{"type":6,"object":"quorvaNative","method":"post","args":[' + stringify(name) + ',' +
             stringify(message) + ',' + stringify(sender) + '],"id":' + next + '}');
      },
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
