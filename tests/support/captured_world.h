#pragma once

// A world captured from the development backend's gateway (tools/capture_*_world.js): entries of the
// operation, the payload members a call must carry ("when", null: any call) and the answer's data, or the
// refusal's text ("error"). The in-process screen fixtures answer their first loads from one.

#include <QFile>
#include <QString>
#include <stdexcept>

#include "dev_server.h"
#include "fake_gateway.h"

namespace talemo::test {

// The captured world in tests/support/`file`.
inline Json loadCapturedWorld(const QString& file) {
    QFile in(sourceDir() + QStringLiteral("/tests/support/") + file);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error("captured world: cannot read " + file.toStdString());
    return Json::parse(in.readAll().toStdString());
}

// Scripts every answer of `world` on the fake, standing (each answers every matching call), in the world's
// order.
inline void answerFromWorld(FakeGateway& gateway, const Json& world) {
    for (const Json& entry : world) {
        const QString operation = QString::fromStdString(entry.at("operation").get<std::string>());
        if (entry.contains("error")) {
            gateway.refuse(operation, QString::fromStdString(entry.at("error").get<std::string>()),
                           {.times = 0, .when = entry.at("when")});
        } else {
            gateway.reply(operation, entry.at("data"), {.times = 0, .when = entry.at("when")});
        }
    }
}

// The servers world as the test user ("100") sees it, with the big server ("Workshop", "200"): written by
// tools/capture_members_world.js, answered by the members and server sidebar fixtures.
inline const Json& serversWorld() {
    static const Json world = loadCapturedWorld(QStringLiteral("members_world.json"));
    return world;
}

// The calls of `event` the fake received, in order, each as {"event", "payload"}: the form of the
// development backend's "/received", so a suite reads either the same way.
inline Json receivedCalls(const FakeGateway& gateway, const QString& event) {
    Json calls = Json::array();
    for (const Json& payload : gateway.payloads(event))
        calls.push_back({{"event", event.toStdString()}, {"payload", payload}});
    return calls;
}

}  // namespace talemo::test
