#include "features/control/scenario_editor/sticker_prop.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "core/state/alive_token.h"
#include "features/expressions/expression_pictures.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

std::optional<contracts::StickerPayload> stickerById(const expressions::StickersState& state,
                                                     const QString& id) {
    for (const auto& pack : state.packs)
        for (const auto& s : pack.stickers)
            if (s.id == id) return s;
    for (const auto* list : {&state.faves, &state.recents})
        for (const auto& s : *list)
            if (s.id == id) return s;
    for (auto it = state.serverPacks.cbegin(); it != state.serverPacks.cend(); ++it)
        for (const auto& pack : it.value().stickers)
            for (const auto& s : pack.stickers)
                if (s.id == id) return s;
    return std::nullopt;
}

// The chosen sticker as the sticker view paints it, from the account's media.
class StickerPicture : public QWidget {
public:
    explicit StickerPicture(int edge) {
        setFixedSize(edge, edge);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setSticker(const contracts::StickerPayload& sticker) {
        if (sticker_ && sticker_->id == sticker.id && sticker_->mediaId == sticker.mediaId) return;
        sticker_ = sticker;
        update();
    }
    const std::optional<contracts::StickerPayload>& sticker() const { return sticker_; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!sticker_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        expressions::paintSticker(p, QRectF(rect()), *sticker_,
                                  expressions::ExpressionEnv{ui::envOf(this).container(), lifetime_.token()},
                                  std::nullopt, this);
    }

private:
    std::optional<contracts::StickerPayload> sticker_;
    state::Lifetime lifetime_;
};

StickerProp::StickerProp(const QString& key, std::function<void(std::optional<QString>)> onChanged,
                         std::function<void(QWidget*)> onPick)
    : onChanged_(std::move(onChanged)),
      onPick_(std::move(onPick)),
      title_(new ui::TextBox({}, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n400))),
      field_(new ui::ChromeButton),
      picture_(new StickerPicture(40)),
      label_(new ui::TextBox({}, ui::TextStyle::of(13).lines(1))),
      clear_(new ui::ChromeButton) {
    setObjectName(key);
    label_->setObjectName(QStringLiteral("control-sticker-label"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(title_);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    field_->setObjectName(QStringLiteral("control-sticker-field"));
    field_->setFixedHeight(56);
    field_->setRadius(8);
    field_->setDimWhenDisabled(false);
    field_->setBackgroundOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.sunken; });
    field_->setBorderColorOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.divider; });
    field_->contentLayout()->setContentsMargins(10, 0, 10, 0);
    field_->contentLayout()->setSpacing(10);
    auto* mark = new ui::AppIcon(ui::AppIconName::sticker, 22);
    mark->setInk(ui::Ink::n400);
    mark->setFixedSize(40, 40);
    mark->setObjectName(QStringLiteral("control-sticker-placeholder"));
    mark_ = mark;
    field_->contentLayout()->addWidget(mark);
    picture_->setObjectName(QStringLiteral("control-sticker-picture"));
    picture_->hide();
    field_->contentLayout()->addWidget(picture_, 0, Qt::AlignVCenter);
    field_->contentLayout()->addWidget(label_, 1, Qt::AlignVCenter);
    auto* caret = new ui::AppIcon(ui::AppIconName::caretDown, 12);
    caret->setInk(ui::Ink::n400);
    caret->setFixedSize(12, 12);
    field_->contentLayout()->addWidget(caret);
    row->addWidget(field_, 1);
    clear_->setObjectName(QStringLiteral("control-sticker-clear"));
    clear_->setRadius(6);
    clear_->setFixedSize(28, 28);
    clear_->contentLayout()->setContentsMargins(6, 6, 6, 6);
    auto* x = new ui::AppIcon(ui::AppIconName::x, 16);
    x->setInk(ui::Ink::n300);
    x->setFixedSize(16, 16);
    clear_->contentLayout()->addWidget(x);
    clear_->setOnTap([this] {
        if (!readOnly_ && onChanged_) onChanged_(std::nullopt);
    });
    row->addWidget(clear_, 0, Qt::AlignVCenter);
    col->addLayout(row);
}

void StickerProp::set(const i18n::Translator& tr, const QString& title, const QString& value,
                      const std::optional<contracts::StickerPayload>& found, bool readOnly) {
    readOnly_ = readOnly;
    title_->setText(title);
    QString words;
    if (value.isEmpty())
        words = tr.t("control.editor.sticker.none");
    else if (!found)
        words = tr.t("control.editor.sticker.unknown");
    else
        words = found->emoji.value_or(QString()).isEmpty() ? tr.t("control.editor.sticker.chosen")
                                                           : *found->emoji;
    label_->setText(words);
    // The sticker itself when it is known, else the placeholder.
    if (!value.isEmpty() && found) picture_->setSticker(*found);
    picture_->setVisible(!value.isEmpty() && found);
    mark_->setVisible(value.isEmpty() || !found);
    label_->setStyle(ui::TextStyle::of(13).lines(1).ink(value.isEmpty() ? ui::Ink::n400 : ui::Ink::text));
    clear_->setTooltip(tr.t("control.editor.sticker.clear"));
    clear_->setVisible(!value.isEmpty() && !readOnly);
    if (readOnly) {
        field_->setOnTap({});
    } else {
        field_->setOnTap([this] {
            if (!readOnly_ && onPick_) onPick_(field_);
        });
    }
}

}  // namespace talemo::control
