#pragma once

#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"

namespace talemo::state {
class ClockTimer;
}
namespace talemo::contracts {
struct DmPayload;
}

namespace talemo::ui {

class AppIcon;
class TextBox;

// Puts plain text on the clipboard, then shows `toast` as a success status toast (without waiting for the
// clipboard). Every copy button copies through it.
void copyPlainText(QWidget* context, const QString& text, const QString& toast);
// Puts the text on the clipboard and shows the "tag copied" toast (without waiting for the clipboard).
void copyUserTag(QWidget* context, const QString& text);

// A user tag (name, "#" and four digits) that copies itself when pressed. A tag is shown in two pieces, the
// name (cut with an ellipsis) and "#1234" (never cut); the copy icon shows while hovered and turns into a
// check for 1500 ms after each press.
class CopyableTag : public ChromeButton {
public:
    static constexpr int kCopiedMs = 1500;

    CopyableTag(const QString& text, std::optional<QString> copyText, TextStyle style, bool centred = false,
                bool phone = false, QWidget* parent = nullptr);
    ~CopyableTag() override;

    bool copied() const { return copied_; }
    bool split() const { return code_ != nullptr; }

private:
    void restyle(const ChromeState& state);

    QString copyText_;
    bool phone_;
    bool copied_ = false;
    TextBox* name_ = nullptr;
    TextBox* code_ = nullptr;
    AppIcon* icon_ = nullptr;
    std::unique_ptr<state::ClockTimer> reset_;
};

// The disc of a "notes to self" chat: the bookmark on the accent (tinted: on accent800 in accent100).
class FavoritesAvatar : public QWidget {
public:
    FavoritesAvatar(qreal size, bool tinted, std::optional<qreal> iconSize = {}, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The disc in `box` (a square) painted straight into a painter (a painted list's row).
    static void paint(QPainter& p, const QRectF& box, bool tinted, std::optional<qreal> iconSize,
                      const Tokens& tokens);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal size_;
    bool tinted_;
    std::optional<qreal> iconSize_;
};

// The disc of a self chat: the tinted favourites disc while it has no title, else letters of its title on the
// colours of its conversation id (each titled self chat keeps its own colour).
QWidget* makeSelfChatDisc(const contracts::DmPayload& chat, qreal size, std::optional<qreal> iconSize = {},
                          QWidget* parent = nullptr);

}  // namespace talemo::ui
