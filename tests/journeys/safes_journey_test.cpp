// Safes: Anna makes a safe, writes in it and sends a photo, a PDF and a video (all leave the device
// sealed), opens the PDF with its application, locks the safe and opens it again with its password, and
// finds it still open after a restart; the demo world's "Demo safe" opens with its password and is deleted
// after she confirms.

#include <sys/stat.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QScreen>
#include <QTextEdit>
#include <QUrl>
#include <QWindow>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/platform/system_share.h"
#include "features/chat/list/message_list_view.h"
#include "features/chat/media/media_viewer.h"
#include "features/chat/media/video_handle.h"
#include "features/chat/media/video_view.h"
#include "features/chat/media/viewer_pages.h"
#include "features/conversations/outbox/outbox_records.h"
#include "features/safes/safe_keyring.h"
#include "features/safes/safe_media_platform.h"
#include "features/safes/safe_media_store.h"
#include "features/safes/safes_controller.h"
#include "journey_fixture.h"
#include "safe_steps.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::test {
namespace {

class SafesJourney : public SafeSteps<JourneyTest> {
protected:
    // The text of a label of that key once it holds `part`.
    bool waitLabel(const QString& key, const QString& part) {
        const bool ok = spinUntil(
            [&] {
                QWidget* w = find(key);
                if (!w || !shown(key)) return false;
                if (auto* label = qobject_cast<QLabel*>(w)) return label->text().contains(part);
                auto* box = dynamic_cast<ui::TextBox*>(w);
                return box && box->text().contains(part);
            },
            kShowWait);
        if (!ok) ADD_FAILURE() << "no label " << key.toStdString() << " with " << part.toStdString();
        return ok;
    }
    QString openSafeId() const {
        const QStringList keys = shownKeys(QStringLiteral("safe-center:"));
        return keys.isEmpty() ? QString() : keys.front().mid(QStringLiteral("safe-center:").size());
    }
    void review(const char* name) {
        if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
            settle();
            window()->grab().save(dir + QLatin1Char('/') + QLatin1String(name));
        }
    }
    // The pixels of the widget's band of `height` at its top that the window shows on screen (its backing
    // store) but a full repaint does not: what an earlier view left behind.
    int staleOnScreen(const QString& key, int height) {
        QWidget* widget = find(key);
        if (!widget) return -1;
        settle();
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(window(), &request);
        const QRect band(widget->mapTo(window(), QPoint(0, 0)), QSize(widget->width(), height));
        const QImage onScreen =
            window()->screen()->grabWindow(window()->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage repainted = window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int differing = 0;
        for (int y = band.top(); y <= band.bottom() && y < repainted.height(); ++y)
            for (int x = band.left(); x <= band.right() && x < repainted.width(); ++x)
                differing += onScreen.pixel(x, y) != repainted.pixel(x, y) ? 1 : 0;
        return differing;
    }
    // The texts of the message rows in view.
    QStringList rowTexts() const {
        QStringList out;
        if (!list()) return out;
        for (const QString& key : list()->scroll()->visibleKeys())
            if (const auto row = painted(key)) out << row->text;
        return out;
    }
};

}  // namespace

