// The readable label of a session's client text.
#include <gtest/gtest.h>

#include "core/record_helpers/session_label.h"

using namespace talemo::sessions;

TEST(SessionLabel, ClientTextsAsATable) {
    const struct Case {
        const char* agent;  // nullptr: absent
        const char* text;   // nullptr: nothing recognised
        SessionDevice device;
    } cases[] = {
        {nullptr, nullptr, SessionDevice::unknown},
        {"   ", nullptr, SessionDevice::unknown},
        {"talemo/1.4.2 (windows)", "Windows · talemo 1.4.2", SessionDevice::desktop},
        {" talemo/0.1.0 ( Linux ) ", "Linux · talemo 0.1.0", SessionDevice::desktop},
        {"talemo/2.0 (macos)", "macOS · talemo 2.0", SessionDevice::desktop},
        {"talemo/2.0 (android)", "Android · talemo 2.0", SessionDevice::mobile},
        {"talemo/2.0 (ios)", "iOS · talemo 2.0", SessionDevice::mobile},
        {"talemo/2.0 (haiku)", "talemo 2.0", SessionDevice::desktop},
        {"talemo/2.0", "talemo 2.0", SessionDevice::desktop},
        {"Talemo/0.1.0 (Linux; desktop)", nullptr, SessionDevice::unknown},
        {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 talemo-desktop Electron/28.0.0 Safari/537.36",
         "talemo Desktop", SessionDevice::desktop},
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
         "Safari/537.36 Edg/120.0.0.0",
         "Microsoft Edge · Windows", SessionDevice::browser},
        {"Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537.36 Chrome/120.0 Safari/537.36 OPR/105.0",
         "Opera · Windows", SessionDevice::browser},
        {"Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/120.0 Mobile Safari/537.36",
         "Chrome · Android", SessionDevice::browser},
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Version/17.0 "
         "Mobile/15E148 Safari/604.1",
         "Safari · iOS", SessionDevice::browser},
        {"Mozilla/5.0 (X11; Ubuntu; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", "Firefox · Linux",
         SessionDevice::browser},
        {"Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) AppleWebKit/537.36 Chrome/120.0 Safari/537.36",
         "Chrome · ChromeOS", SessionDevice::browser},
        {"Mozilla/5.0 AppleWebKit/537.36 Chrome/120.0", "Chrome", SessionDevice::browser},
        {"curl/8.4.0", nullptr, SessionDevice::unknown},
        {"talemo/1.4.0 (WINDOWS)", "Windows · talemo 1.4.0", SessionDevice::desktop},
        // No blank before the parenthesis: it belongs to the version.
        {"talemo/1.4.0(windows)", "talemo 1.4.0(windows)", SessionDevice::desktop},
        {"talemo/", nullptr, SessionDevice::unknown},
        {"Mozilla/5.0 (Windows NT 10.0) Chrome/120.0 YaBrowser/24.1 Safari/537.36", "Yandex · Windows",
         SessionDevice::browser},
        {"Mozilla/5.0 (Linux; Android 14) Chrome/120.0 Mobile Safari/537.36 EdgA/120.0",
         "Microsoft Edge · Android", SessionDevice::browser},
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) CriOS/120.0 Mobile Safari/604.1",
         "Chrome · iOS", SessionDevice::browser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent ? c.agent : "(absent)");
        const SessionLabel label = sessionLabelFor(
            c.agent ? std::optional<QString>(QString::fromUtf8(c.agent)) : std::optional<QString>());
        EXPECT_EQ(label.text, c.text ? std::optional<QString>(QString::fromUtf8(c.text)) : std::nullopt);
        EXPECT_EQ(label.device, c.device);
    }
}

TEST(SessionLabel, OnlyTheStartOfALongTextIsRead) {
    // A browser name past the first 512 characters is not looked at.
    const QString padded = QString(600, QLatin1Char('x')) + QStringLiteral(" Chrome/120.0");
    EXPECT_EQ(sessionLabelFor(padded), SessionLabel{});
    const QString early =
        QStringLiteral("Mozilla/5.0 (Windows NT 10.0) Chrome/120.0 ") + QString(5000, QLatin1Char('y'));
    EXPECT_EQ(sessionLabelFor(early).text, QStringLiteral("Chrome · Windows"));
}
