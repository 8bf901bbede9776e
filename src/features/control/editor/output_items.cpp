#include "features/control/editor/output_items.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>

#include "core/i18n/number_text.h"
#include "features/control/control_grounds.h"

namespace talemo::control {

namespace {

const QString kExit = QStringLiteral("Shell · exit code ");
const QString kStderr = QStringLiteral("stderr: ");
const QString kFailure = QStringLiteral("Сбой: ");
const QString kHead = QStringLiteral("▶ ");

bool isLevel(const contracts::ControlTraceLine& line, const char16_t* level) {
    return line.level && *line.level == level;
}

bool failureLine(const contracts::ControlTraceLine& line) {
    return isLevel(line, u"error") && line.text.startsWith(kFailure);
}

std::optional<QDateTime> timeOf(const QString& iso) {
    QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(iso, Qt::ISODate);
    if (!t.isValid()) return std::nullopt;
    return t;
}

QString trimmedEnd(QString text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) --end;
    text.truncate(end);
    return text;
}

void addTexts(std::vector<BlockText>& out, const QString& text, bool error) {
    for (const QString& part : trimmedEnd(text).split(QLatin1Char('\n'))) out.push_back({error, part});
}

QString valueText(const Json& value, const QString& emptyWord) {
    if (value.is_null()) return emptyWord;
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer()) return numberText(TypedNumber(value.get<std::int64_t>()));
    if (value.is_number()) return numberText(TypedNumber(value.get<double>()));
    return QString::fromStdString(value.dump());
}

}  // namespace

bool asksMachine(const contracts::ControlTraceLine& line, const contracts::CatalogNode& catalogNode) {
    if (isLevel(line, u"print") || isLevel(line, u"error") || isLevel(line, u"ok")) return false;
    const QString& title = catalogNode.title;
    return line.text.startsWith(title + QLatin1Char(' ')) &&
           !line.text.startsWith(title + QStringLiteral(" · "));
}

std::vector<OutputPiece> outputPieces(const std::vector<contracts::ControlTraceLine>& lines,
                                      const ScenarioGraph& graph, const contracts::ControlCatalog& catalog) {
    std::vector<OutputPiece> out;
    std::optional<std::size_t> open;  // index in `out` of the open block
    std::optional<QString> previousAt;
    const auto block = [&]() -> OutputBlockPiece& { return std::get<OutputBlockPiece>(out[*open]); };
    for (const auto& line : lines) {
        const GraphNode* node = nullptr;
        if (line.node && !line.node->isEmpty())
            for (const auto& n : graph.nodes)
                if (n.id == *line.node) {
                    node = &n;
                    break;
                }
        const contracts::CatalogNode* entry = node ? catalog.node(node->type) : nullptr;
        const bool failure = failureLine(line);
        const bool endOrHead = isLevel(line, u"ok") || line.text.startsWith(kHead) || failure;
        const bool machine = entry && entry->group == u"machine" && !endOrHead;
        if (machine) {
            const bool opens = !open || block().node.id != node->id || block().exited ||
                               (asksMachine(line, *entry) && !block().lines.empty());
            if (opens) {
                if (open) block().endAt = line.at;
                OutputBlockPiece next;
                next.node = *node;
                next.catalogNode = *entry;
                next.startAt = previousAt;
                out.emplace_back(std::move(next));
                open = out.size() - 1;
            }
            block().lines.push_back(line);
            if (line.text.startsWith(kExit)) block().exited = true;
        } else {
            if (open) {
                block().endAt = line.at;
                if (failure) block().failed = true;
            }
            out.emplace_back(OutputFlowPiece{line});
            open.reset();
        }
        previousAt = line.at;
    }
    return out;
}

QString blockSeconds(const i18n::Translator& tr, std::int64_t ms) {
    return i18n::decimalText(QString::number(static_cast<double>(ms) / 1000.0, 'f', 2), tr.language());
}

