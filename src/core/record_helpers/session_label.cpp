#include "core/record_helpers/session_label.h"

#include "shared/util/ecma_regex.h"

#include <array>
#include <utility>

namespace talemo::sessions {

namespace {

struct Platform {
    const char* key;
    const char* name;
    SessionDevice device;
};

constexpr std::array<Platform, 5> kPlatforms{{
    {"windows", "Windows", SessionDevice::desktop},
    {"linux", "Linux", SessionDevice::desktop},
    {"macos", "macOS", SessionDevice::desktop},
    {"android", "Android", SessionDevice::mobile},
    {"ios", "iOS", SessionDevice::mobile},
}};

// The first substring found wins: an Edge, Opera or Yandex agent also names Chrome and Safari.
constexpr std::array<std::pair<const char*, const char*>, 10> kBrowsers{{
    {"Edg/", "Microsoft Edge"},
    {"EdgiOS/", "Microsoft Edge"},
    {"EdgA/", "Microsoft Edge"},
    {"OPR/", "Opera"},
    {"YaBrowser/", "Yandex"},
    {"Firefox/", "Firefox"},
    {"FxiOS/", "Firefox"},
    {"CriOS/", "Chrome"},
    {"Chrome/", "Chrome"},
    {"Safari/", "Safari"},
}};

// An Android agent also names Linux, an iPhone agent Mac OS X.
constexpr std::array<std::pair<const char*, const char*>, 8> kSystems{{
    {"Windows", "Windows"},
    {"Android", "Android"},
    {"iPhone", "iOS"},
    {"iPad", "iOS"},
    {"iPod", "iOS"},
    {"Mac OS X", "macOS"},
    {"CrOS", "ChromeOS"},
    {"Linux", "Linux"},
}};

// The pattern the server's own labels use, with the same matches as there.
const util::EcmaRegex& ownClientRe() {
    static const util::EcmaRegex re =
        *util::EcmaRegex::compile(QStringLiteral(R"(^talemo/(\S+)(?:\s*\(([^)]*)\))?)"));
    return re;
}

// The client text comes from outside: only its start is looked at.
constexpr qsizetype kLookedAt = 512;

}  // namespace

SessionLabel sessionLabelFor(const std::optional<QString>& userAgent) {
    const QString text = userAgent ? userAgent->trimmed().left(kLookedAt) : QString();
    if (text.isEmpty()) return {};
    if (const auto m = ownClientRe().search(text)) {
        const QString version = m->captured(1);
        const QString platform = m->captured(2).trimmed().toLower();
        for (const Platform& p : kPlatforms) {
            if (!platform.isEmpty() && platform == QLatin1String(p.key))
                return {QLatin1String(p.name) + QStringLiteral(" · talemo ") + version, p.device};
        }
        return {QStringLiteral("talemo ") + version, SessionDevice::desktop};
    }
    if (text.contains(QLatin1String("Electron/")))
        return {QStringLiteral("talemo Desktop"), SessionDevice::desktop};
    for (const auto& [needle, browser] : kBrowsers) {
        if (!text.contains(QLatin1String(needle))) continue;
        for (const auto& [system, name] : kSystems) {
            if (text.contains(QLatin1String(system)))
                return {QLatin1String(browser) + QStringLiteral(" · ") + QLatin1String(name),
                        SessionDevice::browser};
        }
        return {QString(QLatin1String(browser)), SessionDevice::browser};
    }
    return {};
}

QString sessionPlainText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        out.append(c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                           c == QChar::ParagraphSeparator
                       ? QChar(u' ')
                       : c);
    return out.simplified();
}

}  // namespace talemo::sessions
