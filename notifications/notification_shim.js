// The page's Notification, replaced: every notification goes to the shell, and
// the permission is the one the shell reports.
var bridge = window['@BRIDGE@'];
var permission = 'default';

function Notification(title, options) {
  var record = options || {};
  record.title = title;
  Object.freeze(record);
  // Not awaited: a refusal surfaces as the page's unhandled rejection. The shim
  // raises that event itself, because not every engine tells the page of a
  // rejection that the shell's own scripts leave unhandled.
  var sent = bridge.invoke('plugin:notification|notify', { options: record });
  sent.catch(function (reason) {
    window.dispatchEvent(
      new PromiseRejectionEvent('unhandledrejection', { promise: sent, reason: reason, cancelable: true })
    );
  });
}

Notification.requestPermission = function () {
  return bridge.invoke('plugin:notification|request_permission').then(function (answer) {
    permission = answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;
    return answer;
  });
};

Object.defineProperty(Notification, 'permission', {
  enumerable: true,
  get: function () {
    return permission;
  },
  set: function () {
    throw new Error('Readonly property');
  }
});

Object.defineProperty(window, 'Notification', {
  value: Notification,
  writable: true,
  enumerable: false,
  configurable: true
});

bridge.invoke('plugin:notification|is_permission_granted').then(
  function (granted) {
    if (granted === null) permission = 'default';
    else if (granted === true) permission = 'granted';
    else if (granted === false) permission = 'denied';
  },
  function () {
    // Refused (a remote page): the permission stays "default".
  }
);
