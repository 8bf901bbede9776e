#include "features/control/workshop/workshop_rules.h"

#include <QRegularExpression>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace talemo::control {

namespace {

Json textJson(const QString& text) {
    return Json(text.toStdString());
}

Json answerJson(const WorkshopAnswerValue& a) {
    if (a.type == u"channel") return a.channel ? textJson(*a.channel) : Json(nullptr);
    if (a.type == u"boolean") return Json(a.flag);
    return textJson(a.text);
}

const WorkshopCandidate* candidateOf(const std::vector<WorkshopCandidate>& candidates, const QString& id) {
    for (const auto& c : candidates)
        if (c.channelId == id) return &c;
    return nullptr;
}

// The entry names a control that is no longer a fitting candidate (loaded, or no longer on the server).
bool stale(const std::optional<QString>& entry, const contracts::WorkshopSlot& slot,
           const std::vector<WorkshopCandidate>& candidates) {
    if (!entry) return false;
    const WorkshopCandidate* c = candidateOf(candidates, *entry);
    if (!c) return true;
    if (!c->loaded) return false;
    return !workshopFits(*c, slot);
}

}  // namespace

// ---- installing

std::optional<WorkshopMisfit> workshopMisfit(const WorkshopCandidate& control,
                                             const contracts::WorkshopSlot& slot) {
    for (const QString& kind : slot.connections)
        if (!control.kinds.contains(kind)) return WorkshopMisfit::connection;
    if (slot.rcon && control.protocol && *control.protocol != *slot.rcon) return WorkshopMisfit::protocol;
    if (!control.manage) return WorkshopMisfit::level;
    return std::nullopt;
}

bool workshopFits(const WorkshopCandidate& control, const contracts::WorkshopSlot& slot) {
    return control.loaded && !workshopMisfit(control, slot);
}

const std::optional<QString>* workshopChoiceOf(const WorkshopChoices& chosen, const QString& slotKey) {
    for (const auto& [key, value] : chosen)
        if (key == slotKey) return &value;
    return nullptr;
}

void workshopChoose(WorkshopChoices& chosen, const QString& slotKey, std::optional<QString> channelId) {
    for (auto& [key, value] : chosen) {
        if (key == slotKey) {
            value = std::move(channelId);
            return;
        }
    }
    chosen.emplace_back(slotKey, std::move(channelId));
}

bool workshopAutoChoose(WorkshopChoices& chosen, const std::vector<contracts::WorkshopSlot>& slots,
                        const std::vector<WorkshopCandidate>& candidates, const QString& originId) {
    bool changed = false;
    for (const auto& slot : slots) {
        const auto it =
            std::find_if(chosen.begin(), chosen.end(), [&](const auto& e) { return e.first == slot.key; });
        if (it != chosen.end() && stale(it->second, slot, candidates)) {
            chosen.erase(it);
            changed = true;
        }
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const auto& slot = slots[i];
        if (workshopChoiceOf(chosen, slot.key)) continue;
        QStringList fitting;
        for (const auto& c : candidates)
            if (workshopFits(c, slot)) fitting << c.channelId;
        if (i == 0 && fitting.contains(originId)) {
            workshopChoose(chosen, slot.key, originId);
            changed = true;
        } else if (fitting.size() == 1 && slots.size() == 1) {
            workshopChoose(chosen, slot.key, fitting.front());
            changed = true;
        }
    }
    return changed;
}

std::optional<WorkshopInstallWhy> workshopInstallWhy(const WorkshopChoices& chosen,
                                                     const std::vector<contracts::WorkshopSlot>& slots,
                                                     const std::vector<WorkshopCandidate>& candidates,
                                                     const std::vector<WorkshopAnswerValue>& answers) {
    for (const auto& slot : slots) {
        const std::optional<QString>* entry = workshopChoiceOf(chosen, slot.key);
        if (entry && *entry && !stale(*entry, slot, candidates)) continue;
        const bool some = std::any_of(candidates.begin(), candidates.end(),
                                      [&](const WorkshopCandidate& c) { return workshopFits(c, slot); });
        return WorkshopInstallWhy{some ? QStringLiteral("control.workshop.install.why.pick")
                                       : QStringLiteral("control.workshop.install.why.noControl"),
                                  {}};
    }
    for (const auto& a : answers)
        if (a.type == u"channel" && !a.channel)
            return WorkshopInstallWhy{QStringLiteral("control.workshop.install.why.channel"), a.name};
    return std::nullopt;
}

