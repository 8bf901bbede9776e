#include "window_icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QWindow>

namespace talemo::runner {
namespace {

const QColor kDisc(237, 66, 69);
constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};

}  // namespace

QImage WindowIcons::badge(int count, bool dot, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (count <= 0 && !dot) return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kDisc);
    painter.drawEllipse(QRectF(0, 0, size, size));
    painter.setBrush(Qt::white);
    if (count > 0) {
        const QString text = count > 9 ? QStringLiteral("9+") : QString::number(count);
        QFont font = painter.font();
        font.setBold(true);
        // On the 16-pixel square: 11 pixels for a digit, 9 for "9+".
        font.setPixelSize(std::max(1, size * (count > 9 ? 9 : 11) / 16));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter | Qt::TextSingleLine, text);
    } else {
        painter.drawEllipse(QRectF(size * 5.0 / 16, size * 5.0 / 16, size * 6.0 / 16, size * 6.0 / 16));
    }
    return image;
}

QImage WindowIcons::compose(const QIcon& base, int count, bool dot, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (!base.isNull()) base.paint(&painter, QRect(0, 0, size, size));
    if (count > 0 || dot) {
        const int side = std::max(8, size * 9 / 16);
        painter.drawImage(QPoint(size - side, size - side), badge(count, dot, side));
    }
    return image;
}

void WindowIcons::setBase(const QIcon& base) {
    base_ = base;
    apply();
}

void WindowIcons::setBadge(int count, bool dot) {
    count_ = std::max(0, count);
    dot_ = dot;
    apply();
}

QIcon WindowIcons::current() const {
    if (count_ <= 0 && !dot_) return base_;
    QIcon icon;
    for (int size : kSizes) icon.addPixmap(QPixmap::fromImage(compose(base_, count_, dot_, size)));
    return icon;
}

void WindowIcons::apply() const {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    const QIcon icon = current();
    QGuiApplication::setWindowIcon(icon);
    for (QWindow* window : QGuiApplication::topLevelWindows()) window->setIcon(icon);
}

}  // namespace talemo::runner
