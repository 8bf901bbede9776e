#include "features/composer/composer_tiles.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

#include "features/composer/composer_buttons.h"
#include "features/composer/composer_metrics.h"
#include "features/composer/composer_send.h"
#include "features/composer/tile_picture.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::composer {

namespace {
using Tile = ComposerTileMetrics;
}  // namespace

AttachmentTile::AttachmentTile(const contracts::AttachmentPayload& a, int index,
                               std::function<void()> onRemove, const QImage* preview, bool sealedBytesHere,
                               QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("composer-tile:%1").arg(index));
    // A sealed picture without its bytes here shows as a file.
    const bool image = a.type.startsWith(QLatin1String("image/")) && !(a.sealed && !sealedBytesHere);
    // A picture whose preview is decoded (on a worker, at twice the tile's width) fills the tile.
    if (image && preview && !preview->isNull()) picture_ = *preview;
    setFixedSize(image ? Tile::pictureWidth : Tile::width, Tile::height);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Tile::left, Tile::vertical, Tile::right, Tile::vertical);
    row->setSpacing(Tile::spacing);
    if (!image) {
        auto icon = a.type.startsWith(QLatin1String("video/"))   ? ui::AppIconName::videoCamera
                    : a.type.startsWith(QLatin1String("audio/")) ? ui::AppIconName::musicNote
                                                                 : ui::AppIconName::file;
        auto* i = new ui::AppIcon(icon, Tile::icon);
        i->setFixedSize(Tile::icon, Tile::icon);
        i->setInk(ui::Ink::n300);
        row->addWidget(i, 0, Qt::AlignVCenter);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(Tile::textGap);
    auto* name = new ui::TextBox(
        a.filename,
        ui::TextStyle::of(image ? Tile::pictureNameText : Tile::nameText, 500).lines(1).ink(ui::Ink::text));
    name->setObjectName(QStringLiteral("composer-tile-name"));
    name_ = name;
    if (!picture_.isNull()) {
        showPicture(picture_);
    } else if (image && !isLocalAttachment(a) && !a.sealed) {
        // An image already on the service (a message being edited): its picture from the media cache,
        // which may answer at once.
        loadTilePicture(this, a.url, [this](QImage frame) { showPicture(frame); });
    }
    texts->addStretch(1);
    texts->addWidget(name);
    if (!image) {
        auto* size =
            new ui::TextBox(sizeText(a.size), ui::TextStyle::of(Tile::sizeText).lines(1).ink(ui::Ink::n400));
        size->setObjectName(QStringLiteral("composer-tile-size"));
        texts->addWidget(size);
        texts->addStretch(1);
    }
    row->addLayout(texts, 1);
    auto* remove = capsuleIconButton(QStringLiteral("composer-tile-remove"), ui::AppIconName::x, Tile::remove,
                                     Tile::removeGlyph, this);
    remove->setOnTap(std::move(onRemove));
    row->addWidget(remove, 0, Qt::AlignTop);
}

QString AttachmentTile::sizeText(std::int64_t bytes) {
    if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024 * 1024) return QStringLiteral("%1 KB").arg(QString::number(bytes / 1024.0, 'f', 1));
    return QStringLiteral("%1 MB").arg(QString::number(bytes / (1024.0 * 1024.0), 'f', 1));
}

void AttachmentTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(t.sunken);
    p.setPen(QPen(t.divider, 1));
    p.drawRoundedRect(box, ComposerMetrics::barRadius, ComposerMetrics::barRadius);
    if (picture_.isNull()) return;
    QPainterPath clip;
    clip.addRoundedRect(box, ComposerMetrics::barRadius, ComposerMetrics::barRadius);
    p.save();
    p.setClipPath(clip);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal scale = std::max(width() / qreal(picture_.width()), height() / qreal(picture_.height()));
    const QSizeF shown(picture_.width() * scale, picture_.height() * scale);
    p.drawImage(
        QRectF((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(), shown.height()),
        picture_);
    // A shade along the bottom keeps the name readable over the picture.
    QLinearGradient shade(0, height() - Tile::shade, 0, height());
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, Tile::shadeAlpha));
    p.fillRect(QRectF(0, height() - Tile::shade, width(), Tile::shade), shade);
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, ComposerMetrics::barRadius, ComposerMetrics::barRadius);
}

void AttachmentTile::showPicture(const QImage& frame) {
    picture_ = frame.width() > Tile::decodedWidth
                   ? frame.scaledToWidth(Tile::decodedWidth, Qt::SmoothTransformation)
                   : frame;
    setProperty("picture", true);
    name_->setStyle(ui::TextStyle::of(Tile::pictureNameText, 500).lines(1).ink(QColor(Qt::white)));
    update();
}

PendingTile::PendingTile(const PendingUpload& upload, std::function<void()> onRemove,
                         const QString& removeTip, QWidget* parent)
    : QWidget(parent), failed_(upload.failed) {
    setObjectName(QStringLiteral("composer-pending:%1").arg(upload.id));
    setFixedSize(upload.image ? Tile::pictureWidth : Tile::width, Tile::height);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Tile::left, Tile::vertical, Tile::right, Tile::vertical);
    row->setSpacing(Tile::spacing);
    if (upload.failed) {
        auto* mark = new ui::AppIcon(ui::AppIconName::warningCircle, Tile::icon);
        mark->setFixedSize(Tile::icon, Tile::icon);
        mark->setInk(ui::Ink::danger);
        row->addWidget(mark, 0, Qt::AlignVCenter);
    } else {
        auto* ring = new ui::UploadRing(this, Tile::ringStroke);
        ring->setObjectName(QStringLiteral("composer-tile-ring"));
        ring->setFixedSize(Tile::ring, Tile::ring);
        ring->setProgress(upload.progress);
        row->addWidget(ring, 0, Qt::AlignVCenter);
    }
    auto* name = new ui::TextBox(upload.name,
                                 ui::TextStyle::of(upload.image ? Tile::pictureNameText : Tile::nameText, 500)
                                     .lines(1)
                                     .ink(upload.failed ? ui::Ink::danger : ui::Ink::text));
    name->setObjectName(QStringLiteral("composer-tile-name"));
    row->addWidget(name, 1, Qt::AlignVCenter);
    if (upload.failed) {
        auto* remove = capsuleIconButton(QStringLiteral("composer-pending-remove"), ui::AppIconName::x,
                                         Tile::remove, Tile::removeGlyph, this);
        remove->setTooltip(removeTip);
        remove->setOnTap(std::move(onRemove));
        row->addWidget(remove, 0, Qt::AlignTop);
    }
}

void PendingTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    p.setBrush(t.sunken);
    p.setPen(QPen(failed_ ? t.danger : t.divider, 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ComposerMetrics::barRadius,
                      ComposerMetrics::barRadius);
}

}  // namespace talemo::composer
