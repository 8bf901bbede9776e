#include "features/friends/dm_status.h"

#include <QLocale>
#include <QTimeZone>

#include "core/i18n/translator.h"
#include "core/json/instant.h"
#include "features/friends/dm_preview.h"

namespace talemo::friends {

namespace {

// The caption when there is one, else the label.
QString captionOr(const QString& text, const QString& label) {
    return text.isEmpty() ? label : text;
}

// Minutes always in two digits: "05:09", "1:02:05".
QString formatCallStageDuration(std::chrono::milliseconds duration) {
    const auto total = std::max<std::int64_t>(0, duration.count() / 1000);
    const auto hours = total / 3600;
    const QString mm = QStringLiteral("%1").arg((total / 60) % 60, 2, 10, QChar(u'0'));
    const QString ss = QStringLiteral("%1").arg(total % 60, 2, 10, QChar(u'0'));
    if (hours >= 1) return QStringLiteral("%1:%2:%3").arg(hours).arg(mm, ss);
    return mm + u':' + ss;
}

std::optional<QDateTime> parseTime(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const auto instant = json::Instant::tryParse(*text);
    if (!instant) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(instant->millisecondsSinceEpoch(), Qt::UTC).toLocalTime();
}

}  // namespace

DmRowPreview dmRowPreview(const contracts::DmPayload& dm, const std::optional<QString>& draft,
                          const QString& previewText, const std::optional<QString>& myId,
                          const i18n::Translator& tr, bool typing, int unread, DmRowFlags flags) {
    if (flags.recordingVideo) return DmPreviewTyping{TypingKind::video};
    if (flags.recording) return DmPreviewTyping{TypingKind::voice};
    if (typing) return DmPreviewTyping{TypingKind::text};
    if (draft && !draft->isEmpty() && unread == 0) return DmPreviewDraft{*draft};
    if (auto message = dmMessagePreview(dm, previewText, myId, tr)) return *message;
    return DmPreviewEmpty{};
}

std::optional<DmPreviewMessage> dmMessagePreview(const contracts::DmPayload& dm, const QString& previewText,
                                                 const std::optional<QString>& myId,
                                                 const i18n::Translator& tr) {
    const QString text = previewText.trimmed();
    const std::int64_t n = dm.lastMessageAttachmentCount.value_or(0);
    const bool single = n <= 1;
    const QString kind = dm.lastMessageKind.value_or(QString());
    if (dm.lastMessageRound)
        return DmPreviewMessage{captionOr(text, tr.t("videoMsg.name")), PreviewIcon::videoCamera};
    if (kind == u"sticker") return DmPreviewMessage{tr.t("stickers.previewLabel"), PreviewIcon::none};
    if (kind == u"photo") {
        return DmPreviewMessage{
            captionOr(text, single ? tr.t("chat.preview.photo") : tr.plural("chat.preview.album.photos", n)),
            PreviewIcon::image};
    }
    if (kind == u"video") {
        return DmPreviewMessage{
            captionOr(text, single ? tr.t("chat.preview.video") : tr.plural("chat.preview.album.videos", n)),
            PreviewIcon::videoCamera};
    }
    if (kind == u"gif") {
        return DmPreviewMessage{
            captionOr(text, single ? tr.t("chat.preview.gif") : tr.plural("chat.preview.album.media", n)),
            PreviewIcon::gif};
    }
    if (kind == u"media") {
        return DmPreviewMessage{captionOr(text, tr.plural("chat.preview.album.media", n)),
                                PreviewIcon::image};
    }
    if (kind == u"audio") {
        return DmPreviewMessage{
            captionOr(text, single ? tr.t("chat.preview.audio") : tr.plural("chat.preview.album.files", n)),
            PreviewIcon::musicNote};
    }
    if (kind == u"voice") return DmPreviewMessage{tr.t("chat.preview.voice"), PreviewIcon::microphone};
    if (kind == u"file") {
        const QString label = single ? dm.lastMessageFileName.value_or(tr.t("chat.preview.file"))
                                     : tr.plural("chat.preview.album.files", n);
        return DmPreviewMessage{captionOr(text, label), PreviewIcon::file};
    }
    if (kind == u"call") return DmPreviewMessage{dmCallLabel(dm, myId, tr), PreviewIcon::phone};
    if (!text.isEmpty()) return DmPreviewMessage{text, PreviewIcon::none};
    if (dm.lastMessageHasSticker) return DmPreviewMessage{tr.t("stickers.previewLabel"), PreviewIcon::none};
    return std::nullopt;
}

QString dmCallLabel(const contracts::DmPayload& dm, const std::optional<QString>& myId,
                    const i18n::Translator& tr) {
    const bool own = myId && dm.lastMessageAuthorId == myId;
    const QString direction = own ? tr.t("chat.preview.call.outgoing") : tr.t("chat.preview.call.incoming");
    const std::optional<QString> outcome =
        dm.lastMessageCall ? std::optional<QString>(dm.lastMessageCall->outcome) : std::nullopt;
    if (outcome == u"missed")
        return own ? tr.t("chat.preview.call.cancelled") : tr.t("chat.preview.call.missed");
    if (outcome != u"ended") return dm.callActive ? tr.t("call.stage.ongoing") : direction;
    const std::int64_t ms = dm.lastMessageCall->durationMs.value_or(0);
    if (ms <= 0) return direction;
    return tr.t("chat.preview.call.duration", {{"label", direction}, {"duration", formatCallDuration(ms)}});
}

PeerStatus peerStatusLine(const PeerFacts& facts, const QDateTime& now, const i18n::Translator& tr,
                          bool showActivity, PeerStatusFlags flags) {
    using K = PeerStatusKind;
    using T = PeerTone;
    if (facts.blocked) return {K::blocked, tr.t("dm.status.blocked"), T::quiet};
    if (showActivity && facts.activity) {
        switch (*facts.activity) {
            case TypingKind::text:
                return {K::typing, tr.t("chat.typing"), T::accent};
            case TypingKind::voice:
                return {K::recording, tr.t("chat.recordingVoice"), T::accent};
            case TypingKind::video:
                return {K::recording, tr.t("chat.recordingVideo"), T::accent};
        }
    }
    if (facts.call == PeerCall::withMe) {
        const QString duration =
            formatCallStageDuration(facts.callDuration.value_or(std::chrono::milliseconds(0)));
        return {K::inCall, tr.t("dm.status.inCall", {{"duration", duration}}), T::online};
    }
    if (facts.call == PeerCall::live) return {K::callLive, tr.t("call.stage.live"), T::online};
    if (facts.voice) {
        const QString& channel = facts.voice->channel.channelName;
        if (flags.withYou && facts.voice->withYou) {
            return {K::voiceWithYou, tr.t("dm.voice.withYou", {{"channel", channel}}), T::online};
        }
        if (flags.streaming && facts.voice->streaming) {
            return {K::streaming, tr.t("voice.presence.streaming", {{"channel", channel}}), T::danger};
        }
        return {K::voiceElsewhere, tr.t("mobile.voiceBar.inVoice", {{"who", channel}}), T::online};
    }
    const QString status = facts.status.value_or(QString());
    if (status == u"online") return {K::online, tr.t("presence.online"), T::presence};
    if (status == u"idle") return {K::idle, tr.t("status.idle"), T::presence};
    if (status == u"dnd") return {K::dnd, tr.t("presence.dnd"), T::presence};
    if (const auto seen = parseTime(facts.lastSeenAt)) {
        return {K::lastSeen, formatPeerLastSeen(*seen, now, tr), T::quiet};
    }
    return {K::offline, tr.t("presence.offline"), T::quiet};
}

QString formatPeerLastSeen(const QDateTime& seen, const QDateTime& now, const i18n::Translator& tr) {
    const QDateTime localSeen = seen.toLocalTime();
    const QDateTime localNow = now.toLocalTime();
    const std::int64_t minutes = localSeen.msecsTo(localNow) / 60000;
    if (minutes < 1) return tr.t("dm.lastSeen.justNow");
    if (minutes < 60) return tr.plural("dm.lastSeen.min", minutes);
    const QString time = localSeen.toString(QStringLiteral("HH:mm"));
    // Calendar dates placed at midnight UTC, so a change of daylight-saving time does not shift the count.
    const QDateTime seenDay(localSeen.date(), QTime(0, 0), Qt::UTC);
    const QDateTime nowDay(localNow.date(), QTime(0, 0), Qt::UTC);
    const std::int64_t days = seenDay.daysTo(nowDay);
    if (days == 0) return tr.t("dm.lastSeen.today", {{"time", time}});
    if (days == 1) return tr.t("dm.lastSeen.yesterday", {{"time", time}});
    const QLocale locale(tr.language());
    return tr.t("dm.lastSeen.date", {{"date", locale.toString(localSeen.date(), QStringLiteral("d MMMM"))}});
}

}  // namespace talemo::friends
