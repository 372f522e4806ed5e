// The invoke benchmark, run by the page: sequential awaited round trips.
(function () {
  var bridge = window.__QUORVA_INTERNALS__;
  function report(value) {
    window.webkit.messageHandlers.test.postMessage(JSON.stringify(value));
  }
  function sizeOf(value) {
    if (value instanceof ArrayBuffer) return value.byteLength;
    if (typeof value === 'string') return value.length + 2; // the JSON text's quotes
    return 0;
  }
  // kind "null": plugin:event|unlisten of an id nobody holds (answers null).
  // kind "fetch": the channel-fetch command for data ids first .. first+count-1.
  window.runBench = async function (tag, kind, count, first) {
    var bytes = 0;
    // One call first: on the message page it makes the switch of transport.
    await bridge.invoke('plugin:event|unlisten', { event: 'bench', eventId: 4000000000 });
    var start = performance.now();
    for (var i = 0; i < count; i++) {
      var value;
      if (kind === 'null') {
        value = await bridge.invoke('plugin:event|unlisten', { event: 'bench', eventId: 4000000000 });
      } else {
        value = await bridge.invoke('plugin:__quorva_channel__|fetch', null, {
          headers: { 'quorva-channel-id': String(first + i) },
        });
      }
      bytes += sizeOf(value);
    }
    var ms = performance.now() - start;
    report({ tag: tag, count: count, ms: ms, bytes: bytes });
  };
  document.addEventListener('DOMContentLoaded', function () {
    report({ tag: 'loaded', origin: location.origin });
  });
})();
