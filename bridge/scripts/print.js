window.print = function () {
  return window['@BRIDGE@'].invoke('plugin:webview|print');
};
