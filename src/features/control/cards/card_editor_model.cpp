// The card editor's state and rules.
#include "features/control/cards/card_editor_model.h"

#include <QDateTime>
#include <QTimeZone>
#include <nlohmann/json.hpp>

#include "core/contracts/control/card_path.h"
#include "core/contracts/control/control_connections.h"
#include "core/contracts/control/control_rights.h"
#include "core/i18n/i18n_providers.h"
#include "core/json/nesting.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/control_card_ops.h"
#include "core/net/ops/control_card_results.gen.h"
#include "core/net/ops/scenario_ops.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/control/cards/card_button_form_model.h"
#include "features/control/cards/card_parse.h"
#include "features/control/cards/cards_controller.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/json_tree.h"
#include "features/servers/servers_controller.h"
#include "shared/card_format/card_format.h"
#include "shared/error_texts/control_error_text.h"

namespace talemo::control {

using contracts::ControlCardSample;

struct CardEditorModel::Private {
    // The cards of the control when a new card's save was sent: a lost acknowledgement is told apart
    // from a refusal by a card that was not there before.
    std::optional<QSet<QString>> knownBefore;
};

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

std::optional<Json> decodeJson(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    if (json::nestsDeeperThan(std::string_view(bytes.constData(), bytes.size()), json::kMaxNesting))
        return std::nullopt;
    try {
        return Json::parse(std::string_view(bytes.constData(), bytes.size()));
    } catch (...) {
        return std::nullopt;
    }
}

QString defaultRoleOf(const contracts::ServerDetailPayload& detail) {
    QString id;
    for (const auto& role : detail.roles)
        if (role.isDefault) id = role.id;
    return id;
}

bool isPrivate(const contracts::ChannelPayload& channel, const QString& defaultRole) {
    if (defaultRole.isEmpty() || !channel.permissionOverwrites) return false;
    for (const auto& o : *channel.permissionOverwrites)
        if (o.targetType == u"role" && o.targetId == defaultRole && o.permissionKey == u"view_channel" &&
            o.effect == u"deny")
            return true;
    return false;
}

QStringList admittedRoles(const contracts::ChannelPayload& channel, const QString& defaultRole) {
    QStringList out;
    if (!channel.permissionOverwrites) return out;
    for (const auto& o : *channel.permissionOverwrites)
        if (o.targetType == u"role" && o.targetId != defaultRole && o.permissionKey == u"view_channel" &&
            o.effect == u"allow")
            out.push_back(o.targetId);
    return out;
}

bool admitsMembers(const contracts::ChannelPayload& channel) {
    if (!channel.permissionOverwrites) return false;
    for (const auto& o : *channel.permissionOverwrites)
        if (o.targetType == u"member" && o.permissionKey == u"view_channel" && o.effect == u"allow")
            return true;
    return false;
}

QString leafText(const Json& v, QString& tone) {
    if (v.is_string()) {
        tone = QStringLiteral("text");
        return u'"' + QString::fromStdString(v.get<std::string>()) + u'"';
    }
    if (v.is_boolean()) {
        tone = QStringLiteral("flag");
        return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (v.is_null()) {
        tone = QStringLiteral("null");
        return QStringLiteral("null");
    }
    tone = QStringLiteral("number");
    return QString::fromStdString(v.dump());
}

}  // namespace

CardEditorModel::CardEditorModel(state::ProviderContainer& container, QString controlId,
                                 contracts::ControlPayload control, CardEditTarget target)
    : container_(container),
      controlId_(std::move(controlId)),
      control_(std::move(control)),
      target_(std::move(target)),
      d_(std::make_unique<Private>()) {}

CardEditorModel::~CardEditorModel() {
    life_.end();
    if (previewTimer_) previewTimer_->stop();
}

void CardEditorModel::changed() {
    if (onChange) onChange();
}

void CardEditorModel::edited(bool preview) {
    dirty = true;
    changed();
    if (preview) schedulePreview();
}

void CardEditorModel::start() {
    const state::AliveToken alive = life_.token();
    state::scheduleMicrotask([this, alive] {
        if (alive) {
            const state::Owner owner(life_.token());
            state::spawnFor(owner)(load(), QStringLiteral("control.card.editor.load"));
        }
    });
}

// ---- source

QStringList CardEditorModel::connections() const {
    QStringList out;
    for (const auto& c : contracts::orderedConnections(control_))
        if ((c.kind == u"rcon" || c.kind == u"http") && !out.contains(c.kind)) out.push_back(c.kind);
    return out;
}

const contracts::ControlScenarioSummary* CardEditorModel::scenario() const {
    if (!scenarioId) return nullptr;
    for (const auto& s : scenarios)
        if (s.id == *scenarioId) return &s;
    return nullptr;
}

bool CardEditorModel::reaches(const contracts::ControlScenarioSummary& s) const {
    for (const QString& c : s.updatesCards)
        if (c == u"self" || (id && c == *id)) return true;
    return false;
}

bool CardEditorModel::manual(const contracts::ControlScenarioSummary& s) {
    for (const QString& e : s.events)
        if (e == u"on_button" || e == u"on_call" || e == u"on_schedule") return true;
    return false;
}

void CardEditorModel::setSourceKind(const QString& kind) {
    if (kind == sourceKind) return;
    sourceKind = kind;
    sample.reset();
    sampleData.reset();
    sampleProblem.reset();
    previewValues.clear();
    // An answer of the old source still on its way must not bring its values back.
    ++previewSeq;
    if (previewTimer_) previewTimer_->stop();
    edited();
}

void CardEditorModel::pickScenario(const std::optional<QString>& picked) {
    if (!picked || (scenarioId && *scenarioId == *picked)) return;
    scenarioId = picked;
    sample.reset();
    sampleData.reset();
    sampleProblem.reset();
    edited();
}

// ---- sample

ControlCardSample CardEditorModel::sampleOf(const QString& text, std::int64_t nowMs) {
    ControlCardSample s;
    s.text = text;
    s.at = QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC).toString(Qt::ISODateWithMs);
    s.bytes = text.toUtf8().size();
    s.json = !text.trimmed().isEmpty() && decodeJson(text.trimmed()).has_value();
    return s;
}

