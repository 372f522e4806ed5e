// The shell's page for an address it could not load. "Try again" loads the
// address in place of this page, so that going back does not return here.
(function () {
  var retry = document.getElementById('retry');
  retry.addEventListener('click', function (event) {
    event.preventDefault();
    location.replace(retry.href);
  });
  retry.focus();
})();
