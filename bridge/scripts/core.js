// The core bundle: pattern descriptor, Message Router, invocation functions and
// the Event Dispatcher.
(function () {
  var bridge = window['@BRIDGE@'];

  function define(target, name, value) {
    Object.defineProperty(target, name, {
      value: value,
      writable: false,
      configurable: false,
      enumerable: false,
    });
  }

  function deepFreeze(value) {
    Object.getOwnPropertyNames(value).forEach(function (name) {
      var member = value[name];
      if (member && typeof member === 'object') deepFreeze(member);
    });
    return Object.freeze(value);
  }

  // 1. The pattern descriptor.
  define(bridge, '@PATTERN_MEMBER@', deepFreeze({ pattern: 'brownfield' }));

  // 2. The Message Router: the page talks to the shell directly.
  define(
    bridge,
    'ipc',
    Object.freeze(function (message) {
      bridge.postMessage(message);
    })
  );

  // 3. The invocation functions.
  define(bridge, 'convertFileSrc', function (path, protocol) {
    if (protocol === undefined) protocol = 'asset';
    return protocol + '://localhost/' + encodeURIComponent(path);
  });

  var callbacks = new Map();

  function newId() {
    return window.crypto.getRandomValues(new Uint32Array(1))[0];
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function transformCallback(callback, once) {
    // A random id that a callback still waiting holds would take its place and
    // lose its reply: draw again until the id is free.
    var id;
    do {
      id = newId();
    } while (callbacks.has(id));
    callbacks.set(id, function (data) {
      if (once) unregisterCallback(id);
      return callback && callback(data);
    });
    return id;
  }

  function runCallback(id, data) {
    var entry = callbacks.get(id);
    if (entry) {
      entry(data);
    } else {
      console.warn(
        '[QUORVA] no callback with id ' + id + '. This can happen when the page was ' +
          'reloaded while the shell was still working on a call.'
      );
    }
  }

  define(bridge, 'transformCallback', transformCallback);
  define(bridge, 'unregisterCallback', unregisterCallback);
  define(bridge, 'runCallback', runCallback);
  define(bridge, 'callbacks', callbacks);

  var waiting = [];
  var waitTimer = null;

  function flushWaiting() {
    if (!bridge.ipc) return;
    clearInterval(waitTimer);
    waitTimer = null;
    var steps = waiting;
    waiting = [];
    steps.forEach(function (step) {
      step();
    });
  }

  define(bridge, 'invoke', function (cmd, payload, options) {
    return new Promise(function (resolve, reject) {
      var callback = transformCallback(function (result) {
        resolve(result);
        unregisterCallback(error);
      }, true);
      var error = transformCallback(function (failure) {
        reject(failure);
        unregisterCallback(callback);
      }, true);
      var message = {
        cmd: cmd,
        callback: callback,
        error: error,
        payload: payload === undefined ? {} : payload,
        options: options,
      };
      var send = function () {
        bridge.ipc(message);
      };
      if (bridge.ipc) {
        send();
      } else {
        waiting.push(send);
        if (waitTimer === null) waitTimer = setInterval(flushWaiting, 50);
      }
    });
  });

  // 4. The Event Dispatcher.
  define(window, '@DISPATCHER@', function (eventData, ids) {
    var table = window['@LISTENERS@'];
    var listeners = table && table[eventData.event];
    if (!listeners) return;
    for (var i = 0; i < ids.length; i++) {
      var record = listeners[ids[i]];
      if (record) {
        eventData.id = ids[i];
        bridge.runCallback(record.handlerId, eventData);
      }
    }
  });
})();