void CardEditorModel::fetch(bool quiet) {
    state::spawnFor(life_.token())(runFetch(quiet), QStringLiteral("control.card.editor.sample"));
}

QCoro::Task<> CardEditorModel::runFetch(bool quiet) {
    const QString commandText = command->text().trimmed();
    const std::optional<QString> scenario = sourceKind == u"scenario" ? scenarioId : std::optional<QString>();
    if (sourceKind == u"scenario" && !scenario) co_return;
    if (sourceKind != u"scenario" && commandText.isEmpty()) co_return;
    fetching = true;
    changed();
    const i18n::Translator tr = container_.read(i18n::translatorProvider);
    try {
        auto ops = container_.read(net::controlCardOpsProvider);
        auto sampling =
            state::owned(life_.token(), ops.sampleControlCard(controlId_, connection, commandText, scenario));
        const ControlCardSample got = co_await sampling;
        if (!got.error) {
            takeSample(got);
            changed();
            schedulePreview();
        } else if (!quiet && onToast) {
            onToast(*got.error, false);
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        if (!quiet && onToast) onToast(error_texts::controlErrorText(tr, std::current_exception()), false);
    }
    fetching = false;
    changed();
}

void CardEditorModel::takeSample(ControlCardSample next) {
    sample = std::move(next);
    sampleData.reset();
    sampleProblem.reset();
    if (parse && cardPatternRisky(parse->regex)) {
        sampleProblem = QStringLiteral("risky");
    } else if (parse) {
        if (sample->text.trimmed().isEmpty()) {
            sampleProblem = QStringLiteral("empty");
        } else {
            if (std::optional<Json> parsed = cardParseText(sample->text, *parse))
                sampleData = std::make_shared<const Json>(std::move(*parsed));
            else
                sampleProblem = QStringLiteral("pattern");
        }
    } else {
        const QString t = sample->text.trimmed();
        if (t.isEmpty()) {
            sampleProblem = QStringLiteral("empty");
        } else {
            if (std::optional<Json> decoded = decodeJson(t))
                sampleData = std::make_shared<const Json>(std::move(*decoded));
            else
                sampleProblem = QStringLiteral("not_json");
        }
    }
    if (sampleData && sampleData->is_object())
        for (auto it = sampleData->begin(); it != sampleData->end(); ++it)
            openPaths.insert(QString::fromStdString(it.key()));
}

void CardEditorModel::setParse(std::optional<contracts::ControlCardParse> rule) {
    parse = std::move(rule);
    if (sample) takeSample(*sample);
    edited(true);
}

void CardEditorModel::treeRowsOf(std::vector<CardTreeRow>& rows, const Json& value, const QString& path,
                                 const std::optional<QString>& label, int depth) const {
    if (rows.size() >= kCardTreeRows) return;
    bool used = false;
    for (const auto& f : fields) used = used || f->path->text().trimmed() == path;
    const bool open = openPaths.contains(path);
    // A key holding "." or "[" gives a path that reads another value: such a row is not offered.
    const auto reachable = [&] {
        if (!sampleData) return false;
        const Json* at = path.isEmpty() ? &*sampleData : cardValueAt(*sampleData, path);
        return at == &value || (at && *at == value);
    };
    if (!value.is_object() && !value.is_array()) {
        CardTreeRow row;
        row.depth = depth;
        row.path = path;
        row.label = label.value_or(QString());
        row.value = leafText(value, row.tone);
        row.used = used;
        row.picks = reachable();
        rows.push_back(std::move(row));
        return;
    }
    if (label) {
        CardTreeRow row;
        row.depth = depth;
        row.path = path;
        row.label = *label;
        row.value = value.is_object() ? QStringLiteral("{…}") : u'[' + QString::number(value.size()) + u']';
        row.tone = QStringLiteral("muted");
        row.open = open;
        row.used = used;
        row.toggles = true;
        row.picks = value.is_array() && reachable();
        rows.push_back(std::move(row));
        if (!open) return;
    }
    const int childDepth = label ? depth + 1 : depth;
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            treeRowsOf(rows, it.value(), jsonChildPath(path, JsonKey(key)), key, childDepth);
            if (rows.size() >= kCardTreeRows) return;
        }
        return;
    }
    const std::size_t shown = std::min<std::size_t>(value.size(), kCardTreeItems);
    for (std::size_t i = 0; i < shown; ++i) {
        treeRowsOf(rows, value[i], path + u'[' + QString::number(i) + u']', QString::number(i), childDepth);
        if (rows.size() >= kCardTreeRows) return;
    }
    if (value.size() > kCardTreeItems) {
        CardTreeRow more;
        more.depth = childDepth;
        more.label = QStringLiteral("…");
        more.value = QString::number(value.size() - kCardTreeItems);
        more.tone = QStringLiteral("muted");
        more.more = true;
        rows.push_back(std::move(more));
    }
}

