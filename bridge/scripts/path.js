Object.defineProperty(window['@BRIDGE@'].plugins, 'path', {
  value: Object.freeze({ sep: @SEP@, delimiter: @DELIMITER@ }),
  writable: false,
  configurable: false,
  enumerable: false,
});
