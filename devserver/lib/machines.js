'use strict';
// Paired machines of the development backend: a store per server with every machine operation
// ("control:machine:list", "code", "rename", "remove", "controls", "watch", "leave", "metrics", "holders"),
// the server's refusals ("<operation>: control_forbidden", "machine_codes_limit" after `perHour` codes in
// an hour, "machine_name_mismatch", "machine_not_found") and the events "control:machine:updated", "paired",
// "last", "removed", "access" and "sample". A watching socket gets a sample every 2 s until it leaves or
// goes away.
//
// Demo world (`--seed`), server "Workshop": "This computer" measures the backend's own machine from /proc
// (its history is what the backend measured since it started, kept in the state file); "build-win" (busy,
// disk nearly full, updating its agent), "edge-02" (offline for three hours) and "old-laptop" (removed on
// the machine, still online) are simulated from a seeded generator. With `--bot` a handed-out code pairs a
// demo machine about 15 s later.
//
// Test control under "/__test/machines/": pair, set (online, lastSeenAt, removedOnMachineAt, update),
// access, state.

const fs = require('fs');
const os = require('os');
const crypto = require('crypto');
const { readJson, sendJson } = require('./http_util');
const { realShellAllowed, NOBODY_UID } = require('./real_shell');

const WORKSHOP = '200';
const PRESS_LINE = '239';
const SAMPLE_MS = 2000;
const CODE_TTL_MS = 10 * 60 * 1000;
const PER_HOUR = 5;
const RANGES = { hour: [3600, 60], day: [86400, 300], week: [604800, 3600], month: [2592000, 3600] };
const VIEW = ['manage_control', 'view_machines', 'manage_machines'];
const MANAGE = ['manage_control', 'manage_machines'];
const GiB = 1024 ** 3;

const iso = (ms) => new Date(ms).toISOString();
const fail = (op, code) => new Error(`${op}: ${code}`);

// A small seeded generator (mulberry32).
function seeded(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// ---- the backend's own machine, from /proc

function readText(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch (e) {
    return '';
  }
}

function osRelease() {
  const m = /^PRETTY_NAME="?([^"\n]*)"?/m.exec(readText('/etc/os-release'));
  return m ? m[1] : null;
}

