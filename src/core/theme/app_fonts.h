#pragma once

// The application's own fonts (Inter, JetBrains Mono and Noto Color Emoji from their Debian packages), so
// that every screen looks the same on every machine. Header-only: the host program begins their registration
// right after its first frame, while the application library loads, and the screen kit finishes it (or makes
// it itself in a start without the program's window).

#include <QDir>
#include <QFontDatabase>
#include <QString>
#include <QStringList>

namespace talemo::theme {

// Registers the application's fonts with the font database (thread-safe); true when Inter was among them.
inline bool registerAppFonts() {
    const QStringList dirs = {QStringLiteral("/usr/share/fonts/opentype/inter"),
                              QStringLiteral("/usr/share/fonts/truetype/jetbrains-mono"),
                              QStringLiteral("/usr/share/fonts/truetype/noto")};
    bool inter = false;
    for (const QString& dir : dirs) {
        const QDir folder(dir);
        for (const QString& name : folder.entryList(
                 {"Inter-*.otf", "Inter*.ttf", "JetBrainsMono-*.ttf", "NotoColorEmoji.ttf"}, QDir::Files)) {
            if (name.contains(QLatin1String("Italic"))) continue;
            const int id = QFontDatabase::addApplicationFont(folder.filePath(name));
            if (id >= 0 && name.startsWith(QLatin1String("Inter"))) inter = true;
        }
    }
    return inter;
}

}  // namespace talemo::theme