Json workshopInstallSettings(const std::vector<WorkshopAnswerValue>& answers) {
    Json out = Json::object();
    for (const auto& a : answers) {
        Json& bag = out[a.scenario.toStdString()];
        if (!bag.is_object()) bag = Json::object();
        bag[a.name.toStdString()] = answerJson(a);
    }
    return out;
}

Json workshopUpdateSettings(const std::vector<WorkshopAnswerValue>& answers) {
    Json out = Json::object();
    for (const auto& a : answers) out[a.name.toStdString()] = answerJson(a);
    return out;
}

Json workshopInstallSlots(const WorkshopChoices& chosen) {
    Json out = Json::object();
    for (const auto& [key, value] : chosen)
        if (value) out[key.toStdString()] = textJson(*value);
    return out;
}

// ---- publishing

const QStringList& workshopPurposes() {
    static const QStringList all{QStringLiteral("restarts"),      QStringLiteral("moderation"),
                                 QStringLiteral("announcements"), QStringLiteral("events"),
                                 QStringLiteral("donations"),     QStringLiteral("admin"),
                                 QStringLiteral("other")};
    return all;
}

QString workshopNextVersion(const QString& version) {
    const QString v = version.trimmed();
    qsizetype end = v.size();
    qsizetype start = end;
    while (start > 0 && v[start - 1].isDigit() && v[start - 1].unicode() < 128) --start;
    if (start == end) return v.isEmpty() ? QStringLiteral("1.0") : version + QStringLiteral(".1");
    // The trailing number plus one, on its digits: no width limit, leading zeros dropped.
    QString digits = v.mid(start);
    while (digits.size() > 1 && digits.front() == u'0') digits.remove(0, 1);
    qsizetype i = digits.size() - 1;
    for (; i >= 0; --i) {
        if (digits[i] == u'9') {
            digits[i] = u'0';
            continue;
        }
        digits[i] = QChar(digits[i].unicode() + 1);
        break;
    }
    if (i < 0) digits.prepend(u'1');
    return v.left(start) + digits;
}