// A new safe opens at once with its banner; a text and a photo go out sealed (the backend holds neither),
// show opened, and the photo shows from its decrypted bytes. Lock shows the unlock screen and forgets the
// decrypted bytes; a wrong password says so, the right one opens the conversation again.
TEST_F(SafesJourney, AnnaMakesASafeSendsSealedLocksAndOpensItAgain) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    // The home coin turns the sidebar from the chats past the notes to the safes.
    ASSERT_TRUE(openSafesSide());
    tap(QStringLiteral("sidebar-safes-new"));
    ASSERT_TRUE(waitShown(QStringLiteral("new-safe-sheet")));
    type(QStringLiteral("safe-name"), QStringLiteral("Trip plans"));
    type(QStringLiteral("safe-key"), QStringLiteral("trip-pass-1"));
    type(QStringLiteral("safe-key-repeat"), QStringLiteral("trip-pass-1"));
    review("journey_safe_new.png");
    tap(QStringLiteral("new-safe-submit"));
    ASSERT_TRUE(waitShown(QStringLiteral("safe-header"), kDeriveWait));
    // The new safe's id, by its name (another safe's centre may be kept in the shell as well).
    QString id;
    ASSERT_TRUE(spinUntil(
        [&] {
            for (const auto& safe : graph().read(safes::safesListProvider))
                if (safe.title.value_or(QString()) == QStringLiteral("Trip plans")) id = safe.conversationId;
            return !id.isEmpty() && shown(QStringLiteral("safe-center:") + id);
        },
        kShowWait))
        << "the new safe's centre does not show; shown: "
        << shownKeys(QStringLiteral("safe-center:")).join(u' ').toStdString();
    EXPECT_TRUE(waitLabel(QStringLiteral("dm-top-bar-title"), QStringLiteral("Trip plans")));
    EXPECT_TRUE(waitShown(QStringLiteral("safe-lock"))) << "a new safe is open at once";
    EXPECT_TRUE(waitShown(QStringLiteral("safe-feed-empty"))) << "an empty safe shows only its banner";
    EXPECT_FALSE(shown(QStringLiteral("dm-header-call"))) << "a safe has no peer to call";
    review("journey_safe_empty.png");

    // A text: sent as an envelope, shown opened.
    ASSERT_TRUE(waitShown(QStringLiteral("composer-input")));
    tap(QStringLiteral("composer-input"));
    auto* field = find(QStringLiteral("composer-input"));
    QTest::keyClicks(field, "Meet at the north gate");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(
        spinUntil([&] { return shownWith(QStringLiteral("Meet at the north gate")).has_value(); }, kShowWait))
        << "the text does not show opened";

    // A photo: sealed and uploaded as it is dropped, sent with the next message.
    QTemporaryDir dir;
    const QString photo = dir.path() + QStringLiteral("/gate.png");
    {
        QImage image(160, 90, QImage::Format_RGB32);
        image.fill(QColor(0x20, 0x90, 0x50));
        ASSERT_TRUE(image.save(photo));
    }
    QFile photoFile(photo);
    ASSERT_TRUE(photoFile.open(QIODevice::ReadOnly));
    const QByteArray photoBytes = photoFile.readAll();
    ASSERT_TRUE(dropFile(photo)) << "the composer refuses the file";
    ASSERT_TRUE(waitShown(QStringLiteral("composer-tile:0"), kShowWait))
        << "the sealed upload did not finish";
    // The staged tile tells the file as it is, not as the server stores it.
    auto* tileName = find(QStringLiteral("composer-tile:0"))
                         ->findChild<ui::TextBox*>(QStringLiteral("composer-tile-name"));
    ASSERT_TRUE(tileName);
    EXPECT_EQ(tileName->text(), QStringLiteral("gate.png"));
    tap(QStringLiteral("composer-input"));
    QTest::keyClicks(field, "The gate");
    QTest::keyClick(field, Qt::Key_Return);
    std::optional<conversations::UiMessage> sent;
    ASSERT_TRUE(spinUntil(
        [&] {
            sent = shownWith(QStringLiteral("The gate"));
            return sent && !sent->attachments.empty() && !conversations::isLocalMessageId(sent->id);
        },
        kShowWait))
        << "the photo's message does not show opened";
    const auto attachment = sent->attachments.front();
    EXPECT_TRUE(attachment.sealed);
    EXPECT_EQ(attachment.filename, QStringLiteral("gate.png")) << "the note's name is shown";
    EXPECT_EQ(attachment.type, QStringLiteral("image/png"));
    auto store = graph().read(safes::safeMediaStoreProvider);
    ASSERT_TRUE(store);
    EXPECT_TRUE(spinUntil([&] { return store->holds(attachment.id.value_or(QString())); }, kShowWait))
        << "the photo was not opened for its tile";
    EXPECT_TRUE(spinUntil(
        [&] {
            return store->picture(attachment, QSize(64, 64), nullptr).status ==
                   safes::SafeMediaStore::Picture::Status::ready;
        },
        kShowWait))
        << "the photo was not decoded for its tile";
    review("journey_safe_open.png");

    // What the backend holds: envelopes and an opaque "file.vsf", never the text or the photo's bytes.
    const auto stored = backend().query(QStringLiteral("/messages/conversation?conversationId=") + id);
    ASSERT_TRUE(stored.is_array());
    const std::string dump = stored.dump();
    EXPECT_EQ(dump.find("north gate"), std::string::npos);
    EXPECT_EQ(dump.find("gate.png"), std::string::npos);
    const std::string journal = backend().messageJournal().dump();
    EXPECT_EQ(journal.find("north gate"), std::string::npos);
    for (const auto& m : stored) {
        const std::string content = m.value("content", std::string());
        EXPECT_TRUE(content.rfind("sv1.", 0) == 0 || content.rfind("sv2.", 0) == 0) << content;
        for (const auto& a : m.value("attachments", nlohmann::ordered_json::array()))
            EXPECT_EQ(a.value("filename", std::string()), "file.vsf");
    }
    const auto uploads = backend().query(QStringLiteral("/rest/uploads"));
    const std::string plainHash =
        QCryptographicHash::hash(photoBytes, QCryptographicHash::Sha256).toHex().toStdString();
    EXPECT_EQ(uploads.dump().find(plainHash), std::string::npos) << "the photo's bytes reached the server";

    // A PDF and a video: both sealed, shown with their own names and types; the backend
    // holds neither's bytes. The PDF opens with its application as a private copy (0600) of its bytes.
    const QString pdf = dir.path() + QStringLiteral("/lease.pdf");
    const QByteArray pdfBytes =
        "%PDF-1.4\n% the lease of the north gate\n" + QByteArray(70000, 'L') + "\n%%EOF\n";
    {
        QFile out(pdf);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pdfBytes);
    }
    const QString clipPath = sourceDir() + QStringLiteral("/devserver/sample_media/safe-clip.mp4");
    QFile clipFile(clipPath);
    ASSERT_TRUE(clipFile.open(QIODevice::ReadOnly));
    const QByteArray clipBytes = clipFile.readAll();
    // Both in one message: the video shows as a tile of its own, the PDF as a file row under it.
    ASSERT_TRUE(dropFile(pdf)) << "the composer refuses the PDF";
    ASSERT_TRUE(waitShown(QStringLiteral("composer-tile:0"), kDeriveWait))
        << "the PDF's upload did not finish";
    ASSERT_TRUE(dropFile(clipPath)) << "the composer refuses the video";
    ASSERT_TRUE(waitShown(QStringLiteral("composer-tile:1"), kDeriveWait))
        << "the video's upload did not finish";
    tap(QStringLiteral("composer-input"));
    QTest::keyClicks(field, "The lease and the clip");
    QTest::keyClick(field, Qt::Key_Return);
    std::optional<conversations::UiMessage> both;
    ASSERT_TRUE(spinUntil(
        [&] {
            both = shownWith(QStringLiteral("The lease and the clip"));
            return both && both->attachments.size() == 2 && !conversations::isLocalMessageId(both->id) &&
                   both->sendState == conversations::MessageSendState::sent;
        },
        kDeriveWait))
        << "the message with the PDF and the video does not show opened";
    std::optional<contracts::AttachmentPayload> sentPdf, sentClip;
    for (const auto& a : both->attachments)
        (a.type.startsWith(QStringLiteral("video/")) ? sentClip : sentPdf) = a;
    ASSERT_TRUE(sentPdf && sentClip);
    EXPECT_TRUE(sentPdf->sealed);
    EXPECT_TRUE(sentClip->sealed);
    EXPECT_EQ(sentPdf->type, QStringLiteral("application/pdf"));
    EXPECT_EQ(sentClip->type, QStringLiteral("video/mp4"));
    EXPECT_EQ(sentPdf->filename, QStringLiteral("lease.pdf"));
    EXPECT_EQ(sentClip->filename, QStringLiteral("safe-clip.mp4"));
    const std::string kept = backend().query(QStringLiteral("/rest/uploads")).dump();
    for (const QByteArray* bytes : {&pdfBytes, &clipBytes})
        EXPECT_EQ(
            kept.find(QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex().toStdString()),
            std::string::npos)
            << "a file's bytes reached the server";
    EXPECT_EQ(backend()
                  .query(QStringLiteral("/messages/conversation?conversationId=") + id)
                  .dump()
                  .find("lease.pdf"),
              std::string::npos);
    QStringList handed;
    safes::safeFileOpener.set([&handed](const QUrl& url) {
        handed << url.toLocalFile();
        return true;
    });
    ASSERT_TRUE(tapInList(QStringLiteral("bubble-file-tile:") + sentPdf->id.value_or(QString())))
        << "the PDF's tile is not in the list";
    ASSERT_TRUE(spinUntil([&] { return !handed.isEmpty(); }, kShowWait))
        << "the PDF does not open; share busy=" << graph().read(platform::systemShareProvider)->busy()
        << " rect="
        << list()->elementRect(QStringLiteral("bubble-file-tile:") + sentPdf->id.value_or(QString())).top();
    safes::safeFileOpener.reset();
    {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(handed.front()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << "the open copy is not private";
        QFile copy(handed.front());
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), pdfBytes) << "the copy is not the PDF as it was sent";
    }

    // Lock: the unlock screen, and the decrypted bytes are gone.
    tap(QStringLiteral("safe-lock"));
    ASSERT_TRUE(waitShown(QStringLiteral("safe-locked")));
    EXPECT_FALSE(shown(QStringLiteral("safe-lock")));
    EXPECT_EQ(store->keptBytes(), 0);
    review("journey_safe_locked.png");

    // A wrong password says so; the right one opens the conversation again.
    unlockWith(QStringLiteral("not-the-one"));
    ASSERT_TRUE(waitShown(QStringLiteral("safe-unlock-error"), kDeriveWait));
    EXPECT_TRUE(waitLabel(QStringLiteral("safe-unlock-error"), QStringLiteral("Wrong password")));
    review("journey_safe_wrong.png");
    unlockWith(QStringLiteral("trip-pass-1"));
    ASSERT_TRUE(waitShown(QStringLiteral("safe-lock"), kDeriveWait));
    EXPECT_TRUE(spinUntil([&] { return shownWith(QStringLiteral("Meet at the north gate")).has_value(); },
                          kShowWait));
    EXPECT_FALSE(QFileInfo::exists(handed.front())) << "the lock left the open copy behind";

    // A restart of the application: the safe's messages show opened again.
    quitApp();
    startApp();
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    // The sidebar may still be settling (the safes arrive, the last conversation comes back): Anna presses
    // her safe's row until its centre is the one on screen.
    ASSERT_TRUE(openSafesSide());
    ASSERT_TRUE(waitShown(QStringLiteral("home-row:") + id));
    const auto tripShown = [&] {
        const QStringList open = shownKeys(QStringLiteral("safe-center:"));
        return open.size() == 1 && open.front() == QStringLiteral("safe-center:") + id;
    };
    for (int i = 0; i < 5 && !tripShown(); ++i) {
        tap(QStringLiteral("home-row:") + id);
        spinUntil(tripShown, std::chrono::milliseconds(3000));
    }
    ASSERT_TRUE(tripShown()) << "her safe's centre does not show after a restart: "
                             << shownKeys(QStringLiteral("safe-center:")).join(u' ').toStdString();
    EXPECT_TRUE(waitLabel(QStringLiteral("dm-top-bar-title"), QStringLiteral("Trip plans")));
    // Open from its kept key, or (where the desktop's secret store would not keep it) after its password.
    ASSERT_TRUE(
        spinUntil([&] { return shown(QStringLiteral("safe-lock")) || shown(QStringLiteral("safe-unlock")); },
                  kDeriveWait))
        << "the safe does not show after a restart";
    if (!shown(QStringLiteral("safe-lock"))) unlockWith(QStringLiteral("trip-pass-1"));
    ASSERT_TRUE(waitShown(QStringLiteral("safe-lock"), kDeriveWait))
        << "the safe does not open after a restart";
    EXPECT_TRUE(
        spinUntil([&] { return shownWith(QStringLiteral("Meet at the north gate")).has_value(); }, kShowWait))
        << "the safe's text does not show opened after a restart";
    EXPECT_TRUE(spinUntil([&] { return shownWith(QStringLiteral("The lease and the clip")).has_value(); },
                          kShowWait));
    review("journey_safe_restarted.png");
}

