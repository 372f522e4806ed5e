// Helpers for the bridge's integration tests: the test drives the page with
// "eval" and the page reports to the test-only message handler "test".
(function () {
  var bridge = window.__QUORVA_INTERNALS__;

  function report(value) {
    window.__quorvaNative.post('test', JSON.stringify(value));
  }

  function describe(value) {
    if (value instanceof ArrayBuffer) return { arrayBuffer: Array.from(new Uint8Array(value)) };
    return value === undefined ? null : value;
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
        report({ tag: tag, ok: describe(value) });
      },
      function (error) {
        report({ tag: tag, error: error instanceof Error ? 'thrown: ' + error.message : describe(error) });
      }
    );
  }

  // How many envelopes each listener has heard, by tag.
  var heard = {};

  // Listens through the bridge; every envelope is reported as {tag, event}.
  function listen(tag, event, target) {
    var handler = bridge.transformCallback(function (envelope) {
      heard[tag] = (heard[tag] || 0) + 1;
      report({ tag: tag, event: envelope });
    });
    return bridge.invoke('plugin:event|listen', { event: event, target: target, handler: handler });
  }

  // Resolves with 'no reply' when `promise` has not settled after `ms`.
  function within(promise, ms) {
    return Promise.race([
      promise,
      new Promise(function (resolve) {
        setTimeout(function () {
          resolve('no reply');
        }, ms);
      }),
    ]);
  }

  window.bridgeTest = { report: report, attempt: attempt, listen: listen, within: within, heard: heard };
  // The page's own drag-and-drop handling, ready to take a drop: file drags are
  // the shell's, so it must never hear of them.
  ['dragenter', 'dragover', 'drop'].forEach(function (type) {
    document.addEventListener(type, function (e) {
      e.preventDefault();
      report({ tag: 'page-' + type, files: e.dataTransfer ? e.dataTransfer.files.length : 0 });
    });
  });
  document.addEventListener('DOMContentLoaded', function () {
    report({ tag: 'loaded', origin: location.origin });
  });
})();
