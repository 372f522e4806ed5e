// Helpers for the notification integration tests: the test drives the page with
// "eval", and the page reports to the test-only message handler "test".
(function () {
  function report(value) {
    window.__quorvaNative.post('test', JSON.stringify(value));
  }

  // Runs `make` (which may return a promise); reports {tag, ok} or {tag, error}.
  function attempt(tag, make) {
    Promise.resolve()
      .then(make)
      .then(
        function (value) {
          report({ tag: tag, ok: value === undefined ? null : value });
        },
        function (error) {
          report({ tag: tag, error: error instanceof Error ? error.message : error });
        }
      );
  }

  // Rejections nobody handles, such as a refused notification.
  window.addEventListener('unhandledrejection', function (event) {
    report({ tag: 'unhandled', reason: String(event.reason) });
  });

  window.notificationTest = { report: report, attempt: attempt };
  document.addEventListener('DOMContentLoaded', function () {
    report({ tag: 'loaded', origin: location.origin });
  });
})();
