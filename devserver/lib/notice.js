'use strict';
// The platform notice: one announcement (ordinary or maintenance, with an optional end), the least client
// version per operating system (with "force") and the reconnect curtain's configuration.
//
// Gateway: "platform:notice:get" answers the notice. Test control: "POST /__test/notice" (the notice as its
// body) publishes a new one and pushes it to every socket as "platform:notice"; "GET /__test/notice" answers
// the current one.
// Under `--seed`: a live maintenance announcement, "minVersion" "linux" below this build's (not forced) and
// a reconnect configuration with English and Russian phrases and hints, shown after 3 s.

const { sendJson, readJson } = require('./http_util');

function seededNotice() {
  const until = new Date(Date.now() + 7 * 24 * 3600 * 1000).toISOString();
  return {
    announcement: {
      kind: 'maintenance',
      text: 'Scheduled maintenance on Sunday 03:00–04:00 UTC: voice may drop for a few minutes.',
      until,
    },
    minVersion: { linux: '0.0.9', windows: '0.0.9', macos: '0.0.9', force: false },
    reconnect: {
      phrases: {
        en: ['Looking for the server…', 'Knocking on the door again…', 'Almost there, hold on…'],
        ru: ['Ищем сервер…', 'Стучимся ещё раз…', 'Почти получилось, подождите…'],
      },
      hint: { en: 'Your messages are kept and will be sent when we are back.', ru: 'Сообщения сохранены и уйдут, когда связь вернётся.' },
      delaySeconds: 3,
      phraseSeconds: 8,
    },
  };
}

function registerNotice(router, state, gateway) {
  const fresh = () => (state.options.seed ? seededNotice() : {});
  let notice = fresh();
  const reset = state.reset;
  state.reset = () => {
    reset();
    notice = fresh();
  };

  gateway.handle('platform:notice:get', () => notice);

  router.add('POST', '/__test/notice', async (req, res) => {
    const body = await readJson(req);
    if (!body || typeof body !== 'object' || Array.isArray(body)) {
      sendJson(res, 400, { message: 'notice must be an object' });
      return;
    }
    notice = body;
    gateway.pushWhere(() => true, 'platform:notice', notice);
    sendJson(res, 200, notice);
  });
  router.add('GET', '/__test/notice', (req, res) => sendJson(res, 200, notice));
}

module.exports = { registerNotice, seededNotice };
