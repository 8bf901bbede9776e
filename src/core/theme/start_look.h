#pragma once

// The colours and the place of the program's first frame, and the small file the client keeps them in for
// the next start of the profile ("<profile folder>/start-look": one line, "talemo-start-look 1", the four
// colours as #aarrggbb, then the window's rectangle when not maximised, x y width height, and 1 when it is
// maximised, else 0; the place may be missing). Header-only (QtGui alone): the program reads it before the
// application library is loaded, the library writes it.

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QList>
#include <QRect>
#include <QString>
#include <optional>

namespace talemo::theme {

// The window's background, the title bar's ground and its bottom line, and the accent the sign-in
// screen's glow is made of.
struct StartLook {
    struct Place {
        QRect bounds;
        bool maximized = false;
        friend bool operator==(const Place&, const Place&) = default;
    };
    QColor bg, sunken, divider, accent;
    std::optional<Place> place;

    // The look of a fresh profile: the default scheme's.
    static StartLook freshProfile() {
        return {QColor(0x17, 0x18, 0x1b), QColor(0x11, 0x11, 0x13), QColor(0xff, 0xff, 0xff, 0x14),
                QColor(0xd7, 0xdb, 0xe2), std::nullopt};
    }
    static QString fileName() { return QStringLiteral("start-look"); }

    QByteArray encode() const {
        QByteArray out("talemo-start-look 1");
        for (const QColor& colour : {bg, sunken, divider, accent})
            out += ' ' + colour.name(QColor::HexArgb).toLatin1();
        if (place) {
            for (const int n : {place->bounds.x(), place->bounds.y(), place->bounds.width(),
                                place->bounds.height(), place->maximized ? 1 : 0})
                out += ' ' + QByteArray::number(n);
        }
        return out + '\n';
    }
    // None unless `text` is one such line with four valid colours.
    static std::optional<StartLook> decode(const QByteArray& text) {
        const QList<QByteArray> words = text.trimmed().split(' ');
        if ((words.size() != 6 && words.size() != 11) || words[0] != "talemo-start-look" || words[1] != "1")
            return std::nullopt;
        QColor colours[4];
        for (int i = 0; i < 4; ++i) {
            const QByteArray& word = words[i + 2];
            if (word.size() != 9 || !word.startsWith('#')) return std::nullopt;
            colours[i] = QColor(QString::fromLatin1(word));
            if (!colours[i].isValid()) return std::nullopt;
        }
        StartLook look{colours[0], colours[1], colours[2], colours[3], std::nullopt};
        if (words.size() == 6) return look;
        int n[5];
        for (int i = 0; i < 5; ++i) {
            bool ok = false;
            n[i] = words[i + 6].toInt(&ok);
            if (!ok) return std::nullopt;
        }
        if (n[2] <= 0 || n[3] <= 0 || (n[4] != 0 && n[4] != 1)) return std::nullopt;
        look.place = Place{QRect(n[0], n[1], n[2], n[3]), n[4] == 1};
        return look;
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

// The icon file the client last put on its windows, kept for the window of the next start of the profile
// ("<profile folder>/start-icon": the file's absolute path on one line).
struct StartIcon {
    static QString fileName() { return QStringLiteral("start-icon"); }
    static QByteArray encode(const QString& path) { return path.toUtf8() + '\n'; }
    // The kept path when `file` names an absolute ".ico" file, else empty.
    static QString keptIn(const QString& file) {
        QFile kept(file);
        if (!kept.open(QIODevice::ReadOnly)) return {};
        const QString path = QString::fromUtf8(kept.read(4096)).trimmed();
        if (!path.startsWith(u'/') || !path.endsWith(QStringLiteral(".ico")) || path.contains(u'\n'))
            return {};
        return path;
    }
};

}  // namespace talemo::theme