std::vector<CardTreeRow> CardEditorModel::treeRows() const {
    std::vector<CardTreeRow> rows;
    if (!sampleData) return rows;
    rows.reserve(64);
    treeRowsOf(rows, *sampleData, QString(), std::nullopt, 0);
    return rows;
}

void CardEditorModel::toggle(const QString& path) {
    if (openPaths.contains(path))
        openPaths.remove(path);
    else
        openPaths.insert(path);
    changed();
}

void CardEditorModel::pick(const CardTreeRow& row) {
    if (!row.picks || !sampleData) return;
    const Json* value = row.path.isEmpty() ? &*sampleData : cardValueAt(*sampleData, row.path);
    addField(row.label, row.path, value);
}

// ---- fields

void CardEditorModel::addField(const std::optional<QString>& key, const QString& path, const Json* value) {
    if (fields.size() >= static_cast<std::size_t>(kCardMaxFields)) return;
    const QString kind = cardKindFor(value);
    QString fid;
    for (;;) {
        fid = cardFieldId(nextField++);
        bool taken = false;
        for (const auto& f : fields) taken = taken || f->id == fid;
        if (!taken) break;
    }
    fields.push_back(
        std::make_unique<FieldDraft>(fid, kind, key.value_or(QString()), path,
                                     kind == u"list" ? QStringLiteral("full") : QStringLiteral("third")));
    edited(true);
}

void CardEditorModel::removeField(const FieldDraft* draft) {
    auto found = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.get() == draft; });
    if (found == fields.end()) return;
    const QString fid = (*found)->id;
    // The draft goes after the rebuild that takes its row away.
    std::unique_ptr<FieldDraft> gone = std::move(*found);
    fields.erase(found);
    for (CardButtonDraft& b : buttons) {
        if (b.element && *b.element == fid) b.element.reset();
        if (b.row && *b.row == fid) b.row.reset();
    }
    edited(true);
}

