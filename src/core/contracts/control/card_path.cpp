#include "core/contracts/control/card_path.h"

#include "core/json/trim.h"

namespace talemo::contracts {

bool isValidCardPath(QStringView text) {
    const QStringView path = json::trimmedView(text);
    if (path.isEmpty()) return false;
    int segments = 0;
    bool afterDot = false;
    qsizetype i = 0;
    while (i < path.size()) {
        const QChar c = path[i];
        if (c == u'[') {
            if (afterDot) return false;
            const qsizetype close = path.indexOf(u']', i);
            if (close < 0) return false;
            const QStringView digits = path.sliced(i + 1, close - i - 1);
            if (digits.isEmpty() || digits.size() > 4) return false;
            for (QChar d : digits) {
                if (d < u'0' || d > u'9') return false;
            }
            ++segments;
            i = close + 1;
        } else if (c == u'.') {
            if (segments == 0 || afterDot) return false;
            afterDot = true;
            ++i;
        } else if (c == u']') {
            return false;
        } else {
            if (segments > 0 && !afterDot) return false;
            while (i < path.size() && path[i] != u'.' && path[i] != u'[' && path[i] != u']') ++i;
            afterDot = false;
            ++segments;
        }
    }
    return !afterDot;
}

}  // namespace talemo::contracts
