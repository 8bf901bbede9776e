#include "features/expressions/gifs/gif_catalog_card.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/expressions/expressions_metrics.h"
#include "features/expressions/gifs/gifs_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::expressions {

// The chips of the card's words and the add control, wrapping 6 apart both ways.
class GifCardChips : public QWidget {
public:
    using QWidget::QWidget;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override {
        return {GifCatalogCardMetrics::chipsWidth, heightForWidth(GifCatalogCardMetrics::chipsWidth)};
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    int place(int width, bool apply) const {
        int x = 0, y = 0, rowHeight = 0;
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isHidden()) continue;
            const QSize s = child->sizeHint();
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += rowHeight + GifCatalogCardMetrics::chipGap;
                rowHeight = 0;
            }
            if (apply) child->setGeometry(x, y, s.width(), s.height());
            x += s.width() + GifCatalogCardMetrics::chipGap;
            rowHeight = std::max(rowHeight, s.height());
        }
        return y + rowHeight;
    }
};

namespace {

// A chip of one word with its cross.
QWidget* tagChip(const QString& tag, bool enabled, std::function<void()> onRemove) {
    auto* chip = new QWidget;
    chip->setObjectName(QStringLiteral("gif-card-tag:") + tag);
    auto* row = new QHBoxLayout(chip);
    using M = GifCatalogCardMetrics;
    row->setContentsMargins(M::chipLeft, 0, M::chipRight, 0);
    row->setSpacing(M::chipSpacing);
    auto* text = new ui::TextBox(tag, ui::TextStyle::of(M::chipText, 400, 1.0).lines(1).ink(ui::Ink::n200));
    row->addWidget(text, 0, Qt::AlignVCenter);
    auto* cross = new ui::ChromeButton;
    cross->setObjectName(QStringLiteral("gif-card-tag-remove:") + tag);
    cross->setFixedSize(M::cross, M::cross);
    cross->setCircle(true);
    auto* icon = new ui::AppIcon(ui::AppIconName::x, M::crossIcon);
    icon->setInk(ui::Ink::n400);
    cross->contentLayout()->addWidget(icon, 0, Qt::AlignCenter);
    cross->setOnTap(enabled ? std::move(onRemove) : std::function<void()>());
    row->addWidget(cross, 0, Qt::AlignVCenter);
    chip->setFixedHeight(M::chip);
    chip->setAttribute(Qt::WA_StyledBackground, false);
    return chip;
}

}  // namespace

