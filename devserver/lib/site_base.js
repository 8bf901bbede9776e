'use strict';
// This backend's own web address, the one the client takes as its site ("siteBase" overrides it); a port
// chosen by the system is known once the backend listens. Links it hands out (call rooms, invites) name it.
function siteBaseOf(state) {
  return state.options.siteBase ||
    `http://${state.options.host || '127.0.0.1'}:${state.options.port || state.listenPort || 8787}`;
}

module.exports = { siteBaseOf };