namespace {
QString slotOf(const QString& kind) {
    if (kind == u"switch" || kind == u"select") return QStringLiteral("value");
    if (kind == u"input") return QStringLiteral("text");
    return QString();
}
}  // namespace

void CardEditorModel::setKind(FieldDraft& d, const QString& kind) {
    const QStringList keys = sampleData ? cardItemKeys(*sampleData, d.path->text()) : QStringList();
    const QString old = d.kind;
    d.kind = kind;
    for (CardButtonDraft& b : buttons) {
        if (b.element && *b.element == d.id && slotOf(kind) != slotOf(old)) b.element.reset();
        if (b.row && *b.row == d.id && kind != u"table") b.row.reset();
    }
    const auto sortsByKey = [&] {
        return d.reduce && d.reduce->sort &&
               (d.reduce->sort->by == u"value" || d.reduce->sort->by == u"name");
    };
    if (kind == u"select") {
        if (!d.choicesListed && (!d.options || d.options->isEmpty())) {
            const QStringList lists = sampleData ? cardListPaths(*sampleData) : QStringList();
            if (!lists.isEmpty())
                d.options = lists.front();
            else
                d.choicesListed = true;
        }
        if (d.choicesListed && d.choices.empty()) d.choices.push_back(makeText());
    } else if (kind == u"input") {
        d.width = QStringLiteral("full");
    } else if (kind == u"balance") {
        contracts::ControlCardReduce r = d.reduce.value_or(contracts::ControlCardReduce{});
        if (!r.groupBy || r.groupBy->isEmpty())
            r.groupBy = keys.isEmpty() ? std::optional<QString>() : std::optional<QString>(keys.front());
        if (!(r.sort && (r.sort->by == u"value" || r.sort->by == u"name")))
            r.sort = contracts::ControlCardSort{.by = QStringLiteral("value"), .dir = QStringLiteral("desc")};
        d.reduce = r;
        d.width = QStringLiteral("full");
    } else if (kind == u"table" || kind == u"list") {
        if (sortsByKey()) {
            contracts::ControlCardReduce r = *d.reduce;
            r.sort = std::nullopt;
            d.reduce = r;
        }
        if (kind == u"table" && d.columns.empty())
            for (int i = 0; i < std::min<int>(3, keys.size()); ++i)
                d.columns.push_back({keys[i], makeText(keys[i])});
        if (kind == u"list" && !d.item) d.item = cardNameKey(keys);
        d.width = QStringLiteral("full");
    }
    if (kind != u"lamp") {
        for (CondDraft& c : d.conditions) {
            const bool allowed = kind == u"text" ? (c.op == u"=" || c.op == u"contains")
                                                 : (c.op == u">=" || c.op == u">" || c.op == u"<=" ||
                                                    c.op == u"<" || c.op == u"=" || c.op == u"!=");
            if (!allowed) c.op = kind == u"text" ? QStringLiteral("=") : QStringLiteral(">=");
        }
    }
}

void CardEditorModel::moveField(int from, int to) {
    if (from < 0 || from >= static_cast<int>(fields.size()) || to < 0 ||
        to >= static_cast<int>(fields.size()))
        return;
    std::unique_ptr<FieldDraft> d = std::move(fields[from]);
    fields.erase(fields.begin() + from);
    fields.insert(fields.begin() + to, std::move(d));
    edited(true);
}

bool CardEditorModel::pathInvalid(const FieldDraft& d) const {
    const QString p = d.kind == u"input" ? QString() : d.path->text().trimmed();
    return !p.isEmpty() && !contracts::isValidCardPath(p);
}

bool CardEditorModel::pathMissing(const FieldDraft& d) const {
    const QString p = d.kind == u"input" ? QString() : d.path->text().trimmed();
    if (p.isEmpty() || !contracts::isValidCardPath(p) || !sample || sampleProblem) return false;
    const auto found = previewValues.find(d.id);
    if (found == previewValues.end()) return false;
    const contracts::ControlCardValue& v = found->second;
    const bool empty = v.v.isNull();
    if (!empty) return false;
    if (d.kind == u"select") return card_format::cardSelectOptions(d.toField(), &v).isEmpty();
    return true;
}

