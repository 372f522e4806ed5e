// Watches for anything the shell hands this page on behalf of an earlier
// document: callbacks run by ids this page never made, and the bridge's
// warning about callbacks it does not know. pageWatch.counts() gives
// {warnings, callbacks}.
(function () {
  var bridge = window.__QUORVA_INTERNALS__;
  var seen = { warnings: 0, callbacks: 0 };
  var warn = console.warn;
  console.warn = function (text) {
    if (String(text).indexOf('no callback with id') >= 0) seen.warnings += 1;
    return warn.apply(console, arguments);
  };
  var get = Map.prototype.get;
  // Look-ups of ids this page never made.
  Map.prototype.get = function (key) {
    var found = get.call(this, key);
    if (bridge && this === bridge.callbacks && found === undefined) seen.callbacks += 1;
    return found;
  };
  window.pageWatch = {
    counts: function () {
      return { warnings: seen.warnings, callbacks: seen.callbacks };
    },
  };
})();
