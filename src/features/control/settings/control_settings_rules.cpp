#include "features/control/settings/control_settings_rules.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <algorithm>

#include <nlohmann/json.hpp>
#include "core/contracts/control/control.gen.h"
#include "core/i18n/translator.h"
#include "shared/error_texts/control_error_text.h"

namespace talemo::control {

namespace {

using i18n::trKey;

constexpr auto kDash = u" — ";

struct SectionRow {
    ControlSettingsSection section;
    const char* name;
    const char* title;
    const char* note;
};

const SectionRow kSections[] = {
    {ControlSettingsSection::connections, "connections", trKey("control.settings.connections"),
     trKey("control.connections.subtitle")},
    {ControlSettingsSection::access, "access", trKey("control.settings.access"),
     trKey("control.access.subtitle")},
    {ControlSettingsSection::preview, "preview", trKey("control.settings.preview"),
     trKey("control.preview.subtitle")},
    {ControlSettingsSection::quick, "quick", trKey("control.quick.title"), trKey("control.quick.subtitle")},
    {ControlSettingsSection::webhooks, "webhooks", trKey("control.settings.webhooks"),
     trKey("control.webhooks.subtitle")},
    {ControlSettingsSection::cards, "cards", trKey("control.settings.cards"),
     trKey("controlCard.list.subtitle")},
    {ControlSettingsSection::journal, "journal", trKey("control.settings.journal"),
     trKey("control.journal.subtitle")},
};

const SectionRow& rowOf(ControlSettingsSection section) {
    for (const SectionRow& row : kSections)
        if (row.section == section) return row;
    return kSections[0];
}

// A whole decimal number from 1 to 65535 (plain digits only).
std::optional<int> portOf(const QString& digits) {
    static const QRegularExpression shape(QStringLiteral("^\\d{1,5}$"));
    if (!shape.match(digits).hasMatch()) return std::nullopt;
    const int port = digits.toInt();
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

}  // namespace

QString sectionName(ControlSettingsSection section) {
    return QString::fromLatin1(rowOf(section).name);
}

std::optional<ControlSettingsSection> sectionOf(const QString& name) {
    for (const SectionRow& row : kSections)
        if (name == QLatin1String(row.name)) return row.section;
    return std::nullopt;
}

const char* sectionTitleKey(ControlSettingsSection section) {
    return rowOf(section).title;
}

const char* sectionNoteKey(ControlSettingsSection section) {
    return rowOf(section).note;
}

std::vector<ControlSettingsSection> controlSettingsSections(const QSet<QString>& features,
                                                            const contracts::ControlPayload* control) {
    const bool manager = control && control->can(u"control_manage");
    std::vector<ControlSettingsSection> out;
    for (const SectionRow& row : kSections) {
        bool listed = false;
        switch (row.section) {
            case ControlSettingsSection::connections:
            case ControlSettingsSection::access:
                listed = true;
                break;
            case ControlSettingsSection::preview:
            case ControlSettingsSection::journal:
                listed = manager && features.contains(QStringLiteral("controlJournal"));
                break;
            case ControlSettingsSection::quick:
                listed = manager && control->quickCommands.has_value();
                break;
            case ControlSettingsSection::webhooks:
                listed = features.contains(QStringLiteral("webhooks"));
                break;
            case ControlSettingsSection::cards:
                listed = manager && features.contains(QStringLiteral("controlCards"));
                break;
        }
        if (listed) out.push_back(row.section);
    }
    return out;
}

bool rightsSection(ControlSettingsSection section, const contracts::ControlPayload* control) {
    return section == ControlSettingsSection::access && control && control->rightsRows.has_value();
}

bool nobodySees(const contracts::ControlPayload& control) {
    if (control.rightsRows) return control.rightsRows->empty();
    if (!control.access) return false;
    for (const auto& row : *control.access)
        if (row.level != u"none") return false;
    return true;
}

bool plainHostText(const QString& text) {
    if (text.size() > kMaxHostLength) return false;
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) return false;
    return true;
}

CleanHost cleanServerHost(const QString& text) {
    static const QRegularExpression scheme(QStringLiteral("^[a-zA-Z][a-zA-Z0-9+.-]*://"));
    static const QRegularExpression bracketed(QStringLiteral("^(\\[[0-9a-fA-F:.]+\\]):(\\d{1,5})$"));
    QString rest = text.trimmed();
    const QRegularExpressionMatch m = scheme.match(rest);
    if (m.hasMatch()) rest = rest.mid(m.capturedLength());
    const qsizetype slash = rest.indexOf(u'/');
    if (slash >= 0) rest = rest.left(slash);
    // A bracketed IPv6 address with its port, as link addresses are written.
    if (const QRegularExpressionMatch b = bracketed.match(rest); b.hasMatch()) {
        if (const auto port = portOf(b.captured(2))) return {b.captured(1), port};
        return {rest, std::nullopt};
    }
    if (rest.count(u':') == 1) {
        const qsizetype colon = rest.indexOf(u':');
        if (const auto port = portOf(rest.mid(colon + 1))) return {rest.left(colon), port};
    }
    return {rest, std::nullopt};
}

ConnAddress parseConnAddress(const QString& text) {
    static const QRegularExpression scheme(QStringLiteral("^(https?|wss?)://"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression shape(QStringLiteral("^(\\[[0-9a-fA-F:.]+\\]|[^:]*)(?::(\\d{1,5}))?$"));
    static const QRegularExpression space(QStringLiteral("\\s"));
    ConnAddress out;
    QString t = text.trimmed();
    if (const QRegularExpressionMatch m = scheme.match(t); m.hasMatch()) {
        const QString name = m.captured(1).toLower();
        out.tls = name == u"https" || name == u"wss";
        t = t.mid(m.capturedLength());
        if (t.endsWith(u'/')) t.chop(1);
    }
    if (t.isEmpty()) {
        out.valid = true;
        return out;
    }
    if (t.contains(u'/') || t.contains(space) || !plainHostText(t)) return out;
    const QRegularExpressionMatch m = shape.match(t);
    if (!m.hasMatch()) return out;
    const QString host = m.captured(1);
    std::optional<int> port;
    if (m.hasCaptured(2) && !m.captured(2).isEmpty()) {
        const int p = m.captured(2).toInt();
        if (p < 1 || p > 65535) return out;
        port = p;
    }
    out.host = host.isEmpty() ? std::nullopt : std::optional<QString>(host);
    out.port = port;
    out.valid = true;
    return out;
}

std::optional<QString> failAdvice(const std::optional<QString>& error) {
    if (!error) return std::nullopt;
    const qsizetype cut = error->indexOf(kDash);
    if (cut < 0) return std::nullopt;
    return error->mid(cut + 3);
}

std::optional<QString> sentenceOf(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return std::nullopt;
    QString out = *text;
    out[0] = out[0].toUpper();
    return out;
}

std::optional<QString> failHint(const i18n::Translator& tr, const std::optional<QString>& error,
                                const QString& egressText, const QString& protocol) {
    const QString reason = error_texts::failReason(error).value_or(QString());
    if (reason.startsWith(QStringLiteral("неверный пароль")))
        return protocol == u"source" ? tr.t("control.conn.fail.password.source")
                                     : tr.t("control.conn.fail.password");
    if (reason.startsWith(QStringLiteral("нет ответа")))
        return egressText.isEmpty()
                   ? tr.t("control.conn.fail.noAnswerBare")
                   : tr.t("control.conn.fail.noAnswer", {{QStringLiteral("ips"), egressText}});
    return sentenceOf(failAdvice(error));
}

QString rconGameOf(const QString& protocol, bool logout) {
    if (protocol == u"source") return QStringLiteral("source");
    return logout ? QStringLiteral("reforger") : QStringLiteral("arma");
}

int rconDefaultPort(const QString& game) {
    if (game == u"reforger") return 19999;
    if (game == u"source") return 25575;
    return 2306;
}

QString rconProtocolOfGame(const QString& game) {
    return game == u"source" ? QStringLiteral("source") : QStringLiteral("battleye");
}

QString quickLabelOf(const QString& text) {
    const QString line = text.trimmed().split(u'\n').front().trimmed();
    if (line.size() <= 24) return line;
    QString cut = line.left(23);
    while (!cut.isEmpty() && cut.back().isSpace()) cut.chop(1);
    return cut + QChar(0x2026);
}

QString foldedQuickLabel(const QString& label) {
    return label.simplified();
}

QString quickCommandsErrorText(const i18n::Translator& tr, const QString& code) {
    const QString c = error_texts::controlErrorCodeOf(code);
    if (c.startsWith(QStringLiteral("control_quick_too_many")))
        return tr.t("control.quick.full", {{QStringLiteral("max"), QString::number(kQuickCommandsMax)}});
    if (c.startsWith(QStringLiteral("control_quick_invalid"))) {
        const qsizetype colon = c.indexOf(u':');
        if (colon < 0) return tr.t("control.quick.invalidList");
        return tr.t("control.quick.invalid",
                    {{QStringLiteral("n"), c.mid(colon + 1)},
                     {QStringLiteral("label"), QString::number(kQuickLabelMax)},
                     {QStringLiteral("command"), QString::number(kQuickCommandMax)}});
    }
    return error_texts::controlErrorText(tr, c);
}

QString quickCommandsErrorText(const i18n::Translator& tr, const std::exception_ptr& failure) {
    return quickCommandsErrorText(tr, error_texts::controlErrorCode(failure));
}

QString webhookTargetOfControl(const QString& channelId) {
    return QStringLiteral("control:") + channelId;
}

QString webhookTargetOfChannel(const QString& channelId) {
    return QStringLiteral("channel:") + channelId;
}

WebhookTargetIds webhookTargetIds(const QString& target) {
    const qsizetype colon = target.indexOf(u':');
    const QString id = colon < 0 ? QString() : target.mid(colon + 1);
    if (target.startsWith(QStringLiteral("control:"))) return {std::nullopt, id};
    return {id, std::nullopt};
}

QString linkSaveSignature(int port, const std::optional<QString>& host, const Json& config,
                          const std::vector<LinkHeaderSent>& headers) {
    Json list = Json::array();
    list.push_back(port);
    if (host)
        list.push_back(host->toStdString());
    else
        list.push_back(nullptr);
    list.push_back(config);
    for (const LinkHeaderSent& h : headers) {
        // The value only as a digest: the signature outlives the save.
        QString entry = h.name + u'=';
        if (h.value)
            entry += QString::fromLatin1(
                QCryptographicHash::hash(h.value->toUtf8(), QCryptographicHash::Sha256).toHex());
        list.push_back(entry.toStdString());
    }
    return QString::fromStdString(list.dump());
}

namespace {

bool isTokenChar(QChar c) {
    const char16_t u = c.unicode();
    if (u >= 0x80) return false;
    if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')) return true;
    return QStringView(u"!#$%&'*+-.^_`|~").contains(c);
}

}  // namespace

std::optional<HeaderRefusal> headerRefusal(const std::vector<std::pair<QString, QString>>& rows) {
    QStringList seen;
    for (int i = 0; i < int(rows.size()); ++i) {
        const QString name = rows[std::size_t(i)].first.trimmed();
        if (name.isEmpty()) continue;
        if (!std::all_of(name.begin(), name.end(), isTokenChar))
            return HeaderRefusal{HeaderRefusal::Why::badName, i, name};
        if (seen.contains(name, Qt::CaseInsensitive))
            return HeaderRefusal{HeaderRefusal::Why::twice, i, name};
        seen.append(name);
        const QString& value = rows[std::size_t(i)].second;
        if (value.contains(u'\r') || value.contains(u'\n') || value.contains(QChar(0)))
            return HeaderRefusal{HeaderRefusal::Why::badValue, i, name};
    }
    return std::nullopt;
}

QString headerRefusalText(const i18n::Translator& tr, const HeaderRefusal& refusal) {
    const i18n::TrArgs args{{QStringLiteral("name"), refusal.name}};
    switch (refusal.why) {
        case HeaderRefusal::Why::badName:
            return tr.t("control.conn.header.badName", args);
        case HeaderRefusal::Why::twice:
            return tr.t("control.conn.header.twice", args);
        case HeaderRefusal::Why::badValue:
            break;
    }
    return tr.t("control.conn.header.badValue", args);
}

}  // namespace talemo::control