bool CardEditorModel::needsButton(const FieldDraft& d) const {
    if (d.kind != u"switch" && d.kind != u"select" && d.kind != u"input") return false;
    for (const CardButtonDraft& b : buttons)
        if (b.element && *b.element == d.id) return false;
    return true;
}

// ---- preview

void CardEditorModel::schedulePreview() {
    if (!previewTimer_) {
        state::Clock* clock = container_.read(state::clockProvider);
        const state::AliveToken alive = life_.token();
        previewTimer_ = clock->createTimer([this, alive] {
            if (alive) askPreview();
        });
    }
    previewTimer_->stop();
    previewTimer_->start(std::chrono::milliseconds(250));
}

void CardEditorModel::askPreview() {
    state::spawnFor(life_.token())(runPreview(), QStringLiteral("control.card.editor.preview"));
}

QCoro::Task<> CardEditorModel::runPreview() {
    if (!sample) co_return;
    std::vector<contracts::ControlCardField> sent;
    for (const auto& f : fields)
        if (contracts::isValidCardPath(f->path->text())) sent.push_back(f->toField());
    // The request must fit in one gateway frame: the sample alone may not.
    const bool tooLarge = sample->text.toUtf8().size() > kCardFrameBytes - 4096;
    if (tooLarge != previewTooLarge) {
        previewTooLarge = tooLarge;
        changed();
    }
    if (tooLarge) {
        log().fine(QStringLiteral("control.card.preview: the sample is too large to send"));
        // The values of an earlier sample do not belong to this one, nor does an answer still on its way.
        ++previewSeq;
        if (!previewValues.empty()) {
            previewValues.clear();
            changed();
        }
        co_return;
    }
    const int seq = ++previewSeq;
    try {
        auto ops = container_.read(net::controlCardOpsProvider);
        auto previewing = state::owned(
            life_.token(),
            ops.previewControlCard(controlId_, json::List<contracts::ControlCardField>(std::move(sent)),
                                   sample->text, parse));
        const net::ControlCardPreview got = co_await previewing;
        if (seq != previewSeq) co_return;
        previewValues.clear();
        for (const auto& [k, v] : got.values) previewValues.insert_or_assign(k, v);
        changed();
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().fine(QStringLiteral("control.card.preview: failed"));
    }
}

const contracts::ServerDetailPayload* CardEditorModel::detail() const {
    const servers::DetailPtr& d = container_.read(servers::activeServerDetailProvider);
    return d.get();
}

std::vector<contracts::ChannelPayload> CardEditorModel::textChannels() const {
    std::vector<contracts::ChannelPayload> out;
    if (const auto* d = detail())
        for (const auto& ch : d->channels)
            if (ch.type == u"text") out.push_back(ch);
    return out;
}

const contracts::ChannelPayload* CardEditorModel::chosenChannel() const {
    if (!channelId) return nullptr;
    if (const auto* d = detail())
        for (const auto& ch : d->channels)
            if (ch.type == u"text" && ch.id == *channelId) return &ch;
    return nullptr;
}

QString CardEditorModel::controlName() const {
    if (const auto* d = detail())
        for (const auto& ch : d->channels)
            if (ch.id == controlId_) return ch.name;
    return QString();
}

QString CardEditorModel::audience(const i18n::Translator& tr,
                                  const contracts::ChannelPayload& channel) const {
    const auto* d = detail();
    if (!d) return tr.t("controlCard.editor.seeAll");
    const QString def = defaultRoleOf(*d);
    if (!isPrivate(channel, def)) return tr.t("controlCard.editor.seeAll");
    QStringList names;
    for (const QString& rid : admittedRoles(channel, def))
        for (const auto& role : d->roles)
            if (role.id == rid) names.push_back(role.name);
    if (admitsMembers(channel)) names.push_back(tr.t("controlCard.privacy.members"));
    if (names.isEmpty()) return tr.t("controlCard.editor.seeOwner");
    return tr.t("controlCard.editor.seeRoles", {{"roles", names.join(QStringLiteral(", "))}});
}

