// The control screen on the in-process gateway: a connected gateway offering "control", no console
// history, the open server with the control channel, and a window of 1100 × 700 that holds the screen and
// takes the keyboard.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/control/control_controller.h"
#include "features/control/control_history_store.h"
#include "features/control/screens/control_screen.h"
#include "features/servers/servers_controller.h"
#include "manual_clock.h"
#include "run_task.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control::test_screen {

// The server features the connection offers; each test starts with the control's own.
inline QSet<QString> features;

class Connected : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = features};
    }
};

class NoHistory : public ControlHistoryStore {
public:
    QCoro::Task<ControlHistoryMap> read(QString) override { co_return ControlHistoryMap{}; }
    QCoro::Task<> write(QString, ControlHistoryMap) override { co_return; }
    QCoro::Task<> remove(QString) override { co_return; }
};

inline Json rights() {
    return Json::array({"control_view", "control_feed", "control_console", "control_manage"});
}

inline Json controlJson(Json connections, Json rightKeys = rights()) {
    return Json{{"channelId", "c1"},
                {"serverId", "s1"},
                {"level", "edit"},
                {"rights", rightKeys},
                {"connections", connections}};
}

inline Json line(const char* id, const char* at, const char* text) {
    return Json{{"id", id},    {"at", at},     {"kind", "rcon"},
                {"dir", "in"}, {"text", text}, {"author", {{"kind", "system"}, {"name", "sys"}}}};
}

// A line of run "r1" of the scenario "Morning check" ("start" and "end" marks open and close it).
inline Json runLine(const char* id, const char* at, const char* text, const char* dir, const char* mark) {
    Json l = line(id, at, text);
    l["dir"] = dir;
    l["run"] = "r1";
    l["author"] = {{"kind", "scenario"}, {"id", "sc1"}, {"name", "Morning check"}};
    if (mark) l["mark"] = mark;
    return l;
}

class ControlScreenFixture : public ::testing::Test {
protected:
    void SetUp() override {
        fake->setConnected(true);
        fake->setFeatures({"control", "controlFeedLeave"});
        features = {QStringLiteral("control"), QStringLiteral("controlFeedLeave")};
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Connected>(); }),
            controlHistoryStoreProvider.overrideWithValue(
                std::static_pointer_cast<ControlHistoryStore>(std::make_shared<NoHistory>())),
            controlHistoryUserProvider.overrideWithValue(std::optional<QString>(QStringLiteral("u1"))),
            i18n::translatorProvider.overrideWithValue(translator),
            servers::selfRightsDetailProvider.overrideWith([this](state::Ref&) { return detail; }),
            accounts::selfUserIdProvider.overrideWithValue(std::optional<QString>(QStringLiteral("u1"))),
        });
        subs.push_back(
            container->listen(ui::statusToastsProvider, [this](auto*, const ui::StatusToastState& s) {
                if (s.toast) toasts.append(s.toast->message);
            }));
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        window = std::make_unique<QWidget>();
        window->resize(1100, 700);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        env.setTranslator(&translator);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        subs.clear();
        container.reset();
        ui::setKitClock(nullptr);
        ui::setReducedMotion(false);
    }
    void open() {
        screen = new ControlScreen(QStringLiteral("s1"), QStringLiteral("c1"), QStringLiteral("Press line"),
                                   window.get());
        screen->setGeometry(0, 0, 1100, 700);
        screen->show();
        settle();
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
        }
    }
    template <class W = QWidget>
    W* find(const QString& key) const {
        return window->findChild<W*>(key);
    }
    bool waitShown(const QString& key) {
        return test::spinUntil([&] {
            settle();
            QWidget* w = find(key);
            return w && w->isVisibleTo(window.get());
        });
    }
    void tap(const QString& key) {
        QWidget* w = find(key);
        ASSERT_TRUE(w) << key.toStdString();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          w->mapTo(window.get(), w->rect().center()));
    }

    // The open server with the control channel; `owner` holds every server right.
    void serverWith(const QString& owner) {
        auto d = std::make_shared<contracts::ServerDetailPayload>();
        d->id = QStringLiteral("s1");
        d->ownerId = owner;
        contracts::ChannelPayload c;
        c.id = QStringLiteral("c1");
        c.name = QStringLiteral("Press line");
        c.type = QStringLiteral("control");
        c.conversationId = QStringLiteral("conv-c1");
        d->channels = json::List<contracts::ChannelPayload>{c};
        detail = d;
    }
    // The window point at the centre of the painted part `partKey` of a visible row, once one shows it.
    std::optional<QPoint> partPoint(ui::VirtualList* list, const QString& partKey) {
        std::optional<QPoint> at;
        test::spinUntil([&] {
            settle();
            for (const QString& row : list->visibleKeys())
                if (ui::ListItem* item = list->visibleItem(row))
                    for (const auto& part : item->parts())
                        if (part.key == partKey)
                            at = list->viewport()->mapTo(
                                window.get(), part.rect.translated(list->itemRect(row).topLeft()).center());
            return at.has_value();
        });
        return at;
    }
    bool shown(const QString& key) const {
        QWidget* w = find(key);
        return w && w->isVisibleTo(window.get());
    }

    servers::DetailPtr detail;
    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    i18n::Translator translator;
    std::unique_ptr<state::ProviderContainer> container;
    std::vector<state::ProviderSubscription> subs;
    std::unique_ptr<QWidget> window;
    ControlScreen* screen = nullptr;
    QStringList toasts;
};

}  // namespace talemo::control::test_screen
