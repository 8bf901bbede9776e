// The parse dialog's rules: marks, the pattern written from them, the shown text and its segments.
#include "features/control/cards/card_parse_dialog_model.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/contracts/control/card_pattern.h"
#include "features/control/cards/card_parse.h"
#include "shared/util/ecma_regex.h"

namespace talemo::control {

using contracts::ControlCardParse;
using contracts::ControlCardParseName;

QString cardEscapeRegex(const QString& text) {
    static const QString syntax = QStringLiteral("\\^$.|?*+()[]{}");
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (syntax.contains(c)) out += u'\\';
        out += c;
    }
    return out;
}

QString cardBuildPattern(const QString& text, std::vector<CardParseMark> marks) {
    const QString subject = cardParseSubject(text);
    std::stable_sort(marks.begin(), marks.end(),
                     [](const CardParseMark& a, const CardParseMark& b) { return a.start < b.start; });
    QString out = QStringLiteral("^");
    qsizetype at = 0;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const CardParseMark& m = marks[i];
        if (m.start < at || m.end < m.start || m.end > subject.size())
            throw std::range_error("cardBuildPattern: marks overlap or leave the subject");
        out += cardEscapeRegex(subject.mid(at, m.start - at));
        if (m.type == u"number")
            out += QStringLiteral("(-?\\d+(?:[.,]\\d+)?)");
        else
            out += i + 1 == marks.size() ? QStringLiteral("(.*)") : QStringLiteral("(.+?)");
        at = m.end;
    }
    out += cardEscapeRegex(subject.mid(at));
    out += u'$';
    return out;
}

QString cardGuessParseType(const QString& part) {
    static const std::optional<util::EcmaRegex> number = util::EcmaRegex::compile(u"^-?\\d+(?:[.,]\\d+)?$");
    const QString t = part.trimmed();
    if (number->matches(t)) return QStringLiteral("number");
    if (t.contains(QStringLiteral(", "))) return QStringLiteral("list");
    return QStringLiteral("text");
}

ParseDialogModel::ParseDialogModel(QString sample, std::optional<ControlCardParse> rule, bool json)
    : sample_(std::move(sample)), json_(json), openedWithRule_(rule.has_value()) {
    subject_ = cardParseSubject(sample_);
    if (rule) {
        if (auto found = placed(subject_, *rule)) {
            entries = std::move(*found);
        } else {
            handWritten = true;
            patternOpen = true;
            pattern = rule->regex;
            for (const ControlCardParseName& n : rule->names) {
                ParseEntry e;
                e.name = makeText(n.name);
                e.type = n.type;
                e.sep = n.sep && !n.sep->isEmpty() ? *n.sep : QStringLiteral(", ");
                entries.push_back(std::move(e));
            }
        }
    }
    if (subject_.size() > kParseMarkLimit) {
        handWritten = true;
        patternOpen = true;
    }
    build();
}

std::optional<std::vector<ParseEntry>> ParseDialogModel::placed(const QString& subject,
                                                                const ControlCardParse& rule) {
    if (cardPatternRisky(rule.regex)) return std::nullopt;
    const std::optional<util::EcmaRegex> re = util::EcmaRegex::compile(rule.regex);
    if (!re) return std::nullopt;
    QString error;
    const std::optional<util::EcmaRegex::Match> m = re->search(subject, 0, &error);
    if (!m) return std::nullopt;
    if (std::size_t(re->captureCount()) < rule.names.size()) return std::nullopt;
    std::vector<ParseEntry> out;
    std::vector<CardParseMark> marks;
    qsizetype at = 0;
    for (std::size_t i = 0; i < rule.names.size(); ++i) {
        const ControlCardParseName& n = rule.names[i];
        const QString part = m->captured(i + 1);
        const qsizetype found = subject.indexOf(part, at);
        if (found < 0) return std::nullopt;
        ParseEntry e;
        e.name = makeText(n.name);
        e.type = n.type;
        e.sep = n.sep && !n.sep->isEmpty() ? *n.sep : QStringLiteral(", ");
        e.start = found;
        e.end = found + part.size();
        at = e.end;
        marks.push_back({e.start, e.end, e.type});
        out.push_back(std::move(e));
    }
    if (cardBuildPattern(subject, marks) != rule.regex) return std::nullopt;
    return out;
}

