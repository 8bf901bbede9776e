// The voice controller's operations behind the call view: the stage's focus and strip, streams watched in
// place, and the own media and stream windows that the media client provides.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <stdexcept>

#include "core/i18n/i18n_providers.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/voice_ops.h"
#include "core/state/owned.h"
#include "core/state/ref.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/server_display_names.h"
#include "features/voice/presence/voice_presence_store.h"
#include "features/voice/ui_state/popout_window_host.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/voice_engine.h"

namespace talemo::voice {

namespace {

const logging::Logger& callViewLog() {
    return logging::AppLogger::root();
}

void notAvailable(const char* what) {
    callViewLog().info(QStringLiteral("voice.%1 not available").arg(QLatin1String(what)));
}

}  // namespace

// An empty id clears the focus like none; a focus on a picture that is not shown goes back to the grid.
void VoiceController::setFocusedStream(std::optional<QString> userId) {
    if (userId && userId->isEmpty()) userId.reset();
    if (state().focusedStreamUserId == userId) return;
    VoiceUiState next = state();
    next.focusedStreamUserId = std::move(userId);
    dropStaleFocus(next);
    dropStaleStreams(next);
    setState(std::move(next));
}

void VoiceController::toggleFocusedStrip() {
    VoiceUiState next = state();
    next.focusedStripVisible = !next.focusedStripVisible;
    setState(std::move(next));
}

// Without an engine (a container whose voice could not start) the watched set is kept here.
void VoiceController::watchStream(const QString& userId) {
    if (engine_) {
        // A stream watched again from its ended card is announced by the presence listener.
        const bool ended = engine_->presence().state().endedStreamUserIds.contains(userId);
        engine_->presence().watchStream(userId);
        if (!ended) announceWatching(userId, true);
        return;
    }
    VoiceUiState next = state();
    next.presence.watchedStreamUserIds = next.presence.watchedStreamUserIds.with(userId);
    setState(std::move(next));
}

void VoiceController::stopWatchingStream(const QString& userId) {
    if (engine_) {
        engine_->presence().stopWatchingStream(userId);
        announceWatching(userId, false);
    } else {
        VoiceUiState next = state();
        next.presence.watchedStreamUserIds = next.presence.watchedStreamUserIds.without(userId);
        setState(std::move(next));
    }
    if (state().focusedStreamUserId == userId) setFocusedStream(std::nullopt);
}

void VoiceController::dismissEndedStream(const QString& userId) {
    if (!engine_) return notAvailable("dismissEndedStream");
    engine_->presence().dismissEndedStream(userId);
}

void VoiceController::beginStreamPreview(const QString& userId) {
    if (previews_.contains(userId)) return;
    previews_.insert(userId);
    VoiceUiState next = state();
    next.previewUserIds = previews_;
    setState(std::move(next));
    reconcileRemote();
}

void VoiceController::endStreamPreview(const QString& userId) {
    if (!previews_.remove(userId)) return;
    VoiceUiState next = state();
    next.previewUserIds = previews_;
    setState(std::move(next));
    reconcileRemote();
}

void VoiceController::setFullscreenStream(std::optional<QString> userId) {
    if (userId && userId->isEmpty()) userId.reset();
    if (state().fullscreenStreamUserId == userId) return;
    VoiceUiState next = state();
    next.fullscreenStreamUserId = std::move(userId);
    dropStaleFocus(next);
    dropStaleStreams(next);
    setState(std::move(next));
}

void VoiceController::setOwnStreamShown(bool shown) {
    if (state().ownStreamShown == shown) return;
    VoiceUiState next = state();
    next.ownStreamShown = shown;
    dropStaleFocus(next);
    dropStaleStreams(next);
    setState(std::move(next));
}

// ---- the stream pop-out window

namespace {

const contracts::VoiceParticipant* participantIn(const VoiceUiState& s, const QString& channelId,
                                                 const QString& userId) {
    const Roster* roster = s.presence.rosterOf(channelId);
    if (!roster) return nullptr;
    for (const auto& p : *roster)
        if (p.userId == userId) return &p;
    return nullptr;
}

QString jsonText(const QString& s) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// The pop-out's start record, its keys in their fixed order (QJsonObject would sort them); the volume
// is a real number.
QString popoutInitText(const contracts::VoiceStreamViewerToken& token, const QString& channelId,
                       const QString& userId, const QString& name, bool isSelf, double volume, bool muted,
                       const QString& locale) {
    const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral(
               "{\"token\":%1,\"url\":%2,\"roomName\":%3,\"channelId\":%4,\"targetUserId\":%5,"
               "\"targetName\":%6,\"isSelf\":%7,\"streamVolume\":%8,\"streamMuted\":%9,\"locale\":%10}")
        .arg(jsonText(token.token), jsonText(token.url), jsonText(token.roomName), jsonText(channelId),
             jsonText(userId), jsonText(name), flag(isSelf), QString::number(volume, 'f', 1), flag(muted))
        .arg(jsonText(locale));
}

}  // namespace

QCoro::Task<> VoiceController::popOutStream(QString userId) {
    const VoiceUiState s = state();
    // A channel or a direct call: the viewer token is asked for the place the user is in.
    if (!s.active) co_return;
    const QString channelId = s.active->id;
    const contracts::VoiceParticipant* who = participantIn(s, channelId, userId);
    if (!who) co_return;
    // The window's title: the person's name in the open server, else the username.
    QString name = who->username;
    try {
        const servers::DisplayNames names = ref().read(servers::serverDisplayNamesProvider);
        if (const QString* shown = names.find(userId); shown && !shown->isEmpty()) name = *shown;
    } catch (const std::exception&) {
        // A graph without the servers feature: the username.
    }
    const std::uint64_t generation = ++popoutGeneration_;
    const auto overtaken = [this, generation] { return popoutGeneration_ != generation; };
    const auto host = ref().read(popoutWindowHostProvider);
    const auto& auth = ref().read(accounts::authControllerProvider);
    const bool isSelf = auth.user && auth.user->id == userId;
    const auto audio = ref().read(preferences::settingsControllerProvider).participantAudio(userId);
    const QString locale = ref().read(i18n::translatorProvider).language();
    try {
        if (!host) throw std::runtime_error("no pop-out windows in this process");
        auto asking =
            state::owned(aliveToken(), ref().read(net::voiceOpsProvider).voiceStreamViewerToken(channelId));
        const contracts::VoiceStreamViewerToken token = co_await asking;
        // Closed or popped out again meanwhile: the later request decides.
        if (overtaken()) co_return;
        const QString init = popoutInitText(token, channelId, userId, name, isSelf,
                                            double(audio.streamVolume), audio.streamMuted, locale);
        auto adopt = [this, userId](std::int64_t windowId) {
            VoiceUiState next = state();
            next.poppedOutStreamUserId = userId;
            next.popoutWindowId = windowId;
            next.fullscreenStreamUserId.reset();
            setState(std::move(next));
            reconcileRemote();
        };
        if (const std::optional<std::int64_t> kept = keptPopoutWindow_) {
            try {
                auto reinit = state::owned(aliveToken(),
                                           host->invoke(*kept, QStringLiteral("streamPopout:reinit"), init));
                co_await reinit;
                if (overtaken()) co_return;
                host->setTitle(*kept, name);
                host->show(*kept);
                adopt(*kept);
                co_return;
            } catch (const std::exception& e) {
                callViewLog().warning(
                    QStringLiteral("voice.popOutStream.reuseFailed: %1").arg(QString::fromUtf8(e.what())));
                keptPopoutWindow_.reset();
            }
        }
        const std::int64_t windowId = host->create(init);
        host->setFrame(windowId, QRect(0, 0, 960, 600));
        host->center(windowId);
        host->setTitle(windowId, name);
        host->show(windowId);
        keptPopoutWindow_ = windowId;
        adopt(windowId);
    } catch (const std::exception& e) {
        callViewLog().warning(
            QStringLiteral("voice.popOutStream.failed: %1").arg(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<> VoiceController::standbyPopoutWindow() {
    if (state().popoutWindowId) {
        VoiceUiState next = state();
        next.popoutWindowId.reset();
        setState(std::move(next));
    }
    const std::optional<std::int64_t> kept = keptPopoutWindow_;
    const auto host = ref().read(popoutWindowHostProvider);
    if (!kept || !host) co_return;
    try {
        host->hide(*kept);
        auto standby = host->invoke(*kept, QStringLiteral("streamPopout:standby"), QString());
        co_await std::move(standby);
    } catch (...) {
        // The window drains on its own; nothing here depends on its answer.
    }
}

QCoro::Task<> VoiceController::closeStreamPopout() {
    const std::uint64_t generation = ++popoutGeneration_;
    auto standby = state::owned(aliveToken(), standbyPopoutWindow());
    co_await standby;
    // A pop-out made while the window drained is shown and stays known.
    if (popoutGeneration_ != generation || !state().poppedOutStreamUserId) co_return;
    VoiceUiState next = state();
    next.poppedOutStreamUserId.reset();
    setState(std::move(next));
    reconcileRemote();
}

void VoiceController::handlePopoutCommand(const QVariantMap& command) {
    const QString type = command.value(QStringLiteral("type")).toString();
    const std::optional<QString> user = state().poppedOutStreamUserId;
    const QVariant value = command.value(QStringLiteral("value"));
    const auto close = [this] {
        const state::Owner owner(aliveToken());
        state::spawnFor(owner)(closeStreamPopout(), QStringLiteral("voice.popout.close"));
    };
    if (type == QLatin1String("popoutClosed")) {
        ++popoutGeneration_;
        if (!user && !state().popoutWindowId) return;
        VoiceUiState next = state();
        next.poppedOutStreamUserId.reset();
        next.popoutWindowId.reset();
        setState(std::move(next));
        reconcileRemote();
    } else if (type == QLatin1String("popIn")) {
        close();
    } else if (type == QLatin1String("stopWatching")) {
        if (user) stopWatchingStream(*user);
        close();
    } else if (type == QLatin1String("stopStreaming")) {
        const auto alive = aliveToken();
        auto stopThenClose = [](VoiceController* self, state::AliveToken alive) -> QCoro::Task<> {
            auto stopping = state::owned(alive, self->stopScreenShare());
            co_await stopping;
            auto closing = self->closeStreamPopout();
            co_await std::move(closing);
        };
        state::spawnFor(aliveToken())(stopThenClose(this, alive),
                                      QStringLiteral("voice.popout.stopStreaming"));
    } else if (type == QLatin1String("setStreamVolume")) {
        const auto kind = value.typeId();
        if (!user || (kind != QMetaType::Double && kind != QMetaType::Int && kind != QMetaType::LongLong))
            return;
        ref()
            .read(preferences::settingsControllerProvider.notifier())
            .setParticipantStreamVolume(*user, value.toDouble());
    } else if (type == QLatin1String("setStreamMuted")) {
        if (!user || value.typeId() != QMetaType::Bool) return;
        ref()
            .read(preferences::settingsControllerProvider.notifier())
            .setParticipantStreamMuted(*user, value.toBool());
    }
}

void VoiceController::onPopoutMessage(const QString& message, const QString& argument) {
    if (message != QLatin1String("streamPopout:command")) return;
    const QJsonDocument doc = QJsonDocument::fromJson(argument.toUtf8());
    if (!doc.isObject()) return;
    handlePopoutCommand(doc.object().toVariantMap());
}

void VoiceController::pushPopoutState() {
    const std::optional<QString> user = state().poppedOutStreamUserId;
    const std::optional<std::int64_t> kept = keptPopoutWindow_;
    const auto host = ref().read(popoutWindowHostProvider);
    if (!user || !kept || !host) return;
    const auto audio = ref().read(preferences::settingsControllerProvider).participantAudio(*user);
    const QJsonDocument doc(QJsonObject{{QStringLiteral("streamVolume"), qint64(audio.streamVolume)},
                                        {QStringLiteral("streamMuted"), audio.streamMuted}});
    auto send = [](std::shared_ptr<PopoutWindowHost> host, std::int64_t windowId, QString text,
                   VoiceController* self, state::AliveToken alive) -> QCoro::Task<> {
        try {
            auto invoking =
                state::owned(alive, host->invoke(windowId, QStringLiteral("streamPopout:state"), text));
            co_await invoking;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            // The window is gone: the next pop-out makes a new one.
            self->keptPopoutWindow_.reset();
            if (self->state().poppedOutStreamUserId || self->state().popoutWindowId) {
                VoiceUiState next = self->state();
                next.poppedOutStreamUserId.reset();
                next.popoutWindowId.reset();
                self->setState(std::move(next));
                self->reconcileRemote();
            }
        }
    };
    state::spawnFor(aliveToken())(
        send(host, *kept, QString::fromUtf8(doc.toJson(QJsonDocument::Compact)), this, aliveToken()),
        QStringLiteral("voice.popout.state"));
}

// The popped-out streamer left the channel or stopped sharing, or the user left: the window goes to standby.
void VoiceController::syncPopout() {
    const VoiceUiState& s = state();
    if (!s.poppedOutStreamUserId) return;
    const contracts::VoiceParticipant* who =
        s.active ? participantIn(s, s.active->id, *s.poppedOutStreamUserId) : nullptr;
    if (who && who->streaming) return;
    state::spawnFor(aliveToken())(closeStreamPopout(), QStringLiteral("voice.popout.sync"));
}

namespace {

// Whether a user's picture can be on the stage: the user's stream is shown (the own one while the user
// shows it, anybody else's while watched) and the user streams in the active channel, or the user's camera
// is on there.
bool pictureShown(const VoiceUiState& s, const QString& userId, const std::optional<QString>& selfId) {
    if (!s.active) return false;
    const contracts::VoiceParticipant* who = participantIn(s, s.active->id, userId);
    if (!who) return false;
    const bool shown =
        selfId && *selfId == userId ? s.ownStreamShown : s.presence.watchedStreamUserIds.contains(userId);
    return (shown && who->streaming) || who->videoOn;
}

}  // namespace

// Full screen ends with the voice session and when its picture is no longer shown.
void VoiceController::dropStaleStreams(VoiceUiState& next) const {
    if (!next.fullscreenStreamUserId) return;
    if (!next.active) {
        next.fullscreenStreamUserId.reset();
        return;
    }
    if (!engine_) {
        // Without an engine the watched set is all there is.
        if (!next.presence.watchedStreamUserIds.contains(*next.fullscreenStreamUserId))
            next.fullscreenStreamUserId.reset();
        return;
    }
    if (!pictureShown(next, *next.fullscreenStreamUserId, ref().read(accounts::selfUserIdProvider)))
        next.fullscreenStreamUserId.reset();
}

// A focus on somebody who left the user's channel, or whose picture is gone, goes back to the grid; an
// ended stream stays focused on its ended card.
void VoiceController::dropStaleFocus(VoiceUiState& next) const {
    if (!next.focusedStreamUserId || !engine_) return;
    const QString& focused = *next.focusedStreamUserId;
    if (next.presence.endedStreamUserIds.contains(focused)) return;
    if (!pictureShown(next, focused, ref().read(accounts::selfUserIdProvider)))
        next.focusedStreamUserId.reset();
}

}  // namespace talemo::voice
