// The invoke benchmark, run by the page. Every run reports
// {tag, count, ms, bytes} to the test-only handler "test".
(function () {
  var bridge = window.__QUORVA_INTERNALS__;
  function report(value) {
    window.__quorvaNative.post('test', JSON.stringify(value));
  }
  function sizeOf(value) {
    if (value instanceof ArrayBuffer) return value.byteLength;
    if (Array.isArray(value)) return value.length; // a byte string over the message transport
    if (typeof value === 'string') return value.length + 2; // the JSON text's quotes
    if (value && typeof value === 'object' && typeof value.s === 'string') return value.s.length + 8; // {"s":"…"}
    return 0;
  }
  // The calls, by kind:
  //   "null":    plugin:event|unlisten of an id nobody holds; answers null from the task pool
  //   "version": plugin:app|version; answers its text on delivery (no pool hop)
  //   "fetch":   the channel-fetch command for data ids first, first+1, …
  function call(kind, i, first) {
    if (kind === 'null') return bridge.invoke('plugin:event|unlisten', { event: 'bench', eventId: 4000000000 });
    if (kind === 'version') return bridge.invoke('plugin:app|version');
    return bridge.invoke('plugin:__quorva_channel__|fetch', null, {
      headers: { 'quorva-channel-id': String(first + i) },
    });
  }
  // Sequential awaited round trips, or `inflight` calls kept in flight at once.
  window.runBench = async function (tag, kind, count, first, inflight) {
    var bytes = 0;
    // One call first: on the message page it makes the switch of transport.
    await bridge.invoke('plugin:event|unlisten', { event: 'bench', eventId: 4000000000 });
    var start = performance.now();
    var next = 0;
    async function lane() {
      while (next < count) {
        var value = await call(kind, next++, first);
        bytes += sizeOf(value);
      }
    }
    var lanes = [];
    for (var l = 0; l < (inflight || 1); l++) lanes.push(lane());
    await Promise.all(lanes);
    var ms = performance.now() - start;
    report({ tag: tag, count: count, ms: ms, bytes: bytes });
  };
  // A Channel stream: registers the callback, reports it armed, then times the
  // `count` messages from the first one to the last (restored in send order by
  // index) and reports once the end message and every message have arrived.
  window.armChannel = function (tag, count) {
    var got = 0, bytes = 0, start = 0, ended = false;
    var id = bridge.transformCallback(function (m) {
      if (m.end) ended = true;
      else {
        if (got === 0) start = performance.now();
        got++;
        var v = m.message;
        bytes += v instanceof ArrayBuffer ? v.byteLength : Array.isArray(v) ? v.length : JSON.stringify(v).length;
      }
      if (ended && got === count) {
        report({ tag: tag, count: count, ms: performance.now() - start, bytes: bytes });
        bridge.unregisterCallback(id);
      }
    }, false);
    report({ tag: 'armed', channel: id });
  };
  document.addEventListener('DOMContentLoaded', function () {
    report({ tag: 'loaded', origin: location.origin });
  });
})();
