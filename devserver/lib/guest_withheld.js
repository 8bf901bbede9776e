'use strict';
// Files a guest may not receive: a guest account gets the attachments of other people's messages as
// withheld stubs (id, name, type and size stay; the addresses and the preview go), so no link to the file
// ever reaches it. Its own files come back as they are.

function isGuest(state, uid) {
  return !!(uid && state.accounts && (state.accounts.users.get(uid) || {}).guestAccount);
}

function withheld(a) {
  return { ...a, url: '', thumbUrl: null, videoUrl: null, waveform: null, withheld: true };
}

// The message as `viewer` receives it (the same object when nothing is withheld).
function messageForViewer(state, m, viewer) {
  if (!m || !Array.isArray(m.attachments) || m.attachments.length === 0) return m;
  if (m.authorId === viewer || !isGuest(state, viewer)) return m;
  return { ...m, attachments: m.attachments.map(withheld) };
}

module.exports = { isGuest, messageForViewer };
