#include "features/invites/audit_entries.h"

#include <QRegularExpression>
#include <cmath>
#include <nlohmann/json.hpp>

#include "shared/widgets/relative_time.h"

namespace talemo::invites {

namespace {

using contracts::ServerAuditEntryPayload;

const Json* changeOf(const ServerAuditEntryPayload& entry, const char* key) {
    if (!entry.changes) return nullptr;
    const json::Value* value = entry.changes->find(QString::fromLatin1(key));
    return value ? &value->json() : nullptr;
}
bool isText(const ServerAuditEntryPayload& entry, const char* key) {
    const Json* v = changeOf(entry, key);
    return v && v->is_string();
}
bool isBool(const ServerAuditEntryPayload& entry, const char* key) {
    const Json* v = changeOf(entry, key);
    return v && v->is_boolean();
}
bool isTrue(const ServerAuditEntryPayload& entry, const char* key) {
    const Json* v = changeOf(entry, key);
    return v && v->is_boolean() && v->get<bool>();
}
bool present(const ServerAuditEntryPayload& entry, const char* key) {
    return changeOf(entry, key) != nullptr;
}
QString textOf(const Json* v) {
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
}
QString text(const ServerAuditEntryPayload& entry, const char* key) {
    return textOf(changeOf(entry, key));
}
QString channelName(const Json* name, const QString& type) {
    const QString n = textOf(name);
    return type == u"voice" ? n : QStringLiteral("#") + n;
}
QString channel(const ServerAuditEntryPayload& entry, const char* name, const char* type) {
    return channelName(changeOf(entry, name), text(entry, type));
}
QString category(const i18n::Translator& tr, const ServerAuditEntryPayload& entry, const char* name,
                 const char* kind) {
    if (isText(entry, name)) return text(entry, name);
    return tr.t(text(entry, kind) == u"voice" ? "channel.section.voice" : "channel.section.text");
}
std::vector<Json> listOf(const ServerAuditEntryPayload& entry, const char* key) {
    const Json* v = changeOf(entry, key);
    if (!v || !v->is_array()) return {};
    return std::vector<Json>(v->begin(), v->end());
}
QString permissionLabel(const i18n::Translator& tr, const QString& key) {
    const QString full = QStringLiteral("perm.") + key;
    const QString label = tr.t(full);
    return label == full ? key : label;
}
QString itemText(const Json& item) {
    return item.is_string() ? QString::fromStdString(item.get<std::string>())
                            : QString::fromStdString(item.dump());
}

QString channelUpdateKey(const ServerAuditEntryPayload& e) {
    if (isBool(e, "rooms"))
        return isTrue(e, "rooms") ? QStringLiteral("channel_rooms_on") : QStringLiteral("channel_rooms_off");
    if (isBool(e, "showToAll") || isBool(e, "showMembers") || isText(e, "reactions"))
        return QStringLiteral("channel_update");
    const bool renamed = isText(e, "from") && isText(e, "to");
    if (renamed && !isTrue(e, "topic")) return QStringLiteral("channel_rename");
    if (renamed) return QStringLiteral("channel_update");
    return QStringLiteral("channel_topic");
}
QString roleUpdateKey(const ServerAuditEntryPayload& e) {
    const bool rename = isText(e, "from") && isText(e, "to");
    const bool permissions = present(e, "added") || present(e, "removed");
    const bool look = present(e, "color") || present(e, "hoist");
    if (rename && !permissions && !look) return QStringLiteral("role_rename");
    if (permissions && !rename && !look) return QStringLiteral("role_permissions");
    if (present(e, "color") && !present(e, "hoist") && !rename && !permissions)
        return QStringLiteral("role_color");
    return QStringLiteral("role_update");
}

}  // namespace

QString AuditDetail::toString() const {
    static const char* const kinds[] = {"added", "removed", "change", "note", "message"};
    return QStringLiteral("AuditDetail(%1, %2, %3)")
        .arg(QString::fromLatin1(kinds[static_cast<int>(kind)]), label.value_or(QStringLiteral("null")),
             text);
}

AuditLine auditLine(const i18n::Translator& tr, const ServerAuditEntryPayload& e,
                    const AuditPersonName& personName) {
    const QString& a = e.action;
    const auto target = [&] { return personName(e.targetId); };
    const auto is = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (a == QLatin1String(n)) return true;
        return false;
    };
    if (is({"invite_create", "invite_update", "invite_delete"})) return {a, {{"code", text(e, "code")}}};
    if (a == u"vanity_update") {
        QString link;
        if (isText(e, "from") && isText(e, "to"))
            link = text(e, "from") + QStringLiteral(" → ") + text(e, "to");
        else if (isText(e, "to"))
            link = text(e, "to");
        else if (isText(e, "from"))
            link = text(e, "from");
        else
            link = text(e, "code");
        return {a, {{"link", link}}};
    }
    if (is({"temporary_kick", "guest_remove", "member_kick", "member_ban", "member_unban", "member_roles"}))
        return {a, {{"user", target()}}};
    if (a == u"member_nick") {
        if (isText(e, "to")) return {a, {{"user", target()}, {"nick", text(e, "to")}}};
        return {QStringLiteral("member_nick_clear"), {{"user", target()}}};
    }
    if (a == u"member_mute") {
        const Json* muted = changeOf(e, "muted");
        const bool off = muted && muted->is_boolean() && !muted->get<bool>();
        return {off ? QStringLiteral("member_unmute") : a, {{"user", target()}}};
    }
    if (a == u"member_move")
        return {a, {{"user", target()}, {"from", text(e, "from")}, {"to", text(e, "to")}}};
    if (a == u"server_rename") return {a, {{"from", text(e, "from")}, {"to", text(e, "to")}}};
    if (is({"channel_create", "channel_permissions", "channel_delete"}))
        return {a, {{"channel", channel(e, "name", "type")}}};
    if (a == u"channel_update") {
        const QString key = channelUpdateKey(e);
        if (key == u"channel_rename")
            return {key, {{"from", channel(e, "from", "type")}, {"to", channel(e, "to", "type")}}};
        return {key, {{"channel", channel(e, "name", "type")}}};
    }
    if (a == u"room_create") return {a, {{"room", text(e, "name")}}};
    if (a == u"room_delete")
        return {e.actorId ? a : QStringLiteral("room_delete_system"), {{"room", text(e, "name")}}};
    if (a == u"room_update") {
        if (isText(e, "from") && isText(e, "to"))
            return {QStringLiteral("room_rename"), {{"from", text(e, "from")}, {"to", text(e, "to")}}};
        const Json* limit = changeOf(e, "limit");
        if (limit && limit->is_number_integer())
            return {QStringLiteral("room_limit"),
                    {{"room", text(e, "name")}, {"limit", QString::number(limit->get<std::int64_t>())}}};
        return {QStringLiteral("room_unlimit"), {{"room", text(e, "name")}}};
    }
    if (a == u"channel_privacy")
        return {isTrue(e, "private") ? QStringLiteral("channel_close") : QStringLiteral("channel_open"),
                {{"channel", channel(e, "name", "type")}}};
    if (is({"category_create", "category_delete"}))
        return {a, {{"category", category(tr, e, "name", "kind")}}};
    if (a == u"category_update")
        return {a, {{"from", category(tr, e, "from", "kind")}, {"to", category(tr, e, "to", "kind")}}};
    if (a == u"role_create") {
        if (isText(e, "copyOf"))
            return {QStringLiteral("role_copy"), {{"role", text(e, "name")}, {"from", text(e, "copyOf")}}};
        return {a, {{"role", text(e, "name")}}};
    }
    if (a == u"role_update") {
        const QString key = roleUpdateKey(e);
        if (key == u"role_rename") return {key, {{"from", text(e, "from")}, {"to", text(e, "to")}}};
        return {key, {{"role", text(e, "name")}}};
    }
    if (a == u"role_delete") return {a, {{"role", text(e, "name")}}};
    if (is({"message_delete", "reactions_remove"}))
        return {
            a,
            {{"user", target()}, {"channel", channelName(changeOf(e, "channel"), QStringLiteral("text"))}}};
    if (is({"message_pin", "message_unpin"}))
        return {a, {{"channel", channelName(changeOf(e, "channel"), QStringLiteral("text"))}}};
    if (a == u"expression_add") return {a, {{"pack", text(e, "title")}}};
    if (a == u"expression_remove")
        return {e.actorId ? a : QStringLiteral("expression_remove_system"), {{"pack", text(e, "title")}}};
    if (a == u"machine_terminal") {
        const Json* seconds = changeOf(e, "seconds");
        QString minutes = QStringLiteral("0");
        if (seconds && seconds->is_number())
            minutes = QString::number(static_cast<std::int64_t>(std::ceil(seconds->get<double>() / 60.0)));
        return {a, {{"name", text(e, "name")}, {"minutes", minutes}}};
    }
    AuditLine other{a, {}};
    if (e.changes) {
        for (std::size_t i = 0; i < e.changes->size(); ++i) {
            const Json& v = e.changes->valueAt(i).json();
            if (v.is_string())
                other.slots[e.changes->keyAt(i)] = QString::fromStdString(v.get<std::string>());
        }
    }
    return other;
}

