// Marks the page as running inside the shell and creates the bridge object.
(function () {
  Object.defineProperty(window, '@PRESENCE_FLAG@', {
    value: true,
    writable: false,
    configurable: false,
    enumerable: false,
  });
  if (!('@BRIDGE@' in window)) {
    Object.defineProperty(window, '@BRIDGE@', {
      value: { plugins: {} },
      writable: false,
      configurable: false,
      enumerable: false,
    });
  }
})();
