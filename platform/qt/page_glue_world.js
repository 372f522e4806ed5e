// The engine's part of the page's way to the shell that the page cannot reach:
// it runs in a script world of the shell's own, the only one where the web
// channel's transport is. As the document is created it draws a number of its
// own and announces it to the shell, before anything else the document could
// post; then it takes the element that the page's glue (page_glue.js) offers,
// receives the texts posted on it, and sends each over the channel with the
// document's number and the address the document had when created. The shell
// delivers only the messages of the document announced last and compares the
// address's origin with the page it shows (see qt_window.cpp).
// The channel answers each call with what the handler returned; a numbered
// post gets that answer back on the element.
(function () {
  var transport = window.qt && window.qt.webChannelTransport;
  if (!transport) return;
  var sender = String(location.href);
  var words = new Uint32Array(4);
  crypto.getRandomValues(words);
  var documentId = Array.prototype.join.call(words, '-');
  var next = 0;
  // The calls on their way, by id: each waits for the channel's answer, with
  // what settles it (null when nothing does).
  var waiting = new Map();
  // At most this many calls are on their way at once; later ones wait here,
  // in order, for answers to come back. The shell's main thread also runs the
  // web view's own work (the steps of a navigation the shell starts, say) in
  // the order it arrives, so a document that posts faster than the shell
  // answers never has more than these of its messages ahead of that work.
  // What waits here goes with the document.
  var kOnTheirWay = 32;
  var held = [];
  var heldFirst = 0;

  function transmit(message) {
    waiting.set(message.id, message.settle);
    transport.send(JSON.stringify({ type: 6, object: 'quorvaNative', method: message.method, args: message.args,
                                    id: message.id }));
  }

  // The channel's answers: {"type":10,"id":n,"data":answer}.
  transport.onmessage = function (event) {
    if (!waiting.size || !event) return;
    var message = typeof event.data === 'string' ? JSON.parse(event.data) : event.data;
    if (!message || message.type !== 10) return;
    var settle = waiting.get(message.id);
    if (settle === undefined) return;
    waiting.delete(message.id);
    while (heldFirst < held.length && waiting.size < kOnTheirWay) {
      var queued = held[heldFirst];
      held[heldFirst++] = undefined;
      transmit(queued);
    }
    if (heldFirst === held.length) {
      held = [];
      heldFirst = 0;
    }
    if (settle) settle(typeof message.data === 'string' ? message.data : '');
  };

  // One call of the shell's object on the channel; every call carries an id
  // and is answered. Calls leave in the order they are made.
  function call(method, args, settle) {
    next += 1;
    var message = { method: method, args: args, id: next, settle: settle || null };
    if (heldFirst < held.length || waiting.size >= kOnTheirWay) held.push(message);
    else transmit(message);
  }

  call('created', [sender, documentId], null);
  var port = null;
  document.addEventListener('quorva-glue-port', function (event) {
    if (port || !event.relatedTarget) return;
    port = event.relatedTarget;
    event.stopImmediatePropagation();
    event.preventDefault();
    // The page's glue keeps the document's number, which what the shell sends
    // to this document checks.
    port.setAttribute('d', documentId);
    // A text is "<post number>\n<handler name>\n<message>"; a post numbered
    // other than 0 gets the handler's answer back (empty when there is none),
    // so that the page's glue lets its callback go.
    port.addEventListener('quorva-glue-post', function () {
      var text = port.getAttribute('m');
      port.removeAttribute('m');
      if (typeof text !== 'string') return;
      var numberCut = text.indexOf('\n');
      var cut = numberCut < 0 ? -1 : text.indexOf('\n', numberCut + 1);
      if (cut < 0) return;
      var number = text.slice(0, numberCut);
      var settle =
        number === '0'
          ? null
          : function (answer) {
              port.setAttribute('a', number + '\n' + answer);
              port.dispatchEvent(new Event('quorva-glue-answer'));
            };
      call('post', [text.slice(numberCut + 1, cut), text.slice(cut + 1), sender, documentId], settle);
    });
  }, true);
  // For the case where the page's glue ran first.
  document.dispatchEvent(new Event('quorva-glue-ready'));
})();
