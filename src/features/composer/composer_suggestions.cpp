#include "features/composer/composer_suggestions.h"

#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <functional>
#include <tuple>

#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/composer/composer.h"
#include "features/composer/composer_field.h"
#include "features/composer/composer_metrics.h"
#include "features/composer/composer_texts.h"
#include "features/servers/servers_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::composer {

namespace {
constexpr auto lookupQuiet = std::chrono::milliseconds(250);
}  // namespace

// The list of mention and channel suggestions above the capsule.
class ComposerSuggestions : public QWidget {
public:
    explicit ComposerSuggestions(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("composer-suggestions"));
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(Sug::padding, Sug::padding, Sug::padding, Sug::padding);
        column_->setSpacing(0);
        rows_ = std::make_unique<ui::KeyedRows>(column_);
    }

    // Rows by key: a keystroke that keeps a suggestion listed keeps its row, and an arrow key remakes only
    // the two rows whose highlight moved. A tap picks the row's entry by its place in the latest hits.
    void show(const std::vector<Mentionable>& hits, int index, const std::function<void(int)>& pick) {
        hits_ = hits;
        pick_ = pick;
        // Up to six rows at a time, the highlighted one kept in view.
        constexpr int visible = Sug::visibleRows;
        const int count = static_cast<int>(hits.size());
        const int first = std::clamp(index - visible + 1, 0, std::max(0, count - visible));
        int shown = 0;
        rows_->begin();
        for (int i = first; i < std::min(count, first + visible); ++i) {
            const Mentionable& e = hits[static_cast<std::size_t>(i)];
            const QString key = QStringLiteral("mention-row:%1:%2").arg(mentionKindName(e.kind), e.id);
            const bool selected = i == index;
            rows_->put(key, std::make_tuple(e, selected, voiceCaption),
                       [&] { return rowFor(key, e, selected); });
            ++shown;
        }
        rows_->end();
        setFixedSize(Sug::width, 2 * Sug::padding + Sug::rowHeight * shown);
        QWidget::show();
        raise();
    }

    QString voiceCaption;

protected:
    void paintEvent(QPaintEvent*) override { paintBarCard(this); }

private:
    using Sug = ComposerSuggestionsMetrics;

    QWidget* rowFor(const QString& key, const Mentionable& e, bool selected) {
        auto* row = new ui::ChromeButton(this);
        row->setObjectName(key);
        row->setRadius(Sug::rowRadius);
        row->setFixedHeight(Sug::rowHeight);
        row->setFixedWidth(Sug::rowWidth);
        row->setGroundOf([selected](const ui::ChromeState& s) -> std::optional<QColor> {
            if (!selected && !s.hovered) return std::nullopt;
            return QColor(127, 127, 127, Sug::hoverAlpha);
        });
        auto* line = row->contentLayout();
        line->setContentsMargins(Sug::rowSide, 0, Sug::rowSide, 0);
        line->setSpacing(Sug::rowSpacing);
        if (e.kind == MentionKind::channel) {
            auto* icon = new ui::AppIcon(e.caption.isEmpty() || e.caption == voiceCaption
                                             ? ui::AppIconName::speakerHigh
                                             : ui::AppIconName::hash,
                                         Sug::icon);
            icon->setFixedSize(Sug::icon, Sug::icon);
            icon->setInk(ui::Ink::n400);
            line->addWidget(icon, 0, Qt::AlignVCenter);
        } else {
            auto* dot = new Dot(e.color);
            line->addWidget(dot, 0, Qt::AlignVCenter);
        }
        auto* label =
            new ui::TextBox(e.label, ui::TextStyle::of(Sug::labelText, 500).lines(1).ink(ui::Ink::text));
        line->addWidget(label, 1, Qt::AlignVCenter);
        if (!e.caption.isEmpty()) {
            auto* caption =
                new ui::TextBox(e.caption, ui::TextStyle::of(Sug::captionText).lines(1).ink(ui::Ink::n400));
            caption->setMaximumWidth(Sug::captionMaxWidth);
            line->addWidget(caption, 0, Qt::AlignVCenter);
        }
        const MentionKind kind = e.kind;
        const QString id = e.id;
        row->setOnTap([this, kind, id] {
            const auto at = std::find_if(hits_.begin(), hits_.end(),
                                         [&](const Mentionable& m) { return m.kind == kind && m.id == id; });
            if (at != hits_.end() && pick_) pick_(static_cast<int>(at - hits_.begin()));
        });
        return row;
    }

    class Dot : public QWidget {
    public:
        explicit Dot(std::optional<QColor> c) : colour_(c) { setFixedSize(Sug::dot, Sug::dot); }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(colour_.value_or(ui::tokensOf(this).step(400)));
            p.drawEllipse(rect());
        }

    private:
        std::optional<QColor> colour_;
    };

    QVBoxLayout* column_;
    std::unique_ptr<ui::KeyedRows> rows_;
    std::vector<Mentionable> hits_;
    std::function<void(int)> pick_;
};

