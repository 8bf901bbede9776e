'use strict';
// Keeps the development backend's accounts, sessions and world in one JSON file (`--state FILE`), so a
// restart keeps every signed-in client signed in. Each model registers a section: `save()` gives its state
// as plain values (Maps and Sets are written tagged), `load(value)` takes it back. A change is written a
// moment after it happens, to a temporary file renamed over the old one, so a crash leaves either the old
// or the new file whole. Without a file nothing is kept (the tests' in-memory backend).

const fs = require('fs');
const path = require('path');

const WRITE_DELAY_MS = 150;

function replacer(key, value) {
  if (value instanceof Map) return { $map: [...value.entries()] };
  if (value instanceof Set) return { $set: [...value.values()] };
  return value;
}

function reviver(key, value) {
  if (value && typeof value === 'object' && !Array.isArray(value)) {
    const keys = Object.keys(value);
    if (keys.length === 1 && keys[0] === '$map' && Array.isArray(value.$map)) return new Map(value.$map);
    if (keys.length === 1 && keys[0] === '$set' && Array.isArray(value.$set)) return new Set(value.$set);
  }
  return value;
}

function createPersistence(file) {
  const sections = new Map();
  let timer = null;
  let loaded = null;

  const writeNow = () => {
    timer = null;
    if (!file) return;
    // A section that tells its version is written again only when that changed; the others each time.
    const parts = [];
    for (const [name, s] of sections) {
      const version = s.version ? s.version() : null;
      if (version === null || version !== s.writtenVersion || s.text === undefined) {
        s.text = JSON.stringify(s.save(), replacer);
        s.writtenVersion = version;
      }
      if (s.text !== undefined) parts.push(`${JSON.stringify(name)}:${s.text}`);
    }
    const text = `{"version":1,"savedAt":${JSON.stringify(new Date().toISOString())},"sections":{${parts.join(',')}}}`;
    const temp = `${file}.${process.pid}.tmp`;
    try {
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(temp, text, { mode: 0o600 });
      fs.renameSync(temp, file);
    } catch (e) {
      process.stderr.write(`state: cannot write ${file}: ${e.message}\n`);
      try {
        fs.unlinkSync(temp);
      } catch (ignored) {
        // nothing was left behind
      }
    }
  };

  return {
    enabled: !!file,
    // Reads the file once; a missing file means a fresh (seeded) world. A file that cannot be read is set
    // aside under ".bad" and the world starts fresh, so the next save does not overwrite what was there.
    read() {
      if (!file) return false;
      let text;
      try {
        text = fs.readFileSync(file, 'utf8');
      } catch (e) {
        if (e.code !== 'ENOENT') process.stderr.write(`state: cannot read ${file}: ${e.message}\n`);
        return false;
      }
      try {
        const parsed = JSON.parse(text, reviver);
        if (!parsed || parsed.version !== 1 || typeof parsed.sections !== 'object') throw new Error('not a state file');
        loaded = parsed.sections;
        return true;
      } catch (e) {
        process.stderr.write(`state: ${file} is damaged (${e.message}); kept as ${file}.bad, starting fresh\n`);
        try {
          fs.renameSync(file, `${file}.bad`);
        } catch (ignored) {
          // left where it is
        }
        return false;
      }
    },
    // Registers a section; its stored value (when the file had one) is handed to `load` now. A large
    // section gives `options.version()`, a value that changes with every change of it, so that a write
    // reuses its text while it stays the same.
    section(name, save, load, options = {}) {
      sections.set(name, { save, load, version: options.version || null });
      if (loaded && loaded[name] !== undefined) load(loaded[name]);
    },
    changed() {
      if (!file || timer) return;
      timer = setTimeout(writeNow, WRITE_DELAY_MS);
    },
    flush() {
      if (timer) clearTimeout(timer);
      if (file) writeNow();
    },
  };
}

module.exports = { createPersistence };
