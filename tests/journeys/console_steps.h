#pragma once

#include <QSet>
#include <QString>

#include "features/control/screens/control_screen.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::test {

// The ids of the console's lines whose rows show an answer time.
inline QSet<QString> answeredConsoleLines(control::ControlConsole* console) {
    QSet<QString> out;
    if (!console) return out;
    for (const QString& key : console->list()->visibleKeys())
        if (ui::ListItem* item = console->list()->visibleItem(key))
            for (const auto& part : item->parts())
                if (part.key.startsWith(u"control-feed-ms:") && !part.text.isEmpty())
                    out.insert(part.key.mid(16));
    return out;
}

}  // namespace talemo::test
