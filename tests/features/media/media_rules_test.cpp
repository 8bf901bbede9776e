// The rules of viewer items (which attachments open, how a message becomes pages), the picture rectangle,
// link scrubbing, safe file names and the zoom arithmetic.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "features/chat/media/photo_zoom.h"
#include "features/chat/media/viewer_items.h"

namespace talemo::chat {
namespace {

contracts::AttachmentPayload attachment(QString type, std::optional<QString> id = std::nullopt,
                                        QString url = QStringLiteral("/api/media/attachments/1"),
                                        QString filename = QStringLiteral("file.bin")) {
    Json j{{"url", url.toStdString()},
           {"filename", filename.toStdString()},
           {"type", type.toStdString()},
           {"size", 10}};
    if (id) j["id"] = id->toStdString();
    return contracts::AttachmentPayload::fromJson(j);
}

TEST(MediaRules, WhichAttachmentsOpenInTheViewer) {
    struct Case {
        const char* type;
        bool sealed, withheld, viewable;
    };
    const Case cases[] = {
        {"image/png", false, false, true},  {"video/mp4", false, false, true},
        {"image/heic", false, false, true}, {"image/heic", true, false, false},
        {"image/jpeg", true, false, true},  {"video/x-matroska", true, false, true},
        {"image/png", false, true, false},  {"application/pdf", false, false, false},
        {"audio/ogg", false, false, false}, {"application/pdf", true, false, false},
        {"image/webp", true, false, true},  {"image/svg+xml", true, false, false},
    };
    for (const Case& c : cases) {
        const auto a =
            attachment(QString::fromUtf8(c.type)).copyWith({.sealed = c.sealed, .withheld = c.withheld});
        EXPECT_EQ(isViewableMedia(a), c.viewable)
            << c.type << " sealed=" << c.sealed << " withheld=" << c.withheld;
    }
}

TEST(MediaRules, GifsArePagedAsTheirVideo) {
    struct Case {
        const char* name;
        std::optional<QString> videoUrl;
        const char* url;
        const char* filename;
    };
    const Case cases[] = {
        {"cat.gif", QStringLiteral("/v/cat.mp4"), "/v/cat.mp4", "cat.mp4"},
        {"cat.gif", std::nullopt, "/g/cat.gif", "cat.mp4"},
        {".gif", std::nullopt, "/g/cat.gif", ".gif.mp4"},
    };
    for (const Case& c : cases) {
        const auto gif = attachment(QStringLiteral("image/gif"), QStringLiteral("g1"),
                                    QStringLiteral("/g/cat.gif"), QString::fromUtf8(c.name))
                             .copyWith({.gif = true, .videoUrl = c.videoUrl});
        const auto shown = viewerAttachmentOf(gif);
        EXPECT_EQ(shown.type, QStringLiteral("video/mp4"));
        EXPECT_EQ(shown.url, QString::fromUtf8(c.url));
        EXPECT_EQ(shown.filename, QString::fromUtf8(c.filename));
        EXPECT_EQ(shown.id, gif.id);
    }
    const auto still = attachment(QStringLiteral("image/png"));
    EXPECT_EQ(viewerAttachmentOf(still), still);
}

TEST(MediaRules, AMessageBecomesItsViewablePagesOnce) {
    conversations::UiMessage m;
    m.id = QStringLiteral("m1");
    m.conversationId = QStringLiteral("c1");
    m.authorId = QStringLiteral("u1");
    m.authorDisplayName = QStringLiteral("Anna");
    m.content = QStringLiteral("look");
    m.attachments = json::List<contracts::AttachmentPayload>(std::vector<contracts::AttachmentPayload>{
        attachment(QStringLiteral("image/png"), QStringLiteral("a1"), QStringLiteral("/a1")),
        attachment(QStringLiteral("application/pdf"), QStringLiteral("a2"), QStringLiteral("/a2")),
        attachment(QStringLiteral("image/jpeg"), std::nullopt, QStringLiteral("/same")),
        // The same id-less picture again: one page.
        attachment(QStringLiteral("image/jpeg"), std::nullopt, QStringLiteral("/same")),
        attachment(QStringLiteral("image/png"), QStringLiteral("a1"), QStringLiteral("/a1-again")),
    });
    const auto items = mediaViewerItemsOf(m);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].attachment.url, QStringLiteral("/a1"));
    EXPECT_EQ(items[1].attachment.url, QStringLiteral("/same"));
    for (const auto& item : items) {
        ASSERT_TRUE(item.author);
        EXPECT_EQ(item.author->displayName, QStringLiteral("Anna"));
        EXPECT_EQ(item.messageId, QStringLiteral("m1"));
        EXPECT_EQ(item.content, QStringLiteral("look"));
    }
    EXPECT_EQ(mediaViewerIndexOf(items, QStringLiteral("/same")), 1);
    EXPECT_EQ(mediaViewerIndexOf(items, QStringLiteral("missing")), 0);