// `shellsAllowed`: the backend offers This computer's real shell (real_shell.js).
function createProbe(shellsAllowed) {
  let before = null; // { at, cpu: [idle, total], net: Map(name -> [rx, tx]), disk: [read, write] }
  function cpuTimes() {
    const line = readText('/proc/stat').split('\n')[0] || '';
    const parts = line.trim().split(/\s+/).slice(1).map(Number);
    const idle = (parts[3] || 0) + (parts[4] || 0);
    const total = parts.reduce((a, b) => a + (b || 0), 0);
    return [idle, total];
  }
  function netBytes() {
    const out = new Map();
    for (const line of readText('/proc/net/dev').split('\n').slice(2)) {
      const m = /^\s*([^:]+):\s*(.*)$/.exec(line);
      if (!m || m[1] === 'lo') continue;
      const cols = m[2].trim().split(/\s+/).map(Number);
      out.set(m[1], [cols[0] || 0, cols[8] || 0]);
    }
    return out;
  }
  function diskBytes() {
    let read = 0;
    let write = 0;
    for (const line of readText('/proc/diskstats').split('\n')) {
      const cols = line.trim().split(/\s+/);
      if (cols.length < 10 || !/^(sd[a-z]+|vd[a-z]+|nvme\d+n\d+|xvd[a-z]+)$/.test(cols[2])) continue;
      read += Number(cols[5]) * 512;
      write += Number(cols[9]) * 512;
    }
    return [read, write];
  }
  function meminfo() {
    const out = {};
    for (const line of readText('/proc/meminfo').split('\n')) {
      const m = /^(\w+):\s+(\d+)/.exec(line);
      if (m) out[m[1]] = Number(m[2]) * 1024;
    }
    return out;
  }
  function rootDisk() {
    try {
      const s = fs.statfsSync('/');
      return { total: s.blocks * s.bsize, used: (s.blocks - s.bfree) * s.bsize };
    } catch (e) {
      return { total: 0, used: 0 };
    }
  }
  function facts() {
    const cpus = os.cpus();
    const mounts = readText('/proc/mounts').split('\n').map((l) => l.split(' '));
    const root = mounts.find((m) => m[1] === '/');
    let uid = -1;
    let account = null;
    try {
      const info = os.userInfo();
      uid = info.uid;
      account = info.username;
    } catch (e) {
      account = null;
    }
    // A backend that runs as root runs its real shells as an unprivileged user (real_shell.js): the terminal
    // names the account its shell runs as.
    if (uid === 0 && shellsAllowed) {
      uid = NOBODY_UID;
      account = 'nobody';
    }
    const uptime = Number((readText('/proc/uptime').split(' ')[0]) || 0);
    return {
      hostname: os.hostname(),
      os: 'linux',
      osName: osRelease(),
      kernel: os.release(),
      arch: os.arch(),
      cpuModel: cpus.length ? cpus[0].model : null,
      cores: cpus.length,
      memTotal: os.totalmem(),
      disks: [{ mount: '/', fs: root ? root[2] : null, total: rootDisk().total }],
      bootTime: iso(Date.now() - uptime * 1000),
      account,
      admin: uid === 0,
    };
  }
  function sample() {
    const at = Date.now();
    const now = { at, cpu: cpuTimes(), net: netBytes(), disk: diskBytes() };
    const mem = meminfo();
    const seconds = before ? Math.max(0.001, (at - before.at) / 1000) : 1;
    let cpu = 0;
    const nets = [];
    let readBps;
    let writeBps;
    if (before) {
      const dTotal = now.cpu[1] - before.cpu[1];
      const dIdle = now.cpu[0] - before.cpu[0];
      cpu = dTotal > 0 ? Math.round(((dTotal - dIdle) / dTotal) * 1000) / 10 : 0;
      for (const [name, [rx, tx]] of now.net) {
        const was = before.net.get(name);
        if (!was) continue;
        nets.push({ name, rxBps: Math.max(0, Math.round((rx - was[0]) / seconds)), txBps: Math.max(0, Math.round((tx - was[1]) / seconds)) });
      }
      readBps = Math.max(0, Math.round((now.disk[0] - before.disk[0]) / seconds));
      writeBps = Math.max(0, Math.round((now.disk[1] - before.disk[1]) / seconds));
    } else {
      for (const [name] of now.net) nets.push({ name, rxBps: 0, txBps: 0 });
    }
    before = now;
    const disk = rootDisk();
    const load1 = Number((readText('/proc/loadavg').split(' ')[0]) || 0);
    return {
      at: iso(at),
      cpu,
      load1,
      memUsed: (mem.MemTotal || 0) - (mem.MemAvailable || 0),
      memTotal: mem.MemTotal || 0,
      swapUsed: (mem.SwapTotal || 0) - (mem.SwapFree || 0),
      swapTotal: mem.SwapTotal || 0,
      disks: [{ mount: '/', used: disk.used, total: disk.total, readBps, writeBps }],
      net: nets,
      uptimeS: Math.round(Number((readText('/proc/uptime').split(' ')[0]) || 0)),
      rebootPending: false,
    };
  }
  return { facts, sample };
}

// ---- simulated machines

