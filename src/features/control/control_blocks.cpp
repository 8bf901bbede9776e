// The blocks of a category and the name of a copy.
#include "features/control/control_blocks.h"

#include <algorithm>
#include <vector>

#include "core/contracts/server.gen.h"

namespace talemo::control {

QStringList controlBlocksIn(const contracts::ServerDetailPayload* detail,
                            const std::optional<QString>& categoryId) {
    QStringList out;
    if (!detail) return out;
    std::vector<const contracts::ChannelPayload*> sorted;
    for (const auto& channel : detail->channels) sorted.push_back(&channel);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto* a, const auto* b) { return a->position < b->position; });
    for (const contracts::ChannelPayload* channel : sorted) {
        if (channel->type != u"control" || !channel->controlBlock) continue;
        if (channel->categoryId != categoryId) continue;
        if (!out.contains(*channel->controlBlock)) out.push_back(*channel->controlBlock);
    }
    return out;
}

QString incrementedDigits(const QString& digits) {
    QString out = digits;
    int i = static_cast<int>(out.size()) - 1;
    for (; i >= 0; --i) {
        if (out[i] == u'9') {
            out[i] = u'0';
            continue;
        }
        out[i] = QChar(out[i].unicode() + 1);
        break;
    }
    if (i < 0) out.prepend(u'1');
    // Leading zeros are not kept.
    int zeros = 0;
    while (zeros < static_cast<int>(out.size()) - 1 && out[zeros] == u'0') ++zeros;
    return out.mid(zeros);
}

QString nextControlName(const QString& name, const QSet<QString>& taken, int limit) {
    const QString trimmed = name.trimmed();
    int start = static_cast<int>(trimmed.size());
    while (start > 0 && trimmed[start - 1] >= u'0' && trimmed[start - 1] <= u'9') --start;
    QString prefix;
    QString number;
    if (start < trimmed.size()) {
        prefix = trimmed.left(start);
        number = incrementedDigits(trimmed.mid(start));
    } else {
        prefix = trimmed + u' ';
        number = QStringLiteral("2");
    }
    // Within `limit` the name is cut before the number, the number kept whole (a blank before it stays).
    const auto fitted = [&](const QString& digits) {
        if (limit <= 0 || prefix.size() + digits.size() <= limit) return prefix + digits;
        QString cut = prefix.left(std::max<qsizetype>(0, limit - digits.size()));
        if (prefix.endsWith(u' ') && !cut.isEmpty() && !cut.endsWith(u' ')) cut[cut.size() - 1] = u' ';
        return cut + digits;
    };
    while (taken.contains(fitted(number))) number = incrementedDigits(number);
    return fitted(number);
}

}  // namespace talemo::control
