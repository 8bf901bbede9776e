// Pictures as a user meets them: the album near the end of #general opens full-window from the list, pages
// with the arrow keys and the strip, and closes with Escape. The album's signed links expired before the
// backend started (it refuses them), so its pictures show only when the client has the links signed again.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTest>
#include <cmath>
#include <set>

#include "features/chat/list/message_list_view.h"
#include "features/chat/media/media_pictures.h"
#include "features/chat/media/media_viewer.h"
#include "features/chat/media/video_handle.h"
#include "features/chat/media/video_view.h"
#include "features/chat/media/viewer_pages.h"
#include "journey_fixture.h"
#include "media_journey_fixture.h"
#include "review_support.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/virtual_list.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class MediaJourney : public MediaJourneyFixture {};

}  // namespace

TEST_F(MediaJourney, OpensTheAlbumFromTheListPagesAndCloses) {
    // The album's first picture, scrolled into full view.
    const QString tile = QStringLiteral("feed-media:seed-10400-0");
    ASSERT_TRUE(openGeneralAt(tile)) << "the album is not in the list";
    clickElement(tile);

    ASSERT_TRUE(waitShown(QStringLiteral("media-viewer")));
    auto* viewer = findAs<chat::MediaViewer>(QStringLiteral("media-viewer"));
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->count(), 6);
    EXPECT_EQ(viewer->index(), 0);
    ASSERT_TRUE(waitShown(QStringLiteral("media-viewer-page-0")));
    // The first picture itself, not its error plate: its size is known once it has been decoded.
    EXPECT_TRUE(spinUntil(
        [&] {
            auto* page = findAs<chat::PhotoPage>(QStringLiteral("media-viewer-page-0"));
            return page && page->pictureRect().has_value();
        },
        kShowWait))
        << "the album's first picture did not load through its expired link";
    // The header names the author with their picture from the backend (the letter only without one).
    const auto& author = viewer->current().author;
    ASSERT_TRUE(author);
    auto* avatar = findAs<chat::LetterAvatar>(QStringLiteral("media-viewer-avatar"));
    ASSERT_TRUE(avatar);
    if (author->avatarId && !author->avatarId->isEmpty()) {
        EXPECT_FALSE(avatar->picture().isEmpty());
        auto shown = ui::envOf(viewer).container()->read(chat::mediaPicturesProvider);
        EXPECT_TRUE(spinUntil(
            [&] {
                return shown->thumbnail(avatar->picture(), avatar->size(), nullptr).status ==
                       chat::MediaPicture::Status::ready;
            },
            kShowWait))
            << "the author's picture did not load";
    } else {
        EXPECT_TRUE(avatar->picture().isEmpty());
    }
    // The pages slide: the next one comes in from the right, then rests in the middle.
    QTest::keyClick(viewer, Qt::Key_Right);
    EXPECT_TRUE(viewer->sliding());
    auto* next = findAs<QWidget>(QStringLiteral("media-viewer-page-1"));
    ASSERT_TRUE(next);
    EXPECT_GT(next->x(), 0) << "the next page jumped into place";
    EXPECT_TRUE(spinUntil([&] { return !viewer->sliding(); }, kShowWait));
    EXPECT_EQ(viewer->index(), 1);
    EXPECT_EQ(next->x(), 0);
    ASSERT_TRUE(waitShown(QStringLiteral("media-viewer-page-1")));
    // A jump along the strip slides past the pages between: they are shown on the way (caught as they are
    // shown, whatever the machine's pace).
    struct ShownPages : QObject {
        std::set<QString> names;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show &&
                watched->objectName().startsWith(QLatin1String("media-viewer-page-")))
                names.insert(watched->objectName());
            return false;
        }
    } shownPages;
    qApp->installEventFilter(&shownPages);
    tap(QStringLiteral("media-viewer-thumb-4"));
    EXPECT_TRUE(spinUntil([&] { return !viewer->sliding(); }, kShowWait));
    qApp->removeEventFilter(&shownPages);
    EXPECT_TRUE(shownPages.names.count(QStringLiteral("media-viewer-page-2")) ||
                shownPages.names.count(QStringLiteral("media-viewer-page-3")))
        << "the jump did not pass the pages between";
    EXPECT_EQ(viewer->index(), 4);
    ASSERT_TRUE(waitShown(QStringLiteral("media-viewer-page-4")));

    // The strip paints its thumbnails from small decodes of their own, not from the whole pictures.
    auto pictures = ui::envOf(viewer).container()->read(chat::mediaPicturesProvider);
    ASSERT_TRUE(pictures);
    auto* thumb = findAs<QWidget>(QStringLiteral("media-viewer-thumb-2"));
    ASSERT_TRUE(thumb);
    const qreal dpr = thumb->devicePixelRatioF();
    const QSize cover(int(std::ceil(thumb->width() * dpr)), int(std::ceil(thumb->height() * dpr)));
    const QString url = pictures->absoluteUrl(viewer->current().attachment.url);
    EXPECT_TRUE(spinUntil(
        [&] {
            const auto small = pictures->thumbnail(url, cover, nullptr);
            return small.status == chat::MediaPicture::Status::ready &&
                   small.decoded->frames.front().width() <= 4 * cover.width() &&
                   small.decoded->frames.front().height() <= 4 * cover.height();
        },
        kShowWait))
        << "no small decode for the strip";
    EXPECT_TRUE(waitNonBlank(QStringLiteral("media-viewer-thumb-2")));

    QTest::keyClick(viewer, Qt::Key_Escape);
    EXPECT_TRUE(waitGone(QStringLiteral("media-viewer")));
}

