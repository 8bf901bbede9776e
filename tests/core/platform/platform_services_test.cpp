// Taskbar badge and thumb bar, the scheme icon renderer, spell check, sharing and folders, window and
// system state, and the phone bridges.
#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>
#include <QtEndian>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "core/platform/native_modal.h"
#include "core/platform/phone_bridges.h"
#include "core/platform/scheme_icon.h"
#include "core/platform/spell_check.h"
#include "core/platform/system_share.h"
#include "core/platform/taskbar.h"
#include "core/platform/window_state.h"
#include "core/state/provider_container.h"
#include "log_capture.h"
#include "run_task.h"
#include "scripted_host.h"

using namespace talemo::platform;
using namespace std::chrono_literals;
using talemo::state::ProviderContainer;
using talemo::test::LogCapture;
using talemo::test::runTask;
using talemo::test::ScriptedHost;
using talemo::test::spinUntil;

TEST(TaskbarBadge, SendsOnlyChangesAndNothingToClearAFreshWindow) {
    TaskbarBadge::resetForTests();
    ScriptedHost host;
    host.reply("talemo/taskbar_badge", "set");
    host.reply("talemo/taskbar_badge", "clear");
    struct Step {
        int count;
        bool dot;
        QString sent;  // empty: nothing sent
    };
    const std::vector<Step> steps = {
        {0, false, ""},      {3, false, "set 3 false"}, {3, false, ""},
        {0, false, "clear"}, {-5, true, "set 0 true"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.count);
        const auto before = host.calls.size();
        runTask(TaskbarBadge::apply(s.count, s.dot));
        if (s.sent.isEmpty()) {
            EXPECT_EQ(host.calls.size(), before);
            continue;
        }
        ASSERT_EQ(host.calls.size(), before + 1);
        const auto& call = host.calls.back();
        const QString sent = call.method == "clear"
                                 ? QString("clear")
                                 : QString("set %1 %2")
                                       .arg(call.integer("count").value_or(-1))
                                       .arg(call.flag("dot").value_or(false) ? "true" : "false");
        EXPECT_EQ(sent, s.sent);
    }
    TaskbarBadge::resetForTests();
}

TEST(ThumbBar, ClicksReachTheListenerAndOnlyItsOwnerStopsIt) {
    ProviderContainer older, newer;
    std::vector<int> clicks;
    int styleChanges = 0;
    ThumbBar::listen([&](int id) { clicks.push_back(id); }, [&] { ++styleChanges; }, older.ownerToken());
    auto& channels = NativeChannels::instance();
    EXPECT_TRUE(runTask(channels.callApp("talemo/thumb_bar", "click", QVariantMap{{"id", "1"}})).isValue());
    EXPECT_TRUE(runTask(channels.callApp("talemo/thumb_bar", "click", QVariantMap{{"id", 1}})).isValue());
    runTask(channels.callApp("talemo/thumb_bar", "styleChanged"));
    EXPECT_EQ(clicks, std::vector<int>{1});
    EXPECT_EQ(styleChanges, 1);
    ThumbBar::stopListening(newer.ownerToken());  // a stale owner removes nothing
    runTask(channels.callApp("talemo/thumb_bar", "click", QVariantMap{{"id", 2}}));
    EXPECT_EQ(clicks, (std::vector<int>{1, 2}));
    // The host ignores theme changes while a dialog is open: the listener hears of them when it closes.
    runTask(NativeModal::run([]() -> QCoro::Task<> { co_return; }));
    EXPECT_EQ(styleChanges, 2);
    ThumbBar::stopListening(older.ownerToken());
    EXPECT_TRUE(runTask(channels.callApp("talemo/thumb_bar", "click", QVariantMap{{"id", 3}})).isNoHandler());
}

TEST(ThumbBar, AStyleWithoutASizeIsNone) {
    ScriptedHost host;
    host.reply("talemo/thumb_bar", "style", QVariantMap{{"inkDark", true}, {"size", 0}});
    EXPECT_EQ(runTask(ThumbBar::style()), std::nullopt);
}

namespace {

SchemeIconMaskFrame frameOf(int size, QByteArray alpha, QByteArray kind, QVector<std::int16_t> solid = {},
                            QVector<std::int16_t> blend = {}) {
    return SchemeIconMaskFrame{size, std::move(alpha), std::move(kind), std::move(solid), std::move(blend)};
}

const SchemeIconColors kColors{0xFF102030, 0xFF808080, 0xFFF0E0D0, 0xFFFFFFFF};

}  // namespace

