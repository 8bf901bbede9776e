'use strict';
// Link embeds of the development backend: after a message with links is stored, the first few http(s)
// links of its text are turned into embeds ("image" for a picture link, "youtube" for a video-site link,
// a page card from the page's metadata otherwise), stored on the message and pushed as "message:edited".
//
// Fetching pages for other people is a way into the server's network, so the fetch is held tight: only
// http and https, every address a host resolves to must be public (no loopback, private, link-local,
// unique-local, carrier-grade NAT, multicast or reserved ranges), the connection goes to the address that
// was checked, every redirect hop is checked again (at most 3), the page is read up to 512 KB and 4 s,
// and only HTML is read. The one exception is the server's own demo pages ("/demo/pages/<name>" on its own
// port), which the demo world links to and which are built offline.
//
// Tests read what happened to each link under "/__test/unfurl/journal".

const fs = require('fs');
const path = require('path');
const http = require('http');
const https = require('https');
const dns = require('dns');
const net = require('net');
const { readJson, sendJson } = require('./http_util');

const MAX_LINKS = 3;
const MAX_PAGE_BYTES = 512 * 1024;
const FETCH_TIMEOUT_MS = 4000;
const MAX_REDIRECTS = 3;
const PAGES_DIR = path.join(__dirname, '..', 'fixtures', 'link_pages');
const PAGE_NAME = /^[a-z0-9-]{1,40}$/;
const VIDEO_ID = /^[A-Za-z0-9_-]{6,20}$/;
const IMAGE_PATH = /\.(png|jpe?g|gif|webp)$/i;

// ---- addresses

function ipv4Parts(address) {
  const parts = address.split('.').map(Number);
  return parts.length === 4 && parts.every((n) => Number.isInteger(n) && n >= 0 && n <= 255) ? parts : null;
}

function isPublicIpv4([a, b, c]) {
  if (a === 0 || a === 10 || a === 127) return false; // this network, private, loopback
  if (a === 100 && b >= 64 && b <= 127) return false; // carrier-grade NAT
  if (a === 169 && b === 254) return false; // link-local
  if (a === 172 && b >= 16 && b <= 31) return false;
  if (a === 192 && b === 168) return false;
  if (a === 192 && b === 0 && (c === 0 || c === 2)) return false; // protocol assignments, documentation
  if (a === 198 && (b === 18 || b === 19)) return false; // benchmarking
  if (a === 198 && b === 51 && c === 100) return false;
  if (a === 203 && b === 0 && c === 113) return false;
  if (a >= 224) return false; // multicast, reserved, broadcast
  return true;
}

// Whether a resolved address may be fetched from; IPv4 inside IPv6 is judged as the IPv4 address.
function isPublicAddress(address) {
  if (net.isIPv4(address)) return isPublicIpv4(ipv4Parts(address));
  if (!net.isIPv6(address)) return false;
  const lower = address.toLowerCase();
  const mapped = /^(?:::ffff:|64:ff9b::)(\d+\.\d+\.\d+\.\d+)$/.exec(lower);
  if (mapped) return isPublicIpv4(ipv4Parts(mapped[1]));
  if (lower === '::' || lower === '::1') return false;
  const first = parseInt(lower.split(':')[0] || '0', 16);
  if ((first & 0xfe00) === 0xfc00) return false; // unique-local
  if ((first & 0xffc0) === 0xfe80) return false; // link-local
  if ((first & 0xff00) === 0xff00) return false; // multicast
  if (first === 0x2001 && parseInt(lower.split(':')[1] || '0', 16) === 0x0db8) return false; // documentation
  return true;
}

class Refused extends Error {}

// Resolves a host and gives the address to connect to, or throws Refused when any address is not public.
async function checkedAddress(hostname) {
  const host = hostname.replace(/^\[|\]$/g, '');
  const addresses = net.isIP(host) ? [{ address: host, family: net.isIP(host) }] : await dns.promises.lookup(host, { all: true, verbatim: true });
  if (addresses.length === 0) throw new Refused('no address');
  for (const a of addresses) if (!isPublicAddress(a.address)) throw new Refused(`private address ${a.address}`);
  return addresses[0];
}

