// The demo page: each button calls the shell through the Page Bridge and shows
// the reply (or the error) in the box below it.
(function () {
  'use strict';
  var bridge = window.__QUORVA_INTERNALS__;

  function show(name, value, isError) {
    var out = document.getElementById(name + '-out');
    out.textContent = typeof value === 'string' ? value : JSON.stringify(value, null, 2);
    out.classList.toggle('error', !!isError);
  }
  function append(name, value) {
    var out = document.getElementById(name + '-out');
    out.textContent += (out.textContent ? '\n' : '') + (typeof value === 'string' ? value : JSON.stringify(value));
  }
  function invoke(command, args) {
    if (!bridge) return Promise.reject('this page is not inside the QUORVA shell');
    return bridge.invoke(command, args || {});
  }
  // A Channel for `invoke`: `onMessage` gets every message the shell sends on it.
  function channel(onMessage) {
    return '__CHANNEL__:' + bridge.transformCallback(function (data) {
      if (!data.end) onMessage(data.message);
    });
  }
  // Runs `work` (a promise) for the box `name`.
  function run(name, work) {
    show(name, '…');
    Promise.resolve()
      .then(work)
      .then(
        // Work that showed its own progress answers nothing more.
        function (value) { if (value !== undefined) show(name, value); },
        function (error) { show(name, 'Error: ' + (error && error.message ? error.message : error), true); }
      );
  }
  function on(id, handler) {
    document.getElementById(id).addEventListener('click', handler);
  }

  on('notify', function () {
    run('notify', function () {
      return Notification.requestPermission().then(function (permission) {
        new Notification('Hello from QUORVA', { body: 'A native notification, sent by the page.' });
        return { permission: permission, sent: true };
      });
    });
  });

  var shortcut = 'Control+Shift+K';
  on('shortcut', function () {
    run('shortcut', function () {
      var handler = channel(function (event) { append('shortcut', event); });
      return invoke('plugin:global-shortcut|register', { shortcuts: [shortcut], handler: handler }).then(function () {
        return 'registered ' + shortcut + '; press it to see its events';
      });
    });
  });
  on('unshortcut', function () {
    run('shortcut', function () {
      return invoke('plugin:global-shortcut|unregister', { shortcuts: [shortcut] }).then(function () {
        return 'unregistered ' + shortcut;
      });
    });
  });

  on('window-info', function () {
    run('window', function () {
      var asks = {
        title: 'plugin:window|title',
        innerSize: 'plugin:window|inner_size',
        outerPosition: 'plugin:window|outer_position',
        scaleFactor: 'plugin:window|scale_factor',
        theme: 'plugin:window|theme',
        currentMonitor: 'plugin:window|current_monitor',
        availableMonitors: 'plugin:window|available_monitors',
        appVersion: 'plugin:app|version',
      };
      var names = Object.keys(asks);
      return Promise.all(names.map(function (n) { return invoke(asks[n]); })).then(function (values) {
        var info = {};
        names.forEach(function (n, i) { info[n] = values[i]; });
        return info;
      });
    });
  });

  function newMenu(items) {
    return invoke('plugin:menu|new', { kind: 'Menu', options: { items: items } });
  }
  function clicked(name) {
    return channel(function (id) { append(name, 'chosen: ' + id); });
  }

  on('tray', function () {
    run('tray', function () {
      return newMenu([
        { id: 'demo-hello', text: 'Say hello', handler: clicked('tray') },
        { item: 'Separator' },
        { id: 'open', text: 'Open QUORVA' },
      ]).then(function (menu) {
        var events = channel(function (event) { append('tray', event); });
        return invoke('plugin:app|default_window_icon').then(function (icon) {
          return invoke('plugin:tray|new', {
            options: { menu: [menu[0], 'Menu'], icon: icon, tooltip: 'QUORVA demo', title: 'Demo' },
            handler: events,
          });
        });
      }).then(function (tray) {
        return { tray: tray, note: 'a second icon is in the tray; its menu reports here' };
      });
    });
  });

  on('popup', function () {
    run('popup', function () {
      return newMenu([
        { id: 'demo-first', text: 'First', handler: clicked('popup') },
        { id: 'demo-check', text: 'A check item', checked: true, handler: clicked('popup') },
        { item: 'Separator' },
        { item: 'Copy' },
      ]).then(function (menu) {
        return invoke('plugin:menu|popup', { rid: menu[0], kind: 'Menu' }).then(function () {
          return { menu: menu, note: 'choose an item: its id appears here' };
        });
      });
    });
  });

  on('events', function () {
    run('events', function () {
      var handler = bridge.transformCallback(function (envelope) { append('events', envelope); });
      return invoke('plugin:event|listen', { event: 'demo-ping', target: { kind: 'Any' }, handler: handler })
        .then(function (id) {
          show('events', 'listening (id ' + id + '); emitting demo-ping…');
          return invoke('plugin:event|emit', { event: 'demo-ping', payload: { at: new Date().toISOString() } });
        })
        .then(function () { return undefined; });
    });
  });
})();
