// The engine's part of the page's way to the shell, run before the shell's own
// document-start scripts: a frozen global through which they post a text to a
// named message handler. Here the text travels over the web channel's
// transport, which this script takes for itself as the document is created:
// no later script of the page can reach the transport or post a raw message.
// Each message carries the address of the document that sent it, as the
// document had it when created; the shell compares its origin with the page
// it shows when the message arrives (see qt_window.cpp).
// The channel answers each message with what the handler returned: a post that
// names a callback gets a non-empty answer passed to it.
(function () {
  var qt = window.qt;
  var transport = qt && qt.webChannelTransport;
  // Bound now, while the page has had no chance to change what binding does.
  var send = transport ? Function.prototype.bind.call(transport.send, transport) : null;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var sender = String(location.href);
  var next = 0;
  var waiting = new Map();
  var pending = 0;
  var mapGet = Map.prototype.get;
  var mapSet = Map.prototype.set;
  var mapDelete = Map.prototype.delete;

  // The channel's answers: {"type":10,"id":n,"data":answer}.
  function receive(event) {
    if (!pending || !event) return;
    var message = typeof event.data === 'string' ? parse(event.data) : event.data;
    if (!message || message.type !== 10) return;
    var callback = mapGet.call(waiting, message.id);
    if (callback === undefined) return;
    mapDelete.call(waiting, message.id);
    pending -= 1;
    if (typeof message.data === 'string' && message.data !== '') callback(message.data);
  }
  if (transport) transport.onmessage = receive;
  // The page gets a stand-in it cannot replace or send on; the engine's answers
  // reach the glue through it too.
  try {
    delete window.qt;
  } catch (e) {}
  try {
    Object.defineProperty(window, 'qt', {
      value: Object.freeze({ webChannelTransport: Object.freeze({ onmessage: receive }) }),
      writable: false,
      configurable: false,
      enumerable: false,
    });
  } catch (e) {}
  Object.defineProperty(window, '__quorvaNative', {
    value: Object.freeze({
      post: function (name, message, onAnswer) {
        // Only strings; each is written out as a JSON string (no page-defined
        // conversion applies to a string primitive).
        if (!send || typeof name !== 'string' || typeof message !== 'string') return;
        next += 1;
        if (typeof onAnswer === 'function') {
          mapSet.call(waiting, next, onAnswer);
          pending += 1;
        }
        send('{"type":6,"object":"quorvaNative","method":"post","args":[' + stringify(name) + ',' +
             stringify(message) + ',' + stringify(sender) + '],"id":' + next + '}');
      },
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