QStringList workshopGameList(const QString& text) {
    QStringList out;
    for (const QString& entry : text.split(u',')) {
        const QString t = entry.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

QString workshopPickKey(const QString& channelId, const QString& scenarioId) {
    return channelId + u'|' + scenarioId;
}

std::pair<QString, QString> workshopPickParts(const QString& key) {
    const qsizetype bar = key.indexOf(u'|');
    if (bar < 0) return {key, {}};
    return {key.left(bar), key.mid(bar + 1)};
}

std::vector<net::WorkshopPublishSource> workshopPublishSources(const QStringList& picked,
                                                               const QString& channelId) {
    std::vector<net::WorkshopPublishSource> out;
    auto sourceOf = [&out](const QString& id) -> net::WorkshopPublishSource& {
        for (auto& s : out)
            if (s.channelId == id) return s;
        out.push_back(net::WorkshopPublishSource{id, {}});
        return out.back();
    };
    for (const QString& key : picked) {
        auto [channel, scenario] = workshopPickParts(key);
        sourceOf(channel).scenarioIds.push_back(scenario);
    }
    const auto own =
        std::find_if(out.begin(), out.end(), [&](const auto& s) { return s.channelId == channelId; });
    if (own != out.end()) std::rotate(out.begin(), own, own + 1);
    return out;
}

std::optional<WorkshopPublishWhy> workshopPublishWhy(const QStringList& picked, const QString& channelId,
                                                     const WorkshopPublishFields& fields,
                                                     const std::optional<QString>& targetVersion) {
    using Why = WorkshopPublishWhy;
    if (picked.isEmpty()) return Why{QStringLiteral("control.workshop.publish.why.pick"), {}, 0};
    if (picked.size() > kWorkshopPublishScenarios)
        return Why{QStringLiteral("control.workshop.publish.why.scenarios"), {}, kWorkshopPublishScenarios};
    if (static_cast<int>(workshopPublishSources(picked, channelId).size()) > kWorkshopPublishSources)
        return Why{QStringLiteral("control.workshop.publish.why.slots"), {}, kWorkshopPublishSources};
    const QString name = fields.name.trimmed();
    const QString version = fields.version.trimmed();
    if (name.isEmpty())
        return Why{QStringLiteral("control.workshop.publish.why.empty"),
                   QStringLiteral("control.workshop.field.name"), 0};
    if (version.isEmpty())
        return Why{QStringLiteral("control.workshop.publish.why.empty"),
                   QStringLiteral("control.workshop.field.version"), 0};
    const std::pair<const char*, std::pair<QString, int>> limits[] = {
        {"name", {name, kWorkshopNameMax}},
        {"description", {fields.description.trimmed(), kWorkshopDescriptionMax}},
        {"version", {version, kWorkshopVersionMax}},
        {"changelog", {fields.changelog.trimmed(), kWorkshopChangelogMax}},
    };
    for (const auto& [field, value] : limits)
        if (value.first.size() > value.second)
            return Why{QStringLiteral("control.workshop.publish.why.long"),
                       QStringLiteral("control.workshop.field.") + QLatin1String(field), value.second};
    const QStringList games = workshopGameList(fields.games);
    if (games.size() > kWorkshopGamesMax)
        return Why{QStringLiteral("control.workshop.publish.why.games"), {}, kWorkshopGamesMax};
    for (const QString& g : games)
        if (g.size() > kWorkshopGameMax)
            return Why{QStringLiteral("control.workshop.publish.why.game"), {}, kWorkshopGameMax};
    if (targetVersion && *targetVersion == version)
        return Why{QStringLiteral("control.error.workshop_version_exists"), {}, 0};
    return std::nullopt;
}

contracts::WorkshopItemCard workshopPreviewCard(const WorkshopPublishFields& fields,
                                                const QStringList& purposes, int picked,
                                                const std::vector<QStringList>& kinds,
                                                const QString& authorName, const QString& placeholderName) {
    contracts::WorkshopItemCard card;
    card.kind = picked < 2 ? QStringLiteral("scenario") : QStringLiteral("set");
    const QString name = fields.name.simplified();
    card.name = name.isEmpty() ? placeholderName : name;
    card.description = fields.description.trimmed();
    if (!authorName.isEmpty()) {
        contracts::WorkshopAuthor author;
        author.name = authorName;
        card.author = std::move(author);
    }
    const QStringList games = workshopGameList(fields.games);
    card.games = json::List<QString>(std::vector<QString>(games.begin(), games.end()));
    std::vector<QString> chosen;
    for (const QString& p : workshopPurposes())
        if (purposes.contains(p)) chosen.push_back(p);
    card.purposes = json::List<QString>(std::move(chosen));
    std::vector<QString> used;
    for (const char* k : {"rcon", "ws", "http"}) {
        const QString kind = QLatin1String(k);
        if (std::any_of(kinds.begin(), kinds.end(), [&](const QStringList& l) { return l.contains(kind); }))
            used.push_back(kind);
    }
    card.connections = json::List<QString>(std::move(used));
    card.version = fields.version.trimmed();
    card.scenarios = picked;
    return card;
}

// ---- updates

namespace {
bool hasUpdate(const contracts::ControlScenarioSummary& s) {
    return s.source && s.source->updateId.has_value();
}
}  // namespace

std::vector<contracts::ControlScenarioSummary> workshopUpdatesOf(
    const std::vector<contracts::ControlScenarioSummary>& list) {
    std::vector<contracts::ControlScenarioSummary> out;
    for (const auto& s : list)
        if (hasUpdate(s)) out.push_back(s);
    return out;
}

std::vector<WorkshopUpdateGroup> workshopUpdateGroups(
    const std::vector<contracts::ControlScenarioSummary>& list, const std::optional<QString>& itemId) {
    std::vector<WorkshopUpdateGroup> out;
    for (const auto& s : list) {
        if (!hasUpdate(s)) continue;
        const QString& id = s.source->itemId;
        if (itemId && id != *itemId) continue;
        auto g = std::find_if(out.begin(), out.end(), [&](const auto& x) { return x.itemId == id; });
        if (g == out.end()) g = out.insert(out.end(), WorkshopUpdateGroup{id, {}});
        g->scenarios.push_back(s);
    }
    return out;
}

QString workshopUpdatesItems(const std::vector<contracts::ControlScenarioSummary>& updates) {
    QStringList order;
    std::vector<QString> entries;
    for (const auto& s : updates) {
        if (!s.source) continue;
        const QString entry = (QStringLiteral("«") + s.source->itemName + QStringLiteral("» ") +
                               s.source->updateVersion.value_or(QString()))
                                  .trimmed();
        const qsizetype at = order.indexOf(s.source->itemId);
        if (at < 0) {
            order << s.source->itemId;
            entries.push_back(entry);
        } else {
            entries[static_cast<std::size_t>(at)] = entry;
        }
    }
    return QStringList(entries.begin(), entries.end()).join(QStringLiteral(", "));
}

}  // namespace talemo::control
