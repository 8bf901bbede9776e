// The composer's panels: the expression panel opened from its buttons (emoji, stickers, GIFs) with what
// its picks do here, and the colour panel choosing the next message's colour (remembered per
// conversation on the desktop).

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <functional>
#include <vector>

#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/composer/composer.h"
#include "features/composer/composer_field.h"
#include "features/composer/composer_texts.h"
#include "features/composer/message_color_panel.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/expressions/panel/expression_panel.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "shared/markdown/message_color_palette.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/escape_claims.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::composer {

namespace {

// Closes a panel of the composer on a press outside it and outside the panel buttons (a press on one of
// them is that button's: its own panel closes, another one opens), and on Escape inside it. The press goes
// on to what it was made on. Lives as long as the panel.
class PanelDismiss : public QObject {
public:
    PanelDismiss(QWidget* panel, std::vector<QPointer<QWidget>> buttons, std::function<void()> close)
        : QObject(panel), panel_(panel), buttons_(std::move(buttons)), close_(std::move(close)) {
        qApp->installEventFilter(this);
    }
    ~PanelDismiss() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!panel_ || !panel_->isVisible() || !close_) return false;
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
            const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            if (contains(panel_, at)) return false;
            for (const QPointer<QWidget>& b : buttons_)
                if (b && b->isVisible() && contains(b, at)) return false;
            dismiss();
            return false;
        }
        if (event->type() == QEvent::KeyPress && ui::isEscapeDown(*static_cast<QKeyEvent*>(event))) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && (w == panel_ || panel_->isAncestorOf(w))) {
                dismiss();
                return true;
            }
        }
        return false;
    }

private:
    static bool contains(const QWidget* w, QPoint global) {
        return w->rect().contains(w->mapFromGlobal(global));
    }
    void dismiss() {
        // Once: the panel goes later, and the filter with it.
        auto close = std::move(close_);
        close_ = nullptr;
        close();
    }

    QPointer<QWidget> panel_;
    std::vector<QPointer<QWidget>> buttons_;
    std::function<void()> close_;
};

}  // namespace

// ---- the expression panel

bool Composer::gifsServed() const {
    return params_.allowExpressions &&
           read(net::gatewayConnectionProvider).features.contains(QStringLiteral("gifs"));
}

void Composer::openExpressions(expressions::ExpressionTab tab, ui::ChromeButton* from) {
    // One panel at a time: the colour panel gives way.
    if (colorPanel_) {
        delete colorPanel_.data();
        colorPanel_ = nullptr;
        updateChrome();
    }
    if (auto* c = ui::envOf(this).container()) {
        const QString section = tab == expressions::ExpressionTab::gif        ? QStringLiteral("gif")
                                : tab == expressions::ExpressionTab::stickers ? QStringLiteral("stickers")
                                                                              : QStringLiteral("emoji");
        shell_slots::openShell(shell_slots::ShellOpener::emojiPanel, *c, from, {.section = section});
    }
    // A click on a panel button while the panel is open is the button's, not a tap outside the panel.
    if (auto* popup = expressions::ExpressionPopup::openIn(window())) popup->setTapGroup(panelButtons());
}

std::vector<QPointer<QWidget>> Composer::panelButtons() const {
    std::vector<QPointer<QWidget>> group;
    for (QWidget* w : {static_cast<QWidget*>(colorButton_), static_cast<QWidget*>(gif_),
                       static_cast<QWidget*>(stickers_), static_cast<QWidget*>(emoji_)})
        if (w) group.emplace_back(w);
    return group;
}

void Composer::expressionPanelShown(std::optional<expressions::ExpressionTab> tab) {
    panelTab_ = tab;
    updatePanelButtons();
}

// The panel buttons: GIF only while the server offers GIFs, GIF and stickers disabled while editing, and the
// button of the tab the open panel shows lit.
void Composer::updatePanelButtons() {
    using expressions::ExpressionTab;
    const auto light = [this](ui::ChromeButton* button, ExpressionTab tab, bool enabled) {
        if (!button) return;
        button->setActive(panelTab_ == tab);
        button->setBackgroundOf([lit = panelTab_ == tab](const ui::Tokens& t) -> std::optional<QColor> {
            return lit ? std::optional<QColor>(ui::tint(t.text, 0.1)) : std::nullopt;
        });
        button->setOnTap(enabled
                             ? std::function<void()>([this, tab, button] { openExpressions(tab, button); })
                             : std::function<void()>());
    };
    if (gif_) gif_->setVisible(gifsServed());
    light(gif_, ExpressionTab::gif, !editing_.has_value());
    light(stickers_, ExpressionTab::stickers, !editing_.has_value());
    light(emoji_, ExpressionTab::emoji, true);
    if (params_.compact) {
        // The send button inside the compact capsule takes the emoji button's place while there is
        // something to send, except while the emoji panel is open (its button closes it again).
        const bool sendShown = editing_.has_value() || (canSend() && panelTab_ != ExpressionTab::emoji);
        send_->setVisible(sendShown);
        emoji_->setVisible(!sendShown);
    }
}

expressions::ExpressionOffer Composer::expressionOffer() const {
    expressions::ExpressionOffer offer;
    offer.emojiOnly = editing_.has_value() || params_.vault || !params_.allowExpressions;
    offer.withCustom = !params_.vault;
    offer.gifs = gifsServed();
    offer.serverId = params_.serverId;
    return offer;
}

void Composer::insertEmoji(const QString& text) {
    insertTypedSign(insertable(text));
}

