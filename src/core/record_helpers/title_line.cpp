#include "core/record_helpers/title_line.h"

#include <QRegularExpression>

namespace talemo::titles {

QString oneLineTitle(const QString& title) {
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\t]+"));
    QString out = title;
    out.replace(breaks, QStringLiteral(" "));
    return out.trimmed();
}

}  // namespace talemo::titles
