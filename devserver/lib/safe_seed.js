'use strict';
// The demo world's safes (`--safe-seed <folder>`): the folder that tools/safe_seed wrote, with
// "safe_seed.json" (each safe's owner, record and messages as envelopes) and one "<id>.vsf" per sealed file.
// The backend never seals or opens anything itself: it lists the safes in their owners' chats, stores the
// messages once per world and serves the sealed files under signed links ("safe/<id>/file.vsf") with byte
// ranges.

const fs = require('fs');
const path = require('path');

function loadSafeSeed(folder) {
  if (!folder) return null;
  const file = path.join(folder, 'safe_seed.json');
  let seed;
  try {
    seed = JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (e) {
    console.error(`safe seed: ${file} could not be read (${e.message}); no demo safes`);
    return null;
  }
  const files = new Map();
  for (const f of seed.files || []) {
    if (typeof f.id === 'string' && /^\d+$/.test(f.id) && typeof f.file === 'string' && !f.file.includes('/')) {
      files.set(f.id, path.join(folder, f.file));
    }
  }
  return { safes: Array.isArray(seed.safes) ? seed.safes : [], files };
}

// The sealed bytes of a seeded file, or null.
function seededFile(seed, id) {
  const file = seed && seed.files.get(id);
  if (!file) return null;
  try {
    return fs.readFileSync(file);
  } catch {
    return null;
  }
}

module.exports = { loadSafeSeed, seededFile };
