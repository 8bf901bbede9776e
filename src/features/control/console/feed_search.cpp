#include "features/control/console/feed_search.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QSet>

#include "features/control/control_grounds.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

namespace {

QString lowerOf(const contracts::ControlFeedLine& l) {
    return l.text.toLower() + u'\x1f' + l.author.name.toLower();
}

}  // namespace

std::vector<QString> FeedSearchIndex::matches(const std::vector<contracts::ControlFeedLine>& lines,
                                              const QString& query) {
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty()) {
        forgetLast();
        return {};
    }
    std::vector<std::pair<QString, QString>> found;
    for (const auto& l : lines) {
        auto it = lower_.find(l.id);
        if (it == lower_.end()) it = lower_.insert(l.id, lowerOf(l));
        if (it->contains(needle)) found.emplace_back(l.id, *it);
    }
    return remember(needle, std::move(found));
}

std::vector<QString> FeedSearchIndex::matchesOf(
    std::size_t count, const std::function<QString(std::size_t)>& idAt,
    const std::function<const contracts::ControlFeedLine*(const QString&)>& lineOf, const QString& query,
    std::uint64_t lines) {
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty()) {
        forgetLast();
        return {};
    }
    std::vector<std::pair<QString, QString>> found;
    if (lines != 0 && lines == inOrderOf_) {
        for (const auto& line : inOrder_)
            if (line.second.contains(needle)) found.push_back(line);
        return remember(needle, std::move(found));
    }
    inOrder_.clear();
    inOrderOf_ = 0;
    if (lines != 0) inOrder_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        QString id = idAt(i);
        auto it = lower_.find(id);
        if (it == lower_.end()) {
            const contracts::ControlFeedLine* l = lineOf(id);
            if (!l) continue;
            it = lower_.insert(id, lowerOf(*l));
        }
        if (lines != 0) inOrder_.emplace_back(id, *it);
        if (it->contains(needle)) found.emplace_back(std::move(id), *it);
    }
    if (lines != 0) inOrderOf_ = lines;
    return remember(needle, std::move(found));
}

std::optional<std::vector<QString>> FeedSearchIndex::narrow(const QString& query) {
    const QString needle = query.trimmed().toLower();
    if (lastNeedle_.isEmpty() || needle.isEmpty() || !needle.contains(lastNeedle_)) return std::nullopt;
    std::vector<std::pair<QString, QString>> found;
    for (auto& match : last_)
        if (match.second.contains(needle)) found.push_back(std::move(match));
    return remember(needle, std::move(found));
}

void FeedSearchIndex::forgetLast() {
    lastNeedle_.clear();
    last_.clear();
}

std::vector<QString> FeedSearchIndex::remember(QString needle,
                                               std::vector<std::pair<QString, QString>> found) {
    std::vector<QString> ids;
    ids.reserve(found.size());
    for (const auto& match : found) ids.push_back(match.first);
    lastNeedle_ = std::move(needle);
    last_ = std::move(found);
    return ids;
}

void FeedSearchIndex::keepOnly(const std::vector<contracts::ControlFeedLine>& lines) {
    if (lower_.size() <= static_cast<qsizetype>(lines.size())) return;
    QSet<QString> ids;
    for (const auto& l : lines) ids.insert(l.id);
    for (auto it = lower_.begin(); it != lower_.end();)
        it = ids.contains(it.key()) ? std::next(it) : lower_.erase(it);
}

std::optional<QString> stepMatch(const std::vector<QString>& matches, const std::optional<QString>& current,
                                 int step) {
    if (matches.empty()) return std::nullopt;
    const auto at = current ? std::find(matches.begin(), matches.end(), *current) : matches.end();
    if (at == matches.end()) return matches.back();
    const int n = static_cast<int>(matches.size());
    const int i = static_cast<int>(at - matches.begin());
    return matches[((i + step) % n + n) % n];
}

MatchChoice chooseMatch(const std::vector<QString>& matches, const std::optional<QString>& current,
                        const QString& currentQuery, const QString& query) {
    if (matches.empty()) return {std::nullopt, false};
    if (currentQuery == query) {
        if (current && std::find(matches.begin(), matches.end(), *current) != matches.end())
            return {current, false};
        return {matches.back(), true};
    }
    return {matches.back(), true};
}