TEST_F(MediaJourney, PlaysTheVideoInlineThroughItsExpiredLink) {
    // The showcase's video, whose signed link the backend refuses until the client has it signed again.
    const QString tile = QStringLiteral("feed-media:seed-10400-1");
    ASSERT_TRUE(openGeneralAt(tile)) << "the video is not in the list";
    ASSERT_TRUE(waitShown(QStringLiteral("attachment-video-seed-10400-1")));
    tap(QStringLiteral("attachment-video-seed-10400-1"));
    const QString player = QStringLiteral("attachment-video-player-seed-10400-1");
    // Asking how far it played never waits for the player (whose core its decoder and sound output hold
    // while they start): the window answers throughout.
    bool played = false;
    const QStringList held = stallsWhile([&] {
        played = spinUntil(
            [&] {
                auto* surface = findAs<chat::VideoSurface>(player);
                return surface && surface->handle() &&
                       surface->handle()->position() > std::chrono::milliseconds(300);
            },
            kShowWait);
    });
    EXPECT_TRUE(held.isEmpty()) << "the window stopped answering while the video started: "
                                << held.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(played) << "the video did not play: "
                        << (findAs<chat::VideoSurface>(player) && findAs<chat::VideoSurface>(player)->handle()
                                ? findAs<chat::VideoSurface>(player)->handle()->position().count()
                                : -1);
}

TEST_F(MediaJourney, OpensTheGifAsItsVideoInTheViewer) {
    // The showcase's GIF also comes as a video: the viewer plays that one.
    const QString tile = QStringLiteral("feed-media:seed-10400-8");
    ASSERT_TRUE(openGeneralAt(tile)) << "the GIF is not in the list";
    clickElement(tile);
    ASSERT_TRUE(waitShown(QStringLiteral("media-viewer")));
    auto* viewer = findAs<chat::MediaViewer>(QStringLiteral("media-viewer"));
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->current().attachment.type, QStringLiteral("video/mp4"));
    EXPECT_EQ(viewer->current().attachment.filename, QStringLiteral("dance.mp4"));
    EXPECT_TRUE(spinUntil(
        [&] {
            auto* page = findAs<QWidget>(QStringLiteral("media-viewer-page-0"));
            auto* surface = page ? page->findChild<chat::VideoSurface*>() : nullptr;
            return surface && surface->handle() &&
                   surface->handle()->position() > std::chrono::milliseconds(300);
        },
        kShowWait))
        << "the GIF's video did not play";
    QTest::keyClick(viewer, Qt::Key_Escape);
    EXPECT_TRUE(waitGone(QStringLiteral("media-viewer")));
}

