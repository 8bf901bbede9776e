#pragma once

// The colours of the program's first frame, and the small file the client keeps them in for the next start
// of the profile ("<profile folder>/start-look": one line, "talemo-start-look 1" and the four colours as
// #aarrggbb). Header-only (QtGui alone): the program reads it before the application library is loaded,
// the library writes it.

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QList>
#include <QString>
#include <optional>

namespace talemo::theme {

// The window's background, the title bar's ground and its bottom line, and the accent the sign-in
// screen's glow is made of.
struct StartLook {
    QColor bg, sunken, divider, accent;

    // The look of a fresh profile: the default scheme's.
    static StartLook freshProfile() {
        return {QColor(0x17, 0x18, 0x1b), QColor(0x11, 0x11, 0x13), QColor(0xff, 0xff, 0xff, 0x14),
                QColor(0xd7, 0xdb, 0xe2)};
    }
    static QString fileName() { return QStringLiteral("start-look"); }

    QByteArray encode() const {
        QByteArray out("talemo-start-look 1");
        for (const QColor& colour : {bg, sunken, divider, accent})
            out += ' ' + colour.name(QColor::HexArgb).toLatin1();
        return out + '\n';
    }
    // None unless `text` is one such line with four valid colours.
    static std::optional<StartLook> decode(const QByteArray& text) {
        const QList<QByteArray> words = text.trimmed().split(' ');
        if (words.size() != 6 || words[0] != "talemo-start-look" || words[1] != "1") return std::nullopt;
        QColor colours[4];
        for (int i = 0; i < 4; ++i) {
            const QByteArray& word = words[i + 2];
            if (word.size() != 9 || !word.startsWith('#')) return std::nullopt;
            colours[i] = QColor(QString::fromLatin1(word));
            if (!colours[i].isValid()) return std::nullopt;
        }
        return StartLook{colours[0], colours[1], colours[2], colours[3]};
    }
    // The look kept in `file` (a few bytes), else a fresh profile's.
    static StartLook keptIn(const QString& file) {
        QFile kept(file);
        if (kept.open(QIODevice::ReadOnly)) {
            if (auto look = decode(kept.read(256))) return *look;
        }
        return freshProfile();
    }
    friend bool operator==(const StartLook&, const StartLook&) = default;
};

}  // namespace talemo::theme