TEST(SchemeIcon, FramesPaintByKindAndAdvanceTheirCursorsOverTransparentPixels) {
    // Transparent pixels stay zero but still consume their solid and blend entries.
    const auto hidden = frameOf(2, QByteArray(4, '\0'), QByteArray("\x02\x03\x02\x00", 4), {1, 2, 3, 4, 5, 6},
                                {1, 2, 3, 4, 5});
    EXPECT_EQ(renderSchemeIconFrame(hidden, kColors), QByteArray(16, '\0'));

    // Pixel 0 transparent kind 2 (skips 3 solid values), pixel 1 opaque kind 2 reads the second triple.
    const auto solid = frameOf(2, QByteArray("\x00\xff\x00\x00", 4), QByteArray("\x02\x02\x00\x00", 4),
                               {0, 0, 0, 64 * 10, 64 * 20, 64 * 300});
    const QByteArray px = renderSchemeIconFrame(solid, kColors);
    EXPECT_EQ(px.mid(4, 4), QByteArray("\x0a\x14\xff\xff", 4));

    // A gradient pixel at (0, 0) of a 32 × 32 frame lies 1/28.16 of the way from start to middle.
    QByteArray alpha(32 * 32, '\0');
    alpha[0] = char(200);
    const auto gradient = frameOf(32, alpha, QByteArray(32 * 32, '\0'));
    const QByteArray g = renderSchemeIconFrame(gradient, kColors);
    const double f = (1.0 / 64) / 0.44;
    EXPECT_EQ(static_cast<std::uint8_t>(g[0]), std::lround(0x10 + f * (0x80 - 0x10)));
    EXPECT_EQ(static_cast<std::uint8_t>(g[1]), std::lround(0x20 + f * (0x80 - 0x20)));
    EXPECT_EQ(static_cast<std::uint8_t>(g[3]), 200);

    // Blend: half gradient, half ink, plus an offset.
    const auto blend =
        frameOf(1, QByteArray("\xff", 1), QByteArray("\x03", 1), {}, {8192, 8192, 64, 0, -64 * 300});
    const QByteArray b = renderSchemeIconFrame(blend, kColors);
    const double h = 1.0 / 2;  // (0 + 0 + 1) / (2 × 1)
    const double t = (h - 0.44) / 0.56;
    const double red = 0x80 + t * (0xF0 - 0x80);
    EXPECT_EQ(static_cast<std::uint8_t>(b[0]), std::lround(red / 2 + 255.0 / 2 + 1));
    EXPECT_EQ(static_cast<std::uint8_t>(b[2]), 0) << "clamped at 0";
}

TEST(SchemeIcon, PngsDecodeToTheSamePixelsAndTheIcoDirectoryIsRight) {
    QByteArray rgba;
    for (int i = 0; i < 3 * 2; ++i) rgba += QByteArray::fromHex(i % 2 ? "ff000080" : "10203040");
    const QByteArray png = encodePngRgba(3, 2, rgba);
    QImage image;
    ASSERT_TRUE(image.loadFromData(png, "PNG"));
    image = image.convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(image.size(), QSize(3, 2));
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image.constScanLine(y)), 12),
                  rgba.mid(y * 12, 12));
    }

    const QByteArray ico =
        buildIco({{QByteArray(10, 'a'), 16}, {QByteArray(20, 'b'), 32}, {QByteArray(5, 'c'), 256}});
    EXPECT_EQ(ico.left(6), QByteArray("\x00\x00\x01\x00\x03\x00", 6));
    EXPECT_EQ(static_cast<std::uint8_t>(ico[6]), 16);
    EXPECT_EQ(static_cast<std::uint8_t>(ico[6 + 16]), 32);
    EXPECT_EQ(static_cast<std::uint8_t>(ico[6 + 32]), 0);
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(ico.constData() + 6 + 12), 54U);
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(ico.constData() + 6 + 16 + 12), 64U);
    EXPECT_EQ(ico.size(), 54 + 35);
}