GifCatalogCard::GifCatalogCard(contracts::GifCatalogCardPayload card, QWidget* parent)
    : Screen(parent), card_(std::move(card)), tags_(card_.tags.begin(), card_.tags.end()) {
    setObjectName(QStringLiteral("gif-catalog-card:") + card_.messageId);
    using M = GifCatalogCardMetrics;
    setMaximumWidth(M::maxWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(M::insetX, M::insetY, M::insetX, M::insetY);
    column->setSpacing(M::spacing);
    const i18n::Translator tr = read(i18n::translatorProvider);

    auto* head = new QHBoxLayout;
    head->setSpacing(M::headSpacing);
    auto* search = new ui::AppIcon(ui::AppIconName::search, M::headIcon);
    search->setInk(ui::Ink::n300);
    search->setFixedSize(M::headIcon, M::headIcon);
    head->addWidget(search);
    head->addWidget(
        new ui::TextBox(tr.t("gifs.card.title"),
                        ui::TextStyle::of(M::titleText, M::titleWeight).lines(1).ink(ui::Ink::n100)),
        1);
    head->addWidget(new ui::TextBox(tr.t("gifs.card.onlyYou"),
                                    ui::TextStyle::of(M::onlyYouText).lines(1).ink(ui::Ink::n400)));
    column->addLayout(head);
    column->addWidget(new ui::TextBox(
        tr.t("gifs.card.text"), ui::TextStyle::of(M::bodyText, 400, M::bodyLineHeight).ink(ui::Ink::n300)));

    chips_ = new GifCardChips(this);
    chips_->setMinimumHeight(M::chip);  // one row of chips at least, whatever the layout has to spare
    chips_->setObjectName(QStringLiteral("gif-card-chips"));
    column->addWidget(chips_);
    word_ = new QLineEdit(chips_);
    word_->setObjectName(QStringLiteral("gif-card-word-field"));
    word_->setMaxLength(M::wordLength);
    word_->setFixedSize(M::wordWidth, M::chip);
    word_->hide();
    // Enter, and a tap outside the field, commit the word.
    connect(word_, &QLineEdit::editingFinished, this, [this] { commitWord(); });

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(M::bottomSpacing);
    const auto link = [&](const QString& key, const QString& label) {
        auto* button = new ui::ChromeButton(this);
        button->setObjectName(key);
        auto* text = new ui::TextBox(label, ui::TextStyle::of(M::linkText).lines(1).ink(ui::Ink::n300));
        button->contentLayout()->addWidget(text);
        return button;
    };
    remove_ = link(QStringLiteral("gif-card-remove"), tr.t("gifs.removeFromCatalog"));
    hideAuthor_ = link(QStringLiteral("gif-card-hide-author"), tr.t("gifs.card.hideAuthor"));
    auto* links = new QHBoxLayout;
    links->setSpacing(M::linkSpacing);
    links->addWidget(remove_);
    links->addWidget(hideAuthor_);
    bottom->addLayout(links, 1);
    ui::AppButton::Options options;
    options.kind = ui::AppButtonKind::primary;
    options.size = ui::AppButtonSize::compact;
    options.fontSize = M::doneText;
    done_ = new ui::AppButton(tr.t("gifs.card.done"), {}, options, this);
    done_->setObjectName(QStringLiteral("gif-card-done"));
    bottom->addWidget(done_, 0, Qt::AlignBottom);
    column->addLayout(bottom);
    refresh();
}

GifCatalogCard::~GifCatalogCard() = default;

void GifCatalogCard::setCard(const contracts::GifCatalogCardPayload& card) {
    const bool other = card.gifItemId != card_.gifItemId;
    card_ = card;
    setObjectName(QStringLiteral("gif-catalog-card:") + card_.messageId);
    if (other) tags_ = QStringList(card_.tags.begin(), card_.tags.end());
    refresh();
}

void GifCatalogCard::commitWord() {
    if (!adding_) return;
    const QString text = word_->text();
    word_->clear();
    adding_ = false;
    tags_ = gifCardTags(tags_ + QStringList{text});
    refresh();
}

void GifCatalogCard::run(Action action) {
    if (busy_) return;
    busy_ = true;
    refresh();
    // The request is the account's and outlives the card.
    state::spawnFor(container().ownerToken())(runTask(QPointer<GifCatalogCard>(this), action, card_, tags_),
                                              QStringLiteral("gifs card"));
}

QCoro::Task<> GifCatalogCard::runTask(QPointer<GifCatalogCard> self, Action action,
                                      contracts::GifCatalogCardPayload card, QStringList tags) {
    if (!self) co_return;
    // The window and the text are taken now: the card itself leaves the screen while the request runs.
    QPointer<QWidget> toastHost(self->window());
    const QString failed = self->read(i18n::translatorProvider).t("gifs.failed");
    auto& cards = self->container().read(gifsControllerProvider.notifier());
    // The request belongs to the account and outlives the card; the card and the window are checked on
    // their own.
    const state::Owner owner(self->container().ownerToken());
    try {
        switch (action) {
            case Action::finish: {
                auto task = state::owned(owner, cards.finishCard(card, tags));
                co_await task;
                break;
            }
            case Action::hideAuthor: {
                auto task = state::owned(owner, cards.hideCardAuthor(card));
                co_await task;
                break;
            }
            case Action::remove: {
                auto task = state::owned(owner, cards.removeCardFromCatalog(card));
                co_await task;
                break;
            }
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("gifs card.error: ") +
                                           state::errorText(std::current_exception()));
        // The controller has put the card back; the user learns that the action did not go through.
        if (toastHost) ui::showStatusToast(toastHost, failed);
    }
    if (!self) co_return;
    self->busy_ = false;
    self->refresh();
}

void GifCatalogCard::rebuildChips() {
    for (QWidget* child : chips_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child != word_) {
            child->hide();
            child->deleteLater();
        }
    const i18n::Translator tr = read(i18n::translatorProvider);
    QPointer<GifCatalogCard> self(this);
    for (const QString& tag : tags_) {
        auto* chip = tagChip(tag, !busy_, [self, tag] {
            if (!self || self->busy_) return;
            self->tags_.removeAll(tag);
            self->refresh();
        });
        chip->setParent(chips_);
        chip->show();
    }
    word_->setVisible(adding_);
    word_->raise();
    if (!adding_ && tags_.size() < GifCatalogCardMetrics::maxWords) {
        using M = GifCatalogCardMetrics;
        auto* add = new ui::ChromeButton(chips_);
        add->setObjectName(QStringLiteral("gif-card-add-word"));
        add->setFixedHeight(M::chip);
        add->setRadius(M::chipRadius);
        add->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.step(700)); });
        add->contentLayout()->setContentsMargins(M::chipLeft, 0, M::addRight, 0);
        add->contentLayout()->setSpacing(M::chipSpacing);
        auto* plus = new ui::AppIcon(ui::AppIconName::plus, M::addIcon);
        plus->setInk(ui::Ink::n300);
        plus->setFixedSize(M::addIcon, M::addIcon);
        add->contentLayout()->addWidget(plus);
        add->contentLayout()->addWidget(new ui::TextBox(
            tr.t("gifs.card.addWord"), ui::TextStyle::of(M::chipText, 400, 1.0).lines(1).ink(ui::Ink::n300)));
        add->setOnTap(busy_ ? std::function<void()>() : [self] {
            if (!self || self->busy_) return;
            self->adding_ = true;
            self->refresh();
            self->word_->setFocus();
        });
        add->show();
    }
    // The field stays where the add control was: last.
    if (adding_) {
        word_->setParent(nullptr);
        word_->setParent(chips_);
        word_->show();
    }
    chips_->updateGeometry();
    chips_->resize(chips_->width(), chips_->heightForWidth(std::max(1, chips_->width())));
    QResizeEvent resize(chips_->size(), chips_->size());
    QCoreApplication::sendEvent(chips_, &resize);
}

void GifCatalogCard::refresh() {
    if (tags_ != reported_) {
        reported_ = tags_;
        if (onTagsChanged) onTagsChanged(tags_);
    }
    rebuildChips();
    QPointer<GifCatalogCard> self(this);
    const auto tap = [self](Action action) -> std::function<void()> {
        return [self, action] {
            if (self) self->run(action);
        };
    };
    remove_->setOnTap(busy_ ? std::function<void()>() : tap(Action::remove));
    hideAuthor_->setOnTap(busy_ ? std::function<void()>() : tap(Action::hideAuthor));
    done_->setOnTap(busy_ ? std::function<void()>() : tap(Action::finish));
}

void GifCatalogCard::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.step(800), 1));
    p.setBrush(t.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), GifCatalogCardMetrics::radius,
                      GifCatalogCardMetrics::radius);
}

}  // namespace talemo::expressions