std::optional<CardSeers> CardEditorModel::seersBeyondControl(const contracts::ChannelPayload& channel) const {
    const auto* d = detail();
    if (!d) return std::nullopt;
    const QString def = defaultRoleOf(*d);
    const auto hasAccess = [&](const QString& roleId) {
        if (!control_.access) return false;
        for (const auto& row : *control_.access)
            if (row.roleId == roleId && contracts::controlLevelAtLeast(row.level, u"view")) return true;
        return false;
    };
    if (!isPrivate(channel, def)) {
        if (!hasAccess(def)) return CardSeers{.everybody = true, .roles = {}, .members = false};
        return std::nullopt;
    }
    CardSeers seers;
    for (const QString& rid : admittedRoles(channel, def)) {
        if (hasAccess(rid)) continue;
        QString name = QStringLiteral("—");
        for (const auto& role : d->roles)
            if (role.id == rid) name = role.name;
        seers.roles.push_back(name);
    }
    // Members let in one by one may hold no role with access: they count too.
    seers.members = admitsMembers(channel);
    if (seers.roles.isEmpty() && !seers.members) return std::nullopt;
    return seers;
}

std::optional<CardEditorModel::Privacy> CardEditorModel::privacyOf(const FieldDraft& draft) const {
    if (draft.reveal) return std::nullopt;
    const contracts::ChannelPayload* channel = chosenChannel();
    if (!channel) return std::nullopt;
    const auto found = previewValues.find(draft.id);
    if (found == previewValues.end()) return std::nullopt;
    const std::optional<CardPrivacyHit> hit = cardPrivateHit(draft.toField(), &found->second);
    if (!hit) return std::nullopt;
    const std::optional<CardSeers> seers = seersBeyondControl(*channel);
    if (!seers) return std::nullopt;
    return Privacy{hit->path, hit->text, *seers};
}

contracts::ControlCardPayload CardEditorModel::previewCard(const i18n::Translator& tr) const {
    contracts::ControlCardPayload c;
    c.id = id.value_or(QStringLiteral("draft"));
    c.controlId = controlId_;
    c.controlName = controlName();
    c.connection = sourceKind == u"scenario" ? QStringLiteral("scenario") : connection;
    const QString n = name->text().trimmed();
    c.name = n.isEmpty() ? tr.t("controlCard.editor.newTitle") : n;
    std::vector<contracts::ControlCardField> shown;
    for (const auto& f : fields)
        if ((f->kind == u"input" || contracts::isValidCardPath(f->path->text())) &&
            !f->label->text().trimmed().isEmpty())
            shown.push_back(f->toField());
    c.fields = json::List<contracts::ControlCardField>(std::move(shown));
    if (sample) {
        std::vector<std::pair<QString, contracts::ControlCardValue>> values(previewValues.begin(),
                                                                            previewValues.end());
        c.values = json::Map<contracts::ControlCardValue>(std::move(values));
        c.valuesAt = sample->at;
        c.state = QStringLiteral("ok");
    } else {
        c.state = QStringLiteral("first");
    }
    c.enabled = true;
    c.controlState = QStringLiteral("on");
    c.intervalS = intervalS;
    std::vector<contracts::ControlCardButton> bs;
    for (const CardButtonDraft& b : buttons) bs.push_back(b.toButton());
    c.buttons = json::List<contracts::ControlCardButton>(std::move(bs));
    if (const auto* s = scenario()) c.scenarioName = s->name;
    return c;
}

// ---- saving

bool CardEditorModel::canSave() const {
    if (saving || !channelId || name->text().trimmed().isEmpty()) return false;
    if (sourceKind == u"scenario" ? !scenarioId : command->text().trimmed().isEmpty()) return false;
    if (fields.empty()) return false;
    for (const auto& f : fields)
        if (!f->ready()) return false;
    return true;
}

Json CardEditorModel::payload() const {
    Json out = Json::object();
    if (id) out["id"] = id->toStdString();
    if (version) out["version"] = *version;
    out["channelId"] = channelId ? Json(channelId->toStdString()) : Json();
    out["name"] = name->text().trimmed().toStdString();
    Json source = Json::object();
    if (sourceKind == u"scenario") {
        source["kind"] = "scenario";
        source["scenarioId"] = scenarioId ? Json(scenarioId->toStdString()) : Json();
    } else {
        source["kind"] = "command";
        source["connection"] = connection.toStdString();
        source["command"] = command->text().trimmed().toStdString();
        if (parse) source["parse"] = parse->toJson();
    }
    out["source"] = std::move(source);
    Json list = Json::array();
    for (const auto& f : fields) list.push_back(f->toField().toJson());
    out["fields"] = std::move(list);
    out["intervalS"] = intervalS;
    out["boostWhenOpen"] = boostWhenOpen;
    Json bs = Json::array();
    for (const CardButtonDraft& b : buttons) bs.push_back(b.toJson());
    out["buttons"] = std::move(bs);
    return out;
}