void ParseDialogModel::build() {
    if (handWritten) return;
    std::vector<CardParseMark> marks;
    for (const ParseEntry& e : entries)
        if (e.placed()) marks.push_back({e.start, e.end, e.type});
    pattern = marks.empty() ? QString() : cardBuildPattern(subject_, std::move(marks));
}

std::vector<ParseSegment> ParseDialogModel::segments() const {
    std::vector<ParseSegment> out;
    qsizetype at = 0, shown = 0;
    const auto plain = [&](qsizetype to) {
        const QString text = subject_.mid(at, to - at);
        out.push_back({shown, shown + text.size(), at, -1, text});
        shown += text.size();
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ParseEntry& e = entries[i];
        if (!e.placed()) continue;
        if (e.start > at) plain(e.start);
        const QString name = e.name->text().trimmed();
        const QString text = u'{' + (name.isEmpty() ? QStringLiteral("?") : name) + u'}';
        out.push_back({shown, shown + text.size(), e.start, int(i), text});
        shown += text.size();
        at = e.end;
    }
    if (at < subject_.size()) plain(subject_.size());
    return out;
}

std::optional<std::pair<qsizetype, qsizetype>> ParseDialogModel::picked() const {
    if (handWritten || !selection || selection->first >= selection->second) return std::nullopt;
    const auto [from, to] = *selection;
    for (const ParseSegment& s : segments()) {
        if (s.entry >= 0) continue;
        if (s.shownStart <= from && to <= s.shownEnd)
            return std::pair{s.subjectStart + from - s.shownStart, s.subjectStart + to - s.shownStart};
    }
    return std::nullopt;
}

void ParseDialogModel::onSelection(std::optional<std::pair<qsizetype, qsizetype>> shown) {
    selection = shown;
    if (const auto p = picked()) {
        const QString guess = cardGuessParseType(subject_.mid(p->first, p->second - p->first));
        pickType = guess == u"list" ? QStringLiteral("list:, ") : guess;
    }
}

bool ParseDialogModel::free(const QString& name) const {
    if (!contracts::isValidParseName(name)) return false;
    return std::none_of(entries.begin(), entries.end(),
                        [&](const ParseEntry& e) { return e.name->text().trimmed() == name; });
}

std::vector<std::pair<QString, QString>> ParseDialogModel::choices(const i18n::Translator& tr,
                                                                   const std::optional<QString>& current) {
    const auto list = [&](const QString& sep) {
        return std::pair{QStringLiteral("list:") + sep, tr.t("controlCard.parse.type.list", {{"sep", sep}})};
    };
    std::vector<std::pair<QString, QString>> out{
        {QStringLiteral("number"), tr.t("controlCard.parse.type.number")},
        {QStringLiteral("text"), tr.t("controlCard.parse.type.text")},
        list(QStringLiteral(", ")),
        list(QStringLiteral(",")),
        list(QStringLiteral("; ")),
        list(QStringLiteral(" ")),
    };
    if (current && current->startsWith(QStringLiteral("list:")) &&
        std::none_of(out.begin(), out.end(), [&](const auto& c) { return c.first == *current; }))
        out.push_back(list(current->mid(5)));
    return out;
}

std::pair<QString, QString> ParseDialogModel::typeOf(const QString& value) {
    if (value.startsWith(QStringLiteral("list:"))) return {QStringLiteral("list"), value.mid(5)};
    return {value, QStringLiteral(", ")};
}

QString ParseDialogModel::typeValue(const ParseEntry& entry) {
    return entry.type == u"list" ? QStringLiteral("list:") + entry.sep : entry.type;
}