BlockBody blockBody(const OutputBlockPiece& piece, const std::optional<NodeRunShown>& ran,
                    const QString& emptyWord) {
    BlockBody body;
    const QString& title = piece.catalogNode.title;
    body.failed = piece.failed || std::any_of(piece.lines.begin(), piece.lines.end(),
                                              [](const auto& l) { return isLevel(l, u"error"); });
    std::optional<std::size_t> request;
    for (std::size_t i = 0; i < piece.lines.size(); ++i)
        if (asksMachine(piece.lines[i], piece.catalogNode)) {
            request = i;
            break;
        }
    QStringList subtitle;
    if (piece.node.values.is_object())
        if (const auto it = piece.node.values.find("machine"); it != piece.node.values.end()) {
            const QString machine = it->is_string() ? QString::fromStdString(it->get<std::string>()).trimmed()
                                    : it->is_null() ? QString()
                                                    : QString::fromStdString(it->dump()).trimmed();
            if (!machine.isEmpty()) subtitle << machine;
        }
    if (request) {
        const QString asked = piece.lines[*request].text.mid(title.size() + 1).trimmed();
        if (!asked.isEmpty()) subtitle << asked;
    }
    body.subtitle = subtitle.join(QStringLiteral(" · "));

    if (ran) {
        body.ms = ran->ms;
    } else if (!piece.lines.empty()) {
        const QString start =
            request ? piece.lines[*request].at : piece.startAt.value_or(piece.lines.front().at);
        const QString end = request && piece.lines.size() == 1
                                ? piece.endAt.value_or(piece.lines[*request].at)
                                : piece.lines.back().at;
        const auto a = timeOf(start), b = timeOf(end);
        if (a && b) body.ms = a->msecsTo(*b);
    }

    if (!ran || !ran->outputs || body.failed) {
        const QString failedPrefix = title + QStringLiteral(" · Failed: ");
        for (std::size_t i = 0; i < piece.lines.size(); ++i) {
            if (request && i == *request) continue;
            const auto& line = piece.lines[i];
            if (line.text.startsWith(kExit)) {
                body.pairs.emplace_back(QStringLiteral("Exit Code"), line.text.mid(kExit.size()).trimmed());
                continue;
            }
            QString text = line.text;
            const bool stderrLine = text.startsWith(kStderr);
            const bool error = isLevel(line, u"error");
            if (stderrLine)
                text = text.mid(kStderr.size());
            else if (error && text.startsWith(failedPrefix))
                text = text.mid(failedPrefix.size());
            addTexts(body.texts, text, stderrLine || error);
        }
        return body;
    }
    for (const auto& pin : piece.catalogNode.outputs) {
        if (pin.type == u"exec") continue;
        const auto it = ran->outputs->find(pin.name);
        if (it == ran->outputs->end()) continue;
        const Json& value = *it;
        if (value.is_string() && value.get<std::string>().empty()) continue;
        const QString text = valueText(value, emptyWord);
        if (value.is_string() && (text.contains(QLatin1Char('\n')) || text.size() > 80))
            addTexts(body.texts, text, pin.name == u"error");
        else
            body.pairs.emplace_back(pin.title.isEmpty() ? pin.name : pin.title, text);
    }
    return body;
}

QString blockCopyText(const BlockBody& body) {
    QStringList out;
    for (const auto& [label, value] : body.pairs) out << label + QStringLiteral(": ") + value;
    for (const auto& t : body.texts) out << t.text;
    return out.join(QLatin1Char('\n'));
}

std::vector<contracts::ControlValidationIssue> sortedIssues(
    const std::vector<contracts::ControlValidationIssue>& issues) {
    std::vector<contracts::ControlValidationIssue> out;
    out.reserve(issues.size());
    for (const auto& i : issues)
        if (i.severity == u"error") out.push_back(i);
    for (const auto& i : issues)
        if (i.severity != u"error") out.push_back(i);
    return out;
}

std::pair<int, int> issueCounts(const std::vector<contracts::ControlValidationIssue>& issues) {
    const int errors = static_cast<int>(
        std::count_if(issues.begin(), issues.end(), [](const auto& i) { return i.severity == u"error"; }));
    return {errors, static_cast<int>(issues.size()) - errors};
}

QString traceClock(const QString& iso, const QTimeZone& zone) {
    const auto t = timeOf(iso);
    if (!t) return {};
    return t->toTimeZone(zone).toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString outputCopyText(int tab, const std::vector<contracts::ControlTraceLine>& lines,
                       const std::vector<contracts::ControlValidationIssue>& issues, const QTimeZone& zone) {
    QStringList out;
    if (tab == 1) {
        for (const auto& i : sortedIssues(issues)) out << i.text;
    } else {
        for (const auto& l : lines) out << traceClock(l.at, zone) + QStringLiteral("  ") + l.text;
    }
    return out.join(QLatin1Char('\n'));
}

}  // namespace talemo::control