TEST(SchemeIcon, MasksAreReadFromTheirZlibStreamAndRenderedOnAWorker) {
    QByteArray raw("TLIM\x01\x01", 6);
    raw += QByteArray("\x02\x00", 2);                  // size 2
    raw += QByteArray("\xff\xff\xff\x00", 4);          // alpha
    raw += QByteArray("\x00\x01\x02\x03", 4);          // kind
    raw += QByteArray("\x40\x00\x80\x00\xc0\x00", 6);  // solid: 1, 2, 3 × 64
    raw += QByteArray(10, '\0');                       // blend
    const SchemeIconMasks masks = parseSchemeIconMasks(zlibCompress(raw, 9));
    ASSERT_EQ(masks.frames.size(), 1);
    EXPECT_EQ(masks.frames[0].solid, (QVector<std::int16_t>{64, 128, 192}));
    EXPECT_EQ(masks.frames[0].blend.size(), 5);
    EXPECT_EQ(runTask(renderSchemeIconOnWorker(masks, kColors)), renderSchemeIcon(masks, kColors));

    try {
        parseSchemeIconMasks(zlibCompress(QByteArray("TLIM\x02\x00", 6), 9));
        FAIL() << "version 2 was read";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "scheme icon masks: not TLIM v1");
    }
    EXPECT_THROW(parseSchemeIconMasks(zlibCompress(raw.left(raw.size() - 3), 9)), std::runtime_error);
    EXPECT_THROW(parseSchemeIconMasks(QByteArray("not zlib")), std::runtime_error);
}

TEST(SpellCheck, BlankTextIsNotSentAndRussianIsFoundByItsTag) {
    ScriptedHost host;
    host.reply("talemo/spellcheck", "check", QVariantList{});
    ChannelSpellChecker checker;
    EXPECT_TRUE(runTask(checker.check("   ", {})).isEmpty());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(spellHasRussian({"en-US", "RU-ru"}));
    EXPECT_TRUE(spellHasRussian({"ru"}));
    EXPECT_FALSE(spellHasRussian({"rus"}));
    EXPECT_FALSE(spellHasRussian({}));
}

TEST(SystemShare, OneShareAtATimeAndAFailedOneReleases) {
    SystemShare share([](ShareParameters) -> QCoro::Task<> { co_return; });
    bool release = false;
    auto slow = [&]() -> QCoro::Task<> {
        while (!release) {
            auto pause = QCoro::sleepFor(5ms);
            co_await std::move(pause);
        }
    };
    auto first = share.run(slow);
    EXPECT_TRUE(share.busy());
    EXPECT_FALSE(runTask(share.share([] {
        return std::optional<ShareParameters>(ShareParameters{"hi", {}, {}});
    })));
    release = true;
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_FALSE(share.busy());
    auto failing = []() -> QCoro::Task<> {
        auto pause = QCoro::sleepFor(1ms);
        co_await std::move(pause);
        throw std::runtime_error("share failed");
    };
    EXPECT_THROW(runTask(share.run(failing)), std::runtime_error);
    EXPECT_FALSE(share.busy());
    EXPECT_TRUE(runTask(share.share([] { return std::optional<ShareParameters>(); })));
}

TEST(SystemShare, AShareThatNeverEndsReleasesTheFlagAfterTheHoldLimit) {
    SystemShare share({}, 50ms);
    auto never = []() -> QCoro::Task<> {
        auto forever = QCoro::sleepFor(std::chrono::hours(1));
        co_await std::move(forever);
    };
    auto stuck = share.run(never);
    EXPECT_TRUE(share.busy());
    ASSERT_TRUE(spinUntil([&] { return !share.busy(); }, 2s));
    // A new share runs; the stuck one's late end would not clear the new flag (its generation is old).
    bool done = false;
    auto next = share.run([&]() -> QCoro::Task<> {
        done = true;
        co_return;
    });
    EXPECT_TRUE(runTask(std::move(next)));
    EXPECT_TRUE(done);
}

TEST(Folders, OpenTheFolderOrTheFilesParent) {
    std::vector<QUrl> opened;
    folderOpener.set([&](const QUrl& url) { opened.push_back(url); });
    openFolder("/tmp/some folder");
    openContainingFolder("/tmp/dir/file.txt");
    folderOpener.reset();
    ASSERT_EQ(opened.size(), 2U);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile("/tmp/some folder"));
    EXPECT_EQ(opened[1], QUrl::fromLocalFile("/tmp/dir"));
}

