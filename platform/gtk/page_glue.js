// The engine's part of the page's way to the shell, run before the shell's own
// document-start scripts: a frozen global through which they post a text to a
// named message handler. The handlers live in the shell's own script world,
// out of the page's reach; a text travels there on an element that this script
// hands to that world's glue (page_glue_world.js), and that world adds the
// sending document's address. Whichever of the two scripts the engine runs
// first, they meet: this one offers the element at once and again when the
// other announces itself; texts posted before they met wait in order.
(function () {
  var port = document.createElement('span');
  var EventType = Event;
  var MouseEventType = MouseEvent;
  var dispatch = Function.prototype.call.bind(EventTarget.prototype.dispatchEvent);
  var setText = Function.prototype.call.bind(Element.prototype.setAttribute);
  var waiting = [];
  var connected = false;

  function send(text) {
    // The text goes as an attribute of the element, which both worlds see.
    setText(port, 'm', text);
    dispatch(port, new EventType('quorva-glue-post'));
  }

  function connect() {
    if (connected) return;
    connected = !dispatch(document, new MouseEventType('quorva-glue-port', { relatedTarget: port, cancelable: true }));
    if (!connected) return;
    var texts = waiting;
    waiting = [];
    for (var i = 0; i < texts.length; i++) send(texts[i]);
  }

  document.addEventListener('quorva-glue-ready', connect, true);
  connect();
  Object.defineProperty(window, '__quorvaNative', {
    value: Object.freeze({
      post: function (name, message) {
        // Only strings, as the other side accepts.
        if (typeof name !== 'string' || typeof message !== 'string' || name.indexOf('\n') >= 0) return;
        if (connected) send(name + '\n' + message);
        else waiting.push(name + '\n' + message);
      },
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