// ---- metadata

const decodeEntities = (s) =>
  s
    .replace(/&#(\d+);/g, (_, n) => String.fromCodePoint(Math.min(Number(n), 0x10ffff)))
    .replace(/&#x([0-9a-f]+);/gi, (_, n) => String.fromCodePoint(Math.min(parseInt(n, 16), 0x10ffff)))
    .replace(/&quot;/g, '"')
    .replace(/&#39;|&apos;/g, "'")
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&amp;/g, '&');

const clip = (s, n) => (s.length > n ? `${s.slice(0, n - 1)}…` : s);

// The page card of an HTML text: Open Graph fields, else the title and the description meta.
function pageEmbed(html, url, ownOrigin) {
  const head = html.slice(0, MAX_PAGE_BYTES);
  const meta = {};
  for (const tag of head.matchAll(/<meta\b[^>]*>/gi)) {
    const attrs = {};
    for (const a of tag[0].matchAll(/([a-zA-Z:_-]+)\s*=\s*("([^"]*)"|'([^']*)')/g)) attrs[a[1].toLowerCase()] = a[3] !== undefined ? a[3] : a[4];
    const key = (attrs.property || attrs.name || '').toLowerCase();
    if (key && attrs.content !== undefined && !(key in meta)) meta[key] = decodeEntities(attrs.content).trim();
  }
  const titleTag = /<title[^>]*>([^<]*)<\/title>/i.exec(head);
  const title = meta['og:title'] || (titleTag ? decodeEntities(titleTag[1]).trim() : '');
  const description = meta['og:description'] || meta.description || '';
  const embed = { kind: 'link', url };
  if (meta['og:site_name']) embed.siteName = clip(meta['og:site_name'], 80);
  else embed.siteName = new URL(url).hostname;
  if (title) embed.title = clip(title, 200);
  if (description) embed.description = clip(description, 400);
  if (meta['og:image']) {
    let image = null;
    try {
      image = new URL(meta['og:image'], url);
    } catch (_) {
      image = null;
    }
    if (image && (image.protocol === 'https:' || image.protocol === 'http:')) {
      // A picture on this server is kept as its path, so the client resolves it on its own endpoint.
      embed.imageUrl = ownOrigin && image.origin === ownOrigin ? image.pathname : image.href;
      const w = Number(meta['og:image:width']);
      const h = Number(meta['og:image:height']);
      if (Number.isInteger(w) && w > 0 && w <= 10000) embed.imageWidth = w;
      if (Number.isInteger(h) && h > 0 && h <= 10000) embed.imageHeight = h;
    }
  }
  return embed.title || embed.description || embed.imageUrl ? embed : null;
}

// The embed a link gives without fetching anything: a video-site link or a picture link; else null.
function offlineEmbed(url, ownOrigin) {
  const u = new URL(url);
  const host = u.hostname.toLowerCase().replace(/^www\.|^m\./, '');
  let videoId = null;
  if (host === 'youtu.be') videoId = u.pathname.slice(1).split('/')[0];
  else if (host === 'youtube.com' && u.pathname === '/watch') videoId = u.searchParams.get('v');
  else if (host === 'youtube.com' && /^\/(shorts|embed)\//.test(u.pathname)) videoId = u.pathname.split('/')[2];
  if (videoId !== null) {
    if (!VIDEO_ID.test(videoId)) return null;
    const embed = { kind: 'youtube', url, siteName: 'YouTube', videoId };
    const t = /^(?:(\d+)h)?(?:(\d+)m)?(?:(\d+)s?)?$/.exec(u.searchParams.get('t') || u.searchParams.get('start') || '');
    if (t && (t[1] || t[2] || t[3])) {
      const seconds = Number(t[1] || 0) * 3600 + Number(t[2] || 0) * 60 + Number(t[3] || 0);
      if (seconds > 0 && seconds < 86400 * 2) embed.startSeconds = seconds;
    }
    return embed;
  }
  if (IMAGE_PATH.test(u.pathname)) {
    return { kind: 'image', url, imageUrl: ownOrigin && u.origin === ownOrigin ? u.pathname + u.search : u.href };
  }
  return null;
}

// The http(s) links of a message text, outside code, in order, each once.
function linksOf(content) {
  if (typeof content !== 'string' || content === '') return [];
  const text = content.replace(/```[\s\S]*?(```|$)/g, ' ').replace(/`[^`\n]*`/g, ' ');
  const out = [];
  for (const m of text.matchAll(/(?<![<\w])https?:\/\/[^\s<>()\[\]"'`]+/gi)) {
    const link = m[0].replace(/[.,:;!?*_~]+$/, '');
    try {
      const u = new URL(link);
      if (!out.includes(u.href)) out.push(u.href);
    } catch (_) {
      // not a link after all
    }
    if (out.length >= MAX_LINKS) break;
  }
  return out;
}