TEST(WindowState, VisibilityFollowsTheWindowAndLogsOnlyChanges) {
    ProviderContainer container;
    QWidget window;
    WindowVisibility::track(&window);
    EXPECT_TRUE(container.read(windowVisibilityProvider));
    LogCapture logs;
    window.show();
    EXPECT_TRUE(logs.matching("window.visibility").isEmpty()) << "a show while visible logs nothing";
    window.showMinimized();
    QCoreApplication::processEvents();
    auto& visibility = container.read(windowVisibilityProvider.notifier());
    visibility.apply("minimize");
    visibility.apply("restore");
    visibility.apply("resize");
    const QStringList lines = logs.matching("window.visibility");
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[lines.size() - 2], "window.visibility -> false (minimize)");
    EXPECT_EQ(lines.back(), "window.visibility -> true (restore)");
    window.hide();
    EXPECT_FALSE(container.read(windowVisibilityProvider));
    WindowVisibility::track(nullptr);
    EXPECT_FALSE(windowIsAlive(0));
}

TEST(WindowState, ReduceMotionAsksTheHostAndTakesOnlyBoolChanges) {
    {
        ProviderContainer container;
        EXPECT_FALSE(container.read(systemReduceMotionProvider));
        QCoreApplication::processEvents();
        EXPECT_FALSE(container.read(systemReduceMotionProvider)) << "no host: stays false";
    }
    ScriptedHost host;
    host.reply("talemo/reduce_motion", "get", true);
    ProviderContainer container;
    LogCapture logs;
    container.read(systemReduceMotionProvider);
    ASSERT_TRUE(spinUntil([&] { return container.read(systemReduceMotionProvider); }));
    EXPECT_TRUE(logs.has("reduceMotion.system=true (get)"));
    auto& channels = NativeChannels::instance();
    runTask(channels.callApp("talemo/reduce_motion", "changed", "false"));
    EXPECT_TRUE(container.read(systemReduceMotionProvider)) << "a text is not a bool";
    runTask(channels.callApp("talemo/reduce_motion", "changed", false));
    EXPECT_FALSE(container.read(systemReduceMotionProvider));
    // Changed while a dialog was open (the host did not tell): asked again when it closes.
    runTask(NativeModal::run([]() -> QCoro::Task<> { co_return; }));
    ASSERT_TRUE(spinUntil([&] { return container.read(systemReduceMotionProvider); }));
    EXPECT_TRUE(logs.has("reduceMotion.system=true (nativeModal)"));
}

TEST(WindowState, SimulatedSafeAreaAndSystemColours) {
    EXPECT_EQ(parseSimulatedSafeArea(" 0, 24 ,0,34"), QMarginsF(0, 24, 0, 34));
    EXPECT_EQ(parseSimulatedSafeArea("0,24,0"), std::nullopt);
    EXPECT_EQ(parseSimulatedSafeArea("0,-1,0,0"), std::nullopt);
    EXPECT_EQ(parseSimulatedSafeArea(""), std::nullopt);
    EXPECT_EQ(simulatedSafeArea(), std::nullopt);
    ProviderContainer container;
    EXPECT_EQ(
        container.read(systemThemeColorsProvider).toString(),
        "SystemThemeColors(available: false, kde: false, light: false, bg: null, text: null, accent: null, "
        "danger: null, radius: 0.0, buttonsLeft: [], buttonsRight: [])");
}

TEST(WindowState, TheShellModeComesFromTheNearestScope) {
    QWidget root;
    auto* phone = new QWidget(&root);
    auto* inner = new QWidget(phone);
    EXPECT_EQ(shellModeOf(inner), ShellMode::desktop) << "no scope: desktop";
    setShellModeScope(&root, ShellMode::desktop);
    setShellModeScope(phone, ShellMode::mobile);
    EXPECT_TRUE(isMobileShell(inner));
    EXPECT_TRUE(isTouchInput(inner));
    EXPECT_FALSE(isMobileShell(&root));
    EXPECT_EQ(shellModeOf(nullptr), ShellMode::desktop);
}

TEST(PhoneBridges, ADesktopHasNoneAndOneSilentCallNotice) {
    ProviderContainer a, b;
    EXPECT_EQ(a.read(pushBridgeProvider), nullptr);
    EXPECT_EQ(a.read(callBridgeProvider), nullptr);
    EXPECT_EQ(a.read(pushBridgeProvider), nullptr);
    EXPECT_EQ(a.read(voiceCallNoticeProvider), b.read(voiceCallNoticeProvider));
    bool heard = false;
    auto stop = a.read(voiceCallNoticeProvider)->listen([&](talemo::contracts::VoiceCallNoticeEvent) {
        heard = true;
    });
    QCoreApplication::processEvents();
    stop();
    EXPECT_FALSE(heard);
}
