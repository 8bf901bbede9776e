#pragma once

// The small controls that draw a safe's look: the round safe badge, the lock circle of a locked safe, the
// hatched ground behind a safe's conversation and its banner.

#include <QWidget>
#include <optional>

namespace talemo::safes {

enum class SafeDiscKind { open, locked, making };

// A filled circle with a lock-key icon: open (accent, open lock), locked (neutral, closed lock), making
// (accent, closed lock).
class SafeDisc : public QWidget {
public:
    SafeDisc(SafeDiscKind kind, int diameter, int iconSize, QWidget* parent = nullptr);
    void setKind(SafeDiscKind kind);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    SafeDiscKind kind_;
    int icon_;
};

// One line (elided): a filled lock-key icon, a space and the text; accent while open, muted while locked.
// Screen readers get the text alone.
class SafeStateLine : public QWidget {
public:
    SafeStateLine(bool open, const QString& text, qreal fontSize, int iconSize, QWidget* parent = nullptr);
    void setState(bool open, const QString& text);
    bool open() const { return open_; }
    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool open_;
    QString text_;
    int icon_;
};

// The new-safe circle: a dashed outline with a plus, and a small badge (accent tint, a lock-key icon, a
// 2-pixel ring in `ring`, the app background when none) over its lower right corner, 4 pixels past it.
class NewSafeCircle : public QWidget {
public:
    NewSafeCircle(int diameter, int plusSize, int badgeDiameter, int badgeIconSize,
                  std::optional<QColor> ring = std::nullopt, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int diameter_, plus_, badge_, badgeIcon_;
    std::optional<QColor> ring_;
};

// The accent tint mixed over the background by `mix`, a 1-pixel border and a closed lock-key icon.
class SafeLockCircle : public QWidget {
public:
    SafeLockCircle(int diameter, int iconSize, qreal mix, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int icon_;
    qreal mix_;
};

// The app background with thin accent lines rising at 45 degrees, 14 pixels apart; the line colour's alpha
// is the accent's times `tint`.
class SafeHatch : public QWidget {
public:
    explicit SafeHatch(qreal tint, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal tint_;
};

// A rounded panel (key "safe-banner") with a lock-key icon and at most two lines of text.
QWidget* makeSafeBanner(const QString& text, QWidget* parent = nullptr);

}  // namespace talemo::safes
