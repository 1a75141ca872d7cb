// Who and where the page runs: parlix.device.info() answers
// {platform, appVersion, screenWidth}; the app fills in what it knows.
(function (parlix) {
  'use strict';
  if (!parlix) return;
  parlix.device = {
    info: function () {
      return parlix.exec('device', 'info').catch(function () {
        return { platform: 'unknown', appVersion: '', screenWidth: window.innerWidth };
      });
    }
  };
})(window.parlix);
