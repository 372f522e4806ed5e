// The Transport Function. The invoke key lives only in this closure: no page
// object ever holds it.
(function () {
  var invokeKey = @INVOKE_KEY@;
  var platformName = @PLATFORM@;
  var encodePayload = @PAYLOAD_ENCODER@;
  var bridge = window['@BRIDGE@'];
  var pagePost = window.ipc.postMessage;
  var fetchFn = window.fetch.bind(window);
  // Which calls take the ipc scheme: 'all', 'bytes' (those whose payload the
  // encoder sends as bytes, and the channel-fetch command, whose answers may
  // be bytes) or 'none' (where the engine cannot serve the scheme's requests).
  var schemeCalls = @SCHEME_CALLS@;
  var channelFetch = @CHANNEL_FETCH@;
  // Set for the rest of this page load once the scheme transport fails; set
  // from the start where no call takes the scheme.
  var useMessages = schemeCalls === 'none';

  function takesScheme(message) {
    if (useMessages) return false;
    if (schemeCalls === 'all' || message.cmd === channelFetch) return true;
    var payload = message.payload;
    return payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload);
  }

  function sendMessage(message) {
    var options = {};
    var given = message.options;
    if (given && typeof given === 'object') {
      var names = Object.keys(given);
      for (var i = 0; i < names.length; i++) options[names[i]] = given[names[i]];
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

  // The address of each command, encoded once (a bounded cache: a page that
  // invents names cannot grow it without end).
  var urls = new Map();
  var kMaxUrls = 256;

  function commandUrl(cmd) {
    if (typeof cmd !== 'string') return 'ipc://localhost/' + encodeURIComponent(cmd);
    var url = urls.get(cmd);
    if (url === undefined) {
      url = 'ipc://localhost/' + encodeURIComponent(cmd);
      if (urls.size >= kMaxUrls) urls.clear();
      urls.set(cmd, url);
    }
    return url;
  }

  // The request headers: a plain record when the caller gave none, else the
  // caller's headers with the four of the protocol set over them.
  function requestHeaders(message, contentType) {
    var given = message.options && message.options.headers;
    if (!given) {
      return {
        'Content-Type': contentType,
        '@CALLBACK_HEADER@': '' + message.callback,
        '@ERROR_HEADER@': '' + message.error,
        '@INVOKE_KEY_HEADER@': invokeKey,
      };
    }
    var headers = new Headers();
    if (given instanceof Headers || Array.isArray(given)) {
      new Headers(given).forEach(function (value, name) {
        headers.set(name, value);
      });
    } else {
      Object.keys(given).forEach(function (name) {
        headers.set(name, given[name]);
      });
    }
    headers.set('Content-Type', contentType);
    headers.set('@CALLBACK_HEADER@', String(message.callback));
    headers.set('@ERROR_HEADER@', String(message.error));
    headers.set('@INVOKE_KEY_HEADER@', invokeKey);
    return headers;
  }

  function sendRequest(message) {
    var encoded = encodePayload(message.payload);
    var failed = function (failure) {
      console.warn(
        '[QUORVA] the ipc scheme request for ' + message.cmd + ' failed (' + failure +
          '); this page now uses the message transport (' + platformName + ')'
      );
      useMessages = true;
      sendMessage(message);
    };
    fetchFn(commandUrl(message.cmd), {
      method: 'POST',
      body: encoded.data,
      headers: requestHeaders(message, encoded.contentType),
    }).then(function (response) {
      // The outcome picks the callback; the content type up to its first comma
      // says how to read the body.
      var body;
      var id;
      try {
        var headers = response.headers;
        id = headers.get('@OUTCOME_HEADER@') === 'ok' ? message.callback : message.error;
        var type = headers.get('content-type') || '';
        var comma = type.indexOf(',');
        if (comma >= 0) type = type.slice(0, comma);
        body =
          type === 'application/json'
            ? response.json()
            : type === 'text/plain'
              ? response.text()
              : response.arrayBuffer();
      } catch (failure) {
        failed(failure);
        return;
      }
      body.then(function (value) {
        bridge.runCallback(id, value);
      }, failed);
    }, failed);
  }

  Object.defineProperty(bridge, 'postMessage', {
    value: function (message) {
      if (takesScheme(message)) sendRequest(message);
      else sendMessage(message);
    },
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
