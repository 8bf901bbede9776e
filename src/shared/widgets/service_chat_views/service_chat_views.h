#pragma once

// The small pieces that mark the service chat (the read-only direct chat in which the service writes to
// the user) wherever it shows: its avatar, the seal beside its name, and the line that stands in for the
// composer.

#include <QWidget>

class QPainter;

namespace talemo::ui {
struct Tokens;
class TextBox;
}  // namespace talemo::ui

namespace talemo::ui {

// The application's mark on a rounded square whose corners are a quarter of its size.
class ServiceChatAvatar : public QWidget {
public:
    explicit ServiceChatAvatar(int size, QWidget* parent = nullptr);
    // The same picture into `box` (a painted list's row).
    static void paint(QPainter& painter, const QRectF& box, const ui::Tokens& tokens);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The check seal in the accent colour beside the service chat's name.
class ServiceSeal : public QWidget {
public:
    static constexpr int size = 14;
    explicit ServiceSeal(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// "You can't reply here", centred and muted, in place of the composer; less room below it on the phone.
class ServiceChatReadOnlyLine : public QWidget {
public:
    explicit ServiceChatReadOnlyLine(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

protected:
    void showEvent(QShowEvent*) override;

private:
    ui::TextBox* text_ = nullptr;
};

}  // namespace talemo::ui
