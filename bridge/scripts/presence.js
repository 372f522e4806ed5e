// Marks the page as running inside the shell and creates the bridge object.
// The object is always the shell's own: one that the document defined before
// this script ran is replaced, never taken over, and one that cannot be
// replaced leaves this document without a working bridge.
(function () {
  Object.defineProperty(window, '@PRESENCE_FLAG@', {
    value: true,
    writable: false,
    configurable: false,
    enumerable: false,
  });
  Object.defineProperty(window, '@BRIDGE@', {
    value: { plugins: {} },
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
