#include "global_shortcuts.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <algorithm>
#include <utility>

namespace {

// One shortcut as the portal takes and answers it: (sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

}  // namespace

Q_DECLARE_METATYPE(PortalShortcut)

namespace talemo::runner {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
// Only the method call's own answer is bounded; the request's Response may wait for the user.
constexpr int kCallTimeoutMs = 10000;

QString handleOf(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return handleOf(value.value<QDBusVariant>().variant());
    return value.toString();
}

}  // namespace

bool isWaylandSession(const QProcessEnvironment& environment) {
    return environment.value(QStringLiteral("XDG_SESSION_TYPE"))
                   .compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0 ||
           !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

GlobalShortcuts::GlobalShortcuts(Handlers handlers, QObject* parent)
    : QObject(parent), handlers_(std::move(handlers)) {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.connect(kService, QString(), kRequest, QStringLiteral("Response"), this,
                SLOT(onResponse(uint, QVariantMap, QDBusMessage)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("Deactivated"), this,
                SLOT(onDeactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
}

GlobalShortcuts::~GlobalShortcuts() {
    close();
}

void GlobalShortcuts::bind(const QVariantList& shortcuts) {
    wanted_ = shortcuts;
    if (failed_) {
        fail(QStringLiteral("the portal failed before"));
        return;
    }
    if (!QDBusConnection::sessionBus().isConnected()) {
        fail(QStringLiteral("no session bus"));
        return;
    }
    switch (step_) {
        case Step::none:
            createSession();
            return;
        case Step::creating:
        case Step::binding:
            return;  // the newest list is bound once the answer in flight is in
        case Step::bound:
            if (wanted_ == bound_) return;
            // A session binds its shortcuts once; a changed list gets a session of its own.
            close();
            createSession();
            return;
    }
}

void GlobalShortcuts::close() {
    releaseAll();
    if (!session_.isEmpty()) {
        QDBusConnection::sessionBus().asyncCall(
            QDBusMessage::createMethodCall(kService, session_, kSession, QStringLiteral("Close")));
    }
    session_.clear();
    pendingRequest_.clear();
    bound_.clear();
    step_ = Step::none;
}

QString GlobalShortcuts::requestPath(const QString& token) const {
    // The portal's request objects are named after the caller's unique name: ":1.42" gives "1_42".
    QString sender = QDBusConnection::sessionBus().baseService();
    sender.remove(0, sender.startsWith(u':') ? 1 : 0).replace(u'.', u'_');
    return kPath + QStringLiteral("/request/") + sender + u'/' + token;
}

void GlobalShortcuts::request(const QString& method, const QList<QVariant>& arguments, const QString& token) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    pendingRequest_ = requestPath(token);
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        if (reply.type() != QDBusMessage::ReplyMessage) {
            fail(method + QStringLiteral(": ") + reply.errorName() + QStringLiteral(" ") +
                 reply.errorMessage());
            return;
        }
        // Older portals name the request differently from the one asked for; theirs is the one that answers.
        if (!reply.arguments().isEmpty()) {
            const QString handle = handleOf(reply.arguments().first());
            if (!handle.isEmpty()) pendingRequest_ = handle;
        }
    });
}

void GlobalShortcuts::createSession() {
    step_ = Step::creating;
    const QString token = QStringLiteral("talemo_%1").arg(++tokens_);
    const QVariantMap options{
        {QStringLiteral("handle_token"), token},
        {QStringLiteral("session_handle_token"), QStringLiteral("talemo_session_%1").arg(tokens_)}};
    request(QStringLiteral("CreateSession"), {options}, token);
}

void GlobalShortcuts::bindShortcuts() {
    step_ = Step::binding;
    bound_ = wanted_;
    PortalShortcuts shortcuts;
    for (const QVariant& item : bound_) {
        const QVariantMap map = item.toMap();
        const QString id = map.value(QStringLiteral("id")).toString();
        if (id.isEmpty()) continue;
        QVariantMap properties{
            {QStringLiteral("description"), map.value(QStringLiteral("description")).toString()}};
        const QString trigger = map.value(QStringLiteral("trigger")).toString();
        if (!trigger.isEmpty()) properties.insert(QStringLiteral("preferred_trigger"), trigger);
        shortcuts.push_back({id, properties});
    }
    const QString token = QStringLiteral("talemo_%1").arg(++tokens_);
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString(),
             QVariantMap{{QStringLiteral("handle_token"), token}}},
            token);
}

void GlobalShortcuts::onResponse(uint response, const QVariantMap& results, const QDBusMessage& message) {
    if (pendingRequest_.isEmpty() || message.path() != pendingRequest_) return;
    pendingRequest_.clear();
    if (response != 0) {
        fail(QStringLiteral("refused (%1)").arg(response));
        return;
    }
    if (step_ == Step::creating) {
        session_ = handleOf(results.value(QStringLiteral("session_handle")));
        if (session_.isEmpty()) {
            fail(QStringLiteral("no session handle"));
            return;
        }
        bindShortcuts();
    } else if (step_ == Step::binding) {
        step_ = Step::bound;
        // The list changed while it was being bound: bind the newest one.
        if (wanted_ != bound_) bind(wanted_);
    }
}

std::vector<QString> GlobalShortcuts::heldKeys(const QString& id) const {
    for (const QVariant& item : bound_) {
        const QVariantMap map = item.toMap();
        if (map.value(QStringLiteral("id")).toString() != id) continue;
        std::vector<QString> keys;
        for (const QVariant& key : map.value(QStringLiteral("keys")).toList()) {
            if (!key.toString().isEmpty()) keys.push_back(key.toString());
        }
        return keys;
    }
    return {};
}

void GlobalShortcuts::onActivated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                  const QVariantMap&) {
    if (session.path() != session_ || session_.isEmpty() || held_.contains(id)) return;
    const auto keys = heldKeys(id);
    if (keys.empty()) return;
    held_.push_back(id);
    if (!handlers_.transition) return;
    for (const QString& key : keys) handlers_.transition(key, true);
}

void GlobalShortcuts::onDeactivated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                    const QVariantMap&) {
    if (session_.isEmpty() || session.path() != session_ || !held_.removeOne(id)) return;
    letGo(id);
}

void GlobalShortcuts::letGo(const QString& id) {
    auto keys = heldKeys(id);
    std::reverse(keys.begin(), keys.end());
    if (!handlers_.transition) return;
    for (const QString& key : keys) handlers_.transition(key, false);
}

void GlobalShortcuts::releaseAll() {
    const QStringList held = std::exchange(held_, {});
    for (auto it = held.rbegin(); it != held.rend(); ++it) letGo(*it);
}

void GlobalShortcuts::fail(const QString& why) {
    releaseAll();
    session_.clear();
    pendingRequest_.clear();
    step_ = Step::none;
    failed_ = true;
    if (handlers_.failed) handlers_.failed(why);
}

}  // namespace talemo::runner
