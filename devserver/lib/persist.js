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
    const out = { version: 1, savedAt: new Date().toISOString(), sections: {} };
    for (const [name, s] of sections) out.sections[name] = s.save();
    const text = JSON.stringify(out, replacer);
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
    // Registers a section; its stored value (when the file had one) is handed to `load` now.
    section(name, save, load) {
      sections.set(name, { save, load });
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