TEST_F(MediaJourney, TheVideosCornerButtonOpensItsMessageInTheViewerWhereItPlays) {
    // The showcase message's video: its corner button opens the viewer on that message's pages, with its
    // author, at the video, which plays there; a press on the picture pauses it.
    const QString tile = QStringLiteral("feed-media:seed-10400-1");
    ASSERT_TRUE(openGeneralAt(tile)) << "the video is not in the list";
    ASSERT_TRUE(waitShown(QStringLiteral("attachment-video-expand-seed-10400-1")));
    tap(QStringLiteral("attachment-video-expand-seed-10400-1"));
    ASSERT_TRUE(waitShown(QStringLiteral("media-viewer")));
    auto* viewer = findAs<chat::MediaViewer>(QStringLiteral("media-viewer"));
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->current().attachment.type, QStringLiteral("video/mp4"));
    EXPECT_TRUE(viewer->current().author.has_value()) << "the viewer has the message's author";
    const QString page = QStringLiteral("media-viewer-page-%1").arg(viewer->index());
    chat::MediaVideoHandle* handle = nullptr;
    EXPECT_TRUE(spinUntil(
        [&] {
            auto* p = findAs<QWidget>(page);
            auto* surface = p ? p->findChild<chat::VideoSurface*>() : nullptr;
            handle = surface ? surface->handle() : nullptr;
            return handle && handle->position() > std::chrono::milliseconds(300);
        },
        kShowWait))
        << "the video did not play in the viewer";
    ASSERT_TRUE(handle);
    auto* p = findAs<QWidget>(page);
    QTest::mouseClick(p, Qt::LeftButton, {}, p->rect().center());
    EXPECT_TRUE(spinUntil([&] { return !handle->state().playing; }, kShowWait)) << "the press did not pause";
    QTest::keyClick(viewer, Qt::Key_Escape);
    EXPECT_TRUE(waitGone(QStringLiteral("media-viewer")));
}

TEST_F(MediaJourney, AVideoNoteGrowsInItsRowWhileItSoundsAndIsMarkedPlayed) {
    // The showcase's round note, by Boris, not yet played by Anna: it rests at 200 with its dot, grows to
    // 332 in its row when tapped (the dot goes: played), and Escape brings it back to 200.
    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(kBigServer);
    ASSERT_TRUE(waitShown(QStringLiteral("channel-row:233")));
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
    const QString key = QStringLiteral("video-note:seed-10400-4");
    auto noteInView = [&]() -> QWidget* {
        auto* note = findAs<QWidget>(key);
        if (!note || !note->isVisible() || !list()) return nullptr;
        QWidget* viewport = list()->scroll()->viewport();
        const QRect r(note->mapTo(viewport, QPoint(0, 0)), note->size());
        return viewport->rect().contains(r) ? note : nullptr;
    };
    ASSERT_TRUE(spinUntil(
        [&] {
            if (noteInView()) return true;
            if (list()) list()->scrollBy(-160);
            return false;
        },
        kShowWait))
        << "the video note is not in the list";
    QPointer<QWidget> note = noteInView();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->size(), QSize(200, 200));
    EXPECT_TRUE(waitShown(QStringLiteral("video-note-dot:seed-10400-4"))) << "not yet played";
    QWidget* viewport = list()->scroll()->viewport();
    const int top = note->mapTo(viewport, QPoint(0, 0)).y();
    const bool atEnd = list()->scroll()->atBottom();
    tap(key);
    ASSERT_TRUE(spinUntil([&] { return note && note->width() == 332 && note->height() == 332; }, kShowWait))
        << "the note did not grow";
    if (!atEnd) {
        EXPECT_EQ(note->mapTo(viewport, QPoint(0, 0)).y(), top) << "the rows above kept their places";
    }
    EXPECT_TRUE(waitGone(QStringLiteral("video-note-dot:seed-10400-4"))) << "played now";
    EXPECT_EQ(findAs<QWidget>(key), note.data()) << "the same player through the played mark";
    if (const QString dir = openReviewDir(); !dir.isEmpty())
        writeReviewPicture(window()->grab(), dir, QStringLiteral("journey_video_note_grown"));
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return note && note->width() == 200; }, kShowWait))
        << "Escape did not stop it";
}

TEST_F(MediaJourney, ARightClickOnAPictureOpensItsAttachmentMenu) {
    // The album's first picture: its own menu (open, save as, copy image, copy address), not the
    // message's; copying the address puts its absolute link on the clipboard.
    const QString tile = QStringLiteral("feed-media:seed-10400-0");
    ASSERT_TRUE(openGeneralAt(tile)) << "the album is not in the list";
    QGuiApplication::clipboard()->clear();
    QWidget* viewport = list()->scroll()->viewport();
    const QPoint at = viewport->mapFrom(list(), list()->elementRect(tile).center());
    QContextMenuEvent press(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &press);
    ASSERT_TRUE(waitShown(QStringLiteral("attachment-save-as")));
    EXPECT_TRUE(waitShown(QStringLiteral("attachment-open")));
    EXPECT_TRUE(waitShown(QStringLiteral("attachment-copy-image")));
    tapMenu(QStringLiteral("attachment-copy-address"));
    EXPECT_TRUE(waitGone(QStringLiteral("attachment-save-as"))) << "the item closes the menu first";
    EXPECT_TRUE(spinUntil(
        [] { return QGuiApplication::clipboard()->text().startsWith(QStringLiteral("http")); }, kShowWait))
        << QGuiApplication::clipboard()->text().toStdString();
}