void CardEditorModel::save() {
    if (!canSave()) return;
    state::spawnFor(life_.token())(runSave(), QStringLiteral("control.card.editor.save"));
}

namespace {

// The channel an own button's graph posts its answer to: the default of its channel variable.
std::optional<QString> graphChannel(const Json& graph) {
    if (!graph.is_object() || !graph.contains("variables") || !graph["variables"].is_array())
        return std::nullopt;
    for (const Json& v : graph["variables"])
        if (v.is_object() && v.value("type", std::string()) == "channel" && v.contains("default") &&
            v["default"].is_string())
            return QString::fromStdString(v["default"].get<std::string>());
    return std::nullopt;
}

}  // namespace

QCoro::Task<> CardEditorModel::retargetButtons(const i18n::Translator& tr) {
    const state::AliveToken alive = life_.token();
    const std::optional<QString> channel = channelId;
    const contracts::ChannelPayload* chosen = chosenChannel();
    const QString channelName = chosen ? chosen->name : QString();
    auto& scenarios = container_.read(controlScenariosControllerProvider.notifier());
    // The account's scenarios are read once per button: each read ends when they go.
    const state::Owner owner(scenarios.aliveToken());
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (!buttons[i].own || buttons[i].answer != CardButtonAnswer::channel) continue;
        CardButtonDraft d = buttons[i];
        if (!d.graph && !d.command && d.scenarioId) {
            try {
                auto reading = state::owned(owner, scenarios.get(controlId_, *d.scenarioId));
                const contracts::ControlScenarioDetail detail = co_await reading;
                if (!alive) co_return;
                d.readGraph(detail.graph.json());
                d.stored = std::make_shared<const Json>(detail.graph.json());
            } catch (const state::OwnerGone&) {
                throw;
            } catch (...) {
                if (!alive) co_return;
                continue;  // unread: the scenario stays as it is
            }
            if (d.answer != CardButtonAnswer::channel || !d.command) continue;
        }
        const Json* graph = d.graph ? d.graph.get() : d.stored.get();
        if (!graph || !d.command || graphChannel(*graph) == channel) continue;
        // The card moved to another channel: the answer follows it.
        d.graph =
            std::make_shared<const Json>(cardQuickGraph(tr, channel, channelName, *d.command, d.answer,
                                                        d.scenarioName.isEmpty() ? d.label : d.scenarioName));
        if (i < buttons.size() && buttons[i].id == d.id) buttons[i] = std::move(d);
    }
}