// The demo page of a name, read from the fixtures; null when there is none.
function demoPage(name) {
  if (!PAGE_NAME.test(name)) return null;
  const file = path.join(PAGES_DIR, `${name}.html`);
  try {
    return fs.readFileSync(file, 'utf8');
  } catch (_) {
    return null;
  }
}

// The embed of a demo page for the seeded world (no fetch): `link` is the page's address.
function demoEmbed(name, link) {
  const html = demoPage(name);
  return html ? pageEmbed(html, link, new URL(link).origin) : null;
}

// ---- fetch

// GETs one hop to an address that was checked; resolves { status, location, type, body } or rejects.
function getOnce(u, address, timeoutMs, maxBytes) {
  return new Promise((resolve, reject) => {
    const lib = u.protocol === 'https:' ? https : http;
    const req = lib.get(
      u,
      {
        headers: { 'User-Agent': 'TalemoDevLinkPreview/1.0', Accept: 'text/html' },
        // Connect to the checked address, so a second lookup cannot hand out another one.
        lookup: (_host, options, cb) => (options && options.all ? cb(null, [address]) : cb(null, address.address, address.family)),
        timeout: timeoutMs,
      },
      (res) => {
        const status = res.statusCode || 0;
        if (status >= 300 && status < 400) {
          res.resume();
          resolve({ status, location: res.headers.location || null });
          return;
        }
        const type = String(res.headers['content-type'] || '');
        const declared = Number(res.headers['content-length']);
        if (status !== 200 || !/text\/html|application\/xhtml/i.test(type)) {
          res.destroy();
          resolve({ status, type, body: null });
          return;
        }
        if (Number.isFinite(declared) && declared > maxBytes) {
          res.destroy();
          reject(new Refused('page too large'));
          return;
        }
        const chunks = [];
        let size = 0;
        res.on('data', (c) => {
          size += c.length;
          if (size > maxBytes) {
            res.destroy();
            reject(new Refused('page too large'));
            return;
          }
          chunks.push(c);
        });
        res.on('end', () => resolve({ status, type, body: Buffer.concat(chunks).toString('utf8') }));
        res.on('error', reject);
      },
    );
    req.on('timeout', () => req.destroy(new Error('timed out')));
    req.on('error', reject);
  });
}

