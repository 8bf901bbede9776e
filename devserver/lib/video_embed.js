'use strict';
// The embed page of video-site link cards: "/player/yt?v=<id>[&start=<seconds>]" on the REST endpoint's
// origin. The development backend has no video site behind it, so the page plays the demo world's sample
// clip from the start second, names the video and links to it on the site (the client hands that link to
// its own link handling). An id not of the site's shape answers 400.

const ID_SHAPE = /^[A-Za-z0-9_-]{6,20}$/;

function embedPage(id, start) {
  const watch = `https://www.youtube.com/watch?v=${id}${start > 0 ? `&t=${start}` : ''}`;
  return `<!doctype html>
<html><head><meta charset="utf-8"><title>Video ${id}</title>
<style>
html,body{margin:0;height:100%;background:#000;color:#fff;font:13px sans-serif;overflow:hidden}
video{position:absolute;inset:0;width:100%;height:100%;object-fit:contain;background:#000}
a{position:absolute;left:8px;top:8px;color:#fff;background:rgba(0,0,0,.7);padding:3px 6px;border-radius:4px;text-decoration:none}
</style></head>
<body data-video="${id}" data-start="${start}">
<video id="player" src="/api/media/objects/seed/clip-1.mp4" autoplay muted loop playsinline controls></video>
<a id="watch" href="${watch}" target="_top">Watch on YouTube</a>
<script>
// The sample clip is short: the start second falls within it.
const player = document.getElementById('player');
player.addEventListener('loadedmetadata', () => {
  const start = Number(document.body.dataset.start) || 0;
  if (player.duration > 0) player.currentTime = start % player.duration;
}, { once: true });
</script>
</body></html>
`;
}

function registerVideoEmbed(router) {
  router.add('GET', '/player/yt', (req, res) => {
    const id = req.query.get('v') || '';
    const startText = req.query.get('start');
    const start = startText && /^\d{1,6}$/.test(startText) ? Number(startText) : 0;
    if (!ID_SHAPE.test(id)) {
      res.writeHead(400, { 'Content-Type': 'text/plain; charset=utf-8' });
      res.end('bad video id');
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
    res.end(embedPage(id, start));
  });
}

module.exports = { registerVideoEmbed, embedPage };