function simulated(profile, seed) {
  const random = seeded(seed);
  const wave = (t, period) => Math.sin((t / period) * Math.PI * 2);
  return (atMs) => {
    const t = atMs / 1000;
    const noise = random() - 0.5;
    const cpu = Math.min(100, Math.max(0, profile.cpu + profile.cpuSwing * wave(t, 900) + noise * profile.cpuNoise));
    const memUsed = Math.round(profile.memTotal * Math.min(0.98, Math.max(0.05, profile.mem + 0.04 * wave(t, 3600) + noise * 0.02)));
    const disks = profile.disks.map((d) => ({ mount: d.mount, used: Math.round(d.total * d.share), total: d.total, readBps: Math.round(2e6 * random()), writeBps: Math.round(1e6 * random()) }));
    const rx = Math.round(profile.net * (0.6 + 0.4 * wave(t, 600) + random() * 0.3));
    return {
      at: iso(atMs),
      cpu: Math.round(cpu * 10) / 10,
      load1: Math.round((cpu / 100) * profile.cores * 100) / 100,
      memUsed,
      memTotal: profile.memTotal,
      swapUsed: profile.swap,
      swapTotal: profile.swap * 4,
      disks,
      net: [{ name: profile.iface, rxBps: Math.max(0, rx), txBps: Math.max(0, Math.round(rx / 3)) }],
      uptimeS: Math.round(profile.uptimeS + (atMs - profile.since) / 1000),
      rebootPending: false,
    };
  };
}

