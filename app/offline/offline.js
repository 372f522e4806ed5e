// The shell's page for an address it could not load. "Try again" (a button:
// Tab reaches it, Enter or Space presses it) loads the address in place of
// this page, so that going back does not return here. Focus stays where the
// engine puts it, so that a screen reader starts with the heading.
(function () {
  var retry = document.getElementById('retry');
  retry.addEventListener('click', function () {
    location.replace(retry.dataset.address);
  });
})();
