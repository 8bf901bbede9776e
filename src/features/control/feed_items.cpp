#include "features/control/feed_items.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>
#include <unordered_map>
#include <unordered_set>

#include "core/i18n/translator.h"
#include "features/control/feed_lines.h"
#include "shared/card_format/feed_time.h"

namespace talemo::control {

namespace {

using contracts::ControlFeedLine;

bool isMark(const ControlFeedLine& l) {
    return l.mark && (*l.mark == u"start" || *l.mark == u"end");
}

bool isBody(const ControlFeedLine& l) {
    return !isMark(l);
}

QString triggerOfWord(const QString& word) {
    static const std::unordered_map<QString, QString> table = {
        {QStringLiteral("расписание"), QStringLiteral("schedule")},
        {QStringLiteral("сообщение сервера"), QStringLiteral("server_message")},
        {QStringLiteral("сообщение WebSocket"), QStringLiteral("ws_message")},
        {QStringLiteral("сообщение в канале"), QStringLiteral("message")},
        {QStringLiteral("реакция"), QStringLiteral("reaction")},
        {QStringLiteral("голосовой канал"), QStringLiteral("voice")},
        {QStringLiteral("вызов из сценария"), QStringLiteral("call")},
        {QStringLiteral("узел вручную"), QStringLiteral("node")},
    };
    const auto it = table.find(word);
    return it == table.end() ? QString() : it->second;
}

std::optional<QString> guillemets(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("«(.*)»"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1);
}

// The pairing of one sequence of shown lines: a line answers the line shown right before it.
class Pairing {
public:
    bool next(const ControlFeedLine& line) {
        const bool paired = line.re && last_ && *line.re == *last_;
        last_ = line.id;
        return paired;
    }
    void restart() { last_.reset(); }
    const std::optional<QString>& last() const { return last_; }

private:
    std::optional<QString> last_;
};

class DayStep {
public:
    explicit DayStep(bool dayFirst) : dayFirst_(dayFirst) {}
    void run(const QString& at, std::vector<FeedItem>& items) {
        const std::optional<QDate> day = feedLineDay(at);
        if (!day) return;
        // An invalid date stands for "no day seen yet".
        if (last_.isValid() && last_ == *day) return;
        if (last_.isValid() || dayFirst_) items.push_back(FeedItem{FeedDay{*day}});
        last_ = *day;
    }
    const QDate& last() const { return last_; }

private:
    bool dayFirst_;
    QDate last_;
};

FeedLinePtr hold(const ControlFeedLine& line, const FeedBuildOptions& o) {
    if (o.held)
        if (FeedLinePtr held = o.held(line)) return held;
    return std::make_shared<const ControlFeedLine>(line);
}

void addOpened(const FeedLinePtr& line, bool paired, const FeedBuildOptions& o,
               std::vector<FeedItem>& items) {
    if (!o.opened) return;
    const auto it = o.opened->find(line->id);
    if (it == o.opened->end()) return;
    for (FeedItem& item : feedOpenItems(line, it->second, o.asText, o.query, paired))
        items.push_back(std::move(item));
}

std::vector<FeedItem> flatItems(const std::vector<ControlFeedLine>& lines, const FeedBuildOptions& o) {
    std::unordered_set<QString> ended;
    std::unordered_set<QString> started;
    std::unordered_map<QString, int> counted;
    for (const auto& l : lines) {
        if (!l.run) continue;
        if (l.mark == QStringLiteral("end")) ended.insert(*l.run);
        if (l.mark == QStringLiteral("start")) started.insert(*l.run);
        if (isBody(l)) ++counted[*l.run];
    }
    auto unfolded = [&](const QString& run) {
        return started.contains(run) ? !o.foldedRuns.contains(run) : o.openRuns.contains(run);
    };
    std::vector<FeedItem> items;
    DayStep days(o.dayFirst);
    Pairing pairing;
    for (const auto& l : lines) {
        if (l.run && isBody(l) && ended.contains(*l.run) && !unfolded(*l.run)) continue;
        days.run(l.at, items);
        const bool paired = pairing.next(l);
        FeedLineItem item{hold(l, o), paired, 0, false};
        if (l.run && l.mark == QStringLiteral("end")) item.runLines = counted[*l.run];
        if (l.run) item.runOpen = unfolded(*l.run);
        const FeedLinePtr line = item.line;
        items.push_back(FeedItem{std::move(item)});
        addOpened(line, paired, o, items);
    }
    if (o.tail) *o.tail = FeedBuildTail{days.last(), pairing.last()};
    return items;
}

std::vector<FeedItem> itemsByRuns(const std::vector<ControlFeedLine>& lines, const FeedBuildOptions& o) {
    std::unordered_map<QString, std::vector<ControlFeedLine>> whole;
    if (o.all)
        for (const auto& l : *o.all)
            if (l.run) whole[*l.run].push_back(l);
    std::unordered_map<QString, std::vector<ControlFeedLine>> shownBody;
    for (const auto& l : lines)
        if (l.run && isBody(l)) shownBody[*l.run].push_back(l);
    const QString query = o.query.trimmed().toLower();

    std::vector<FeedItem> items;
    DayStep days(o.dayFirst);
    Pairing plain;
    std::unordered_set<QString> headed;
    for (const auto& l : lines) {
        if (!l.run) {
            days.run(l.at, items);
            const bool paired = plain.next(l);
            const FeedLinePtr line = hold(l, o);
            items.push_back(FeedItem{FeedLineItem{line, paired, 0, false}});
            addOpened(line, paired, o, items);
            continue;
        }
        const QString& runId = *l.run;
        if (!headed.insert(runId).second) continue;
        days.run(l.at, items);
        const auto w = whole.find(runId);
        const std::vector<ControlFeedLine> runLines =
            w == whole.end() ? std::vector<ControlFeedLine>{l} : w->second;
        auto run = std::make_shared<FeedRun>(feedRunOf(runId, runLines));
        const auto body = shownBody.find(runId);
        const bool hasBody = body != shownBody.end() && !body->second.empty();
        bool open = false;
        if (hasBody) {
            bool hit = false;
            if (!query.isEmpty())
                for (const auto& b : body->second)
                    if (b.text.contains(query, Qt::CaseInsensitive)) hit = true;
            if (hit) {
                open = true;
            } else if (run->status != QStringLiteral("done")) {
                open = !o.foldedRuns.contains(runId);
            } else {
                open = o.openRuns.contains(runId);
            }
        }
        items.push_back(FeedItem{FeedRunItem{run, open}});
        plain.restart();
        if (!open) continue;
        std::vector<FeedItem> inner;
        Pairing pairing;
        for (const auto& b : body->second) {
            const bool paired = pairing.next(b);
            const FeedLinePtr line = hold(b, o);
            inner.push_back(FeedItem{FeedLineItem{line, paired, 0, false}});
            addOpened(line, paired, o, inner);
        }
        for (std::size_t i = 0; i < inner.size(); ++i)
            items.push_back(FeedItem{FeedInRun{std::make_shared<const FeedItem>(std::move(inner[i])), i == 0,
                                               i + 1 == inner.size()}});
    }
    if (o.tail) *o.tail = FeedBuildTail{days.last(), plain.last()};
    return items;
}

}  // namespace

std::optional<QString> FeedOpen::selected() const {
    if (!selectedRow) return std::nullopt;
    return selectedRow->trail();
}

QString FeedRecord::id() const {
    if (run) return QStringLiteral("run:") + run->id;
    return line ? line->id : QString();
}

QString FeedRecord::text() const {
    QStringList parts;
    if (run) {
        for (const auto& l : run->lines) parts.push_back(l.text);
    } else if (line) {
        parts.push_back(line->text);
        for (const auto& a : answers) parts.push_back(a.text);
    }
    return parts.join(u'\n');
}

std::vector<ControlFeedLine> filterFeed(const std::vector<ControlFeedLine>& lines, const QString& kind,
                                        const QString& query) {
    const QString q = query.trimmed();
    std::vector<ControlFeedLine> out;
    out.reserve(lines.size());
    for (const auto& l : lines) {
        const bool kindOk = kind == u"all" || l.kind == kind || l.kind == u"system";
        if (!kindOk) continue;
        if (!q.isEmpty() && !l.text.contains(q, Qt::CaseInsensitive) &&
            !l.author.name.contains(q, Qt::CaseInsensitive))
            continue;
        out.push_back(l);
    }
    return out;
}

std::vector<FeedItem> buildFeedItems(const std::vector<ControlFeedLine>& lines,
                                     const FeedBuildOptions& options) {
    return options.byRuns ? itemsByRuns(lines, options) : flatItems(lines, options);
}

FeedRun feedRunOf(const QString& runId, const std::vector<ControlFeedLine>& lines) {
    FeedRun run;
    run.id = runId;
    run.lines = lines;
    const ControlFeedLine* scenarioLine = nullptr;
    const ControlFeedLine* startLine = nullptr;
    const ControlFeedLine* endLine = nullptr;
    for (const auto& l : lines) {
        if (!scenarioLine && l.author.kind == u"scenario") scenarioLine = &l;
        if (!startLine && l.mark == QStringLiteral("start")) startLine = &l;
        if (l.mark == QStringLiteral("end")) endLine = &l;
        if (isBody(l)) {
            ++run.bodyLines;
            if (l.dir == u"out") ++run.commands;
        }
    }
    const contracts::ControlRunNote* note = nullptr;
    if (endLine && endLine->runInfo) note = &*endLine->runInfo;
    if (!note && startLine && startLine->runInfo) note = &*startLine->runInfo;

    if (note && !note->scenario.isEmpty()) {
        run.scenario = note->scenario;
    } else if (scenarioLine && guillemets(scenarioLine->author.name)) {
        run.scenario = *guillemets(scenarioLine->author.name);
    } else if (endLine && guillemets(endLine->text)) {
        run.scenario = *guillemets(endLine->text);
    } else if (scenarioLine) {
        run.scenario = scenarioLine->author.name;
    }

    if (note) {
        run.trigger = note->trigger;
        run.status = note->status;
        run.error = note->error.value_or(QString());
        if (note->status) run.tookMs = note->tookMs;
    } else {
        const QString startText = startLine ? startLine->text : QString();
        QString endText = endLine ? endLine->text : QString();
        if (startText.startsWith(QStringLiteral("▶ On Button"))) {
            run.trigger = QStringLiteral("button");
        } else if (startText.startsWith(QStringLiteral("▶ On Webhook"))) {
            run.trigger = QStringLiteral("webhook");
        } else if (!startText.isEmpty()) {
            run.trigger = QStringLiteral("manual");
        }
        if (endText.startsWith(QStringLiteral("▶"))) {
            const QStringList parts = endText.split(QStringLiteral(" · "));
            if (parts.size() >= 3) {
                run.trigger = triggerOfWord(parts[1]);
                endText = parts.mid(2).join(QStringLiteral(" · "));
            }
        }
        if (endText.startsWith(QStringLiteral("✓"))) {
            run.status = QStringLiteral("done");
            static const QRegularExpression seconds(QStringLiteral("(\\d+),(\\d+) с$"));
            const QRegularExpressionMatch m = seconds.match(endText);
            if (m.hasMatch()) {
                const QString fraction = m.captured(2).leftJustified(3, u'0', true);
                run.tookMs = m.captured(1).toLongLong() * 1000 + fraction.toLongLong();
            }
        } else if (endText.startsWith(QStringLiteral("✗"))) {
            run.status = QStringLiteral("failed");
            const qsizetype at = endText.indexOf(QStringLiteral("сбой: "));
            run.error = at < 0 ? QString() : endText.mid(at + 6);
        } else if (endText.startsWith(QStringLiteral("■"))) {
            run.status = QStringLiteral("interrupted");
            const qsizetype at = endText.indexOf(QStringLiteral(" — "));
            run.error = at < 0 ? endText.mid(1).trimmed() : endText.mid(at + 3);
        }
    }
    if (note && note->actor) {
        const QString& k = note->actor->kind;
        if (k == u"user" || k == u"webhook" || k == u"scenario") run.actor = note->actor->name;
    }
    run.node = note && note->node ? *note->node : QString();
    if (scenarioLine) run.scenarioId = scenarioLine->author.id;
    return run;
}

std::vector<std::optional<FeedRecordEntry>> feedRecords(const std::vector<FeedItem>& items) {
    std::vector<std::shared_ptr<FeedRecord>> of(items.size());
    std::shared_ptr<FeedRecord> current;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const FeedItem& item = items[i];
        if (item.is<FeedDay>()) {
            current.reset();
            continue;
        }
        if (const auto* run = item.as<FeedRunItem>()) {
            current = std::make_shared<FeedRecord>();
            current->run = run->run;
        } else if (const auto* line = item.as<FeedLineItem>()) {
            if (line->paired && current && !current->run) {
                current->answers.push_back(*line->line);
            } else {
                current = std::make_shared<FeedRecord>();
                current->line = *line->line;
            }
        }
        of[i] = current;
    }
    std::vector<std::optional<FeedRecordEntry>> out(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!of[i]) continue;
        const bool first = i == 0 || of[i - 1] != of[i];
        const bool last = i + 1 == items.size() || of[i + 1] != of[i];
        out[i] = FeedRecordEntry{first, last, of[i]};
    }
    return out;
}

std::optional<QDate> feedLineDay(const QString& at) {
    const std::optional<card_format::FeedInstant> instant = card_format::readFeedInstant(at);
    if (!instant) return std::nullopt;
    // The bounds of the last local day looked up: the lines of one day, which come in runs, convert to
    // local time once for the day rather than once a line.
    struct DayBounds {
        std::int64_t from = 0, to = 0;  // milliseconds, `to` exclusive
        QDate day;
    };
    static thread_local DayBounds last;
    const std::int64_t ms = instant->millis();
    if (last.day.isValid() && ms >= last.from && ms < last.to) return last.day;
    const QDate day = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().date();
    last =
        DayBounds{day.startOfDay().toMSecsSinceEpoch(), day.addDays(1).startOfDay().toMSecsSinceEpoch(), day};
    return day;
}

QString feedDayWords(const i18n::Translator& tr, const QDate& day, const QDateTime& now) {
    // Calendar days, so a 23- or 25-hour day still counts as one.
    const qint64 days = day.daysTo(now.toLocalTime().date());
    if (days == 0) return tr.t("control.feed.today");
    if (days == 1) return tr.t("control.feed.yesterday");
    return day.toString(QStringLiteral("dd.MM.yyyy"));
}

}  // namespace talemo::control
