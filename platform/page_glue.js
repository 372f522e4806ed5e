// Both engines' part of the page's way to the shell, run before the shell's
// own document-start scripts: a frozen global through which they post a text
// to a named message handler. The way to the handlers lives in a script world
// of the shell's own, out of the page's reach; a text travels there on an
// element that this script hands to that world's glue (each engine's
// page_glue_world.js), and that world adds the sending document's address and
// its number. Whichever of the two scripts the engine runs first, they meet:
// this one offers the element at once and again when the other announces
// itself; texts posted before they met wait in order.
// The handler's answer to a post comes back the same way, to the callback the
// post named.
(function () {
  var port = document.createElement('span');
  var EventType = Event;
  var MouseEventType = MouseEvent;
  var dispatch = Function.prototype.call.bind(EventTarget.prototype.dispatchEvent);
  var listen = Function.prototype.call.bind(EventTarget.prototype.addEventListener);
  var setText = Function.prototype.call.bind(Element.prototype.setAttribute);
  var getText = Function.prototype.call.bind(Element.prototype.getAttribute);
  var removeText = Function.prototype.call.bind(Element.prototype.removeAttribute);
  var waiting = [];
  var connected = false;
  var answers = new Map();
  var mapGet = Map.prototype.get;
  var mapSet = Map.prototype.set;
  var mapDelete = Map.prototype.delete;
  var next = 0;
  var documentNumber = null;

  // An answer is "<post number>\n<text>"; the text is empty when the
  // handler gave none.
  listen(port, 'quorva-glue-answer', function () {
    var text = getText(port, 'a');
    removeText(port, 'a');
    if (typeof text !== 'string') return;
    var cut = text.indexOf('\n');
    var number = +text.slice(0, cut);
    var callback = mapGet.call(answers, number);
    if (cut < 0 || callback === undefined) return;
    mapDelete.call(answers, number);
    if (text.length > cut + 1) callback(text.slice(cut + 1));
  });

  function send(text) {
    // The text goes as an attribute of the element, which both worlds see.
    setText(port, 'm', text);
    dispatch(port, new EventType('quorva-glue-post'));
  }

  function connect() {
    if (connected) return;
    connected = !dispatch(document, new MouseEventType('quorva-glue-port', { relatedTarget: port, cancelable: true }));
    if (!connected) return;
    // The shell's world leaves the number it gave this document, where the
    // engine's glue draws one (see shows()).
    var number = getText(port, 'd');
    removeText(port, 'd');
    if (typeof number === 'string' && number) documentNumber = number;
    var texts = waiting;
    waiting = [];
    for (var i = 0; i < texts.length; i++) send(texts[i]);
  }

  document.addEventListener('quorva-glue-ready', connect, true);
  connect();
  Object.defineProperty(window, '__quorvaNative', {
    value: Object.freeze({
      post: function (name, message, onAnswer) {
        // Only strings, as the other side accepts. A post that waits for an
        // answer has a number; the others go as 0.
        if (typeof name !== 'string' || typeof message !== 'string' || name.indexOf('\n') >= 0) return;
        var number = 0;
        if (typeof onAnswer === 'function') {
          number = ++next;
          mapSet.call(answers, number, onAnswer);
        }
        var text = number + '\n' + name + '\n' + message;
        if (connected) send(text);
        else waiting.push(text);
      },
      // Whether this is the document that the shell's world numbered `number`:
      // what the shell sends to one document checks it first, so that it never
      // runs in the next one when the web view has moved on meanwhile.
      shows: function (number) {
        return documentNumber !== null && number === documentNumber;
      },
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
