// Page bridge for plug-in pages. A page loads this file and then the scripts
// of "plugins/" it needs; together they offer:
//   parlix.ready(fn)                    fn runs once the bridge is set up
//   parlix.exec(service, action, args)  asks the app; a promise of its answer
// Calls leave the page as "parlix-bridge://<service>/<action>?id=N&args=JSON"
// navigations, which the app's web view catches; the app answers by running
// parlix._answer(N, ok, value) in the page.
(function (global) {
  'use strict';
  if (global.parlix) return;
  var waiting = {};
  var nextId = 1;
  var readyCallbacks = [];
  var isReady = false;

  function send(url) {
    var frame = document.createElement('iframe');
    frame.style.display = 'none';
    frame.src = url;
    document.documentElement.appendChild(frame);
    setTimeout(function () { frame.parentNode.removeChild(frame); }, 0);
  }

  var parlix = {
    version: '1',
    ready: function (fn) {
      if (isReady) { setTimeout(fn, 0); } else { readyCallbacks.push(fn); }
    },
    exec: function (service, action, args) {
      var id = nextId++;
      return new Promise(function (resolve, reject) {
        waiting[id] = { resolve: resolve, reject: reject };
        send('parlix-bridge://' + encodeURIComponent(service) + '/' + encodeURIComponent(action) +
             '?id=' + id + '&args=' + encodeURIComponent(JSON.stringify(args || {})));
      });
    },
    _answer: function (id, ok, value) {
      var call = waiting[id];
      if (!call) return;
      delete waiting[id];
      (ok ? call.resolve : call.reject)(value);
    }
  };
  global.parlix = parlix;

  function setUp() {
    isReady = true;
    var callbacks = readyCallbacks;
    readyCallbacks = [];
    callbacks.forEach(function (fn) { fn(); });
  }
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', setUp);
  } else {
    setUp();
  }
})(window);
