// The journal's sentences, times and pager.
#include "features/control/control_journal.h"

#include <nlohmann/json.hpp>

#include <QTimeZone>

#include "core/i18n/translator.h"
#include "core/net/ops/control_results.gen.h"
#include "features/control/run_triggers.h"
#include "shared/error_texts/control_error_text.h"

namespace talemo::control {

namespace {

const char* scenarioActionKey(const QString& what) {
    static const std::pair<const char*, const char*> kActions[] = {
        {"created", i18n::trKey("control.journal.scenario.created")},
        {"saved", i18n::trKey("control.journal.scenario.saved")},
        {"uploaded", i18n::trKey("control.journal.scenario.uploaded")},
        {"enabled", i18n::trKey("control.journal.scenario.enabled")},
        {"disabled", i18n::trKey("control.journal.scenario.disabled")},
        {"deleted", i18n::trKey("control.journal.scenario.deleted")},
    };
    for (const auto& [word, key] : kActions)
        if (what == QLatin1String(word)) return key;
    return nullptr;
}

}  // namespace

QString controlJournalWords(const i18n::Translator& tr, const contracts::ControlJournalRow& row) {
    const QString scenario = row.scenarioName.value_or(QStringLiteral("—"));
    const QString& what = row.what;
    const QString& kind = row.kind;
    if (kind == u"run") {
        const QString head = tr.t("control.journal.run", {{"scenario", scenario}}) + QStringLiteral(" · ");
        if (what == u"card") return head + tr.t("control.journal.run.card");
        if (const char* key = runTriggerKey(what)) return head + tr.t(key);
        return head + what;
    }
    if (kind == u"console") return tr.t("control.journal.console");
    if (kind == u"terminal") return tr.t("control.journal.terminal", {{"name", what}});
    if (kind == u"rights") {
        if (what == u"scenario") return tr.t("control.journal.rights.scenario", {{"scenario", scenario}});
        return tr.t("control.journal.rights.control");
    }
    if (kind == u"scenario") {
        if (const char* key = scenarioActionKey(what)) return tr.t(key, {{"scenario", scenario}});
        return what + QStringLiteral(" «") + scenario + QStringLiteral("»");
    }
    if (kind == u"connection") {
        QString label = what;
        if (what == u"rcon") label = QStringLiteral("RCON");
        if (what == u"ws") label = QStringLiteral("WebSocket");
        if (what == u"http") label = QStringLiteral("HTTP");
        return tr.t("control.journal.connection", {{"kind", label}});
    }
    return what;
}

QString journalWhen(const QString& at, const QDateTime& now) {
    const QDateTime parsed = QDateTime::fromString(at, Qt::ISODateWithMs);
    const QDateTime when = parsed.isValid() ? parsed : QDateTime::fromString(at, Qt::ISODate);
    if (!when.isValid()) return at;
    const QDateTime local = when.toLocalTime();
    const QString time = local.time().toString(QStringLiteral("HH:mm:ss"));
    if (local.date() == now.toLocalTime().date()) return time;
    return local.date().toString(QStringLiteral("dd.MM")) + u' ' + time;
}

QString journalOutcomeLine(const i18n::Translator& tr, const contracts::ControlJournalRow& row) {
    if (!row.outcome) return {};
    // The status words of a run, by the outcome the server names; another word is looked up the same way.
    static const std::pair<const char*, const char*> kOutcomes[] = {
        {"done", i18n::trKey("control.runOutput.status.done")},
        {"failed", i18n::trKey("control.runOutput.status.failed")},
        {"running", i18n::trKey("control.runOutput.status.running")},
        {"stopped", i18n::trKey("control.runOutput.status.stopped")},
    };
    QString line;
    for (const auto& [word, key] : kOutcomes)
        if (*row.outcome == QLatin1String(word)) line = tr.t(key);
    if (line.isEmpty()) line = tr.t(QString(QStringLiteral("control.runOutput.status.") + *row.outcome));
    if (row.outcomeWords && !row.outcomeWords->isEmpty()) line += QStringLiteral(": ") + *row.outcomeWords;
    return line;
}

ControlJournalPager::ControlJournalPager(net::ControlOps ops, QString channelId)
    : ops_(std::move(ops)), channelId_(std::move(channelId)) {}

ControlJournalPager::~ControlJournalPager() {
    *alive_ = false;
}

void ControlJournalPager::notify() {
    if (changed) changed();
}

QCoro::Task<> ControlJournalPager::load(bool next) {
    const std::shared_ptr<bool> alive = alive_;
    const std::uint64_t number = ++request_;
    view_.loading = true;
    view_.error.reset();
    notify();
    std::optional<QString> before;
    if (next && !view_.rows.empty()) before = view_.rows.back().id;
    const auto given = [](const QString& filter) {
        return filter.isEmpty() ? std::nullopt : std::optional<QString>(filter);
    };
    std::optional<net::ControlJournalPage> page;
    std::exception_ptr failure;
    try {
        auto task = ops_.controlJournal(channelId_, given(view_.person), given(view_.scenario), before);
        page = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive || number != request_) co_return;
    if (page) {
        if (!next) view_.rows.clear();
        for (const auto& row : page->rows) {
            view_.rows.push_back(row);
            if (row.actorId) {
                auto it = std::find_if(view_.people.begin(), view_.people.end(),
                                       [&](const auto& p) { return p.first == *row.actorId; });
                if (it == view_.people.end())
                    view_.people.emplace_back(*row.actorId, row.actorName);
                else
                    it->second = row.actorName;
            }
            if (row.scenarioId) {
                const bool known = std::any_of(view_.scenarios.begin(), view_.scenarios.end(),
                                               [&](const auto& s) { return s.first == *row.scenarioId; });
                if (!known)
                    view_.scenarios.emplace_back(*row.scenarioId, row.scenarioName.value_or(*row.scenarioId));
            }
        }
        view_.more = page->more;
    } else {
        view_.error = error_texts::controlErrorCode(failure);
    }
    view_.loading = false;
    notify();
}

QCoro::Task<> ControlJournalPager::filter(std::optional<QString> person, std::optional<QString> scenario) {
    if (person) view_.person = *person;
    if (scenario) view_.scenario = *scenario;
    view_.rows.clear();
    view_.more = false;
    return load(false);
}

}  // namespace talemo::control
