#include "core/json/enum_info.h"

#include <QAnyStringView>
#include <cstring>

namespace talemo::json {

int enumIndexOfWire(const EnumInfo& info, QStringView wire) {
    for (int i = 0; i < info.count; ++i) {
        const QUtf8StringView candidate(info.wires[i], static_cast<qsizetype>(std::strlen(info.wires[i])));
        if (QAnyStringView::equal(wire, candidate)) return i;
    }
    return -1;
}

QString enumText(const EnumInfo& info, int index) {
    QString out = QLatin1String(info.name);
    out += QLatin1Char('.');
    out += QLatin1String(info.members[index]);
    return out;
}

}  // namespace talemo::json
