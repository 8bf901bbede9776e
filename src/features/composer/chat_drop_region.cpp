#include "features/composer/chat_drop_region.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include "core/logging/app_logger.h"
#include "features/composer/composer_metrics.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::composer {

namespace {

const QStringList& droppedFileFormats() {
    static const QStringList formats = {
        QStringLiteral("image/png"),        QStringLiteral("image/jpeg"),
        QStringLiteral("image/gif"),        QStringLiteral("image/webp"),
        QStringLiteral("image/bmp"),        QStringLiteral("video/mp4"),
        QStringLiteral("video/quicktime"),  QStringLiteral("video/webm"),
        QStringLiteral("video/x-matroska"), QStringLiteral("video/x-msvideo"),
        QStringLiteral("application/pdf"),  QStringLiteral("application/zip")};
    return formats;
}

// Covers the chat while a drag is over it: the surface at 92 %, a card with the attach icon and the label.
class DropOverlay : public QWidget {
public:
    explicit DropOverlay(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("chat-drop-overlay"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QString label;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.fillRect(rect(), ui::tint(t.surface, 0.92));
        using M = ChatDropRegionMetrics;
        ui::TextStyle style =
            ui::TextStyle::of(M::titleText, 600).ink(ui::Ink::text).aligned(Qt::AlignHCenter);
        const QFont font = ui::fontFor(style);
        const QFontMetrics fm(font);
        const int textWidth = std::min(width() - 2 * M::windowSide - 2 * M::paddingH,
                                       std::max(M::leastTextWidth, fm.horizontalAdvance(label)));
        const QSize card(textWidth + 2 * M::paddingH,
                         M::paddingV + M::icon + M::textGap + fm.height() + M::paddingV);
        const QRectF box(QPointF((width() - card.width()) / 2.0, (height() - card.height()) / 2.0), card);
        p.setPen(QPen(t.accent, 2));
        p.setBrush(ui::tint(t.accent, 0.08));
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), M::radius, M::radius);
        ui::paintAppIcon(p, QRectF(box.center().x() - M::icon / 2, box.top() + M::paddingV, M::icon, M::icon),
                         ui::AppIconName::paperclip, M::icon, t.accent);
        p.setFont(font);
        p.setPen(t.text);
        p.drawText(QRectF(box.left() + M::paddingH, box.top() + M::paddingV + M::icon + M::textGap, textWidth,
                          fm.height()),
                   Qt::AlignHCenter, fm.elidedText(label, Qt::ElideRight, textWidth));
    }
};

}  // namespace

std::vector<DroppedFile> readDroppedFiles(const QMimeData& data) {
    std::vector<DroppedFile> out;
    if (data.hasUrls()) {
        for (const QUrl& url : data.urls()) {
            if (!url.isLocalFile()) {
                logging::AppLogger::root().warning(QStringLiteral("chat drop.badUri uri=") + url.scheme() +
                                                   QStringLiteral(": err=not a local file"));
                continue;
            }
            out.push_back({url.toLocalFile(), {}, {}});
        }
        if (!out.empty()) return out;
    }
    for (const QString& format : droppedFileFormats()) {
        if (!data.hasFormat(format)) continue;
        const QByteArray bytes = data.data(format);
        if (bytes.isEmpty()) continue;
        out.push_back({QStringLiteral("dropped.") + format.section(QLatin1Char('/'), -1), format, bytes});
        break;
    }
    return out;
}

ChatDropRegion::ChatDropRegion(QWidget* area, QString label,
                               std::function<void(std::vector<DroppedFile>)> onFiles,
                               std::function<void()> onNothing)
    : QObject(area),
      area_(area),
      label_(std::move(label)),
      onFiles_(std::move(onFiles)),
      onNothing_(std::move(onNothing)) {
    area->setAcceptDrops(true);
    area->installEventFilter(this);
}

ChatDropRegion::~ChatDropRegion() {
    if (overlay_) delete overlay_.data();
}

void ChatDropRegion::setLabel(const QString& label) {
    label_ = label;
    if (auto* o = static_cast<DropOverlay*>(overlay_.data())) {
        o->label = label;
        o->setAccessibleName(label);
        o->update();
    }
}

void ChatDropRegion::showOverlay(bool on) {
    if (!area_) return;
    if (!on) {
        if (overlay_) overlay_->hide();
        return;
    }
    if (!overlay_) overlay_ = new DropOverlay(area_);
    static_cast<DropOverlay*>(overlay_.data())->label = label_;
    overlay_->setAccessibleName(label_);
    overlay_->setGeometry(area_->rect());
    overlay_->show();
    overlay_->raise();
}

bool ChatDropRegion::eventFilter(QObject* watched, QEvent* event) {
    if (watched != area_) return false;
    switch (event->type()) {
        case QEvent::DragEnter: {
            logging::AppLogger::root().fine(QStringLiteral("chat drop.enter ") + label_);
            auto* e = static_cast<QDragEnterEvent*>(event);
            const bool copy = e->possibleActions() & (Qt::CopyAction | Qt::LinkAction);
            const QString verdict = copy ? QStringLiteral("accept") : QStringLiteral("copyNotAllowed");
            if (verdict != verdict_) {
                verdict_ = verdict;
                logging::AppLogger::root().info(QStringLiteral("chat drop.verdict=") + verdict +
                                                QStringLiteral(" formats=") +
                                                e->mimeData()->formats().join(u'|'));
            }
            showOverlay(true);
            if (copy) {
                e->setDropAction((e->possibleActions() & Qt::CopyAction) ? Qt::CopyAction : Qt::LinkAction);
                e->accept();
            } else {
                e->ignore();
            }
            return true;
        }
        case QEvent::DragMove: {
            auto* e = static_cast<QDragMoveEvent*>(event);
            if (e->possibleActions() & (Qt::CopyAction | Qt::LinkAction)) {
                e->setDropAction((e->possibleActions() & Qt::CopyAction) ? Qt::CopyAction : Qt::LinkAction);
                e->accept();
            }
            return true;
        }
        case QEvent::DragLeave:
            showOverlay(false);
            return true;
        case QEvent::Drop: {
            showOverlay(false);
            auto* e = static_cast<QDropEvent*>(event);
            std::vector<DroppedFile> files = readDroppedFiles(*e->mimeData());
            logging::AppLogger::root().info(
                QStringLiteral("chat drop.perform files=%1 outcome=%2")
                    .arg(files.size())
                    .arg(files.empty() ? QStringLiteral("nothing") : QStringLiteral("files")));
            if (files.empty()) {
                if (onNothing_) onNothing_();
            } else if (onFiles_) {
                onFiles_(std::move(files));
            }
            e->acceptProposedAction();
            return true;
        }
        case QEvent::Resize:
            if (overlay_ && overlay_->isVisible()) overlay_->setGeometry(area_->rect());
            return false;
        default:
            return false;
    }
}

}  // namespace talemo::composer
