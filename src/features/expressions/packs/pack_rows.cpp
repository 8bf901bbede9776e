#include "features/expressions/packs/pack_rows.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/i18n/translator.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/expressions/expression_pictures.h"
#include "features/expressions/expressions_metrics.h"
#include "features/expressions/packs/pack_window.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/reorderable_list.h"
#include "shared/widgets/surfaces.h"

namespace talemo::expressions {

using contracts::StickerPackPayload;

QString stickerPackMeta(const i18n::Translator& tr, const StickerPackPayload& pack,
                        const std::optional<QString>& userId) {
    QStringList parts{stickerPackCount(tr, pack)};
    if (userId && pack.ownerId && *pack.ownerId == *userId) {
        parts << tr.t(pack.anonymous ? "stickers.settings.anonymous" : "stickers.settings.youAuthor");
    } else if (!pack.anonymous) {
        if (pack.ownerName && !pack.ownerName->isEmpty()) parts << *pack.ownerName;
    } else {
        parts << tr.t("stickers.window.anonymous");
    }
    if (pack.source && *pack.source == u"telegram") parts << tr.t("stickers.window.fromTelegram");
    return parts.join(QStringLiteral(" · "));
}

StickerPackPreviews::StickerPackPreviews(StickerPackPayload pack, int size, QWidget* parent, bool emptySlots)
    : QWidget(parent), pack_(std::move(pack)), size_(size), emptySlots_(emptySlots) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StickerPackPreviews::setPack(const StickerPackPayload& pack) {
    pack_ = pack;
    setFixedSize(sizeHint());
    update();
}

int StickerPackPreviews::places() const {
    return emptySlots_ ? PackRowMetrics::previews
                       : std::min(PackRowMetrics::previews, static_cast<int>(pack_.stickers.size()));
}

QSize StickerPackPreviews::sizeHint() const {
    const int n = places();
    return {n * size_ + std::max(0, n - 1) * PackRowMetrics::previewGap, size_};
}

void StickerPackPreviews::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const ui::Tokens& t = ui::tokensOf(this);
    const ExpressionEnv env{ui::envOf(this).container(), lifetime_.token()};
    for (int i = 0; i < places(); ++i) {
        const QRectF box(i * (size_ + PackRowMetrics::previewGap), 0, size_, size_);
        if (i < static_cast<int>(pack_.stickers.size()) && env.usable()) {
            paintSticker(p, box, pack_.stickers[static_cast<std::size_t>(i)], env, std::nullopt, this);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(t.sunken);
            p.drawRoundedRect(box, PackRowMetrics::previewRadius, PackRowMetrics::previewRadius);
        }
    }
}

StickerPackLinkCard::StickerPackLinkCard(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    using M = PackRowMetrics;
    row->setContentsMargins(M::cardInsetX, M::cardInsetY, M::cardInsetX, M::cardInsetY);
    row->setSpacing(M::cardSpacing);
    previews_ = new StickerPackPreviews({}, M::cardPreview, this, false);
    row->addWidget(previews_);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(M::textSpacing);
    title_ = new ui::TextBox({}, ui::TextStyle::of(M::titleText, M::titleWeight).lines(1).ink(ui::Ink::text),
                             this);
    subtitle_ = new ui::TextBox({}, ui::TextStyle::of(M::metaText).lines(1).ink(ui::Ink::n400), this);
    title_->setObjectName(QStringLiteral("expressions-link-card-title"));
    subtitle_->setObjectName(QStringLiteral("expressions-link-card-subtitle"));
    lines->addStretch(1);
    lines->addWidget(title_);
    lines->addWidget(subtitle_);
    lines->addStretch(1);
    row->addLayout(lines, 1);
    hide();
}

void StickerPackLinkCard::setPack(const std::optional<StickerPackPayload>& pack, const QString& subtitle) {
    if (!pack) {
        setObjectName({});
        hide();
        return;
    }
    setObjectName(QStringLiteral("expressions-link-card:") + pack->id);
    previews_->setPack(*pack);
    title_->setText(pack->title);
    subtitle_->setText(subtitle);
    show();
}

void StickerPackLinkCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    ui::paintRoundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), PackRowMetrics::cardRadius,
                        std::nullopt, t.n[7]);
}

StickerPackSettingsRow::StickerPackSettingsRow(StickerPackPayload pack, StickerPackRowOptions options,
                                               QWidget* parent)
    : ChromeButton(parent), pack_(std::move(pack)), options_(std::move(options)) {
    using M = PackRowMetrics;
    setRadius(M::rowRadius);
    setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.n[7]); });
    auto* row = contentLayout();
    row->setContentsMargins(M::rowLeft, M::rowInset, M::rowInset, M::rowInset);
    row->setSpacing(M::rowSpacing);
    if (options_.handle) {
        auto* grip = new ui::AppIcon(ui::AppIconName::dotsSixVertical, M::grip, std::nullopt, this);
        grip->setObjectName(QStringLiteral("sticker-pack-grip:") + pack_.id);
        grip->setInk(ui::Ink::n500);
        grip->setFixedSize(M::grip, M::grip);
        if (options_.draggable) grip->setCursor(Qt::OpenHandCursor);
        grip->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(grip);
    }
    row->addWidget(new StickerPackPreviews(pack_, options_.previewSize, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(M::textSpacing);
    auto* title = new ui::TextBox(
        pack_.title, ui::TextStyle::of(M::titleText, M::titleWeight).lines(1).ink(ui::Ink::text), this);
    title->setObjectName(QStringLiteral("sticker-pack-title:") + pack_.id);
    texts->addWidget(title);
    meta_ = new ui::TextBox(options_.meta, ui::TextStyle::of(M::metaText).lines(1).ink(ui::Ink::n400), this);
    meta_->setObjectName(options_.metaKey.isEmpty() ? QStringLiteral("sticker-pack-meta:") + pack_.id
                                                    : options_.metaKey);
    texts->addWidget(meta_);
    for (QWidget* w : {static_cast<QWidget*>(title), static_cast<QWidget*>(meta_)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addLayout(texts, 1);
    auto* spinnerBox = new QWidget(this);
    spinnerBox->setFixedSize(M::busyBox, M::busyBox);
    spinnerBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner_ = new ui::SpinningIcon(ui::AppIconName::circleNotch, M::busyRing, ui::tokensOf(this).n[3],
                                    std::chrono::seconds(1), spinnerBox);
    spinner_->setObjectName(QStringLiteral("sticker-pack-busy:") + pack_.id);
    constexpr int busyInset = (M::busyBox - M::busyRing) / 2;
    spinner_->setGeometry(busyInset, busyInset, M::busyRing, M::busyRing);
    spinnerBox->hide();
    row->addWidget(spinnerBox);
    for (QWidget* w : options_.trailing) row->addWidget(w);
    if (options_.tappable) {
        setOnTap([this] {
            if (options_.onTap) {
                options_.onTap();
                return;
            }
            const state::Owner owner(this);
            state::spawnFor(owner)(showStickerPackWindow(window(), pack_.id),
                                   QStringLiteral("sticker pack window"));
        });
    }
}

void StickerPackSettingsRow::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    spinner_->parentWidget()->setVisible(busy);
}

void StickerPackSettingsRow::setMeta(const QString& meta) {
    meta_->setText(meta);
}

ui::ChromeButton* packIconButton(const QString& key, ui::AppIconName icon, const QString& tooltip,
                                 std::function<void()> onTap, bool danger) {
    auto* button = new ui::ChromeButton;
    button->setObjectName(key);
    using M = PackRowMetrics;
    button->setFixedSize(M::iconButton, M::iconButton);
    button->setRadius(M::iconButtonRadius);
    button->setTooltip(tooltip);
    auto* glyph = new ui::AppIcon(icon, M::iconButtonGlyph, std::nullopt, button);
    glyph->setInk(danger ? ui::Ink::danger : ui::Ink::n300);
    constexpr int glyphInset = (M::iconButton - M::iconButtonGlyph) / 2;
    glyph->setGeometry(glyphInset, glyphInset, M::iconButtonGlyph, M::iconButtonGlyph);
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    button->setOnTap(std::move(onTap));
    return button;
}

ui::TextBox* packGroupLabel(const QString& text) {
    return new ui::TextBox(text.toUpper(),
                           ui::TextStyle::of(PackRowMetrics::groupText, PackRowMetrics::groupWeight)
                               .spacing(PackRowMetrics::groupLetterSpacing)
                               .lines(1)
                               .ink(ui::Ink::n400));
}

QWidget* settingsControlRow(const QString& key, const QString& title, const QString& hint, QWidget* control) {
    auto* row = new QWidget;
    row->setObjectName(key);
    auto* line = new QHBoxLayout(row);
    using M = PackRowMetrics;
    line->setContentsMargins(0, M::controlInsetY, 0, M::controlInsetY);
    line->setSpacing(M::controlSpacing);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(M::textSpacing);
    texts->addWidget(
        new ui::TextBox(title, ui::TextStyle::of(M::titleText, M::titleWeight).ink(ui::Ink::text), row));
    if (!hint.isEmpty())
        texts->addWidget(new ui::TextBox(hint, ui::TextStyle::of(M::metaText).ink(ui::Ink::n400), row));
    line->addLayout(texts, 1);
    control->setParent(row);
    line->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}

QWidget* KeyedListRows::slotFor(QWidget* row) const {
    if (gap_ <= 0) return row;
    auto* slot = new QWidget;
    auto* column = new QVBoxLayout(slot);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(row);
    // The row takes its own presses (a tap opens the pack): the list, which watches its slot, gets them too,
    // so that a press that moves drags the row.
    new ui::ReorderPressRelay(row, slot);
    return slot;
}

QWidget* KeyedListRows::rowIn(QWidget* shown) const {
    if (!shown || gap_ <= 0) return shown;
    QLayoutItem* item = shown->layout() ? shown->layout()->itemAt(0) : nullptr;
    return item ? item->widget() : nullptr;
}

void KeyedListRows::end() {
    picks_.end();
    bool resized = false;
    if (gap_ > 0) {
        for (std::size_t i = 0; i < shown_.size(); ++i) {
            QLayout* column = shown_[i]->layout();
            const int below = i + 1 < shown_.size() ? gap_ : 0;
            if (column->contentsMargins().bottom() == below) continue;
            column->setContentsMargins(0, 0, 0, below);
            resized = true;
        }
    }
    bool same = list_->count() == static_cast<int>(shown_.size());
    for (std::size_t i = 0; same && i < shown_.size(); ++i)
        same = list_->row(static_cast<int>(i)) == shown_[i];
    if (!same)
        list_->setRows(shown_);
    else if (resized)
        list_->relayout();
}

void openPackPageModal(QWidget* from, const QString& key, int width, int minHeight,
                       std::function<ui::Screen*(QWidget* parent)> make,
                       std::function<QString(const ui::Screen& page)> title) {
    if (!from) return;
    QPointer<QWidget> window = from->window();
    ui::ModalOptions options;
    options.width = width;
    ui::openAppModal(
        from,
        [window, key, minHeight, make = std::move(make), title = std::move(title)](ui::Layer&) -> QWidget* {
            // Made inside the window first, so that the page's watches find the window's container.
            auto* body = new QWidget(window);
            body->setObjectName(key);
            auto* column = new QVBoxLayout(body);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(PackRowMetrics::pageSpacing);
            auto* scroll = new QScrollArea(body);
            ui::makePlainScroll(scroll);
            scroll->setMinimumHeight(minHeight);
            ui::Screen* page = make(scroll);
            column->addWidget(new ui::ModalHeader(title(*page), {}, {}, body));
            scroll->setWidget(page);
            // The scroll area fills what it holds; the page lies on the dialog's ground.
            page->setAutoFillBackground(false);
            column->addWidget(scroll, 1);
            return body;
        },
        options);
}

}  // namespace talemo::expressions