ComposerMentions::ComposerMentions(Composer& composer) : c_(composer) {
    lookupTimer_ = ui::kitClock().createTimer([self = QPointer<ComposerMentions>(this)] {
        if (!self) return;
        const QString q = self->pendingLookup_;
        if (self->lookupQuery_ == q) return;
        self->lookupQuery_ = q;
        auto& servers = self->c_.container().read(servers::serverMembersProvider.notifier());
        const state::Owner owner(self.data());
        state::spawnFor(owner)(runLookup(self, &servers, q), QStringLiteral("composer mention lookup"));
    });
}

ComposerMentions::~ComposerMentions() {
    if (list_) delete list_.data();
    if (lookupTimer_) lookupTimer_->stop();
}

QCoro::Task<> ComposerMentions::runLookup(QPointer<ComposerMentions> self,
                                          servers::ServerMembersController* members, QString query) {
    co_await members->searchMembersForMention(query);
    if (!self) co_return;
    const ComposerField* field = self->c_.field();
    const auto trigger = readMentionTrigger(field->text(), field->selectionStart(), field->selectionEnd());
    if (trigger && trigger->sign == QLatin1String("@") && trigger->query.trimmed() == query) self->sync();
}

QWidget* ComposerMentions::list() const {
    return list_.data();
}

bool ComposerMentions::shown() const {
    return list_ && list_->isVisible();
}

bool ComposerMentions::underMouse() const {
    return list_ && list_->underMouse();
}

void ComposerMentions::sync() {
    const ComposerField* field = c_.field();
    const auto trigger = readMentionTrigger(field->text(), field->selectionStart(), field->selectionEnd());
    if (!trigger) {
        hits_.clear();
        hide();
        return;
    }
    const servers::DetailPtr open = c_.read(servers::activeServerDetailProvider);
    MentionTexts texts{trText(&c_, "role.role"), trText(&c_, "channel.link.voice"),
                       trText(&c_, "channel.link.text")};
    hits_ = filterMentionables(mentionCandidates(trigger->sign, open.get(), c_.params().mentionables, texts),
                               trigger->query);
    index_ = 0;
    if (hits_.empty()) {
        hide();
    } else {
        place();
    }
    if (trigger->sign == QLatin1String("@")) lookupOnServer(trigger->query);
}

void ComposerMentions::lookupOnServer(const QString& query) {
    if (c_.params().mentionables) return;
    const QString q = query.trimmed();
    if (q.isEmpty()) return;
    pendingLookup_ = q;
    lookupTimer_->stop();
    lookupTimer_->start(lookupQuiet);
}

void ComposerMentions::hide() {
    if (list_) list_->hide();
}

void ComposerMentions::next() {
    const int count = static_cast<int>(hits_.size());
    index_ = (index_ + 1) % count;
    place();
}

void ComposerMentions::previous() {
    const int count = static_cast<int>(hits_.size());
    index_ = (index_ + count - 1) % count;
    place();
}

void ComposerMentions::applyHighlighted() {
    const int count = static_cast<int>(hits_.size());
    apply(hits_[static_cast<std::size_t>(std::clamp(index_, 0, count - 1))]);
}

void ComposerMentions::place() {
    if (hits_.empty()) return;
    // Shown over the chat that holds the composer, so it moves and goes with that chat.
    QWidget* host = c_.parentWidget() ? shell_slots::composerChatOf(c_.parentWidget()) : c_.window();
    if (!list_) {
        list_ = new ComposerSuggestions(host);
    }
    list_->voiceCaption = trText(&c_, "channel.link.voice");
    list_->show(hits_, index_, [self = QPointer<ComposerMentions>(this)](int i) {
        if (!self || i < 0 || i >= static_cast<int>(self->hits_.size())) return;
        self->apply(self->hits_[static_cast<std::size_t>(i)]);
    });
    // Above the capsule, from its left edge; below it only when there is more room there.
    QWidget* anchor = c_.fieldAnchor();
    const QPoint top = anchor->mapTo(host, QPoint(0, 0));
    const int gap = 6;
    const int margin = 8;
    const int h = list_->height();
    const int above = std::max(0, top.y() - gap - margin);
    const int below = std::max(0, host->height() - (top.y() + anchor->height()) - gap - margin);
    const int x = std::clamp(top.x(), margin, std::max(margin, host->width() - list_->width() - margin));
    const int y =
        (h > above && below > above) ? top.y() + anchor->height() + gap : std::max(margin, top.y() - gap - h);
    list_->move(x, y);
}

void ComposerMentions::apply(const Mentionable& entry) {
    ComposerField* field = c_.field();
    const int caret = field->selectionStart();
    if (caret < 0 || field->selectionEnd() != caret) return;
    const QString text = field->text();
    const auto trigger = readMentionTrigger(text, caret, caret);
    if (!trigger) return;
    MentionDraft& draft = c_.mentionDraft();
    const QString label = entry.kind == MentionKind::channel
                              ? draft.registerChannel(entry.id, entry.label)
                              : draft.registerUser(entry.id, entry.label, entry.kind == MentionKind::role);
    const QString inserted = label + QLatin1Char(' ');
    const QString next = text.left(trigger->signAt) + inserted + text.mid(caret);
    field->setValue(next, trigger->signAt + static_cast<int>(inserted.size()));
    hide();
    field->setFocus(Qt::OtherFocusReason);
}

}  // namespace talemo::composer
