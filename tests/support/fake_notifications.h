#pragma once

// A desktop notification service of the tests' own (org.freedesktop.Notifications) on the session bus,
// over a connection of its own so that the client's calls travel over the bus as they would to a desktop's
// service. It records what it is asked and can hold Notify's answers back.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <utility>
#include <vector>

namespace talemo::test {

class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        quint32 id = 0;
        quint32 replaces = 0;
        QString summary, body;
        QStringList actions;
        QVariantMap hints;
    };

    // The one service of the process, registered on first use.
    static FakeNotifications& instance();

    std::vector<Shown> shown;
    std::vector<quint32> closed;
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    // Held Notify answers: the call and the id it will get.
    bool holdAnswers = false;
    std::vector<std::pair<QDBusMessage, quint32>> held;

    void release();
    // "ActionInvoked" (id, action) or "NotificationClosed" (id, reason).
    void emitSignal(const char* name, const QVariantList& args);

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    quint32 Notify(const QString& app, quint32 replaces, const QString& icon, const QString& summary,
                   const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout,
                   const QDBusMessage& message);
    void CloseNotification(quint32 id) { closed.push_back(id); }

private:
    quint32 next_ = 1;
};

}  // namespace talemo::test