void Composer::refocusAfterPick() {
    field_->setFocus(Qt::OtherFocusReason);
}

void Composer::sendSticker(const contracts::StickerPayload& sticker) {
    auto* graph = ui::envOf(this).container();
    if (!graph || !params_.conversationId) return;
    auto run = [](QPointer<Composer> self, state::ProviderContainer* g, QString conversationId,
                  contracts::StickerPayload s) -> QCoro::Task<> {
        try {
            auto task =
                g->read(conversations::messagesControllerProvider.notifier()).sendSticker(conversationId, s);
            co_await std::move(task);
            // The container of the call may have gone with its account meanwhile: the composer's own one.
            if (!self) co_return;
            self->container().read(expressions::stickersControllerProvider.notifier()).noteSent(s);
        } catch (const std::exception& e) {
            composerLog().warning(QStringLiteral("composer sticker.send.error: ") +
                                  QString::fromUtf8(e.what()));
            if (self) self->showFailure(std::current_exception(), "message.sendFailed");
        }
    };
    state::spawnFor(this)(run(QPointer<Composer>(this), graph, *params_.conversationId, sticker),
                          QStringLiteral("composer sticker send"));
}

void Composer::sendGif(const contracts::GifPayload& gif) {
    auto* graph = ui::envOf(this).container();
    if (!graph || !params_.conversationId) return;
    auto run = [](QPointer<Composer> self, state::ProviderContainer* g, QString conversationId,
                  contracts::GifPayload item) -> QCoro::Task<> {
        try {
            auto task =
                g->read(conversations::messagesControllerProvider.notifier()).sendGif(conversationId, item);
            co_await std::move(task);
        } catch (const std::exception& e) {
            composerLog().warning(QStringLiteral("composer gif.send.error: ") + QString::fromUtf8(e.what()));
            if (self) self->showFailure(std::current_exception(), "message.sendFailed");
        }
    };
    state::spawnFor(this)(run(QPointer<Composer>(this), graph, *params_.conversationId, gif),
                          QStringLiteral("composer gif send"));
}

bool Composer::panelOpen() const {
    if (colorPanel_) return true;
    return panelTab_.has_value() && expressions::ExpressionPopup::openIn(window());
}

void Composer::closePanel() {
    if (colorPanel_) {
        delete colorPanel_.data();
        colorPanel_ = nullptr;
        updateChrome();
    }
    if (panelTab_) {
        if (auto* popup = expressions::ExpressionPopup::openIn(window())) popup->close();
    }
    field_->setFocus(Qt::OtherFocusReason);
}

// ---- message colour

void Composer::applyRememberedColor() {
    if (params_.compact || !params_.conversationId || !actions_.rememberedColor) return;
    const QString me = selfId();
    if (me.isEmpty()) return;
    const auto remembered = actions_.rememberedColor(container(), me, *params_.conversationId);
    if (remembered == color_) return;
    color_ = remembered;
    updateChrome();
}

void Composer::setColor(const std::optional<QString>& color) {
    colorTouched_ = true;
    color_ = color;
    if (!platform::isMobileShell(this) && !editing_ && params_.conversationId && actions_.rememberColor) {
        const QString me = selfId();
        if (!me.isEmpty()) actions_.rememberColor(container(), me, *params_.conversationId, color);
    }
    scheduleDraftStash();
    updateChrome();
}

void Composer::openColorPanel() {
    if (colorPanel_) {
        delete colorPanel_.data();
        field_->setFocus(Qt::OtherFocusReason);
        return;
    }
    // One panel at a time: an open expression panel gives way.
    if (auto* popup = expressions::ExpressionPopup::openIn(window())) popup->close();
    // Over the whole window, so that a short slot around the composer does not clip the panel.
    QWidget* host = window();
    auto close = [self = QPointer<Composer>(this)] {
        if (!self || !self->colorPanel_) return;
        self->colorPanel_->deleteLater();
        self->colorPanel_ = nullptr;
        self->field_->setFocus(Qt::OtherFocusReason);
    };
    auto* panel = new MessageColorPanel(
        color_,
        [self = QPointer<Composer>(this), close](std::optional<QString> name) {
            close();
            if (self) self->setColor(name);
        },
        [self = QPointer<Composer>(this), close] {
            close();
            if (self) self->setColor(std::nullopt);
        },
        {trText(this, "message.colorPick"), trText(this, "settings.appearance.reset"),
         trText(this, "composer.colorRemember")},
        300, host);
    colorPanel_ = panel;
    new PanelDismiss(panel, panelButtons(), [self = QPointer<Composer>(this), close] {
        close();
        if (self) self->updateChrome();
    });
    panel->adjustSize();
    // Above the capsule, its right edge under the button's right edge, kept 8 inside the host.
    // In the phone dock (opened from the attach menu) its right edge is the input card's.
    QWidget* under = dock_ || !colorButton_ ? fieldAnchor() : static_cast<QWidget*>(colorButton_);
    const QPoint buttonRight = under->mapTo(host, QPoint(under->width(), 0));
    const QPoint capsuleTop = fieldAnchor()->mapTo(host, QPoint(0, 0));
    const int x =
        std::clamp(buttonRight.x() - panel->width(), 8, std::max(8, host->width() - panel->width() - 8));
    const int y = std::max(8, capsuleTop.y() - 8 - panel->height());
    panel->move(x, y);
    panel->show();
    panel->raise();
}

}  // namespace talemo::composer
