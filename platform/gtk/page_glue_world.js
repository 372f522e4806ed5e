// The engine's part of the page's way to the shell that the page cannot reach:
// it runs in a script world of its own, where the shell's message handlers are.
// As the document is created it draws a number of its own and announces it to
// the shell, before anything else the document could post; then it takes the
// element that the page's glue (page_glue.js) offers, receives the texts
// posted on it, and hands each to its handler with the document's number and
// the address the document had when created. The shell delivers only the
// messages of the document announced last and compares the address's origin
// with the page it shows, so a late message of an earlier document never gets
// a later page's rights nor reaches its replies (see gtk_window.cpp).
(function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers) return;
  // The handler that takes the announcement; no post of the page goes to it.
  var kDocumentHandler = 'quorva-document';
  var sender = String(location.href);
  var words = new Uint32Array(4);
  crypto.getRandomValues(words);
  var documentId = Array.prototype.join.call(words, '-');
  var announce = handlers[kDocumentHandler];
  if (announce) announce.postMessage(documentId + '\n' + sender);

  // At most this many posts are on their way to the shell at once; later ones
  // wait here, in order, until answers come back. The web process's messages
  // reach the shell's main thread in the order they were sent, the steps of a
  // navigation the shell starts among them, so a document that posts faster
  // than the shell answers never has more than these ahead of that work. What
  // waits here goes with the document.
  var kOnTheirWay = 32;
  var onTheirWay = 0;
  var held = [];
  var heldFirst = 0;

  function answered() {
    onTheirWay -= 1;
    while (heldFirst < held.length && onTheirWay < kOnTheirWay) {
      var queued = held[heldFirst];
      held[heldFirst++] = undefined;
      transmit(queued);
    }
    if (heldFirst === held.length) {
      held = [];
      heldFirst = 0;
    }
  }

  // Hands one post to its handler; `settle` gets the handler's answer, or an
  // empty text when there is none.
  function transmit(post) {
    var reply = post.handler.postMessage(post.text);
    if (!reply || typeof reply.then !== 'function') {
      post.settle('');
      return;
    }
    onTheirWay += 1;
    reply.then(
      function (answer) {
        answered();
        post.settle(answer);
      },
      function () {
        answered();
        post.settle('');
      }
    );
  }

  // Posts leave in the order they are made.
  function send(handler, text, settle) {
    var post = { handler: handler, text: text, settle: settle };
    if (heldFirst < held.length || onTheirWay >= kOnTheirWay) held.push(post);
    else transmit(post);
  }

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
    // other than 0 gets the handler's answer back, if it gives one.
    port.addEventListener('quorva-glue-post', function () {
      var text = port.getAttribute('m');
      port.removeAttribute('m');
      if (typeof text !== 'string') return;
      var numberCut = text.indexOf('\n');
      var cut = numberCut < 0 ? -1 : text.indexOf('\n', numberCut + 1);
      if (cut < 0) return;
      var number = text.slice(0, numberCut);
      // Every numbered post is settled, with an empty text when there is no
      // answer, so that the page's glue lets its callback go.
      var settle = function (answer) {
        if (number === '0') return;
        port.setAttribute('a', number + '\n' + (typeof answer === 'string' ? answer : ''));
        port.dispatchEvent(new Event('quorva-glue-answer'));
      };
      var name = text.slice(numberCut + 1, cut);
      var handler = name === kDocumentHandler ? null : handlers[name];
      if (handler) send(handler, documentId + '\n' + sender + '\n' + text.slice(cut + 1), settle);
      else settle('');
    });
  }, true);
  // For the case where the page's glue ran first.
  document.dispatchEvent(new Event('quorva-glue-ready'));
})();
