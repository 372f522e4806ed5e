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

  // Callback ids come from a buffer of random values filled in batches: one
  // draw of the random source serves many calls.
  var idPool = new Uint32Array(64);
  var idNext = idPool.length;

  function newId() {
    if (idNext === idPool.length) {
      window.crypto.getRandomValues(idPool);
      idNext = 0;
    }
    return idPool[idNext++];
  }

  // A random id that a callback still waiting holds would take its place and
  // lose its reply: draw again until the id is free.
  function freeId() {
    var id;
    do {
      id = newId();
    } while (callbacks.has(id));
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function transformCallback(callback, once) {
    var id = freeId();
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
    var messages = waiting;
    waiting = [];
    messages.forEach(function (message) {
      bridge.ipc(message);
    });
  }

  // One call: a pair of once-only registry entries, the success entry that
  // resolves and the error entry that rejects; whichever runs first removes both.
  define(bridge, 'invoke', function (cmd, payload, options) {
    return new Promise(function (resolve, reject) {
      var callback = freeId();
      callbacks.set(callback, function (result) {
        callbacks.delete(callback);
        callbacks.delete(error);
        resolve(result);
      });
      var error = freeId();
      callbacks.set(error, function (failure) {
        callbacks.delete(error);
        callbacks.delete(callback);
        reject(failure);
      });
      var message = {
        cmd: cmd,
        callback: callback,
        error: error,
        payload: payload === undefined ? {} : payload,
        options: options,
      };
      if (bridge.ipc) {
        bridge.ipc(message);
      } else {
        waiting.push(message);
        if (waitTimer === null) waitTimer = setInterval(flushWaiting, 50);
      }
    });
  });

  // 4. The Listener Table, the shell's own from the start of the document, and
  // the Event Dispatcher, which reads only that table: a table that the
  // document defined before this script ran receives nothing.
  var listenerTable = Object.create(null);
  define(window, '@LISTENERS@', listenerTable);
  define(window, '@DISPATCHER@', function (eventData, ids) {
    var listeners = listenerTable[eventData.event];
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
