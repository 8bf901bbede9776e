#include "features/chat/list/rows/file_line.h"

#include <QPainter>
#include <algorithm>

#include "features/chat/list/rows/withheld_attachment_line.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"

namespace talemo::chat {

namespace {

const ui::TextStyle kFileName = ui::TextStyle::of(14.5).lines(1);
const ui::TextStyle kFileSize = ui::TextStyle::of(12).lines(1);

}  // namespace

bool FileLine::uploading() const {
    return facts.message.clientId() && attachment.url.startsWith(QStringLiteral("local:"));
}

QSize FileLine::measure(int inner) const {
    if (attachment.withheld) return WithheldAttachmentLine::size(facts.tr.t("guest.withheld"), inner);
    return QSize(std::min(std::max(260, inner), inner), 40);
}

void FileLine::addElements(Elements& out, const QRect& inner, bool failed) const {
    const auto& a = attachment;
    if (a.withheld) {
        out.push_back({WithheldAttachmentLine::key(a), inner});
        return;
    }
    const QString id = a.id ? *a.id : QString(a.url);
    out.push_back({QStringLiteral("bubble-file:") + id, inner});
    const QRect tile(inner.left(), inner.top(), 40, 40);
    out.push_back({QStringLiteral("bubble-file-tile:") + id, tile});
    if (uploading()) {
        const QString fileKey = a.url.mid(6);
        const QRect control = tile.adjusted(2, 2, -2, -2);
        out.push_back({QStringLiteral("upload-cancel:") + fileKey, control});
        if (!failed)
            out.push_back({QStringLiteral("upload-ring:") + fileKey, control.adjusted(4, 4, -4, -4)});
    }
}

void FileLine::paint(QPainter& p, const QRect& inner, const std::pair<QString, QString>& label,
                     std::optional<double> uploadProgress, bool failed, const BubbleInks& k,
                     bool mine) const {
    const QRect tile(inner.left(), inner.top(), 40, 40);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::tint(k.accent, 0.16));
    p.drawRoundedRect(QRectF(tile), 10, 10);
    p.restore();
    if (uploading())
        paintUploadControl(p, tile, 36, uploadProgress, failed);
    else
        ui::paintAppIcon(p, tile, ui::AppIconName::file, 19, mine ? k.ownIcon : k.link);
    const auto& [name, size] = label;
    const QSize nameS = textSize(name, kFileName);
    const QSize sizeS = textSize(size, kFileSize);
    const int colTop = inner.top() + (40 - nameS.height() - 1 - sizeS.height()) / 2;
    const int colX = inner.left() + 50;
    ui::paintText(p, QRectF(colX, colTop, inner.right() + 1 - colX, nameS.height()), name, kFileName, k.text);
    ui::paintText(p, QRectF(colX, colTop + nameS.height() + 1, inner.right() + 1 - colX, sizeS.height()),
                  size, kFileSize, mine ? k.accentInk : k.secondary);
}

void FileLine::paintWithheld(QPainter& p, const QRect& inner, const BubbleInks& k, bool mine) const {
    WithheldAttachmentLine::paint(p, inner, facts.tr.t("guest.withheld"), mine ? k.accentInk : k.secondary);
}

}  // namespace talemo::chat
