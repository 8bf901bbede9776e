'use strict';
// Keeps the development backend's accounts, sessions and world in one JSON file (`--state FILE`), so a
// restart keeps every signed-in client signed in. Each model registers a section: `save()` gives its state
// as plain values (Maps and Sets are written tagged), `load(value)` takes it back. A change is written a
// moment after it happens, to a temporary file renamed over the old one, so a crash leaves either the old
// or the new file whole. Without a file nothing is kept (the tests' in-memory backend).
//
// A large section (the messages: megabytes of JSON) is kept in a file of its own beside the main one
// ("FILE.<name>.json"), written only when its `version()` changed, so that the many small changes of the
// other sections (a sign-in, a friend request) do not serialise it again.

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

// Writes a text atomically: a temporary file renamed over the old one.
function writeAtomically(file, text) {
  const temp = `${file}.${process.pid}.tmp`;
  try {
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(temp, text, { mode: 0o600 });
    fs.renameSync(temp, file);
    return true;
  } catch (e) {
    process.stderr.write(`state: cannot write ${file}: ${e.message}\n`);
    try {
      fs.unlinkSync(temp);
    } catch (ignored) {
      // nothing was left behind
    }
    return false;
  }
}

// Reads a JSON file: the parsed value, null when it is absent; a damaged file is set aside under ".bad"
// (so the next save does not overwrite what was there) and counts as absent.
function readJsonFile(file, check, withReviver) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (e) {
    if (e.code !== 'ENOENT') process.stderr.write(`state: cannot read ${file}: ${e.message}\n`);
    return null;
  }
  try {
    const parsed = withReviver ? JSON.parse(text, reviver) : JSON.parse(text);
    check(parsed);
    return parsed;
  } catch (e) {
    process.stderr.write(`state: ${file} is damaged (${e.message}); kept as ${file}.bad, starting fresh\n`);
    try {
      fs.renameSync(file, `${file}.bad`);
    } catch (ignored) {
      // left where it is
    }
    return null;
  }
}

function createPersistence(file) {
  const sections = new Map();
  let timer = null;
  let loaded = null;
  const ownFile = (name) => `${file}.${name}.json`;

  const writeNow = () => {
    timer = null;
    if (!file) return;
    const out = { version: 1, savedAt: new Date().toISOString(), sections: {} };
    for (const [name, s] of sections) {
      if (!s.ownFile) {
        out.sections[name] = s.save();
        continue;
      }
      const version = s.version();
      if (version === s.writtenVersion) continue;
      // Plain values (no Maps or Sets): written without the replacer, which is slow on large values.
      const text = JSON.stringify({ version: 1, section: name, value: s.save() });
      if (writeAtomically(ownFile(name), text)) s.writtenVersion = version;
    }
    writeAtomically(file, JSON.stringify(out, replacer));
  };

  return {
    enabled: !!file,
    // Reads the file once; a missing file means a fresh (seeded) world. A file that cannot be read is set
    // aside under ".bad" and the world starts fresh. A file that `outdated(sections)` finds written for an
    // older world is set aside under ".old", with the sections' own files, and the world starts fresh too.
    read(outdated = null) {
      if (!file) return false;
      const parsed = readJsonFile(
        file,
        (p) => {
          if (!p || p.version !== 1 || typeof p.sections !== 'object') throw new Error('not a state file');
        },
        true,
      );
      if (!parsed) return false;
      if (outdated && outdated(parsed.sections)) {
        process.stderr.write(`state: ${file} holds an older demo world; kept as ${file}.old, starting fresh\n`);
        const base = path.basename(file);
        const dir = path.dirname(file);
        const kept = [base];
        for (const name of fs.readdirSync(dir)) {
          if (name.startsWith(`${base}.`) && name.endsWith('.json')) kept.push(name);
        }
        for (const name of kept) {
          try {
            fs.renameSync(path.join(dir, name), path.join(dir, `${name}.old`));
          } catch (ignored) {
            // left where it is
          }
        }
        return false;
      }
      loaded = parsed.sections;
      return true;
    },
    // Registers a section; its stored value (when the file had one) is handed to `load` now. With
    // `options.ownFile` the section holds plain values only, lives in its own file and gives
    // `options.version()`, a value that changes with every change of it.
    section(name, save, load, options = {}) {
      const s = { save, load, ownFile: !!options.ownFile, version: options.version || null, writtenVersion: undefined };
      sections.set(name, s);
      if (s.ownFile && file && loaded) {
        const own = readJsonFile(ownFile(name), (p) => {
          if (!p || p.version !== 1 || p.section !== name || p.value === undefined) throw new Error('not a state file');
        });
        if (own) {
          load(own.value);
          s.writtenVersion = s.version();
          return;
        }
      }
      // A main file written before the section had a file of its own still holds it.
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
