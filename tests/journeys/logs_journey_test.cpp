// The user journey of sending logs: Anna opens the logs view (as the tray's "Open logs" does), filters
// "voice", and sends her logs to her open ticket. The backend keeps the zip: it holds summary.txt and
// app.log, and neither her e-mail, her password, a token nor an outside address.
#include <gtest/gtest.h>

#include <QApplication>
#include <nlohmann/json.hpp>

#include "core/logging/app_logger.h"
#include "features/logs/log_zip.h"
#include "features/view/view_controller.h"
#include "journey_fixture.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class LogsJourney : public JourneyTest {
protected:
    // What the tray's "Open logs" runs on the window's account.
    void openLogsAsTheTrayDoes() {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            if (state::ProviderContainer* graph = ui::envOf(top).container()) {
                graph->read(view::viewControllerProvider.notifier()).selectLogs();
                return;
            }
        }
        ADD_FAILURE() << "no window with an account";
    }
    Json keptLogs() { return backend().query(QStringLiteral("/support/logs")); }
};

}  // namespace

TEST_F(LogsJourney, AnnaSendsHerLogsToHerOpenTicketAndTheKeptZipHoldsNoSecrets) {
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    const std::size_t before = keptLogs().size();
    // A careless line of the client's own: her e-mail, her password, a bearer token, an API key and an
    // outside address all reach the log before she sends it.
    const QString token = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.cGxhbnRlZA.c2lnbmVk");
    logging::AppLogger::root().info(QStringLiteral("voice.debug login email=") +
                                    QString::fromLatin1(kAnna.email) + QStringLiteral(" password=") +
                                    QString::fromLatin1(kAnna.password) +
                                    QStringLiteral(" Authorization: Bearer ") + token +
                                    QStringLiteral(" x-api-key: k3y-planted-9f8e from 203.0.113.77"));
    openLogsAsTheTrayDoes();
    ASSERT_TRUE(waitShown(QStringLiteral("logs-screen")) || waitShown(QStringLiteral("logs-header")));
    type(QStringLiteral("logs-search"), QStringLiteral("voice"));
    ASSERT_TRUE(waitShown(QStringLiteral("logs-send")));
    tap(QStringLiteral("logs-send"));
    ASSERT_TRUE(waitShown(QStringLiteral("log-part-app")));
    ASSERT_TRUE(waitShown(QStringLiteral("log-part-summary")));
    // Her open ticket is offered; she picks it.
    ASSERT_TRUE(waitShown(QStringLiteral("log-target")));
    {
        // The choice field opens its menu from its button.
        auto* field = findAs<ui::AppSelectField>(QStringLiteral("log-target"));
        ASSERT_TRUE(field);
        QTest::mouseClick(field->button(), Qt::LeftButton, {}, field->button()->rect().center());
        settle();
    }
    ASSERT_TRUE(waitShown(QStringLiteral("select-option:0")));
    ASSERT_TRUE(
        waitText(QStringLiteral("select-option:0"), QStringLiteral("The voice drops after a minute")));
    tap(QStringLiteral("select-option:0"));
    tap(QStringLiteral("log-send"));
    ASSERT_TRUE(waitGone(QStringLiteral("log-send-form")));

    const Json logs = keptLogs();
    ASSERT_EQ(logs.size(), before + 1);
    const Json& log = logs.back();
    EXPECT_EQ(log["userId"], kAnna.userId);
    EXPECT_EQ(log["platform"], "linux");
    EXPECT_EQ(log["contentType"], "application/zip");
    EXPECT_TRUE(
        QString::fromStdString(log["fileName"].get<std::string>()).startsWith(QStringLiteral("talemo-log-")));
    const QByteArray zip =
        QByteArray::fromBase64(QByteArray::fromStdString(log["base64"].get<std::string>()));
    const auto entries = logs::unzipEntries(zip);
    ASSERT_TRUE(entries);
    QStringList names;
    QString all;
    for (const auto& [name, bytes] : *entries) {
        names << name;
        all += QString::fromUtf8(bytes);
    }
    ASSERT_GE(names.size(), 2);
    EXPECT_EQ(names[0], QStringLiteral("summary.txt"));
    EXPECT_EQ(names[1], QStringLiteral("app.log"));
    EXPECT_TRUE(all.contains(QStringLiteral("Приложение: talemo ")));
    EXPECT_FALSE(all.contains(QString::fromLatin1(kAnna.email)));
    EXPECT_FALSE(all.contains(QString::fromLatin1(kAnna.password)));
    EXPECT_FALSE(all.contains(QStringLiteral("Bearer ey")));
    EXPECT_FALSE(all.contains(QStringLiteral("eyJ")));
    EXPECT_FALSE(all.contains(token));
    EXPECT_FALSE(all.contains(QStringLiteral("k3y-planted-9f8e")));
    EXPECT_FALSE(all.contains(QStringLiteral("203.0.113.77")));
    // The planted line itself was sent, its secrets replaced.
    EXPECT_TRUE(all.contains(QStringLiteral("voice.debug login email=‹почта›")))
        << all.right(2000).toStdString();

    // The log is attached to her ticket with an empty reply.
    const Json tickets = backend().query(QStringLiteral("/support/tickets"));
    bool attached = false;
    for (const auto& t : tickets) {
        if (t["subject"] != "The voice drops after a minute") continue;
        for (const auto& m : t["thread"])
            if (m.contains("logId") && m["logId"] == log["id"]) attached = m["body"] == "";
    }
    EXPECT_TRUE(attached);
}