function registerMachines(router, state, gateway) {
  const probe = createProbe(realShellAllowed(state.options || {}));
  const started = Date.now();
  let store = null; // { servers: Map(serverId -> Map(agentId -> machine)), codes: [], history: [], seq }
  const sims = new Map(); // agentId -> (atMs) => sample
  const watchers = new Map(); // agentId -> Set(socketId)

  const servers = () => state.serversModel && state.serversModel.world();
  const meOf = (socket) => (state.serversModel ? state.serversModel.meOf(socket) : '100');
  const serverOf = (serverId) => {
    const w = servers();
    return w ? w.servers.get(String(serverId)) : null;
  };
  const holds = (serverId, uid, keys) => {
    const s = serverOf(serverId);
    if (!s || !state.serversModel) return !state.options.seed;
    const rights = state.serversModel.rightsOf(s, uid);
    return keys.some((k) => rights.has(k));
  };
  const need = (op, serverId, socket, keys) => {
    if (!holds(serverId, meOf(socket), keys)) throw fail(op, 'control_forbidden');
  };
  const machinesOf = (serverId) => {
    if (!store.servers.has(serverId)) store.servers.set(serverId, new Map());
    return store.servers.get(serverId);
  };
  const find = (op, agentId) => {
    for (const [serverId, list] of store.servers) {
      const m = list.get(String(agentId));
      if (m) return { serverId, machine: m };
    }
    throw fail(op, 'machine_not_found');
  };
  const toServer = (serverId, event, data) =>
    gateway.pushWhere((sock) => holds(serverId, meOf(sock), VIEW), event, data);
  const changed = () => state.persist && state.persist.changed();

  // ---- seed

  function seedWorld() {
    const now = Date.now();
    const w = machinesOf(WORKSHOP);
    const anna = { id: '25955942400012', username: 'anna' };
    const facts = probe.facts();
    w.set('agent-this', {
      id: 'agent-this', serverId: WORKSHOP, name: 'This computer', online: true, lastSeenAt: iso(now),
      pairedAt: iso(now - 12 * 86400000), pairedBy: anna, version: '1.4.2', latestVersion: '1.4.2', facts,
      controls: [PRESS_LINE],
    });
    w.set('agent-build-win', {
      id: 'agent-build-win', serverId: WORKSHOP, name: 'build-win', online: true, lastSeenAt: iso(now),
      pairedAt: iso(now - 40 * 86400000), pairedBy: anna, version: '1.4.1', latestVersion: '1.4.2',
      facts: { hostname: 'BUILD-WIN', os: 'windows', osName: 'Windows Server 2022', kernel: '10.0.20348', arch: 'x64', cpuModel: 'AMD EPYC 7B13', cores: 16, memTotal: 64 * GiB, disks: [{ mount: 'C:', fs: 'NTFS', total: 512 * GiB }, { mount: 'D:', fs: 'NTFS', total: 2048 * GiB }], bootTime: iso(now - 6 * 86400000), account: 'SYSTEM', admin: true },
      update: { state: 'downloading', from: '1.4.1', to: '1.4.2' },
      controls: [],
    });
    w.set('agent-edge-02', {
      id: 'agent-edge-02', serverId: WORKSHOP, name: 'edge-02', online: false, lastSeenAt: iso(now - 3 * 3600000),
      pairedAt: iso(now - 90 * 86400000), pairedBy: { id: '32818790400013', username: 'boris' }, version: '1.3.0', latestVersion: '1.4.2',
      facts: { hostname: 'edge-02', os: 'linux', osName: 'Ubuntu 22.04.4 LTS', kernel: '5.15.0-105-generic', arch: 'arm64', cpuModel: 'Cortex-A72', cores: 4, memTotal: 8 * GiB, disks: [{ mount: '/', fs: 'ext4', total: 64 * GiB }], account: 'talemo', admin: false },
      controls: [],
    });
    w.set('agent-old-laptop', {
      id: 'agent-old-laptop', serverId: WORKSHOP, name: 'old-laptop', online: true, lastSeenAt: iso(now),
      pairedAt: iso(now - 200 * 86400000), pairedBy: anna, version: '1.2.0', latestVersion: '1.4.2',
      removedOnMachineAt: iso(now - 2 * 3600000),
      facts: { hostname: 'old-laptop', os: 'linux', osName: 'Fedora Linux 39', kernel: '6.6.9', arch: 'x86_64', cpuModel: 'Intel Core i5-7200U', cores: 4, memTotal: 8 * GiB, disks: [{ mount: '/', fs: 'btrfs', total: 256 * GiB }], account: 'root', admin: true },
      controls: [],
    });
  }

  function defineSims() {
    const now = Date.now();
    sims.set('agent-build-win', simulated({ cpu: 84, cpuSwing: 6, cpuNoise: 8, cores: 16, mem: 0.71, memTotal: 64 * GiB, swap: 2 * GiB, disks: [{ mount: 'C:', total: 512 * GiB, share: 0.96 }, { mount: 'D:', total: 2048 * GiB, share: 0.41 }], net: 4.2e6, iface: 'Ethernet', uptimeS: 6 * 86400, since: now }, 71));
    sims.set('agent-edge-02', simulated({ cpu: 22, cpuSwing: 10, cpuNoise: 6, cores: 4, mem: 0.45, memTotal: 8 * GiB, swap: 0, disks: [{ mount: '/', total: 64 * GiB, share: 0.52 }], net: 3e5, iface: 'eth0', uptimeS: 30 * 86400, since: now }, 2));
    sims.set('agent-old-laptop', simulated({ cpu: 7, cpuSwing: 3, cpuNoise: 3, cores: 4, mem: 0.33, memTotal: 8 * GiB, swap: 0, disks: [{ mount: '/', total: 256 * GiB, share: 0.61 }], net: 5e4, iface: 'wlp2s0', uptimeS: 2 * 86400, since: now }, 9));
  }

  function fresh() {
    store = { servers: new Map(), codes: [], history: [], seq: 0 };
    if (state.options.seed) seedWorld();
  }

  // ---- samples and history

  function sampleOf(machine, atMs) {
    if (machine.id === 'agent-this') return null;
    const sim = sims.get(machine.id);
    return sim ? sim(atMs) : null;
  }

  // What the backend measured of its own machine: one point a minute, kept for 30 days.
  function keep(sample) {
    const last = store.history[store.history.length - 1];
    const at = Date.parse(sample.at);
    if (last && at - Date.parse(last.at) < 60000) return;
    store.history.push(sample);
    const oldest = Date.now() - 30 * 86400000;
    while (store.history.length && Date.parse(store.history[0].at) < oldest) store.history.shift();
    changed();
  }

  function metricsOf(machine, range) {
    const [span, step] = RANGES[range] || RANGES.hour;
    const now = Date.now();
    const from = now - span * 1000;
    if (machine.id === 'agent-this') {
      const points = store.history.filter((s) => Date.parse(s.at) >= from);
      if (step === 60) return points;
      // One point per step: the last measured one in it.
      const out = [];
      let slot = null;
      for (const p of points) {
        const s = Math.floor(Date.parse(p.at) / (step * 1000));
        if (s === slot) out[out.length - 1] = p;
        else {
          out.push(p);
          slot = s;
        }
      }
      return out;
    }
    const sim = sims.get(machine.id);
    if (!sim) return [];
    const until = machine.online ? now : Math.min(now, Date.parse(machine.lastSeenAt || iso(now)));
    const out = [];
    for (let at = Math.ceil(from / (step * 1000)) * step * 1000; at <= until; at += step * 1000) out.push(sim(at));
    return out;
  }

  function tick() {
    const now = Date.now();
    const own = probe.sample();
    for (const [serverId, list] of store.servers) {
      for (const m of list.values()) {
        if (!m.online) continue;
        const sample = m.id === 'agent-this' ? own : sampleOf(m, now);
        if (!sample) continue;
        m.last = sample;
        m.lastSeenAt = sample.at;
        if (m.id === 'agent-this') keep(sample);
        toServer(serverId, 'control:machine:last', { serverId, agentId: m.id, last: sample });
        const socketIds = watchers.get(m.id);
        if (socketIds && socketIds.size) gateway.pushWhere((s) => socketIds.has(s.id), 'control:machine:sample', { agentId: m.id, sample });
      }
    }
  }

  // ---- pairing

  function newCode() {
    const letters = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
    const bytes = crypto.randomBytes(8);
    let code = '';
    for (let i = 0; i < 8; i++) code += letters[bytes[i] % letters.length] + (i === 3 ? '-' : '');
    return code;
  }

  function pair(serverId, codeText, extra = {}) {
    const entry = store.codes.find((c) => c.serverId === serverId && c.code === codeText && !c.used);
    if (!entry) throw new Error('no such code');
    entry.used = true;
    const now = Date.now();
    const id = `agent-${now.toString(36)}-${++store.seq}`;
    const name = extra.name || `demo-${store.seq}`;
    const machine = {
      id, serverId, name, online: true, lastSeenAt: iso(now), pairedAt: iso(now),
      pairedBy: entry.by, version: '1.4.2', latestVersion: '1.4.2',
      facts: { hostname: name, os: extra.os || 'linux', osName: extra.os === 'windows' ? 'Windows 11 Pro' : 'Debian GNU/Linux 12 (bookworm)', kernel: extra.os === 'windows' ? '10.0.22631' : '6.1.0-18-amd64', arch: 'x86_64', cpuModel: 'Intel Xeon E-2236', cores: 6, memTotal: 16 * GiB, disks: [{ mount: extra.os === 'windows' ? 'C:' : '/', fs: extra.os === 'windows' ? 'NTFS' : 'ext4', total: 256 * GiB }], account: 'root', admin: true },
      controls: [],
    };
    sims.set(id, simulated({ cpu: 18, cpuSwing: 8, cpuNoise: 6, cores: 6, mem: 0.3, memTotal: 16 * GiB, swap: 0, disks: [{ mount: machine.facts.disks[0].mount, total: 256 * GiB, share: 0.2 }], net: 2e5, iface: 'eth0', uptimeS: 3600, since: now }, store.seq));
    machine.last = sampleOf(machine, now);
    machinesOf(serverId).set(id, machine);
    changed();
    toServer(serverId, 'control:machine:paired', { serverId, code: codeText, machine });
    return machine;
  }

  // ---- operations

  const h = (name, fn) => gateway.handle(name, fn);
  h('control:machine:list', (p, socket) => {
    const op = 'control:machine:list';
    const serverId = String(p && p.serverId);
    need(op, serverId, socket, VIEW);
    let list = [...machinesOf(serverId).values()];
    if (p.controlId) list = list.filter((m) => !m.controls || m.controls.includes(String(p.controlId)));
    return { machines: list };
  });
  h('control:machine:code', (p, socket) => {
    const op = 'control:machine:code';
    const serverId = String(p && p.serverId);
    need(op, serverId, socket, MANAGE);
    const now = Date.now();
    const used = store.codes.filter((c) => c.serverId === serverId && now - c.issuedAt < 3600000).length;
    if (used >= PER_HOUR) throw fail(op, 'machine_codes_limit');
    const code = newCode();
    const uid = meOf(socket);
    const s = serverOf(serverId);
    const me = s && s.members.find((m) => m.id === uid);
    store.codes.push({ serverId, code, issuedAt: now, expiresAt: now + CODE_TTL_MS, used: false, by: { id: uid, username: me ? me.username : 'user' } });
    const hub = `http://127.0.0.1:${state.options.port || 0}`;
    if (state.options.bot) {
      setTimeout(() => {
        try {
          pair(serverId, code);
        } catch (e) {
          // used or gone meanwhile
        }
      }, 15000).unref();
    }
    return {
      code,
      expiresAt: iso(now + CODE_TTL_MS),
      usedThisHour: used + 1,
      perHour: PER_HOUR,
      hub,
      lines: {
        linux: `curl -fsSL ${hub}/agent/install.sh | sudo sh -s -- --hub ${hub} --code ${code}`,
        windows: `irm ${hub}/agent/install.ps1 | iex; Install-TalemoAgent -Hub ${hub} -Code ${code}`,
      },
      windowsDownload: 'https://download.talemo.test/agent/talemo-agent-setup.exe',
    };
  });
  h('control:machine:rename', (p, socket) => {
    const op = 'control:machine:rename';
    const { serverId, machine } = find(op, p && p.agentId);
    need(op, serverId, socket, MANAGE);
    const name = String((p && p.name) || '').trim();
    if (!name || name.length > 64) throw fail(op, 'machine_bad_name');
    machine.name = name;
    changed();
    toServer(serverId, 'control:machine:updated', machine);
    return machine;
  });
  h('control:machine:remove', (p, socket) => {
    const op = 'control:machine:remove';
    const { serverId, machine } = find(op, p && p.agentId);
    need(op, serverId, socket, MANAGE);
    if (String((p && p.name) || '') !== machine.name) throw fail(op, 'machine_name_mismatch');
    machinesOf(serverId).delete(machine.id);
    watchers.delete(machine.id);
    changed();
    toServer(serverId, 'control:machine:removed', { serverId, agentId: machine.id });
    return {};
  });
  h('control:machine:controls', (p, socket) => {
    const op = 'control:machine:controls';
    const { serverId, machine } = find(op, p && p.agentId);
    need(op, serverId, socket, MANAGE);
    const s = serverOf(serverId);
    const ids = Array.isArray(p.controlIds) ? p.controlIds.map(String) : [];
    for (const id of ids) {
      if (s && !s.channels.some((c) => c.id === id && c.type === 'control')) throw fail(op, 'control_not_found');
    }
    machine.controls = [...new Set(ids)];
    changed();
    toServer(serverId, 'control:machine:updated', machine);
    return machine;
  });
  h('control:machine:watch', (p, socket) => {
    const op = 'control:machine:watch';
    const { serverId, machine } = find(op, p && p.agentId);
    need(op, serverId, socket, VIEW);
    if (!watchers.has(machine.id)) watchers.set(machine.id, new Set());
    watchers.get(machine.id).add(socket.id);
    return machine.last ? { last: machine.last } : {};
  });
  h('control:machine:leave', (p, socket) => {
    const set = watchers.get(String(p && p.agentId));
    if (set) set.delete(socket.id);
    return {};
  });
  h('control:machine:metrics', (p, socket) => {
    const op = 'control:machine:metrics';
    const { serverId, machine } = find(op, p && p.agentId);
    need(op, serverId, socket, VIEW);
    const range = RANGES[p.range] ? p.range : 'hour';
    return { agentId: machine.id, range, points: metricsOf(machine, range) };
  });
  // Who reaches a control's machines through its terminal: the owner, the roles that manage control and
  // the members whose access to the control is "edit".
  h('control:machine:holders', (p, socket) => {
    const op = 'control:machine:holders';
    const controlId = String(p && p.controlId);
    const w = servers();
    const s = w && [...w.servers.values()].find((x) => x.channels.some((c) => c.id === controlId && c.type === 'control'));
    if (!s) throw fail(op, 'control_not_found');
    need(op, s.id, socket, MANAGE);
    const owner = s.members.find((m) => m.id === s.ownerId);
    const roles = s.roles.filter((r) => !r.isDefault && r.permissions.includes('manage_control')).map((r) => ({ name: r.name }));
    const world = state.controlWorld && state.controlWorld.model();
    const control = world && world.controls.get(controlId);
    const members = [];
    if (control) {
      for (const [uid, level] of Object.entries(control.access)) {
        const m = s.members.find((x) => x.id === uid);
        if (m && level === 'edit' && uid !== s.ownerId) members.push({ username: m.username });
      }
    }
    return { owner: owner ? { username: owner.username } : null, roles, members };
  });

  gateway.io.on('connection', (socket) => {
    socket.on('disconnect', () => {
      for (const set of watchers.values()) set.delete(socket.id);
    });
  });

  // ---- test control

  const post = (p, fn) =>
    router.add('POST', `/__test/machines/${p}`, async (req, res) => {
      try {
        const out = await fn(await readJson(req));
        sendJson(res, 200, out === undefined ? { ok: true } : out);
      } catch (e) {
        sendJson(res, 400, { ok: false, error: e.message });
      }
    });
  // { serverId?, code?, name?, os? }: the agent reports with the code (the newest unused one of the server
  // when none is given).
  post('pair', (b) => {
    const serverId = String(b.serverId || WORKSHOP);
    const code = b.code || (store.codes.filter((c) => c.serverId === serverId && !c.used).pop() || {}).code;
    return { ok: true, machine: pair(serverId, code, b) };
  });
  // { agentId, online?, lastSeenAt?, removedOnMachineAt?, update? }: null clears a field.
  post('set', (b) => {
    const { serverId, machine } = find('set', b.agentId);
    for (const k of ['online', 'lastSeenAt', 'removedOnMachineAt', 'update']) {
      if (!(k in b)) continue;
      if (b[k] === null) delete machine[k];
      else machine[k] = b[k];
    }
    changed();
    toServer(serverId, 'control:machine:updated', machine);
    return { ok: true, machine };
  });
  // { serverId, userId? }: the rights of a user (or of everyone) on the server's machines changed.
  post('access', (b) => {
    const serverId = String(b.serverId || WORKSHOP);
    gateway.pushWhere((s) => !b.userId || meOf(s) === String(b.userId), 'control:machine:access', { serverId });
  });
  router.add('GET', '/__test/machines/state', (req, res) => {
    const out = {};
    for (const [serverId, list] of store.servers) out[serverId] = [...list.values()];
    sendJson(res, 200, { servers: out, codes: store.codes.map((c) => ({ serverId: c.serverId, used: c.used })) });
  });

  // ---- lifetime

  fresh();
  defineSims();
  if (state.persist) {
    state.persist.section(
      'machines',
      () => ({ servers: store.servers, history: store.history, seq: store.seq }),
      (saved) => {
        if (!saved || !(saved.servers instanceof Map)) return;
        store.servers = saved.servers;
        store.history = Array.isArray(saved.history) ? saved.history : [];
        store.seq = Number(saved.seq) || 0;
        const own = store.servers.get(WORKSHOP) && store.servers.get(WORKSHOP).get('agent-this');
        if (own) own.facts = probe.facts();
      },
    );
  }
  if (state.options.seed) state.features = [...new Set([...(state.features || []), 'controlAgent', 'controlMachineGrants', 'machineRights'])];
  const reset = state.reset;
  state.reset = () => {
    reset();
    if (state.options.seed) state.features = [...new Set([...(state.features || []), 'controlAgent', 'controlMachineGrants', 'machineRights'])];
    watchers.clear();
    fresh();
  };
  probe.sample();
  // The first measurement half a second in, so the list shows loads at once.
  setTimeout(tick, 500).unref();
  const timer = setInterval(tick, SAMPLE_MS);
  timer.unref();
  return { started, store: () => store };
}

module.exports = { registerMachines, seeded };
