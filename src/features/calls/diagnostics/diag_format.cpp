#include "features/calls/diagnostics/diag_format.h"

#include <cmath>

#include "core/i18n/translator.h"

namespace talemo::calls {

namespace {

// Halves away from zero.
qint64 roundHalfAway(double v) {
    return static_cast<qint64>(std::llround(v));
}

QString fixedOne(const i18n::Translator& tr, double v) {
    QString text = QString::number(v, 'f', 1);
    const qsizetype dot = text.indexOf(u'.');
    if (dot >= 0) text.replace(dot, 1, tr.t("diag.decimal"));
    return text;
}

}  // namespace

QString classicMs(const i18n::Translator& tr, std::optional<double> ms) {
    if (!ms) return kDiagDash;
    return QString::number(roundHalfAway(*ms)) + u' ' + tr.t("diag.unit.ms");
}

QString classicPct(const i18n::Translator& tr, std::optional<double> pct) {
    if (!pct) return kDiagDash;
    return fixedOne(tr, *pct) + QStringLiteral(" %");
}

QString classicRate(const i18n::Translator& tr, std::optional<double> kbps) {
    if (!kbps) return kDiagDash;
    if (*kbps >= 1000) return fixedOne(tr, *kbps / 1000) + u' ' + tr.t("diag.unit.mbps");
    return QString::number(roundHalfAway(*kbps)) + u' ' + tr.t("diag.unit.kbps");
}

QString classicCount(std::optional<double> count) {
    if (!count) return kDiagDash;
    return QString::number(roundHalfAway(*count));
}

QString classicCodec(const i18n::Translator& tr, const contracts::VoiceDiagSample& sample) {
    if (!sample.codec || sample.codec->isEmpty()) return kDiagDash;
    QString mime = sample.codec->section(u' ', 0, 0);
    if (mime.isEmpty()) return kDiagDash;
    QString name = mime.mid(mime.lastIndexOf(u'/') + 1);
    if (!name.isEmpty()) name = name.left(1).toUpper() + name.mid(1).toLower();
    if (sample.clockRate) {
        name += u' ' + QString::number(*sample.clockRate / 1000) + u' ' + tr.t("diag.unit.khz");
    }
    return name;
}

QString classicPath(const i18n::Translator& tr, const contracts::VoiceDiagSample& sample) {
    if (!sample.candidateType && !sample.protocol) return kDiagDash;
    QString type = kDiagDash;
    if (sample.candidateType) {
        const QString& t = *sample.candidateType;
        if (t == u"host") {
            type = tr.t("diag.path.direct");
        } else if (t == u"srflx" || t == u"prflx") {
            type = tr.t("diag.path.nat");
        } else if (t == u"relay") {
            type = tr.t("diag.path.relay");
        } else {
            type = t;
        }
    }
    QStringList parts;
    if (sample.protocol) parts << sample.protocol->toUpper();
    parts << type;
    return parts.join(QStringLiteral(" · "));
}

QString diagMicLevel(const i18n::Translator& tr, std::optional<double> level) {
    if (!level) return kDiagDash;
    if (*level <= 0.001) return tr.t("settings.voice.dbSilent");
    const double db = std::clamp(20.0 * std::log10(*level), -60.0, 0.0);
    const qint64 n = roundHalfAway(db);
    const QString number = n < 0 ? QStringLiteral("\u2212") + QString::number(-n) : QString::number(n);
    return tr.t("settings.voice.db", {{"n", number}});
}

QString diagNode(const std::optional<QString>& nodeId, const std::optional<QString>& region,
                 const std::optional<QString>& version) {
    if (!nodeId) return kDiagDash;
    QStringList parts{region && !region->isEmpty() ? *region : kDiagDash, *nodeId};
    if (version && !version->isEmpty()) parts << QStringLiteral("v") + *version;
    return parts.join(QStringLiteral(" · "));
}

QString diagMs(std::optional<double> ms) {
    if (!ms) return kDiagDash;
    return QString::number(*ms, 'f', *ms < 10 ? 1 : 0) + QStringLiteral(" ms");
}

QString diagKbps(std::optional<double> kbps) {
    if (!kbps) return kDiagDash;
    return QString::number(*kbps, 'f', *kbps < 100 ? 1 : 0) + QStringLiteral(" kbps");
}

QString diagPct(std::optional<double> pct) {
    if (!pct) return kDiagDash;
    return QString::number(*pct, 'f', 2) + QStringLiteral(" %");
}

QString diagPerSecond(std::optional<double> rate) {
    if (!rate) return kDiagDash;
    return QString::number(*rate, 'f', 1) + QStringLiteral("/s");
}

QString diagPath(const contracts::VoiceDiagSample& s) {
    QStringList parts{s.candidateType.value_or(kDiagDash)};
    if (s.protocol) parts << *s.protocol;
    if (s.relayProtocol) parts << QStringLiteral("relay:") + *s.relayProtocol;
    if (s.localAddress) parts << *s.localAddress;
    return parts.join(QStringLiteral(" · "));
}

std::vector<DiagTile> diagTiles(const i18n::Translator& tr, const contracts::VoiceDiagSample& s) {
    const auto atLeast = [](std::optional<double> v, double limit) { return v && *v >= limit; };
    std::vector<DiagTile> tiles;
    tiles.push_back({atLeast(s.rttMs, 200), QStringLiteral("rtt"), tr.t("diag.rtt"), std::nullopt,
                     classicMs(tr, s.rttMs)});
    tiles.push_back({atLeast(s.sendLossPct, 5), QStringLiteral("lossUp"), tr.t("diag.lossUp"), std::nullopt,
                     classicPct(tr, s.sendLossPct)});
    tiles.push_back({atLeast(s.recvLossPct, 5), QStringLiteral("lossDown"), tr.t("diag.lossDown"),
                     std::nullopt, classicPct(tr, s.recvLossPct)});
    tiles.push_back(
        {false, QStringLiteral("up"), tr.t("diag.up"), std::nullopt, classicRate(tr, s.sendKbps)});
    tiles.push_back(
        {false, QStringLiteral("down"), tr.t("diag.down"), std::nullopt, classicRate(tr, s.recvKbps)});
    tiles.push_back({atLeast(s.concealedPct, 5), QStringLiteral("conceal"), tr.t("diag.conceal"),
                     s.concealedFrames ? std::optional<QString>(tr.t("diag.unit.packets")) : std::nullopt,
                     classicCount(s.concealedFrames)});
    tiles.push_back({atLeast(s.discardedPerSec, 3), QStringLiteral("discards"), tr.t("diag.discards"),
                     std::nullopt, classicCount(s.discarded)});
    tiles.push_back({false, QStringLiteral("videoUp"), tr.t("diag.videoUp"), std::nullopt,
                     classicRate(tr, s.videoSendKbps)});
    return tiles;
}

}  // namespace talemo::calls
