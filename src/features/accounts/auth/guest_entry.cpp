#include "features/accounts/auth/guest_entry.h"

#include <exception>

#include <limits>
#include <nlohmann/json.hpp>
#include "core/logging/app_logger.h"
#include "core/platform/preferences.h"

namespace talemo::accounts {

namespace {

QString keyOf(const QString& userId) {
    return QStringLiteral("guest.entry.") + userId;
}

std::optional<QString> nonEmptyText(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    QString text = QString::fromStdString(found->get<std::string>());
    if (text.isEmpty()) return std::nullopt;
    return text;
}

QString textOr(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return {};
    return QString::fromStdString(found->get<std::string>());
}

bool isText(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string();
}

void warn(const char* step, const QString& error) {
    logging::AppLogger::root().warning(QStringLiteral("guest entry.") + QLatin1String(step) +
                                       QStringLiteral(".failed: ") + error);
}

QString whatOf(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

}  // namespace

GuestEntry GuestEntry::copyWith(const Changes& c) const {
    GuestEntry next = *this;
    if (c.serverId) next.serverId = *c.serverId;
    if (c.channelId) next.channelId = (*c.channelId)();
    if (c.serverName) next.serverName = *c.serverName;
    if (c.serverIconId) next.serverIconId = *c.serverIconId;
    if (c.channelName) next.channelName = *c.channelName;
    if (c.minutes) next.minutes = (*c.minutes)();
    if (c.ended) next.ended = (*c.ended)();
    return next;
}

std::optional<GuestEntry> GuestEntry::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const bool call = nonEmptyText(value, "callCode").has_value();
    const bool invite = nonEmptyText(value, "inviteCode").has_value() && isText(value, "serverId");
    if (!call && !invite) return std::nullopt;
    GuestEntry entry;
    entry.inviteCode = textOr(value, "inviteCode");
    entry.serverId = textOr(value, "serverId");
    entry.channelId = nonEmptyText(value, "channelId");
    entry.serverIconId = nonEmptyText(value, "serverIconId");
    entry.callCode = nonEmptyText(value, "callCode");
    entry.ended = nonEmptyText(value, "ended");
    entry.serverName = nonEmptyText(value, "serverName");
    entry.channelName = nonEmptyText(value, "channelName");
    const auto minutes = value.find("minutes");
    if (minutes != value.end()) {
        if (minutes->is_number_unsigned()) {
            const auto m = minutes->get<std::uint64_t>();
            if (m <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) entry.minutes = int(m);
        } else if (minutes->is_number_integer()) {
            const auto m = minutes->get<std::int64_t>();
            if (m >= 0 && m <= std::numeric_limits<int>::max()) entry.minutes = int(m);
        }
    }
    return entry;
}

Json GuestEntry::toJson() const {
    Json out = Json::object();
    const auto put = [&out](const char* key, const std::optional<QString>& value) {
        if (value) out[key] = value->toStdString();
    };
    out["inviteCode"] = inviteCode.toStdString();
    out["serverId"] = serverId.toStdString();
    put("channelId", channelId);
    put("serverName", serverName);
    put("serverIconId", serverIconId);
    put("channelName", channelName);
    if (minutes) out["minutes"] = *minutes;
    put("callCode", callCode);
    put("ended", ended);
    return out;
}

QCoro::Task<> saveGuestEntry(QString userId, GuestEntry entry) {
    try {
        const QString text = QString::fromStdString(entry.toJson().dump());
        if (!platform::Preferences::instance().setText(keyOf(userId), text))
            warn("save", QStringLiteral("the preferences were not written"));
    } catch (const std::exception& e) {
        warn("save", whatOf(e));
    }
    co_return;
}

QCoro::Task<std::optional<GuestEntry>> loadGuestEntry(QString userId) {
    try {
        const auto text = platform::Preferences::instance().text(keyOf(userId));
        if (!text) co_return std::nullopt;
        co_return GuestEntry::fromJson(Json::parse(text->toStdString()));
    } catch (const std::exception& e) {
        warn("load", whatOf(e));
    }
    co_return std::nullopt;
}

QCoro::Task<> forgetGuestEntry(QString userId) {
    try {
        platform::Preferences::instance().remove(keyOf(userId));
    } catch (const std::exception& e) {
        warn("forget", whatOf(e));
    }
    co_return;
}

QCoro::Task<> replaceGuestEntry(std::optional<QString> replaced, QString userId, GuestEntry entry) {
    if (replaced && *replaced != userId) co_await forgetGuestEntry(*replaced);
    co_await saveGuestEntry(std::move(userId), std::move(entry));
}

}  // namespace talemo::accounts
