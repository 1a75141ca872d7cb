// A demo vote: each tap counts on the page; sharing goes through the bridge
// when the page runs inside the app.
document.addEventListener('DOMContentLoaded', function () {
  document.querySelectorAll('#choices button').forEach(function (button) {
    button.addEventListener('click', function () {
      var count = button.nextElementSibling;
      count.textContent = String(Number(count.textContent) + 1);
    });
  });
  document.getElementById('share').addEventListener('click', function () {
    if (window.parlix && window.parlix.share) window.parlix.share.link({ title: document.title });
  });
});
