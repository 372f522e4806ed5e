// Elements marked with the drag-region attribute move the window when dragged
// and toggle maximize on a double click.
(function () {
  var ATTRIBUTE = '@DRAG_ATTRIBUTE@';
  var CLICKABLE_TAGS = ['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'];
  var CLICKABLE_ROLES = ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'];

  function isClickable(element) {
    if (CLICKABLE_TAGS.indexOf(element.tagName) !== -1) return true;
    if (element.hasAttribute('contenteditable') && element.getAttribute('contenteditable') !== 'false') return true;
    if (element.hasAttribute('tabindex') && element.getAttribute('tabindex') !== '-1') return true;
    var role = element.getAttribute('role');
    return role !== null && CLICKABLE_ROLES.indexOf(role) !== -1;
  }

  function inDragRegion(event) {
    var path = event.composedPath();
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (!(node instanceof HTMLElement)) continue;
      var hasAttribute = node.hasAttribute(ATTRIBUTE);
      if (!hasAttribute) {
        if (isClickable(node)) return false;
        continue;
      }
      var value = node.getAttribute(ATTRIBUTE);
      if (value === 'false') return false;
      if (value === 'deep') return true;
      if (value === '' || value === 'true') {
        if (node === event.target) return true;
        continue;
      }
    }
    return false;
  }

  document.addEventListener('mousedown', function (event) {
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
    if (!inDragRegion(event)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    var operation = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
    window['@BRIDGE@'].invoke('plugin:window|' + operation);
  });
})();
