#include "features/profile/launch_links.h"

#include "core/logging/app_logger.h"
#include "core/platform/native_channels.h"

namespace talemo::profile {

struct LaunchLinkSource::HostStream {
    platform::StreamSubscription subscription;
};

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
    for (const auto& [id, listener] : listeners) {
        if (listeners_.count(id)) listener(link);
    }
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

}  // namespace talemo::profile
