#include "features/composer/composer_spelling.h"

#include <QRegularExpression>
#include <algorithm>
#include <chrono>

#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/composer/composer.h"
#include "features/composer/composer_field.h"
#include "features/composer/composer_styling.h"
#include "features/composer/composer_texts.h"
#include "features/preferences/settings_controller.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::composer {

namespace {

void addMatches(std::vector<TextRange>& out, const QRegularExpression& re, const QString& text) {
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out.push_back({static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedEnd())});
    }
}

}  // namespace

std::vector<TextRange> spellUncheckedRanges(const QString& text, const MentionDraft& draft) {
    static const QRegularExpression fence(QStringLiteral("^```"), QRegularExpression::MultilineOption);
    static const QRegularExpression inlineCode(QStringLiteral("`[^`\\n]+`"));
    static const QRegularExpression url(QStringLiteral("(?:https?://|www\\.)\\S+"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression wireToken(QStringLiteral("<[@#:][^>\\s]*>"));
    std::vector<TextRange> out;
    std::vector<int> fences;
    for (auto it = fence.globalMatch(text); it.hasNext();) fences.push_back(int(it.next().capturedStart()));
    for (std::size_t i = 0; i < fences.size(); i += 2) {
        if (i + 1 >= fences.size()) {
            out.push_back({fences[i], int(text.size())});
            break;
        }
        const int close = fences[i + 1];
        const int lineEnd = int(text.indexOf(QLatin1Char('\n'), close));
        out.push_back({fences[i], lineEnd < 0 ? int(text.size()) : lineEnd});
    }
    addMatches(out, inlineCode, text);
    addMatches(out, url, text);
    addMatches(out, wireToken, text);
    for (const TextRange& r : accentRanges(draft, text)) out.push_back(r);
    return out;
}

std::vector<TextRange> shiftSpellRanges(const std::vector<TextRange>& ranges, const QString& before,
                                        const QString& after) {
    if (ranges.empty() || before == after) return ranges;
    const int shorter = int(std::min(before.size(), after.size()));
    int prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
    int suffix = 0;
    while (suffix < shorter - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const int changedEnd = int(before.size()) - suffix;
    const int delta = int(after.size() - before.size());
    std::vector<TextRange> out;
    for (const TextRange& r : ranges) {
        if (r.end < prefix) {
            out.push_back(r);
        } else if (r.start > changedEnd) {
            out.push_back({r.start + delta, r.end + delta});
        }
    }
    return out;
}

ComposerSpellCheck::ComposerSpellCheck(Composer& composer) : c_(composer) {
    static int spellFields = 0;
    field_ = QStringLiteral("composer:%1").arg(++spellFields);
    timer_ = ui::kitClock().createTimer([self = QPointer<ComposerSpellCheck>(this)] {
        if (!self) return;
        auto task = runCheck(self, self->pending_);
        const state::Owner owner(self.data());
        state::spawnFor(owner)(std::move(task), QStringLiteral("composer spellcheck"));
    });
}

ComposerSpellCheck::~ComposerSpellCheck() {
    if (timer_) timer_->stop();
}

void ComposerSpellCheck::followSetting(bool on) {
    if (setting_ && *setting_ != on) sync(true);
    setting_ = on;
}

void ComposerSpellCheck::sync(bool force) {
    ComposerField* field = c_.field();
    const QString text = field->text();
    if (!force && text == text_) return;
    const QString previous = text_;
    text_ = text;
    timer_->stop();
    // A check of the old text in flight is of no use any more.
    if (checking_) {
        checking_ = false;
        if (auto checker = c_.container().read(platform::spellCheckerProvider)) checker->cancel(field_);
    }
    bool on = !c_.params().vault && !text.trimmed().isEmpty() &&
              c_.container().read(platform::spellCheckerProvider);
    if (on) {
        const auto& settings = c_.container().read(preferences::settingsControllerProvider);
        on = settings.spellCheck;
    }
    if (!on) {
        issues_.clear();
        field->setMisspelled({});
        return;
    }
    if (!force) field->setMisspelled(shiftSpellRanges(field->misspelled(), previous, text));
    pending_ = text;
    timer_->start(std::chrono::milliseconds(400));
}

QCoro::Task<> ComposerSpellCheck::runCheck(QPointer<ComposerSpellCheck> self, QString text) {
    if (!self) co_return;
    auto checker = self->c_.container().read(platform::spellCheckerProvider);
    if (!checker) co_return;
    const int round = ++self->round_;
    // Only prose goes to the checker: code, links, wire tokens and labels are blanked (same length, so the
    // offsets of what comes back hold for the text).
    const std::vector<TextRange> skip = spellUncheckedRanges(text, self->c_.mentionDraft());
    QString prose = text;
    for (const TextRange& r : skip) {
        const int start = std::clamp(r.start, 0, int(prose.size()));
        const int end = std::clamp(r.end, start, int(prose.size()));
        for (int i = start; i < end; ++i) {
            if (prose[i] != QLatin1Char('\n')) prose[i] = QLatin1Char(' ');
        }
    }
    self->checking_ = true;
    auto checking = checker->check(prose, self->field_);
    const QList<platform::SpellIssue> found = co_await std::move(checking);
    if (!self || self->round_ != round) co_return;
    self->checking_ = false;
    if (self->c_.field()->text() != text) co_return;
    std::vector<platform::SpellIssue> kept;
    std::vector<TextRange> ranges;
    for (const platform::SpellIssue& issue : found) {
        if (issue.start < 0 || issue.end > text.size() || issue.start >= issue.end) continue;
        const bool covered = std::any_of(skip.begin(), skip.end(), [&](const TextRange& r) {
            return issue.start < r.end && r.start < issue.end;
        });
        if (covered) continue;
        kept.push_back(issue);
        ranges.push_back({issue.start, issue.end});
    }
    self->issues_ = kept;
    self->c_.field()->setMisspelled(ranges);
    if (static_cast<int>(kept.size()) != self->count_) {
        self->count_ = static_cast<int>(kept.size());
        composerLog().info(QStringLiteral("spellcheck.found n=%1 of=%2 len=%3")
                               .arg(kept.size())
                               .arg(found.size())
                               .arg(text.size()));
    }
}

std::optional<platform::SpellIssue> ComposerSpellCheck::issueAt(int start, int end) const {
    if (start < 0 || end < 0) return std::nullopt;
    for (const platform::SpellIssue& issue : issues_) {
        if (start >= issue.start && end <= issue.end) return issue;
    }
    return std::nullopt;
}

void ComposerSpellCheck::replace(const platform::SpellIssue& issue, const QString& suggestion) {
    ComposerField* field = c_.field();
    const QString text = field->text();
    if (text.size() < issue.end) return;
    field->setValue(text.left(issue.start) + suggestion + text.mid(issue.end),
                    issue.start + static_cast<int>(suggestion.size()));
    field->setFocus(Qt::OtherFocusReason);
}

void ComposerSpellCheck::addToDictionary(platform::SpellIssue issue) {
    auto task = runAdd(QPointer<ComposerSpellCheck>(this), std::move(issue));
    state::spawnFor(this)(std::move(task), QStringLiteral("composer spell add"));
}

QCoro::Task<> ComposerSpellCheck::runAdd(QPointer<ComposerSpellCheck> self, platform::SpellIssue issue) {
    if (!self) co_return;
    auto checker = self->c_.container().read(platform::spellCheckerProvider);
    const QString text = self->c_.field()->text();
    if (!checker || text.size() < issue.end) co_return;
    const QString word = text.mid(issue.start, issue.end - issue.start);
    auto adding = checker->add(word);
    co_await std::move(adding);
    if (!self) co_return;
    self->suggestions_.remove(word);
    // The stored issue carries no suggestions; the menu's does.
    std::erase_if(self->issues_, [&](const platform::SpellIssue& i) {
        return i.start == issue.start && i.end == issue.end;
    });
    std::vector<TextRange> ranges;
    for (const auto& i : self->issues_) ranges.push_back({i.start, i.end});
    self->c_.field()->setMisspelled(ranges);
}

std::optional<QStringList> ComposerSpellCheck::knownSuggestions(const QString& word) const {
    const auto known = suggestions_.constFind(word);
    if (known == suggestions_.constEnd()) return std::nullopt;
    return *known;
}

void ComposerSpellCheck::rememberSuggestions(const QString& word, const QStringList& suggestions) {
    suggestions_.insert(word, suggestions);
}

}  // namespace talemo::composer
