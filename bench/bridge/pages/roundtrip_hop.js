// The hop floor's page (roundtrip_hop.html): roundtrip.js's sequential awaited
// calls, made on a bare web channel whose transport lives in a script
// world of the program's own (qt_channel_floor.cpp, --hop). Each call crosses
// to that world and back the way the shell's page glue crosses: an attribute
// of an element the two worlds share and an event on it, each way. Nothing
// else of the shell is here.
(function () {
  var port = document.createElement('span');
  var waiting = null;
  port.addEventListener('hop-answer', function () {
    var answer = port.getAttribute('a');
    port.removeAttribute('a');
    var settle = waiting;
    waiting = null;
    if (settle) settle(JSON.parse(answer));
  });
  function post(method, text) {
    port.setAttribute('m', method + '\n' + (text || ''));
    port.dispatchEvent(new Event('hop-post'));
  }
  document.dispatchEvent(new MouseEvent('hop-port', { relatedTarget: port, cancelable: true }));
  function report(value) {
    post('report', JSON.stringify(value));
  }
  function call() {
    return new Promise(function (resolve) {
      waiting = resolve;
      post('version');
    });
  }
  // roundtrip.js makes the calls and reports through these.
  window.__roundTripVia = { report: report, call: call };
})();
