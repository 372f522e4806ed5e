// Helpers for the hostile-page tests: the test drives the page with "eval", and
// the page reports to the test-only message handler "test".
(function () {
  var bridge = window.__QUORVA_INTERNALS__;

  function report(value) {
    window.__quorvaNative.post('test', JSON.stringify(value));
  }

  // Runs `fn` (which returns a promise) and reports {tag, ok} or {tag, error}.
  function attempt(tag, fn) {
    var result;
    try {
      result = Promise.resolve(fn());
    } catch (e) {
      result = Promise.reject(e);
    }
    result.then(
      function (value) {
        report({ tag: tag, ok: value === undefined ? null : value });
      },
      function (error) {
        report({ tag: tag, error: error instanceof Error ? 'thrown: ' + error.message : error });
      }
    );
  }

  // Listens through the bridge; every envelope is reported as {tag, event}.
  function listen(tag, event) {
    var handler = bridge.transformCallback(function (envelope) {
      report({ tag: tag, event: envelope });
    });
    return bridge.invoke('plugin:event|listen', { event: event, target: { kind: 'Any' }, handler: handler });
  }

  // Registers global shortcuts with a Channel whose messages are reported as {tag, message}.
  function register(tag, shortcuts) {
    var channel = bridge.transformCallback(function (data) {
      report({ tag: tag, message: data.message === undefined ? null : data.message, end: !!data.end });
    });
    return bridge.invoke('plugin:global-shortcut|register', { shortcuts: shortcuts, handler: '__CHANNEL__:' + channel });
  }

  // Starts `count` invocations without waiting for any of them.
  function flood(count) {
    for (var i = 0; i < count; i++) bridge.invoke('plugin:window|get_all_windows', {}).catch(function () {});
    return count;
  }

  // Starts `count` invocations, `listeners` listens and one invocation whose
  // argument is `mib` MiB of text, none awaited; reports {tag: 'flooded', ...}
  // once every one has settled.
  function floodAll(count, listeners, mib) {
    var calls = [];
    for (var i = 0; i < count; i++) calls.push(bridge.invoke('plugin:event|emit', { event: 'flood', payload: i }));
    for (var j = 0; j < listeners; j++) calls.push(listen('never', 'flood-listener'));
    calls.push(bridge.invoke('plugin:event|emit', { event: 'big', payload: 'x'.repeat(mib * 1024 * 1024) }));
    Promise.allSettled(calls).then(function (results) {
      var failed = results.filter(function (r) { return r.status !== 'fulfilled'; });
      report({ tag: 'flooded', settled: results.length, failed: failed.length,
               firstFailure: failed.length ? String(failed[0].reason) : null });
    });
    return calls.length;
  }

  // Floods without end: every turn of the page's loop starts `perTurn` emits
  // of an event the page listens to, none awaited, so that each call brings a
  // reply and an event. Reports {tag: 'flooding'} as the first turn starts
  // (reports made later wait behind the flood).
  function floodOn(perTurn) {
    var heard = bridge.transformCallback(function () {});
    bridge.invoke('plugin:event|listen', { event: 'flood-on', target: { kind: 'Any' }, handler: heard }).then(function () {
      report({ tag: 'flooding' });
      var ignore = function () {};
      var turn = function () {
        for (var i = 0; i < perTurn; i++) bridge.invoke('plugin:event|emit', { event: 'flood-on', payload: i }).then(ignore, ignore);
        setTimeout(turn, 0);
      };
      turn();
    });
  }

  // Adds a frame of `url`; what it reports with postMessage is passed on as {tag: 'frame', ...}.
  function addFrame(url) {
    window.addEventListener('message', function (e) {
      var value = typeof e.data === 'object' && e.data ? e.data : { data: String(e.data) };
      value.tag = 'frame';
      value.from = e.origin;
      report(value);
    });
    var frame = document.createElement('iframe');
    frame.src = url;
    document.body.appendChild(frame);
  }

  window.hostileTest = { report: report, attempt: attempt, listen: listen, register: register, flood: flood, floodAll: floodAll,
                         floodOn: floodOn,
                         addFrame: addFrame };
  document.addEventListener('DOMContentLoaded', function () {
    report({ tag: 'loaded', origin: location.origin, href: location.href });
  });
})();
