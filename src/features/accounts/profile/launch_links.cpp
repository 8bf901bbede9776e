#include "features/accounts/profile/launch_links.h"

#include "core/logging/app_logger.h"
#include "core/platform/native_channels.h"
#include "core/platform/preferences.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"
#include "core/state/ref.h"

namespace talemo::accounts {

struct LaunchLinkSource::HostStream {
    platform::StreamSubscription subscription;
};

std::optional<QString> StoredPending::restore(
    std::int64_t nowMs, const std::function<std::optional<QString>(const QString&)>& check) const {
    try {
        auto& prefs = platform::Preferences::instance();
        const auto value = prefs.text(QString::fromLatin1(valueKey));
        const auto at = prefs.integer(QString::fromLatin1(atKey));
        if (!value || !at) return std::nullopt;
        const std::int64_t age = nowMs - *at;
        if (age >= 0 && age <= keepForMs) return check(*value);
        persist(std::nullopt, nowMs);
    } catch (...) {
        logging::AppLogger::root().warning(QString::fromLatin1(logPrefix) +
                                           QStringLiteral(".restore.error: ") +
                                           state::errorText(std::current_exception()));
    }
    return std::nullopt;
}

void StoredPending::persist(const std::optional<QString>& value, std::int64_t nowMs) const {
    auto& prefs = platform::Preferences::instance();
    if (!value) {
        prefs.remove(QString::fromLatin1(valueKey));
        prefs.remove(QString::fromLatin1(atKey));
        return;
    }
    const bool kept = prefs.setText(QString::fromLatin1(valueKey), *value) &&
                      prefs.setInteger(QString::fromLatin1(atKey), nowMs);
    if (!kept)
        logging::AppLogger::root().warning(
            QString::fromLatin1(logPrefix) +
            QStringLiteral(".persist.error: the preferences did not store it"));
}

std::optional<QString> StoredPending::stored() const {
    return platform::Preferences::instance().text(QString::fromLatin1(valueKey));
}

void followLaunchLinks(const state::Ref& ref, std::function<bool()> alive,
                       std::function<void(const QString&)> offer, std::function<bool(const QString&)> accepts,
                       std::function<void()> restore) {
    auto& source = LaunchLinkSource::instance();
    const auto id = source.listen([alive, offer, accepts](const QString& link) {
        if (!alive() || !accepts(link)) return false;
        offer(link);
        return true;
    });
    ref.onDispose([id] { LaunchLinkSource::instance().unlisten(id); });
    state::scheduleMicrotask([alive, offer, accepts = std::move(accepts), restore = std::move(restore)] {
        if (!alive()) return;
        auto& links = LaunchLinkSource::instance();
        // The launch link is taken once per process: a later graph (another account) falls back to the
        // stored pair. A link handed over before this listened comes after it, as it came later.
        const auto launch = links.takeInitial(accepts);
        const std::vector<QString> handed = links.takeUnclaimed(accepts);
        if (launch) offer(*launch);
        for (const QString& link : handed) offer(link);
        if (!launch && handed.empty()) restore();
    });
}

LaunchLinkSource& LaunchLinkSource::instance() {
    static LaunchLinkSource source;
    return source;
}

void LaunchLinkSource::setInitial(std::optional<QString> link) {
    initial_ = std::move(link);
}

std::optional<QString> LaunchLinkSource::takeInitial(const std::function<bool(const QString&)>& accepts) {
    if (!initial_ || !accepts(*initial_)) return std::nullopt;
    return std::exchange(initial_, std::nullopt);
}

std::uint64_t LaunchLinkSource::listen(Listener listener) {
    const auto id = next_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void LaunchLinkSource::unlisten(std::uint64_t id) {
    listeners_.erase(id);
}

void LaunchLinkSource::deliver(const QString& link) {
    const auto listeners = listeners_;
    bool taken = false;
    for (const auto& [id, listener] : listeners) {
        if (listeners_.count(id) && listener(link)) taken = true;
    }
    if (taken) return;
    // Kept for a listener to come; a start that is handed many links keeps the newest few.
    constexpr std::size_t kKept = 8;
    unclaimed_.push_back(link);
    if (unclaimed_.size() > kKept) unclaimed_.erase(unclaimed_.begin());
}

std::vector<QString> LaunchLinkSource::takeUnclaimed(const std::function<bool(const QString&)>& accepts) {
    std::vector<QString> taken;
    std::vector<QString> kept;
    for (QString& link : unclaimed_) (accepts(link) ? taken : kept).push_back(std::move(link));
    unclaimed_ = std::move(kept);
    return taken;
}

std::optional<QString> LaunchLinkSource::linkOf(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        const QString text = argument.trimmed();
        if (!text.isEmpty() && !text.startsWith(u'-')) return text;
    }
    return std::nullopt;
}

void LaunchLinkSource::deliverHandOver(const QVariant& arguments) {
    QStringList texts;
    if (const auto single = platform::channelText(arguments)) {
        texts << *single;
    } else if (platform::isChannelList(arguments)) {
        for (const QVariant& item : arguments.toList()) {
            if (const auto text = platform::channelText(item)) texts << *text;
        }
    }
    if (const auto link = linkOf(texts)) deliver(*link);
}

void LaunchLinkSource::listenToHost() {
    host_ = std::make_shared<HostStream>();
    host_->subscription = platform::NativeChannels::instance().listen(
        QStringLiteral("talemo/deep_links"), {}, {}, [this](const platform::ChannelEvent& event) {
            switch (event.kind) {
                case platform::ChannelEvent::Kind::Data:
                    deliverHandOver(event.data);
                    break;
                case platform::ChannelEvent::Kind::Error:
                    logging::AppLogger::root().warning(QStringLiteral("profiles deepLink.stream.error: ") +
                                                       platform::channelErrorText(event.error));
                    break;
                case platform::ChannelEvent::Kind::End:
                case platform::ChannelEvent::Kind::NoHandler:
                    break;  // no deep links on this host: only the launch link and a stored id count
            }
        });
}

}  // namespace talemo::accounts
