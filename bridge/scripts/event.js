Object.defineProperty(window, '@EVENT_UTILITY@', {
  value: Object.freeze({
    unregisterListener: function (event, eventId) {
      var table = window['@LISTENERS@'];
      var listeners = table && table[event];
      var record = listeners && listeners[eventId];
      if (record) window['@BRIDGE@'].unregisterCallback(record.handlerId);
    },
  }),
  writable: false,
  configurable: false,
  enumerable: false,
});
