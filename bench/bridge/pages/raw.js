// The raw floor's page: no page scripts of the shell, only what a plain page
// does to reach its program. Every run reports {tag, count, ms, bytes} to the
// handler "test", as bench.js does.
//   raw.html:                 fetch() POST to the ipc scheme, the JSON body read
//   raw_message.html:         a text posted to the message handler "ipc", answered
//                             by a script that calls __rawReply(id, value)
//   raw_message.html?channel  (Qt WebEngine) a web-channel method call whose
//                             return value comes back as the channel's response
(function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var transport = null;
  var viaChannel = location.search.indexOf('channel') >= 0;
  var pending = new Map();
  var next = 0;

  // Qt WebEngine: the transport the floor's one line kept as the document was created.
  function channelTransport() {
    if (!transport && window.__rawTransport) {
      transport = window.__rawTransport;
      transport.onmessage = onChannelMessage;
    }
    return transport;
  }
  function post(name, text, id) {
    if (handlers) handlers[name].postMessage(text);
    else if (!channelTransport()) setTimeout(function () { post(name, text, id); }, 10);
    else
      // The channel handles no call without an id; "post" answers nothing the page waits for.
      transport.send(
        JSON.stringify({ type: 6, object: 'quorvaNative', method: id === undefined ? 'post' : 'answer',
                         args: [name, text, ''], id: id === undefined ? 0 : id })
      );
  }
  function onChannelMessage(event) {
    var message = typeof event.data === 'string' ? JSON.parse(event.data) : event.data;
    var resolve = pending.get(message.id);
    if (message.type === 10 && resolve) {
      pending.delete(message.id);
      resolve(message.data);
    }
  }
  window.__rawReply = function (id, value) {
    var resolve = pending.get(id);
    pending.delete(id);
    if (resolve) resolve(value);
  };
  function report(value) {
    post('test', JSON.stringify(value));
  }

  var url = 'ipc://localhost/' + encodeURIComponent('plugin:app|version');
  function call() {
    if (document.body.dataset.transport === 'scheme')
      return fetch(url, { method: 'POST', body: '{}' }).then(function (response) {
        return response.json();
      });
    return new Promise(function (resolve) {
      var id = ++next;
      pending.set(id, resolve);
      var text = JSON.stringify({ cmd: 'plugin:app|version', callback: id });
      if (viaChannel) post('ipc', text, id);
      else post('ipc', text);
    });
  }
  window.runBench = async function (tag, kind, count) {
    await call();
    var start = performance.now();
    var bytes = 0;
    for (var i = 0; i < count; i++) {
      var value = await call();
      bytes += value.length + 2;
    }
    report({ tag: tag, count: count, ms: performance.now() - start, bytes: bytes });
  };
  document.addEventListener('DOMContentLoaded', function () {
    report({ tag: 'loaded', origin: location.origin });
  });
})();