QString auditTemplate(const i18n::Translator& tr, const QString& lineKey) {
    const QString key = QStringLiteral("audit.line.") + lineKey;
    const QString translated = tr.t(key);
    return translated == key ? lineKey : translated;
}

std::vector<AuditPart> fillAuditTemplate(const QString& templateText,
                                         const std::map<QString, QString>& slots) {
    static const QRegularExpression slot(QStringLiteral("\\{(\\w+)\\}"));
    std::vector<AuditPart> parts;
    qsizetype at = 0;
    for (auto it = slot.globalMatch(templateText); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() > at) parts.push_back({false, templateText.mid(at, m.capturedStart() - at)});
        const auto value = slots.find(m.captured(1));
        parts.push_back({true, value == slots.end() ? QString() : value->second});
        at = m.capturedEnd();
    }
    if (at < templateText.size()) parts.push_back({false, templateText.mid(at)});
    return parts;
}

std::vector<AuditDetail> auditDetails(const i18n::Translator& tr, const ServerAuditEntryPayload& e) {
    std::vector<AuditDetail> rows;
    const QString& a = e.action;
    const auto addedRemoved = [&](const std::function<QString(const Json&)>& label) {
        for (const Json& item : listOf(e, "added"))
            rows.push_back({AuditDetailKind::added, label(item), std::nullopt});
        for (const Json& item : listOf(e, "removed"))
            rows.push_back({AuditDetailKind::removed, label(item), std::nullopt});
    };
    if (a == u"role_update") {
        const QString key = roleUpdateKey(e);
        if (key == u"role_rename" || key == u"role_color") return rows;
        if (key == u"role_update" && isText(e, "from") && isText(e, "to"))
            rows.push_back({AuditDetailKind::change, text(e, "from") + QStringLiteral(" → ") + text(e, "to"),
                            tr.t("audit.detail.name")});
        if (key == u"role_update" && present(e, "color"))
            rows.push_back(
                {AuditDetailKind::change, tr.t("audit.detail.changed"), tr.t("audit.detail.color")});
        if (present(e, "hoist"))
            rows.push_back({AuditDetailKind::change,
                            tr.t(isTrue(e, "hoist") ? "audit.detail.yes" : "audit.detail.no"),
                            tr.t("audit.detail.hoist")});
        addedRemoved([&](const Json& item) { return permissionLabel(tr, itemText(item)); });
        return rows;
    }
    if (a == u"member_roles") {
        addedRemoved(itemText);
        return rows;
    }
    if (a == u"channel_permissions") {
        const auto who = [](const Json& item) {
            return item.is_object() && item.contains("who") && item["who"].is_string()
                       ? QString::fromStdString(item["who"].get<std::string>())
                       : QString();
        };
        const auto perm = [&](const Json& item) {
            return item.is_object() && item.contains("key") && item["key"].is_string()
                       ? permissionLabel(tr, QString::fromStdString(item["key"].get<std::string>()))
                       : QString();
        };
        for (const Json& item : listOf(e, "added")) {
            const bool deny = item.is_object() && item.contains("effect") && item["effect"] == "deny";
            rows.push_back({AuditDetailKind::added,
                            who(item) + QStringLiteral(": ") + perm(item) + QStringLiteral(" — ") +
                                tr.t(deny ? "audit.detail.denied" : "audit.detail.allowed"),
                            std::nullopt});
        }
        for (const Json& item : listOf(e, "removed"))
            rows.push_back(
                {AuditDetailKind::removed, who(item) + QStringLiteral(": ") + perm(item), std::nullopt});
        return rows;
    }
    if (a == u"channel_update") {
        if (isText(e, "reactions")) {
            const QString r = text(e, "reactions");
            const char* key = r == u"standard_and_server" ? "channel.reactions.standardAndServer"
                              : r == u"selected"          ? "channel.reactions.selected"
                              : r == u"off"               ? "channel.reactions.off"
                                                          : "channel.reactions.all";
            rows.push_back({AuditDetailKind::note, tr.t(key), tr.t("audit.detail.reactions")});
        } else if (isText(e, "from") && isText(e, "to") && isTrue(e, "topic")) {
            rows.push_back({AuditDetailKind::change,
                            channel(e, "from", "type") + QStringLiteral(" → ") + channel(e, "to", "type"),
                            tr.t("audit.detail.name")});
            rows.push_back({AuditDetailKind::note, tr.t("audit.detail.changed"), tr.t("audit.detail.topic")});
        }
        return rows;
    }
    if (a == u"member_ban") {
        if (e.reason && !e.reason->isEmpty())
            rows.push_back({AuditDetailKind::note, *e.reason, tr.t("audit.detail.reason")});
        return rows;
    }
    if ((a == u"message_pin" || a == u"message_unpin" || a == u"reactions_remove") &&
        isText(e, "messageId") && isText(e, "conversationId"))
        rows.push_back({AuditDetailKind::message, text(e, "messageId"), std::nullopt});
    return rows;
}

QString auditDayLabel(const i18n::Translator& tr, const QDateTime& local, const QDateTime& now) {
    if (!local.isValid()) return {};
    const qint64 days = local.date().daysTo(now.date());
    if (days == 0) return tr.t("today");
    if (days == 1) return tr.t("yesterday");
    return ui::dayMonthLabel(local.date(), tr.language(), now.date());
}

QDateTime auditLocalTime(const ServerAuditEntryPayload& entry) {
    return ui::parseServerTime(entry.createdAt);
}

QString auditClock(const QDateTime& local) {
    if (!local.isValid()) return {};
    return local.toString(QStringLiteral("HH:mm"));
}

}  // namespace talemo::invites