function registerLinkPreviews(router, state, server) {
  const store = state.messages;
  let journal = [];
  const limits = { maxBytes: MAX_PAGE_BYTES, timeoutMs: FETCH_TIMEOUT_MS };

  const ownOrigin = () => {
    const a = server.address();
    return a && typeof a === 'object' ? `http://127.0.0.1:${a.port}` : null;
  };
  // The demo page a link names on this server ("/demo/pages/<name>" on its own port), or null.
  const ownPageName = (u) => {
    const a = server.address();
    if (!a || typeof a !== 'object') return null;
    const local = ['127.0.0.1', 'localhost', '[::1]'].includes(u.hostname.toLowerCase());
    if (u.protocol !== 'http:' || !local || Number(u.port) !== a.port) return null;
    const m = /^\/demo\/pages\/([a-z0-9-]+)$/.exec(u.pathname);
    return m ? m[1] : null;
  };

  // Reads a page through the rules above; resolves its embed, or null; every outcome is journalled.
  const unfurl = async (link) => {
    const deadline = Date.now() + limits.timeoutMs;
    let u = null;
    try {
      u = new URL(link);
      const offline = offlineEmbed(link, ownOrigin());
      if (offline) {
        journal.push({ url: link, result: 'ok', kind: offline.kind });
        return offline;
      }
      for (let hop = 0; ; hop += 1) {
        if (u.protocol !== 'http:' && u.protocol !== 'https:') throw new Refused(`scheme ${u.protocol}`);
        let address;
        if (ownPageName(u)) address = { address: '127.0.0.1', family: 4 };
        else address = await checkedAddress(u.hostname);
        const left = deadline - Date.now();
        if (left <= 0) throw new Error('timed out');
        const answer = await getOnce(u, address, left, limits.maxBytes);
        if (answer.location !== undefined) {
          if (!answer.location || hop >= MAX_REDIRECTS) throw new Refused('too many redirects');
          u = new URL(answer.location, u);
          continue;
        }
        if (answer.body === null) {
          journal.push({ url: link, result: 'skipped', status: answer.status });
          return null;
        }
        const embed = pageEmbed(answer.body, link, ownOrigin());
        journal.push({ url: link, result: embed ? 'ok' : 'empty', kind: embed ? embed.kind : undefined });
        return embed;
      }
    } catch (e) {
      journal.push({ url: link, result: e instanceof Refused ? 'refused' : 'failed', reason: String(e.message || e), hop: u ? u.href : null });
      return null;
    }
  };

  // Attaches the embeds of a stored message's links, then tells every member.
  state.linkPreviews = {
    attach(message) {
      const links = linksOf(message.content);
      if (links.length === 0) return;
      setImmediate(async () => {
        const embeds = [];
        for (const link of links) {
          const embed = await unfurl(link);
          if (embed) embeds.push(embed);
        }
        if (embeds.length === 0) return;
        // A message deleted or edited meanwhile keeps what it has.
        const current = store.get(message.conversationId, message.id);
        if (!current || current.content !== message.content) return;
        const updated = store.update(message.conversationId, message.id, { embeds });
        if (!updated) return;
        const { seq, ...shown } = updated;
        store.push(message.conversationId, 'message:edited', shown);
      });
    },
  };

  // The demo pages: the fixtures, an oversized page and a redirect to a private address (for tests).
  router.add('GET', /^\/demo\/pages\/([a-z0-9-]+)$/, (req, res) => {
    const name = req.params[0];
    if (name === 'huge') {
      const filler = `<p>${'word '.repeat(200)}</p>\n`;
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      let sent = 0;
      const more = () => {
        while (sent < 2 * 1024 * 1024) {
          sent += filler.length;
          if (!res.write(filler)) return res.once('drain', more);
        }
        res.end();
        return undefined;
      };
      res.write('<!doctype html><html><head><title>Huge</title><meta property="og:title" content="Huge page"></head><body>');
      more();
      return;
    }
    if (name === 'moved') {
      res.writeHead(302, { Location: 'http://10.0.0.1/internal' });
      res.end();
      return;
    }
    const html = demoPage(name);
    if (!html) {
      sendJson(res, 404, { error: 'not_found' });
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Content-Length': Buffer.byteLength(html) });
    res.end(html);
  });

  router.add('GET', '/__test/unfurl/journal', (req, res) => sendJson(res, 200, { entries: journal }));
  // Reads one link as a sent message's link is read: { url } -> { embed, entry } (the journal's entry).
  router.add('POST', '/__test/unfurl/try', async (req, res) => {
    const b = await readJson(req);
    if (typeof b.url !== 'string') return sendJson(res, 400, { message: 'url is required' });
    const embed = await unfurl(b.url);
    return sendJson(res, 200, { embed, entry: journal[journal.length - 1] || null });
  });
  const reset = state.reset;
  state.reset = () => {
    reset();
    journal = [];
  };
}

module.exports = { registerLinkPreviews, linksOf, pageEmbed, offlineEmbed, demoEmbed, isPublicAddress };
