// Sharing from a plug-in page: parlix.share.link({title, href, img}) opens the
// app's share sheet; the promise ends when the sheet closes.
(function (parlix) {
  'use strict';
  if (!parlix) return;
  parlix.share = {
    link: function (item) {
      item = item || {};
      return parlix.exec('share', 'link', {
        title: String(item.title || document.title),
        href: String(item.href || location.href),
        img: item.img ? String(item.img) : ''
      });
    }
  };
})(window.parlix);