QCoro::Task<> CardEditorModel::runSave() {
    const i18n::Translator tr = container_.read(i18n::translatorProvider);
    {
        const state::AliveToken alive = life_.token();
        co_await retargetButtons(tr);
        if (!alive) co_return;
    }
    const Json body = payload();
    if (body.dump().size() > static_cast<std::size_t>(kCardFrameBytes) - 1024) {
        if (onToast) onToast(tr.t("controlCard.editor.tooLarge"), false);
        co_return;
    }
    const state::AliveToken alive = life_.token();
    saving = true;
    changed();
    auto& cards = container_.read(controlCardsControllerProvider.notifier());
    // The save and the list reads end when the account's cards go; the editor is tested on its own.
    const state::Owner owner(cards.aliveToken());
    const auto listed = [&]() -> std::shared_ptr<const std::vector<contracts::ControlCardFull>> {
        const auto found = cards.state().lists.find(controlId_);
        return found != cards.state().lists.end() ? found->second : nullptr;
    };
    // The cards that stood before the first save of a new card: after a lost acknowledgement only a card
    // outside this set can be the one the save made. An editor opened outside the pane has no list yet.
    if (!id && !d_->knownBefore) {
        auto list = listed();
        if (!list) {
            try {
                auto loading = state::owned(owner, cards.loadList(controlId_));
                co_await loading;
            } catch (const state::OwnerGone&) {
                throw;
            } catch (...) {
            }
            if (!alive) co_return;
            list = listed();
        }
        if (list) {
            QSet<QString> known;
            for (const auto& c : *list) known.insert(c.card.id);
            d_->knownBefore = std::move(known);
        }
    }
    std::exception_ptr failure;
    try {
        auto storing = state::owned(owner, cards.save(controlId_, body));
        const contracts::ControlCardFull saved = co_await storing;
        if (!alive) co_return;
        dirty = false;
        saving = false;
        if (onToast) onToast(tr.t("controlCard.editor.saved"), true);
        if (onSaved) onSaved();
        co_return;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    // A new card whose acknowledgement was lost may stand on the server already: the list tells, and the
    // editor goes on with that card, so a second save changes it rather than making another.
    // Without the list from before the save nothing tells the new card from an older one of the same name.
    if (!id && d_->knownBefore && error_texts::controlErrorCode(failure) == u"control_link_lost") {
        try {
            auto loading = state::owned(owner, cards.loadList(controlId_));
            co_await loading;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
        }
        if (!alive) co_return;
        const auto found = cards.state().lists.find(controlId_);
        if (found != cards.state().lists.end() && found->second)
            for (const auto& c : *found->second)
                if (!d_->knownBefore->contains(c.card.id) && c.card.name == name->text().trimmed() &&
                    channelId && c.channelId == *channelId) {
                    id = c.card.id;
                    version = c.version;
                }
    }
    if (onToast) onToast(error_texts::controlErrorText(tr, failure), false);
    saving = false;
    changed();
}

QCoro::Task<> CardEditorModel::load() {
    const QStringList offered = connections();
    bool quietFetch = false;
    try {
        if (!target_.cardId) {
            if (target_.connection && offered.contains(*target_.connection))
                connection = *target_.connection;
            else
                connection = offered.isEmpty() ? QStringLiteral("rcon") : offered.front();
            if (target_.command) command->setText(*target_.command);
            if (target_.sample) {
                state::Clock* clock = container_.read(state::clockProvider);
                takeSample(sampleOf(*target_.sample, clock->wallNowMs()));
            }
        } else {
            auto ops = container_.read(net::controlCardOpsProvider);
            auto reading = state::owned(life_.token(), ops.getControlCard(*target_.cardId));
            const contracts::ControlCardFull card = co_await reading;
            id = card.card.id;
            version = card.version;
            name->setText(card.card.name);
            connection = card.source.connection;
            command->setText(card.source.command);
            if (card.source.parse) parse = *card.source.parse;
            if (card.source.kind == u"scenario") {
                sourceKind = QStringLiteral("scenario");
                scenarioId = card.source.scenarioId;
            }
            if (!card.channelId.isEmpty()) channelId = card.channelId;
            intervalS = static_cast<int>(card.askedIntervalS);
            boostWhenOpen = card.boostWhenOpen;
            for (const auto& f : card.card.fields) fields.push_back(FieldDraft::of(f));
            for (const auto& b : card.card.buttons) buttons.push_back(CardButtonDraft::of(b));
            nextField = static_cast<int>(fields.size()) + 1;
            if (card.lastSample)
                takeSample(*card.lastSample);
            else if (sourceKind == u"command")
                quietFetch = true;
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        loading = false;
        loadError = error_texts::controlErrorText(container_.read(i18n::translatorProvider),
                                                  std::current_exception());
        changed();
        co_return;
    }
    try {
        auto ops = container_.read(net::scenarioOpsProvider);
        auto listing = state::owned(life_.token(), ops.controlScenarios(controlId_));
        std::vector<contracts::ControlScenarioSummary> got = co_await listing;
        scenarios = std::move(got);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
    }
    loading = false;
    changed();
    schedulePreview();
    if (quietFetch) fetch(true);
}

QString cardSizeText(const i18n::Translator& tr, std::int64_t bytes) {
    if (bytes > 1023)
        return tr.t("controlCard.editor.sizeKb", {{"n", QString::number(bytes / 1024.0, 'f', 1)}});
    return tr.t("controlCard.editor.sizeB", {{"n", QString::number(bytes)}});
}

QString cardClockOf(const QString& iso) {
    QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(iso, Qt::ISODate);
    if (!t.isValid()) return QStringLiteral("—");
    return t.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace talemo::control
