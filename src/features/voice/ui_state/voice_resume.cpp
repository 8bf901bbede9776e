#include "features/voice/ui_state/voice_resume.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/logging/app_logger.h"
#include "core/platform/preferences.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/ref.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"

namespace talemo::voice {

namespace {

const logging::Logger& resumeLog() {
    return logging::AppLogger::root();
}

}  // namespace

QString VoiceResumeRecord::toJsonText() const {
    QJsonObject o;
    o.insert(QStringLiteral("v"), 1);
    o.insert(QStringLiteral("serverId"), serverId);
    o.insert(QStringLiteral("channelId"), channelId);
    o.insert(QStringLiteral("channelName"), channelName);
    o.insert(QStringLiteral("at"), QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC).toString(Qt::ISODateWithMs));
    if (userId) o.insert(QStringLiteral("userId"), *userId);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

std::optional<VoiceResumeRecord> VoiceResumeRecord::fromJsonText(const QString& text) {
    const auto doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    for (const char* key : {"serverId", "channelId", "channelName", "at"})
        if (!o.value(QLatin1String(key)).isString()) return std::nullopt;
    const QDateTime at = QDateTime::fromString(o.value(QLatin1String("at")).toString(), Qt::ISODateWithMs);
    if (!at.isValid()) return std::nullopt;
    VoiceResumeRecord out{.serverId = o.value(QLatin1String("serverId")).toString(),
                          .channelId = o.value(QLatin1String("channelId")).toString(),
                          .channelName = o.value(QLatin1String("channelName")).toString(),
                          .atMs = at.toMSecsSinceEpoch()};
    if (o.value(QLatin1String("userId")).isString()) out.userId = o.value(QLatin1String("userId")).toString();
    return out;
}

bool VoiceResumeRecord::isFresh(std::int64_t nowMs) const {
    const std::int64_t age = nowMs - atMs;
    return age <= maxAgeMs && age >= -maxAheadMs;
}

const state::NotifierProvider<VoiceResume> voiceResumeProvider("voiceResumeProvider");

std::optional<VoiceResumeRecord> VoiceResume::build() {
    ref().onDispose([this] { refresh_.reset(); });
    ref().listen(state::select(voiceControllerProvider, [](const VoiceUiState& s) { return s.active; }),
                 [this](const std::optional<ActiveVoiceChannel>*,
                        const std::optional<ActiveVoiceChannel>& next) { onActive(next); });
    return load();
}

std::optional<VoiceResumeRecord> VoiceResume::load() {
    platform::Preferences* prefs = ref().read(preferences::settingsPreferencesProvider);
    if (!prefs) return std::nullopt;
    const auto text = prefs->text(QString::fromLatin1(kPreferenceKey));
    if (!text) return std::nullopt;
    const auto record = VoiceResumeRecord::fromJsonText(*text);
    if (!record) {
        resumeLog().warning(QStringLiteral("voiceResume.load failed: the stored record does not decode"));
        prefs->remove(QString::fromLatin1(kPreferenceKey));
        return std::nullopt;
    }
    const std::int64_t now = ref().read(state::clockProvider)->wallNowMs();
    const qint64 ageSec = (now - record->atMs) / 1000;
    if (record->isFresh(now)) {
        resumeLog().info(QStringLiteral("voiceResume.loaded channel=%1 server=%2 ageSec=%3")
                             .arg(record->channelId, record->serverId)
                             .arg(ageSec));
        return record;
    }
    resumeLog().info(
        QStringLiteral("voiceResume.stale channel=%1 ageSec=%2").arg(record->channelId).arg(ageSec));
    prefs->remove(QString::fromLatin1(kPreferenceKey));
    return std::nullopt;
}

void VoiceResume::onActive(const std::optional<ActiveVoiceChannel>& active) {
    if (frozen_) return;
    const bool counts = active && active->kind == VoiceSurfaceKind::channel && active->serverId;
    if (!counts) {
        refresh_.reset();
        if (!last_ && !state()) return;
        last_.reset();
        clear(active ? QStringLiteral("call") : QStringLiteral("left"));
        return;
    }
    if (!last_ || last_->id != active->id)
        resumeLog().info(
            QStringLiteral("voiceResume.saved channel=%1 server=%2").arg(active->id, *active->serverId));
    last_ = active;
    save(*active);
    if (!refresh_) {
        refresh_ = ref().read(state::clockProvider)->createTimer([this] {
            if (last_) save(*last_);
        });
        refresh_->start(std::chrono::duration_cast<std::chrono::milliseconds>(refreshEvery), true);
    }
}

void VoiceResume::save(const ActiveVoiceChannel& channel) {
    VoiceResumeRecord record{.serverId = channel.serverId.value_or(QString()),
                             .channelId = channel.id,
                             .channelName = channel.name,
                             .atMs = ref().read(state::clockProvider)->wallNowMs(),
                             .userId = ref().read(accounts::selfUserIdProvider)};
    setState(record);
    platform::Preferences* prefs = ref().read(preferences::settingsPreferencesProvider);
    if (prefs && !prefs->setText(QString::fromLatin1(kPreferenceKey), record.toJsonText()))
        resumeLog().warning(QStringLiteral("voiceResume.save failed: not written"));
}

void VoiceResume::clear(const QString& reason) {
    setState(std::nullopt);
    resumeLog().info(QStringLiteral("voiceResume.cleared reason=") + reason);
    platform::Preferences* prefs = ref().read(preferences::settingsPreferencesProvider);
    if (prefs && !prefs->remove(QString::fromLatin1(kPreferenceKey)))
        resumeLog().warning(QStringLiteral("voiceResume.clear failed: not written"));
}

void VoiceResume::freeze() {
    refresh_.reset();
    last_.reset();
    frozen_ = true;
    resumeLog().info(QStringLiteral("voiceResume.frozen"));
}

void VoiceResume::clearForQuit() {
    refresh_.reset();
    last_.reset();
    clear(QStringLiteral("quit"));
}

void VoiceResume::dismiss() {
    clear(QStringLiteral("dismissed"));
}

}  // namespace talemo::voice