// The demo world's safe opens with the password of the README, shows its texts and files opened, and is
// deleted once Anna confirms.
TEST_F(SafesJourney, TheDemoSafeOpensWithItsPasswordAndIsDeletedAfterAsking) {
    window()->resize(1400, 900);
    signIn(kAnna);
    const QString row = QStringLiteral("home-row:safe-anna-demo");
    ASSERT_TRUE(openSafesSide());
    ASSERT_TRUE(waitShown(row)) << "no demo safe in the home list";
    tap(row);
    ASSERT_TRUE(waitShown(QStringLiteral("safe-locked")));
    // The friends view shown before leaves nothing on screen behind the lock (the band above the lock
    // circle, where its search field and its column were).
    EXPECT_EQ(staleOnScreen(QStringLiteral("safe-hatch"), 120), 0) << "the previous view shows through";
    EXPECT_TRUE(waitLabel(QStringLiteral("dm-top-bar-title"), QStringLiteral("Demo safe")));
    unlockWith(QStringLiteral("demo-demo"));
    ASSERT_TRUE(waitShown(QStringLiteral("safe-lock"), kDeriveWait));
    ASSERT_TRUE(spinUntil(
        [&] { return shownWith(QStringLiteral("Door code of the cabin: 4711")).has_value(); }, kShowWait))
        << "the demo safe's text does not show opened";
    const auto photo = shownWith(QStringLiteral("The view from the cabin"));
    ASSERT_TRUE(photo && !photo->attachments.empty());
    EXPECT_EQ(photo->attachments.front().filename, QStringLiteral("cabin.jpg"));
    auto store = graph().read(safes::safeMediaStoreProvider);
    ASSERT_TRUE(store);
    EXPECT_TRUE(spinUntil(
        [&] {
            return store->picture(photo->attachments.front(), QSize(64, 64), nullptr).status ==
                   safes::SafeMediaStore::Picture::Status::ready;
        },
        kShowWait))
        << "the demo photo does not open over its signed link";
    // The photo's tile opens the viewer, which shows the whole picture opened (not the unreadable plate).
    const QString tile = QStringLiteral("feed-media:") + photo->attachments.front().id.value_or(QString());
    ASSERT_TRUE(tapInList(tile)) << "the demo photo's tile is not in the list";
    ASSERT_TRUE(waitShown(QStringLiteral("media-viewer-page-0")));
    EXPECT_TRUE(spinUntil(
        [&] {
            auto* page = findAs<chat::PhotoPage>(QStringLiteral("media-viewer-page-0"));
            return page && page->pictureRect().has_value();
        },
        kShowWait))
        << "the viewer does not show the opened photo";
    EXPECT_FALSE(
        shown(QStringLiteral("safe-image-unreadable:") + photo->attachments.front().id.value_or(QString())));
    review("journey_safe_viewer_photo.png");
    QTest::keyClick(find(QStringLiteral("media-viewer")), Qt::Key_Escape);
    EXPECT_TRUE(waitGone(QStringLiteral("media-viewer")));
    // The video plays over loopback: a seek reads its bytes decrypted, block by block from the server.
    std::optional<contracts::AttachmentPayload> clip;
    for (const auto& m : shownMessages())
        for (const auto& a : m.attachments)
            if (a.type == QStringLiteral("video/mp4")) clip = a;
    ASSERT_TRUE(clip) << "no video in the demo safe";
    EXPECT_EQ(clip->filename, QStringLiteral("ball.mp4"));
    const auto clipEntry = graph().read(safes::safeKeyringProvider.notifier()).entryOf(clip->id);
    ASSERT_TRUE(clipEntry);
    EXPECT_TRUE(clipEntry->file.preview && !clipEntry->file.preview->isEmpty())
        << "the demo video was seeded without its first frame";
    const auto served = test::runTask(store->videoUrlOf(*clip));
    ASSERT_TRUE(served);
    EXPECT_TRUE(served->startsWith(QStringLiteral("http://127.0.0.1:")));
    QFile original(sourceDir() + QStringLiteral("/devserver/sample_media/safe-clip.mp4"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray clipBytes = original.readAll();
    QNetworkAccessManager player;
    QNetworkRequest seek{QUrl(*served)};
    seek.setRawHeader("range", "bytes=150000-150099");
    QNetworkReply* reply = player.get(seek);
    ASSERT_TRUE(spinUntil([&] { return reply->isFinished(); }, kShowWait));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
    EXPECT_EQ(reply->readAll(), clipBytes.mid(150000, 100)) << "the seek does not read the video's bytes";
    reply->deleteLater();
    // A second seek into the same sealed block reads it from the blocks the store keeps.
    seek.setRawHeader("range", "bytes=10000-10099");
    QNetworkReply* keptRead = player.get(seek);
    ASSERT_TRUE(spinUntil([&] { return keptRead->isFinished(); }, kShowWait));
    EXPECT_EQ(keptRead->readAll(), clipBytes.mid(10000, 100)) << "a kept block was read empty";
    keptRead->deleteLater();
    // Once more from a server that ignores the range and sends the whole file.
    backend().control(QStringLiteral("/uploads/serve"), {{"ignoreRange", true}});
    store->wipe();
    const auto again = test::runTask(store->videoUrlOf(*clip));
    ASSERT_TRUE(again);
    QNetworkRequest seekAgain{QUrl(*again)};
    seekAgain.setRawHeader("range", "bytes=120000-120099");
    QNetworkReply* ignored = player.get(seekAgain);
    ASSERT_TRUE(spinUntil([&] { return ignored->isFinished(); }, kShowWait));
    EXPECT_EQ(ignored->readAll(), clipBytes.mid(120000, 100))
        << "the seek does not read from a server ignoring the range";
    ignored->deleteLater();
    backend().control(QStringLiteral("/uploads/serve"), {{"ignoreRange", false}});
    // Pressed in the chat, the video plays from the loopback server past its first blocks' chunks.
    const QString videoTile = QStringLiteral("feed-media:") + clip->id.value_or(QString());
    ASSERT_TRUE(tapInList(videoTile)) << "the demo video's tile is not in the list";
    const auto playing = [&]() -> const chat::MediaVideoHandle* {
        // The chat's player surface, by its key (it has no meta-object of its own).
        for (QWidget* child : QApplication::allWidgets())
            if (child->isVisible() &&
                (child->objectName().startsWith(QStringLiteral("attachment-video-player-")) ||
                 child->objectName() == QStringLiteral("video-surface")))
                return static_cast<chat::VideoSurface*>(child)->handle();
        return nullptr;
    };
    EXPECT_TRUE(spinUntil(
        [&] {
            const auto* handle = playing();
            return handle && handle->state().started && handle->state().position >= std::chrono::seconds(2);
        },
        kShowWait))
        << "the sealed video does not play in the chat: "
        << (playing() ? "started=" + std::to_string(playing()->state().started) +
                            " failed=" + std::to_string(playing()->state().failed) +
                            " pos=" + std::to_string(playing()->state().position.count()) +
                            " playing=" + std::to_string(playing()->state().playing)
                      : std::string("no player"));
    const auto lease = shownWith(QStringLiteral("The lease, signed"));
    ASSERT_TRUE(lease && !lease->attachments.empty());
    EXPECT_EQ(lease->attachments.front().type, QStringLiteral("application/pdf"));
    review("journey_safe_demo.png");

    // The lease is no inline media: a press opens it through the safe, as a private copy (0600) handed to
    // its application, never the sealed file's link to the browser. Its menu offers the same.
    QStringList handed;
    safes::safeFileOpener.set([&handed](const QUrl& url) {
        handed << url.toLocalFile();
        return true;
    });
    const QString leaseTile =
        QStringLiteral("bubble-file-tile:") + lease->attachments.front().id.value_or(QString());
    ASSERT_TRUE(tapInList(leaseTile)) << "the lease's tile is not in the list";
    ASSERT_TRUE(spinUntil([&] { return !handed.isEmpty(); }, kShowWait))
        << "a press on the sealed file opens nothing";
    EXPECT_EQ(QFileInfo(handed.front()).fileName(), QStringLiteral("lease.pdf"));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(handed.front()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the open copy is not private";
    QFile copy(handed.front());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.read(5).startsWith("%PDF")) << "the copy is not the opened lease";
    // The hand-off holds the share while the desktop would be in the other application.
    auto share = graph().read(platform::systemShareProvider);
    ASSERT_TRUE(spinUntil([&] { return !share->busy(); }, kShowWait));
    ASSERT_TRUE(tapInList(leaseTile, Qt::RightButton));
    ASSERT_TRUE(waitShown(QStringLiteral("safe-file-open-with"))) << "the sealed file has no menu";
    tapMenu(QStringLiteral("safe-file-open-with"));
    EXPECT_TRUE(spinUntil([&] { return handed.size() == 2; }, kShowWait))
        << "the menu's open-with opens nothing";
    safes::safeFileOpener.reset();

    // A text of the open safe that is no envelope reads as a notice, never as the keyring's marker, and
    // Up in the empty composer does not take it up for an edit.
    backend().control(QStringLiteral("/messages/post"), {{"conversationId", "safe-anna-demo"},
                                                         {"authorId", kAnna.userId},
                                                         {"content", "plain text in a safe"}});
    ASSERT_TRUE(spinUntil([&] { return shownWith(safes::safeUnreadableText()).has_value(); }, kShowWait))
        << "the plain text does not arrive as unreadable";
    const QString notice = graph().read(i18n::translatorProvider).t("safe.message.unreadable");
    EXPECT_TRUE(spinUntil([&] { return rowTexts().join(u'|').contains(notice); }, kShowWait))
        << rowTexts().join(u'|').toStdString();
    EXPECT_FALSE(rowTexts().join(u'|').contains(QStringLiteral("talemo:safe:unreadable")));
    EXPECT_FALSE(rowTexts().join(u'|').contains(QStringLiteral("plain text in a safe")));
    auto* input = findAs<QTextEdit>(QStringLiteral("composer-input"));
    ASSERT_TRUE(input);
    input->setFocus();
    QTest::keyClick(input, Qt::Key_Up);
    settle();
    EXPECT_FALSE(input->toPlainText().contains(QStringLiteral("talemo:safe:unreadable")))
        << "the marker went into the composer";
    if (shown(QStringLiteral("composer-edit-cancel"))) tap(QStringLiteral("composer-edit-cancel"));
    review("journey_safe_unreadable.png");

    // Delete, from the header's menu (which has no pin item), after the confirmation.
    tap(QStringLiteral("safe-more"));
    ASSERT_TRUE(waitShown(QStringLiteral("safe-menu:delete")));
    EXPECT_TRUE(shown(QStringLiteral("safe-menu:safe-anna-demo")))
        << "the menu's column is keyed by its safe";
    EXPECT_FALSE(shown(QStringLiteral("safe-menu:pin")));
    tapMenu(QStringLiteral("safe-menu:delete"));
    ASSERT_TRUE(waitShown(QStringLiteral("safe-delete-confirm")));
    tap(QStringLiteral("safe-delete-confirm"));
    EXPECT_TRUE(waitGone(row));
}

}  // namespace talemo::test
