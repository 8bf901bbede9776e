#pragma once

// The small controls that draw a safe's look: the round safe badge, the lock circle of a locked safe, the
// hatched ground behind a safe's conversation and its banner.

#include <QWidget>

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
