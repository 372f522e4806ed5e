// The Transport Function. The invoke key lives only in this closure: no page
// object ever holds it.
(function () {
  var invokeKey = @INVOKE_KEY@;
  var platformName = @PLATFORM@;
  var encodePayload = @PAYLOAD_ENCODER@;
  var bridge = window['@BRIDGE@'];
  var pagePost = window.ipc.postMessage;
  var fetchFn = window.fetch.bind(window);
  // Set for the rest of this page load once the scheme transport fails; set
  // from the start where the engine's scheme requests carry no bodies.
  var useMessages = !@SCHEME_TRANSPORT@;

  function sendMessage(message) {
    var options = {};
    var given = message.options;
    if (given && typeof given === 'object') {
      Object.keys(given).forEach(function (name) {
        options[name] = given[name];
      });
    }
    options.customProtocolIpcBlocked = useMessages;
    var wire = {
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      options: options,
      payload: message.payload,
    };
    wire['@INVOKE_KEY_FIELD@'] = invokeKey;
    pagePost(encodePayload(wire).data);
  }

  function readBody(response) {
    var type = (response.headers.get('content-type') || '').split(',')[0];
    if (type === 'application/json') return response.json();
    if (type === 'text/plain') return response.text();
    return response.arrayBuffer();
  }

  function sendRequest(message) {
    var encoded = encodePayload(message.payload);
    var headers = new Headers();
    var given = message.options && message.options.headers;
    if (given) {
      if (given instanceof Headers || Array.isArray(given)) {
        new Headers(given).forEach(function (value, name) {
          headers.set(name, value);
        });
      } else {
        Object.keys(given).forEach(function (name) {
          headers.set(name, given[name]);
        });
      }
    }
    headers.set('Content-Type', encoded.contentType);
    headers.set('@CALLBACK_HEADER@', String(message.callback));
    headers.set('@ERROR_HEADER@', String(message.error));
    headers.set('@INVOKE_KEY_HEADER@', invokeKey);
    var url = 'ipc://localhost/' + encodeURIComponent(message.cmd);
    fetchFn(url, { method: 'POST', body: encoded.data, headers: headers })
      .then(function (response) {
        var ok = response.headers.get('@OUTCOME_HEADER@') === 'ok';
        return readBody(response).then(function (value) {
          return { id: ok ? message.callback : message.error, value: value };
        });
      })
      .then(
        function (answer) {
          bridge.runCallback(answer.id, answer.value);
        },
        function (failure) {
          console.warn(
            '[QUORVA] the ipc scheme request for ' + message.cmd + ' failed (' + failure +
              '); this page now uses the message transport (' + platformName + ')'
          );
          useMessages = true;
          sendMessage(message);
        }
      );
  }

  Object.defineProperty(bridge, 'postMessage', {
    value: function (message) {
      if (useMessages) sendMessage(message);
      else sendRequest(message);
    },
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
