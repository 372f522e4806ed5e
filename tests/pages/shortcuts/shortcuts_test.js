// Helpers for the global-shortcut integration tests: the test drives the page
// with "eval", and the page reports to the test-only message handler "test".
(function () {
  var bridge = window.__QUORVA_INTERNALS__;

  function report(value) {
    window.__quorvaNative.post('test', JSON.stringify(value));
  }

  // Invokes a global-shortcut Command; reports {tag, ok} or {tag, error}.
  function call(tag, operation, args) {
    bridge.invoke('plugin:global-shortcut|' + operation, args).then(
      function (value) {
        report({ tag: tag, ok: value === undefined ? null : value });
      },
      function (error) {
        report({ tag: tag, error: error });
      }
    );
  }

  // Registers `shortcuts` with a Channel whose messages are reported as
  // {tag, message: <the message's JSON text>, index} and its end as {tag, end, index}.
  function register(tag, shortcuts) {
    var channel = bridge.transformCallback(function (data) {
      if (data.end) report({ tag: tag, end: true, index: data.index });
      else report({ tag: tag, message: JSON.stringify(data.message), index: data.index });
    });
    call(tag + '-reply', 'register', { shortcuts: shortcuts, handler: '__CHANNEL__:' + channel });
  }

  window.shortcutTest = { call: call, register: register };
  document.addEventListener('DOMContentLoaded', function () {
    report({ tag: 'loaded', origin: location.origin });
  });
})();
