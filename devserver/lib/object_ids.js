'use strict';
// The ids of the media objects this backend keeps (avatars, uploads, sticker files). They grow with the
// clock, as the media service's do, so that an address names one file for good: clients keep media by its
// address, and a backend started again from an empty world must never give an earlier file's address to
// another file.

const { snowflakeFloor } = require('./message_store');

let last = 0n;

// A new object id: above every one this process gave, and above those of earlier runs (their clock).
function newObjectId(now = Date.now()) {
  const floor = snowflakeFloor(now);
  last = floor > last ? floor : last + 1n;
  return String(last);
}

module.exports = { newObjectId };
