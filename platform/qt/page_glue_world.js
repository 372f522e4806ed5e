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
  var waiting = new Map();

  // The channel's answers: {"type":10,"id":n,"data":answer}.
  transport.onmessage = function (event) {
    if (!waiting.size || !event) return;
    var message = typeof event.data === 'string' ? JSON.parse(event.data) : event.data;
    if (!message || message.type !== 10) return;
    var settle = waiting.get(message.id);
    if (settle === undefined) return;
    waiting.delete(message.id);
    settle(typeof message.data === 'string' ? message.data : '');
  };

  // One call of the shell's object on the channel; every call carries an id.
  function call(method, args, settle) {
    next += 1;
    if (settle) waiting.set(next, settle);
    transport.send(JSON.stringify({ type: 6, object: 'quorvaNative', method: method, args: args, id: next }));
  }

  call('created', [sender, documentId], null);
  var port = null;
  document.addEventListener('quorva-glue-port', function (event) {
    if (port || !event.relatedTarget) return;
    port = event.relatedTarget;
    event.stopImmediatePropagation();
    event.preventDefault();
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
