#pragma once

// An outbox engine on the in-process gateway and the manual clock, with the store in memory (or any store).

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/state/microtask.h"
#include "fake_gateway.h"
#include "features/conversations/outbox/outbox_engine.h"
#include "features/conversations/outbox/outbox_store.h"
#include "manual_clock.h"

namespace talemo::test {

inline conversations::OutboxAuthor testAuthor(const QString& id = QStringLiteral("u1")) {
    return conversations::OutboxAuthor{
        .id = id, .username = QStringLiteral("anna"), .displayName = QStringLiteral("Anna")};
}

// A stored message as the server answers "message:send".
inline Json storedMessage(const QString& id, const QString& conversationId, const QString& clientId,
                          const QString& author = QStringLiteral("u1")) {
    return Json{{"id", id.toStdString()},
                {"conversationId", conversationId.toStdString()},
                {"authorId", author.toStdString()},
                {"content", "hi"},
                {"createdAt", "2026-01-01T00:00:00.000Z"},
                {"clientId", clientId.toStdString()}};
}

class OutboxFixture : public ::testing::Test {
public:
    ManualClock clock;
    std::shared_ptr<FakeGateway> gateway = std::make_shared<FakeGateway>(clock);
    std::shared_ptr<conversations::OutboxStore> store = std::make_shared<conversations::MemoryOutboxStore>();
    std::optional<QString> user = QStringLiteral("u1");
    std::unique_ptr<conversations::OutboxEngine> engine;
    std::vector<QSet<QString>> changes;
    std::vector<QString> refusals;
    conversations::OutboxTuning tuning;

    conversations::OutboxCollaborators collaborators() {
        conversations::OutboxCollaborators c;
        c.gateway = [this] { return std::static_pointer_cast<net::GatewayPort>(gateway); };
        c.currentUserId = [this] { return user; };
        c.isConnected = [this] { return gateway->connected(); };
        c.clock = &clock;
        c.store = store;
        c.onChanged = [this](const QSet<QString>& s) { changes.push_back(s); };
        c.onRefused = [this](const conversations::OutboxItem&, const QString& reason) {
            refusals.push_back(reason);
        };
        return c;
    }

    void make() { engine = std::make_unique<conversations::OutboxEngine>(collaborators(), tuning); }
    void makeHydrated() {
        make();
        engine->hydrate(*user);
        turn();
    }
    // A few turns of the event loop with their microtasks.
    void turn(int n = 8) {
        for (int i = 0; i < n; ++i) {
            state::drainMicrotasks();
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
    }
    void advance(std::chrono::milliseconds by) {
        clock.advance(by);
        turn();
    }
    conversations::OutboxTicket send(const QString& conversation = QStringLiteral("c1"),
                                     const QString& text = QStringLiteral("hi")) {
        conversations::OutboxDraft d;
        d.conversationId = conversation;
        d.content = text;
        d.author = testAuthor(user.value_or(QString()));
        return engine->enqueue(std::move(d));
    }
    conversations::OutboxPhase phaseOf(const QString& clientId) const {
        return engine->item(clientId)->phase;
    }
    std::vector<Json> sends() const { return gateway->payloads(QStringLiteral("message:send")); }
};

}  // namespace talemo::test