bool ParseDialogModel::take() {
    const auto p = picked();
    const QString name = pickName->text().trimmed();
    if (!p || !free(name)) return false;
    const auto [type, sep] = typeOf(pickType);
    ParseEntry e;
    e.name = makeText(name);
    e.type = type;
    e.sep = sep;
    e.start = p->first;
    e.end = p->second;
    entries.push_back(std::move(e));
    std::stable_sort(entries.begin(), entries.end(), [](const ParseEntry& a, const ParseEntry& b) {
        // Names of a hand-written pattern (not placed) keep their places after the marks.
        if (a.placed() != b.placed()) return a.placed();
        return a.start < b.start;
    });
    pickName->setText({});
    selection.reset();
    ++generation;
    build();
    return true;
}

void ParseDialogModel::drop(int index) {
    if (index < 0 || index >= int(entries.size())) return;
    entries.erase(entries.begin() + index);
    ++generation;
    build();
}

void ParseDialogModel::setType(int index, const QString& value) {
    if (index < 0 || index >= int(entries.size())) return;
    const auto [type, sep] = typeOf(value);
    entries[std::size_t(index)].type = type;
    entries[std::size_t(index)].sep = sep;
    build();
}

void ParseDialogModel::editPattern(const QString& text) {
    pattern = text;
    handWritten = true;
    selection.reset();
}

bool ParseDialogModel::mayRebuild() const {
    return handWritten && !entries.empty() && subject_.size() <= kParseMarkLimit &&
           std::all_of(entries.begin(), entries.end(), [](const ParseEntry& e) { return e.placed(); });
}

void ParseDialogModel::rebuild() {
    if (!mayRebuild()) return;
    handWritten = false;
    build();
}

void ParseDialogModel::addName() {
    if (int(entries.size()) >= kParseMaxNames) return;
    ParseEntry e;
    e.name = makeText(QStringLiteral("name") + QString::number(entries.size() + 1));
    entries.push_back(std::move(e));
}

std::optional<QString> ParseDialogModel::problem() const {
    if (entries.empty()) return QStringLiteral("empty");
    if (int(entries.size()) > kParseMaxNames) return QStringLiteral("names");
    QStringList seen;
    for (const ParseEntry& e : entries) {
        const QString n = e.name->text().trimmed();
        if (!contracts::isValidParseName(n) || seen.contains(n)) return QStringLiteral("name");
        seen << n;
    }
    if (pattern.isEmpty()) return QStringLiteral("syntax");
    if (auto p = contracts::cardPatternProblem(pattern)) return p;
    if (contracts::cardPatternGroups(pattern) < int(entries.size())) return QStringLiteral("groups");
    return std::nullopt;
}

QString ParseDialogModel::syntaxError() const {
    if (pattern.isEmpty() || pattern.size() > kParsePatternMax) return {};
    QString error;
    if (util::EcmaRegex::compile(pattern, &error)) return {};
    return error;
}

std::optional<QString> ParseDialogModel::shownProblem() const {
    const std::optional<QString> p = problem();
    if (p && *p == u"empty" && !tried) return std::nullopt;
    return p;
}

std::optional<ControlCardParse> ParseDialogModel::reading() const {
    if (entries.empty() || pattern.isEmpty()) return std::nullopt;
    std::vector<ControlCardParseName> names;
    for (const ParseEntry& e : entries) {
        ControlCardParseName n;
        n.name = e.name->text().trimmed();
        n.type = e.type;
        if (e.type == u"list" && e.sep != u", ") n.sep = e.sep;
        names.push_back(std::move(n));
    }
    ControlCardParse rule;
    rule.regex = pattern;
    rule.names = std::move(names);
    return rule;
}

ParseDialogModel::Live ParseDialogModel::live() const {
    Live out;
    out.rule = reading();
    out.risky = out.rule && cardPatternRisky(out.rule->regex);
    if (out.rule && !out.risky) out.values = cardParseText(sample_, *out.rule, &out.tooManySteps);
    return out;
}

bool ParseDialogModel::done() {
    tried = true;
    return !problem().has_value();
}

}  // namespace talemo::control
