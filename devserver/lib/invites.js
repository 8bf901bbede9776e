'use strict';
// Invites of the demo world beyond Workshop's: Anna's server "Garden", which Boris is not in, with a
// normal, a temporary, a guest, a role-granting, a targeted and the vanity invite ("garden").

const GARDEN = '370';
const GARDENER = '370-gardener';

function gardenInvite(code, inviterId, extra = {}) {
  return {
    code,
    kind: 'normal',
    serverId: GARDEN,
    channelId: `${GARDEN}-1`,
    inviterId,
    uses: 0,
    maxUses: null,
    maxAgeSeconds: null,
    expiresAt: null,
    createdAt: '2026-12-20T10:00:00.000Z',
    temporary: false,
    guest: false,
    roleIds: [],
    targetUserIds: [],
    ...extra,
  };
}

// The Garden's invites by code; `anna` makes them, `boris` is the one the targeted invite is meant for.
function gardenInvites(anna, boris) {
  const list = [
    gardenInvite('GardenGate', anna),
    gardenInvite('garden-temp', anna, { temporary: true, maxUses: 5, maxAgeSeconds: 7 * 86400, expiresAt: '2027-12-31T00:00:00.000Z' }),
    gardenInvite('garden-guest', anna, { guest: true, channelId: `${GARDEN}-3` }),
    gardenInvite('garden-sprout', anna, { roleIds: [GARDENER] }),
    gardenInvite('garden-boris', anna, { targetUserIds: [boris] }),
    gardenInvite('garden', anna, { kind: 'vanity', channelId: null }),
  ];
  return Object.fromEntries(list.map((i) => [i.code, i]));
}

// The Garden itself, made by the demo world's `smallServer` and `role`.
function gardenServer(who, smallServer, role, anna, vera) {
  const s = smallServer(who, GARDEN, 'Garden', anna, [anna, vera], { vanityCode: 'garden' });
  s.roles.push(role(GARDENER, 'Gardener', 1, ['view_channel', 'send_messages', 'attach_files'], { color: '#57A64A' }));
  return s;
}

module.exports = { GARDEN, gardenInvites, gardenServer };