QString searchCountText(const i18n::Translator& tr, const QString& query, const std::vector<QString>& matches,
                        const std::optional<QString>& current) {
    if (query.trimmed().isEmpty()) return {};
    if (matches.empty()) return tr.t("control.search.none");
    int i = 0;
    if (current) {
        const auto at = std::find(matches.begin(), matches.end(), *current);
        if (at != matches.end()) i = static_cast<int>(at - matches.begin()) + 1;
    }
    return tr.t("control.search.count",
                {{QStringLiteral("i"), i}, {QStringLiteral("n"), static_cast<qint64>(matches.size())}});
}

namespace {

ui::ChromeButton* toolButton(QWidget* parent, const char* key, ui::AppIconName icon) {
    auto* b = new ui::ChromeButton(parent);
    b->setObjectName(QString::fromLatin1(key));
    b->setFocusPolicy(Qt::NoFocus);
    b->setRadius(6);
    b->setFixedSize(26, 26);
    auto* i = new ui::AppIcon(icon, 14);
    i->setFixedSize(14, 14);
    i->setInk(ui::Ink::n300);
    b->contentLayout()->setContentsMargins(6, 0, 6, 0);
    b->contentLayout()->addWidget(i, 0, Qt::AlignCenter);
    return b;
}

}  // namespace

ConsoleSearchWindow::ConsoleSearchWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("control-search-window"));
    setFixedHeight(36);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 5, 0);
    row->setSpacing(4);
    auto* icon = new ui::AppIcon(ui::AppIconName::search, 14);
    icon->setFixedSize(14, 14);
    icon->setInk(ui::Ink::n400);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("control-feed-search-field"));
    field_->setFrame(false);
    field_->setFixedWidth(200);
    field_->setFont(ui::fontFor(ui::TextStyle::of(13)));
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::textChanged, this, [this] {
        if (onQuery) onQuery();
    });
    row->addWidget(field_, 0, Qt::AlignVCenter);
    found_ = new ui::TextBox({}, ui::TextStyle::of(12).lines(1).figures().ink(ui::Ink::n400));
    found_->setObjectName(QStringLiteral("control-feed-search-found"));
    row->addWidget(found_, 0, Qt::AlignVCenter);
    auto* divider = new QWidget(this);
    divider->setFixedSize(1, 16);
    divider->setAutoFillBackground(true);
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, ui::tokensOf(this).step(700));
    divider->setPalette(pal);
    row->addWidget(divider, 0, Qt::AlignVCenter);
    previous_ = toolButton(this, "control-search-previous", ui::AppIconName::caretUp);
    next_ = toolButton(this, "control-search-next", ui::AppIconName::caretDown);
    only_ = toolButton(this, "control-search-only", ui::AppIconName::funnel);
    close_ = toolButton(this, "control-feed-search-close", ui::AppIconName::close);
    for (auto* b : {previous_, next_, only_, close_}) row->addWidget(b, 0, Qt::AlignVCenter);
    close_->setOnTap([this] {
        if (onClose) onClose();
    });
    only_->setOnTap([this] {
        if (onOnly) onOnly();
    });
}

void ConsoleSearchWindow::set(const i18n::Translator& tr, const QString& found, bool only, bool canStep) {
    canStep_ = canStep;
    onlyOn_ = only;
    field_->setPlaceholderText(tr.t("control.feed.search.hint"));
    found_->setText(found);
    found_->setVisible(!found.isEmpty());
    previous_->setTooltip(tr.t("control.search.previous"));
    next_->setTooltip(tr.t("control.search.next"));
    only_->setTooltip(tr.t("control.search.only"));
    close_->setTooltip(tr.t("control.search.close"));
    if (canStep) {
        previous_->setOnTap([this] {
            if (onPrevious) onPrevious();
        });
        next_->setOnTap([this] {
            if (onNext) onNext();
        });
    } else {
        previous_->setOnTap({});
        next_->setOnTap({});
    }
    only_->setBackgroundOf([only](const ui::Tokens& t) {
        return only ? std::optional<QColor>(ui::tint(t.accent, 0.16)) : std::nullopt;
    });
    only_->update();
    adjustSize();
}

bool ConsoleSearchWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* e = static_cast<QKeyEvent*>(event);
        if (e->key() == Qt::Key_Escape) {
            if (onClose) onClose();
            return true;
        }
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            if (canStep_) {
                if (e->modifiers() & Qt::ShiftModifier) {
                    if (onPrevious) onPrevious();
                } else if (onNext) {
                    onNext();
                }
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ConsoleSearchWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    const ControlGrounds& g = ControlGrounds::of(t.steps());
    p.setPen(QPen(t.step(700), 1));
    p.setBrush(QColor::fromRgba(g.card));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
}

}  // namespace talemo::control
