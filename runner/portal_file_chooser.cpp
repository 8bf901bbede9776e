#include "portal_file_chooser.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QRandomGenerator>
#include <QUrl>

namespace talemo::runner {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
// The portal answers the call at once (the dialog follows in its Response); a portal being started by the
// bus may take a moment.
constexpr int kCallTimeoutMs = 15000;

}  // namespace

// One filter of the chooser: a name and (0: glob pattern, 1: MIME type) rules.
struct PortalFilterRule {
    uint kind = 0;
    QString pattern;
};
struct PortalFilter {
    QString name;
    QList<PortalFilterRule> rules;
};

}  // namespace talemo::runner

Q_DECLARE_METATYPE(talemo::runner::PortalFilterRule)
Q_DECLARE_METATYPE(talemo::runner::PortalFilter)

namespace talemo::runner {

QDBusArgument& operator<<(QDBusArgument& argument, const PortalFilterRule& rule) {
    argument.beginStructure();
    argument << rule.kind << rule.pattern;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalFilterRule& rule) {
    argument.beginStructure();
    argument >> rule.kind >> rule.pattern;
    argument.endStructure();
    return argument;
}
QDBusArgument& operator<<(QDBusArgument& argument, const PortalFilter& filter) {
    argument.beginStructure();
    argument << filter.name << filter.rules;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalFilter& filter) {
    argument.beginStructure();
    argument >> filter.name >> filter.rules;
    argument.endStructure();
    return argument;
}

namespace {

void registerTypes() {
    static const bool done = [] {
        qDBusRegisterMetaType<PortalFilterRule>();
        qDBusRegisterMetaType<QList<PortalFilterRule>>();
        qDBusRegisterMetaType<PortalFilter>();
        qDBusRegisterMetaType<QList<PortalFilter>>();
        return true;
    }();
    (void)done;
}

// The uris of a Response: an "as", which may still be wrapped as a D-Bus argument.
QStringList urisOf(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        QStringList out;
        value.value<QDBusArgument>() >> out;
        return out;
    }
    return value.toStringList();
}

}  // namespace

PortalFileChooser::PortalFileChooser(std::function<void(QStringList)> done, std::function<void()> unavailable)
    : done_(std::move(done)), unavailable_(std::move(unavailable)) {}

void PortalFileChooser::ask(const Request& request, std::function<void(QStringList)> done,
                            std::function<void()> unavailable) {
    auto* chooser = new PortalFileChooser(std::move(done), std::move(unavailable));
    chooser->start(request);
}

void PortalFileChooser::start(const Request& request) {
    registerTypes();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        giveUp();
        return;
    }
    // The request object is named by the caller's token; listening before the call leaves no gap for a
    // quick answer.
    const QString token = QStringLiteral("talemo%1").arg(QRandomGenerator::global()->generate());
    QString sender = bus.baseService();
    sender.remove(0, sender.startsWith(QLatin1Char(':')) ? 1 : 0).replace(QLatin1Char('.'), QLatin1Char('_'));
    listenOn(kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);

    QVariantMap options{{QStringLiteral("handle_token"), token}, {QStringLiteral("modal"), true}};
    if (!request.save) {
        options.insert(QStringLiteral("multiple"), request.multiple);
        options.insert(QStringLiteral("directory"), request.folders);
    } else if (!request.suggestedName.isEmpty()) {
        options.insert(QStringLiteral("current_name"), request.suggestedName);
    }
    if (!request.extensions.isEmpty()) {
        PortalFilter filter{request.filterLabel.isEmpty() ? QStringLiteral("Files") : request.filterLabel,
                            {}};
        for (const QString& extension : request.extensions)
            filter.rules.push_back({0, QStringLiteral("*.") + extension});
        options.insert(QStringLiteral("filters"), QVariant::fromValue(QList<PortalFilter>{filter}));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, kPath, kInterface, request.save ? QStringLiteral("SaveFile") : QStringLiteral("OpenFile"));
    call << request.parentWindow << request.title << options;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* pending) {
        pending->deleteLater();
        const QDBusMessage reply = pending->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            giveUp();
            return;
        }
        // An older portal names the request object itself.
        const QString handle = reply.arguments().first().value<QDBusObjectPath>().path();
        if (!handle.isEmpty() && handle != listening_) listenOn(handle);
    });
}

bool PortalFileChooser::listenOn(const QString& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!listening_.isEmpty())
        bus.disconnect(kService, listening_, kRequest, QStringLiteral("Response"), this,
                       SLOT(onResponse(uint, QVariantMap)));
    listening_ = path;
    return bus.connect(kService, path, kRequest, QStringLiteral("Response"), this,
                       SLOT(onResponse(uint, QVariantMap)));
}

void PortalFileChooser::onResponse(uint response, const QVariantMap& results) {
    QStringList paths;
    // 0: chosen; 1: cancelled; 2: ended otherwise.
    if (response == 0) {
        for (const QString& uri : urisOf(results.value(QStringLiteral("uris")))) {
            const QUrl url(uri);
            if (url.isLocalFile()) paths << url.toLocalFile();
        }
    }
    finish(paths);
}

void PortalFileChooser::finish(const QStringList& paths) {
    if (finished_) return;
    finished_ = true;
    if (!listening_.isEmpty())
        QDBusConnection::sessionBus().disconnect(kService, listening_, kRequest, QStringLiteral("Response"),
                                                 this, SLOT(onResponse(uint, QVariantMap)));
    if (done_) done_(paths);
    deleteLater();
}

void PortalFileChooser::giveUp() {
    if (finished_) return;
    finished_ = true;
    if (!listening_.isEmpty())
        QDBusConnection::sessionBus().disconnect(kService, listening_, kRequest, QStringLiteral("Response"),
                                                 this, SLOT(onResponse(uint, QVariantMap)));
    if (unavailable_) unavailable_();
    deleteLater();
}

}  // namespace talemo::runner