    conversations::UiMessage note = m;
    note.content = QStringLiteral("  ");
    note.attachments = json::List<contracts::AttachmentPayload>(std::vector<contracts::AttachmentPayload>{
        attachment(QStringLiteral("video/mp4"), QStringLiteral("n1")).copyWith({.round = true})});
    EXPECT_TRUE(mediaViewerItemsOf(note).empty()) << "a round video note has no pages";
}

TEST(MediaRules, ContainedImageRect) {
    EXPECT_EQ(containedImageRect({200, 100}, {400, 400}), QRectF(0, 100, 400, 200));
    EXPECT_EQ(containedImageRect({0, 100}, {400, 400}), QRectF(200, 200, 0, 0));
    EXPECT_EQ(containedImageRect({100, 400}, {400, 400}), QRectF(150, 0, 100, 400));
}

TEST(MediaRules, LinkQueriesNeverReachTheLog) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"open https://cdn.example.com/a.mp4?ex=1&hm=2 failed",
         "open https://cdn.example.com/a.mp4?\u2026 failed"},
        {"HTTPS://CDN.example.com/a.mp4?SIG=abc", "HTTPS://CDN.example.com/a.mp4?\u2026"},
        {"\"http://x.org/p?q=1\" next", "\"http://x.org/p?\u2026\" next"},
        {"https://x.org/plain stays", "https://x.org/plain stays"},
        {"ftp://x.org/p?q=1", "ftp://x.org/p?q=1"},
        {"load http://127.0.0.1:8080/api/media/attachments/9?ex=1 done", "load <local media> done"},
        {"load HTTP://LOCALHOST/x", "load <local media>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(withoutLinkQueries(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(MediaRules, SafeFileNames) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"a:b/c?d e.png", "a_b_c_d e.png"},
        {"tab\there", "tab_here"},
        {"   ", "file"},
        {".", "file"},
        {"..", "file"},
        {"..\\..\\evil.exe", ".._.._evil.exe"},
        {" photo.jpg ", "photo.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(safeFileName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(MediaRules, ZoomArithmetic) {
    const ZoomGeometry g{QSizeF(400, 400), QSizeF(400, 400), 5};
    // Pinches stretch past the range and settle back.
    EXPECT_DOUBLE_EQ(rubberScale(0.6, 5), 0.8);
    EXPECT_DOUBLE_EQ(rubberScale(7, 5), 5.6);
    EXPECT_DOUBLE_EQ(rubberScale(3, 5), 3);
    EXPECT_EQ(settleAfterGesture(g, QPointF(10, 0), 0.8, {}), (ZoomTarget{QPointF(0, 0), 1}));
    EXPECT_EQ(settleAfterGesture(g, QPointF(10, 0), 1.005, {}), (ZoomTarget{QPointF(0, 0), 1}));
    const ZoomTarget fromRubber = settleAfterGesture(g, QPointF(560, 0), 5.6, {});
    EXPECT_DOUBLE_EQ(fromRubber.scale, 5);
    EXPECT_DOUBLE_EQ(fromRubber.offset.x(), 500) << "560 × 5/5.6, within the reach of 800";
    // At 2×, the reach is 200: 100 past the edge shows 35 past it.
    EXPECT_EQ(g.reach(2), QPointF(200, 200));
    EXPECT_DOUBLE_EQ(g.rubbered(QPointF(300, 0), 2).x(), 235);
    EXPECT_DOUBLE_EQ(g.unrubbered(QPointF(235, 0), 2).x(), 300);
    EXPECT_EQ(g.clamped(QPointF(300, -300), 2), QPointF(200, -200));
    // A fling carries 0.18 s of its velocity, never past the range.
    EXPECT_EQ(settleAfterGesture(g, QPointF(0, 0), 2, QPointF(500, 0)).offset, QPointF(90, 0));
    EXPECT_EQ(settleAfterGesture(g, QPointF(0, 0), 2, QPointF(5000, 0)).offset, QPointF(200, 0));
    // A double tap zooms 2.5× around the tapped point, and back.
    EXPECT_EQ(doubleTapTarget(g, QPointF(250, 200), 1), (ZoomTarget{QPointF(-75, 0), 2.5}));
    EXPECT_EQ(doubleTapTarget(g, QPointF(250, 200), 1.005).scale, 2.5);
    EXPECT_EQ(doubleTapTarget(g, QPointF(250, 200), 3), (ZoomTarget{QPointF(0, 0), 1}));
    // Without a natural size the picture fills the viewport.
    EXPECT_EQ((ZoomGeometry{QSizeF(300, 200), std::nullopt}.picture()), QSizeF(300, 200));
    EXPECT_EQ((ZoomGeometry{QSizeF(400, 400), QSizeF(800, 200)}.picture()), QSizeF(400, 100));
    // Zooming around a point keeps that point in place.
    const ZoomTarget wheel = zoomAround(g, QPointF(0, 0), 1, QPointF(300, 200), 2);
    EXPECT_EQ(wheel, (ZoomTarget{QPointF(-100, 0), 2}));
    EXPECT_EQ(zoomAround(g, QPointF(0, 0), 4, QPointF(300, 200), 4).scale, 5) << "at most 5×";
}

}  // namespace
}  // namespace talemo::chat
