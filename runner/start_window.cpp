#include "start_window.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include "core/platform/image_reading.h"
#include "core/platform/window_geometry.h"
#include "features/shell/chrome/chrome_metrics.h"
#include "shared/widgets/kit/window_glow.h"

namespace talemo::runner {

using Bar = shell::TitleBarMetrics;

namespace {

// The loading screen's logo: 72 across, its centre this far above the centre of the content (the spinner
// and the name below it in the screen's centred column).
constexpr int kBrandSize = 72;
constexpr int kBrandAboveCentre = 50;

QImage scaledTo(const QImage& image, int pixels) {
    return image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void drawMark(QPainter& painter, const QRectF& box, const QImage& mark) {
    if (mark.isNull()) return;
    const QSizeF shown = QSizeF(mark.size()).scaled(box.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRectF(box.center() - QPointF(shown.width() / 2, shown.height() / 2), shown), mark);
}

}  // namespace

StartWindow::StartWindow(theme::StartLook look, QString logoFile, QStringList iconFiles) : look_(look) {
    setObjectName(QStringLiteral("RootWindow"));
    setWindowFlag(Qt::FramelessWindowHint);
    // The whole window is painted: nothing of the system's background shows through first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const qreal ratio = devicePixelRatioF();
    const int small = qMax(1, qRound(Bar::logo * ratio)), large = qMax(1, qRound(kBrandSize * ratio));
    decoder_ = std::thread([this, file = std::move(logoFile), icons = std::move(iconFiles), small, large] {
        Art read;
        const QImage image = platform::readPng(file);
        if (!image.isNull()) {
            read.logo = scaledTo(image, small);
            read.brand = scaledTo(image, large);
        }
        for (const QString& icon : icons) {
            read.icon = platform::readIconPictures(icon);
            if (!read.icon.isEmpty()) break;
        }
        {
            const std::lock_guard lock(artLock_);
            art_ = std::move(read);
            artRead_ = true;
        }
        // The window lives until this thread is joined; the call runs on the window's thread (nothing to do
        // when the window already took the pictures).
        QMetaObject::invokeMethod(
            this, [this] { takeArt(); }, Qt::QueuedConnection);
    });
}

bool StartWindow::waitForArt(std::chrono::milliseconds bound) {
    // The thread hands its pictures over through the event queue; the events go on being delivered meanwhile,
    // so the UI thread waits for nothing (the bound's timer wakes the loop when the pictures are late).
    QTimer late;
    late.setSingleShot(true);
    late.start(bound);
    while (!artTaken() && late.isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return artTaken();
}

bool StartWindow::artTaken() {
    const std::lock_guard lock(artLock_);
    return artTaken_;
}

void StartWindow::takeArt() {
    Art art;
    {
        const std::lock_guard lock(artLock_);
        if (!artRead_ || artTaken_) return;
        artTaken_ = true;
        art = std::move(art_);
    }
    logo_ = std::move(art.logo);
    brand_ = std::move(art.brand);
    // The application's icon until the client sets the scheme's own.
    if (!art.icon.isEmpty() && QGuiApplication::windowIcon().isNull()) {
        QIcon made;
        for (const QImage& one : art.icon) made.addPixmap(QPixmap::fromImage(one));
        QGuiApplication::setWindowIcon(made);
    }
    update();
}

QStringList StartWindow::iconFiles(const QString& profileFolder, const QString& programFolder) {
    QStringList files{programFolder + QStringLiteral("/icons/graphite.ico")};
    if (const QString kept = theme::StartIcon::keptIn(profileFolder + u'/' + theme::StartIcon::fileName());
        !kept.isEmpty())
        files.prepend(kept);
    return files;
}

StartWindow::~StartWindow() {
    if (decoder_.joinable()) decoder_.join();
}

QRect StartWindow::logoRect() {
    return QRect(Bar::captionLeft, (Bar::height - Bar::logo) / 2, Bar::logo, Bar::logo);
}

int StartWindow::contentTop() {
    return Bar::height;
}

QRect StartWindow::brandRect(const QSize& size) {
    const int contentHeight = qMax(0, size.height() - Bar::height);
    const int left = (size.width() - kBrandSize) / 2;
    const int top = Bar::height + contentHeight / 2 - kBrandAboveCentre - kBrandSize / 2;
    return QRect(left, top, kBrandSize, kBrandSize);
}

void StartWindow::paintBackdrop(QPainter& painter, const QSize& size, const theme::StartLook& look,
                                const QImage& logo, const QImage& brand) {
    const QRectF bar(0, 0, size.width(), Bar::height);
    painter.fillRect(bar, look.sunken);
    painter.fillRect(QRectF(0, Bar::height - 1, size.width(), 1), look.divider);
    const QRectF content(0, Bar::height, size.width(), qMax(0, size.height() - Bar::height));
    ui::paintWindowGlow(painter, content, look.bg, look.accent);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawMark(painter, QRectF(logoRect()), logo);
    drawMark(painter, QRectF(brandRect(size)), brand);
}

QColor StartWindow::textColourOn(const QColor& background) {
    return background.lightness() < 128 ? QColor(0xe6, 0xe7, 0xea) : QColor(0x1c, 0x1d, 0x21);
}

void StartWindow::showFailure(const QString& text) {
    failure_ = text;
    setWindowFlag(Qt::FramelessWindowHint, false);
    show();
    raise();
    activateWindow();
    update();
}

void StartWindow::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (!failure_.isEmpty()) {
        painter.fillRect(rect(), look_.bg);
        painter.setPen(textColourOn(look_.bg));
        painter.setFont(font());
        constexpr int kMargin = 32;
        painter.drawText(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, failure_);
        return;
    }
    if (property("clientPainted").toBool()) {
        painter.fillRect(event->rect(), look_.bg);
        return;
    }
    paintBackdrop(painter, size(), look_, logo_, brand_);
    if (painted_) return;
    painted_ = true;
    if (onFirstFrame_) onFirstFrame_();
}

QRect launchRectangle(const std::optional<theme::StartLook::Place>& kept) {
    using platform::WindowGeometry;
    const std::vector<platform::MonitorInfo> monitors = WindowGeometry::currentMonitors();
    std::optional<QRectF> area;
    for (const platform::MonitorInfo& monitor : monitors) {
        if (monitor.primary) area = WindowGeometry::workAreaOf(monitor);
    }
    // A kept size larger than the work area (a damaged or hand-edited file) is cut to it, centred; the
    // client's smallest window is never cut, even on a smaller screen.
    const bool fits = !kept || !area ||
                      (kept->bounds.width() <= std::max(area->width(), WindowGeometry::kMinLaunchWidth) &&
                       kept->bounds.height() <= std::max(area->height(), WindowGeometry::kMinLaunchHeight));
    if (kept && fits && WindowGeometry::visibleOn(monitors, QRectF(kept->bounds))) return kept->bounds;
    const QSizeF size = kept ? QSizeF(kept->bounds.size())
                             : QSizeF(WindowGeometry::kDefaultWidth, WindowGeometry::kDefaultHeight);
    if (area) return WindowGeometry::launchBounds(*area, size).toRect();
    return QRect(QPoint(0, 0), size.toSize());
}

}  // namespace talemo::runner
