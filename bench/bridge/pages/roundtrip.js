// The round-trip benchmark's page: sequential awaited calls that the program
// answers at once, after warm-up calls. In the shell (roundtrip.html, a local
// page on the app protocol with the shell's own scripts) each call is
// plugin:app|version through the bridge's global; in the bare web-channel
// floor (roundtrip_channel.html, over loopback http) it is a call of the one
// object's method through the channel's own client script, answered by the
// method's return value. runRoundTrip(tag, warmup, count) reports
// {tag, count, ms} once; "loaded" is reported when the page can call.
(function () {
  var bridge = window.__QUORVA_INTERNALS__;
  var floor = null;
  var report;
  var call;
  // A floor page may bring its own way to the program (roundtrip_hop.js).
  var via = window.__roundTripVia;
  if (via) {
    report = via.report;
    call = via.call;
  } else if (bridge) {
    report = function (value) {
      window.__quorvaNative.post('test', JSON.stringify(value));
    };
    call = function () {
      return bridge.invoke('plugin:app|version');
    };
  } else {
    report = function (value) {
      floor.report(JSON.stringify(value));
    };
    call = function () {
      return new Promise(function (resolve) {
        floor.version(resolve);
      });
    };
  }
  window.runRoundTrip = async function (tag, warmup, count) {
    for (var i = 0; i < warmup; i++) await call();
    var start = performance.now();
    var last;
    for (var j = 0; j < count; j++) last = await call();
    var ms = performance.now() - start;
    report({ tag: tag, count: count, ms: ms, answer: last });
  };
  function loaded() {
    report({ tag: 'loaded', origin: location.origin });
  }
  document.addEventListener('DOMContentLoaded', function () {
    if (bridge || via) return loaded();
    new QWebChannel(qt.webChannelTransport, function (channel) {
      floor = channel.objects.floor;
      loaded();
    });
  });
})();
