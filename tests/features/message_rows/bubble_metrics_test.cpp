#include <gtest/gtest.h>

#include <QRect>
#include <cstdlib>
#include <ctime>

#include <nlohmann/json.hpp>

#include "core/json/codec.h"
#include "features/chat/list/rows/bubble_metrics.h"

namespace talemo::chat {
namespace {

TEST(BubbleFeedLayoutTest, WidthsCapsAndGutters) {
    struct Case {
        const char* name;
        bool voiceChat, phone, quick;
        double width;
        bool avatarColumn, editable;
        double side, content, cap, mediaCap;
        bool wide;
        BubbleFeedLayout::Step bar;
        double capFor;
    };
    const Case cases[] = {
        // 1200 wide: wide, quick; an own editable bubble with the avatar column keeps 255 with quick cells.
        {"desktop 1200 own",
         false,
         false,
         true,
         1200,
         true,
         true,
         32,
         1136,
         496,
         556,
         true,
         {255, true},
         496},
        {"desktop 1014 is not wide",
         false,
         false,
         true,
         1014,
         false,
         false,
         32,
         950,
         496,
         556,
         false,
         {225, true},
         496},
        {"desktop 1015 is wide",
         false,
         false,
         true,
         1015,
         true,
         false,
         32,
         951,
         496,
         556,
         true,
         {225, true},
         496},
        // 700 wide: a peer's channel bubble has room 592, gutter 225, cap 367; own: gutter 255, cap 381.
        {"desktop 700 peer",
         false,
         false,
         true,
         700,
         true,
         false,
         32,
         636,
         496,
         556,
         false,
         {225, true},
         367},
        {"desktop 700 own", false, false, true, 700, false, true, 32, 636, 496, 556, false, {255, true}, 381},
        // 500 wide: room 392, neither bar leaves 280, gutter 0, cap 392.
        {"desktop 500 peer", false, false, true, 500, true, false, 32, 436, 436, 436, false, {0, false}, 392},
        {"voice chat never wide",
         true,
         false,
         true,
         1600,
         false,
         false,
         12,
         1576,
         496,
         556,
         false,
         {225, true},
         496},
        {"phone 390", false, true, true, 390, false, true, 10, 370, 296, 240, false, {0, false}, 296},
        // A safe: no quick cells, only the compact bar.
        {"safe 700", false, false, false, 700, false, true, 32, 636, 496, 556, false, {158, false}, 478},
        {"narrower than the insets", false, false, true, 40, false, false, 32, 0, 0, 0, false, {0, false}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BubbleFeedLayout l = BubbleFeedLayout::build(c.voiceChat, c.phone, c.quick, c.width);
        EXPECT_EQ(l.side, c.side);
        EXPECT_EQ(l.content, c.content);
        EXPECT_DOUBLE_EQ(l.cap, c.cap);
        EXPECT_DOUBLE_EQ(l.mediaCap, c.mediaCap);
        EXPECT_EQ(l.wide, c.wide);
        EXPECT_EQ(l.barStepFor(c.avatarColumn, c.editable), c.bar);
        EXPECT_DOUBLE_EQ(l.capFor(c.avatarColumn, false, c.editable), c.capFor);
    }
    EXPECT_EQ(BubbleFeedLayout::build(false, false, true, 1200).toString(),
              QStringLiteral("BubbleFeedLayout(1200: side 32, cap 496 / 556, wide, quick)"));
    // A safe reserves the given plain width when a sticker's bar is wider than the compact one.
    EXPECT_EQ(BubbleFeedLayout::build(false, false, false, 700).blockStepFor(false, true, 240, 200.0),
              (BubbleFeedLayout::Step{200, false}));
}

TEST(BubbleShapeTest, CornersByGroupAndSide) {
    using G = BubbleGroup;
    struct Case {
        std::optional<G> group;
        bool right;
        BubbleCorners corners;
    };
    const Case cases[] = {
        {G::single, true, {16, 16, 16, 4}},     {G::first, true, {16, 16, 16, 6}},
        {G::middle, true, {16, 6, 16, 6}},      {G::last, true, {16, 6, 16, 4}},
        {G::single, false, {16, 16, 4, 16}},    {G::first, false, {16, 16, 6, 16}},
        {G::middle, false, {6, 16, 6, 16}},     {G::last, false, {6, 16, 4, 16}},
        {std::nullopt, false, {16, 16, 4, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group ? int(*c.group) : -1);
        EXPECT_EQ(bubbleCorners(c.group, c.right), c.corners);
    }
    EXPECT_EQ(bubbleInnerRadius(bubbleCorners(G::single, true)), (BubbleCorners{13, 13, 13, 4}));
    EXPECT_EQ(bubbleInnerRadius(bubbleCorners(G::middle, false)), (BubbleCorners{4, 13, 4, 13}));
}

TEST(BubbleMetaTest, TicksPlacesAndGaps) {
    using S = conversations::MessageSendState;
    struct Tick {
        const char* name;
        bool mine;
        std::optional<QString> peer;
        bool ownFeed;
        S state;
        BubbleTicks want;
    };
    const Tick ticks[] = {
        {"peer's message", false, QStringLiteral("9"), false, S::sent, BubbleTicks::none},
        {"sending", true, std::nullopt, true, S::sending, BubbleTicks::sending},
        {"failed", true, std::nullopt, false, S::failed, BubbleTicks::failed},
        {"own feed sent", true, std::nullopt, true, S::sent, BubbleTicks::none},
        {"channel sent", true, std::nullopt, false, S::sent, BubbleTicks::sent},
        {"peer read older", true, QStringLiteral("99"), false, S::sent, BubbleTicks::sent},
        {"peer read equal", true, QStringLiteral("100"), false, S::sent, BubbleTicks::read},
        {"peer read newer, longer id", true, QStringLiteral("1000"), false, S::sent, BubbleTicks::read},
    };
    for (const Tick& t : ticks) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(bubbleTicksFor(QStringLiteral("100"), t.mine, t.peer, t.ownFeed, t.state), t.want);
    }
    // reactions, text, files, embeds, media
    EXPECT_EQ(metaPlaceFor(true, true, true, false, true), MetaPlace::reactions);
    EXPECT_EQ(metaPlaceFor(false, true, false, false, true), MetaPlace::text);
    EXPECT_EQ(metaPlaceFor(false, false, false, false, true), MetaPlace::media);
    EXPECT_EQ(metaPlaceFor(false, false, true, false, false), MetaPlace::file);
    EXPECT_EQ(metaPlaceFor(false, true, true, false, false), MetaPlace::file);
    EXPECT_EQ(metaPlaceFor(false, true, true, true, false), MetaPlace::line);
    EXPECT_EQ(metaPlaceFor(false, false, false, false, false), MetaPlace::line);

    conversations::UiMessage text;
    conversations::UiMessage call;
    call.kind = 1;
    conversations::UiMessage sticker;
    sticker.editRare().sticker =
        std::make_shared<const contracts::StickerPayload>(contracts::StickerPayload::fromJson(
            Json::parse(R"({"id":"s","packId":"p","mediaId":"m","format":"png"})")));
    MessageBubbleSpec spec;
    EXPECT_EQ(bubbleTopGap(spec, call, false), 9);
    EXPECT_EQ(bubbleTopGap(spec, call, true), 7);
    spec.afterSeparator = true;
    spec.group = BubbleGroup::middle;
    EXPECT_EQ(bubbleTopGap(spec, text, false), 3) << "after a date row, whatever the group";
    spec.afterSeparator = false;
    EXPECT_EQ(bubbleTopGap(spec, text, false), 3);
    spec.group = BubbleGroup::first;
    EXPECT_EQ(bubbleTopGap(spec, text, false), 11);
    spec.group.reset();
    spec.continues = true;
    EXPECT_EQ(bubbleTopGap(spec, sticker, false), 7);
    spec.continues = false;
    EXPECT_EQ(bubbleTopGap(spec, sticker, false), 11);
}

TEST(BubbleTextsTest, FileSizesCallsAndTimes) {
    struct Size {
        std::int64_t bytes;
        const char* locale;
        const char* want;
    };
    const Size sizes[] = {
        {512, "en", "512 B"},       {1023, "en", "1023 B"},       {1024, "en", "1.0 KB"},
        {1536, "en", "1.5 KB"},     {102400, "en", "100 KB"},     {150 * 1024, "en", "150 KB"},
        {1048575, "en", "1024 KB"}, {5LL << 30, "en", "5.0 GB"},  {1536, "ru", "1,5 КБ"},
        {300, "ru", "300 Б"},       {3LL << 40, "en", "3072 GB"},
    };
    for (const Size& s : sizes)
        EXPECT_EQ(formatBubbleFileSize(s.bytes, QString::fromUtf8(s.locale)), QString::fromUtf8(s.want))
            << s.bytes;

    EXPECT_EQ(parseCallEvent(QStringLiteral(" missed ")), (CallEvent{CallEvent::missed, 0}));
    EXPECT_EQ(parseCallEvent(QStringLiteral("duration:65")), (CallEvent{CallEvent::ended, 65}));
    EXPECT_EQ(parseCallEvent(QStringLiteral("duration:0")), (CallEvent{CallEvent::ended, 0}));
    EXPECT_EQ(parseCallEvent(QStringLiteral("duration:abc")), (CallEvent{CallEvent::started, 0}));
    EXPECT_EQ(parseCallEvent(QStringLiteral("started")), (CallEvent{CallEvent::started, 0}));

    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Etc/GMT-3");  // three hours ahead of UTC
    tzset();
    EXPECT_EQ(bubbleTimeText(QStringLiteral("2026-03-05T07:03:00.000Z")), QStringLiteral("10:03"));
    EXPECT_EQ(bubbleTimeText(QStringLiteral("2026-03-05T06:05:00Z")), QStringLiteral("09:05"));
    EXPECT_EQ(bubbleTimeText(QString()), QString());
    EXPECT_EQ(bubbleTimeText(QStringLiteral("yesterday")), QString());
    if (oldTz.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
}

TEST(BubbleTextsTest, MentionRule) {
    conversations::UiMessage m;
    const QString me = QStringLiteral("u1");
    EXPECT_FALSE(mentionsMe(m, me, {}, std::nullopt)) << "no mention record";
    m.mentions = contracts::MessageMentions::fromJson(Json::parse(R"({"users":["u2"],"roles":["r9"]})"));
    EXPECT_FALSE(mentionsMe(m, me, {QStringLiteral("r1")}, QStringLiteral("r0"))) << "a role the user lacks";
    EXPECT_TRUE(mentionsMe(m, me, {QStringLiteral("r9")}, std::nullopt));
    EXPECT_TRUE(mentionsMe(m, me, {}, QStringLiteral("r9"))) << "the default role reaches every member";
    EXPECT_FALSE(mentionsMe(m, std::nullopt, {QStringLiteral("r9")}, std::nullopt));
    m.mentions = contracts::MessageMentions::fromJson(Json::parse(R"({"users":["u1"]})"));
    EXPECT_TRUE(mentionsMe(m, me, {}, std::nullopt));
}

TEST(BubbleShapeTest, PeerSelectionColour) {
    const QColor fallback(1, 2, 3);
    // Dark scheme: a strong accent blend keeps light text readable and stands out from the fill.
    const QColor picked = peerBubbleSelection(QColor(0x5b, 0x8d, 0xef), QColor(0x22, 0x25, 0x2b),
                                              QColor(0xee, 0xee, 0xee), fallback);
    EXPECT_NE(picked, fallback);
    EXPECT_LE(picked.alphaF(), 0.351);
    EXPECT_GE(picked.alphaF(), 0.149);
    // Grey text on a grey fill never reaches 4.5:1: the tinted accent stands in.
    EXPECT_EQ(peerBubbleSelection(QColor(0x80, 0x80, 0x80), QColor(0x77, 0x77, 0x77),
                                  QColor(0x88, 0x88, 0x88), fallback),
              fallback);
}

// A child of a fixed natural size (never wider than offered).
BubbleColumnChild fixed(int w, int h, bool media = false, bool text = false, bool stretch = false) {
    return {stretch, media, text, [w, h](int max) { return QSize(std::min(w, max), h); }};
}

TEST(BubbleColumnTest, WidthRule) {
    {
        // A photo 150 wide with a caption: 200 wide, the photo centred.
        const auto placed = layoutBubbleColumn({fixed(150, 100, true), fixed(60, 20, false, true)}, 496);
        EXPECT_EQ(placed.width, 200);
        EXPECT_EQ(placed.rects[0], QRect(25, 0, 150, 100));
        EXPECT_EQ(placed.height, 120);
    }
    {
        // A photo 150 wide under a quote of 180: the quote is fitted within 200 and stretched to 180.
        const auto placed =
            layoutBubbleColumn({fixed(180, 30, false, false, true), fixed(150, 100, true)}, 496);
        EXPECT_EQ(placed.width, 180);
        EXPECT_EQ(placed.rects[0].width(), 180);
        EXPECT_EQ(placed.rects[1].left(), 15);
    }
    {
        // A quote wider than 200 above a small photo is cut to 200.
        const auto placed =
            layoutBubbleColumn({fixed(320, 30, false, false, true), fixed(150, 100, true)}, 496);
        EXPECT_EQ(placed.width, 200);
    }
    {
        // A photo 400 wide with a long file name: the file gets at most 400.
        const auto placed = layoutBubbleColumn({fixed(400, 300, true), fixed(900, 40)}, 496);
        EXPECT_EQ(placed.width, 400);
        EXPECT_EQ(placed.rects[1].width(), 400);
    }
    {
        // Text only: as wide as the text; a longer author line widens it up to W.
        EXPECT_EQ(layoutBubbleColumn({fixed(90, 20, false, true)}, 496).width, 90);
        EXPECT_EQ(layoutBubbleColumn({fixed(300, 18), fixed(90, 20, false, true)}, 496).width, 300);
        EXPECT_EQ(layoutBubbleColumn({fixed(900, 18), fixed(90, 20, false, true)}, 496).width, 496);
    }
    {
        // A stretched child narrower than the final width fills it.
        const auto placed =
            layoutBubbleColumn({fixed(300, 20, false, true), fixed(50, 14, false, false, true)}, 496);
        EXPECT_EQ(placed.rects[1].width(), 300);
    }
    EXPECT_EQ(layoutBubbleColumn({}, 496).width, 0);
    EXPECT_EQ(layoutBubbleColumn({}, 496).height, 0);
}

}  // namespace
}  // namespace talemo::chat
