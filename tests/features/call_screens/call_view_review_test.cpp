// Review pictures of the voice channel view (grid and stage) and the controls bar, saved when
// TALEMO_REVIEW_DIR is set (run under Xvfb by the call_screens.review entry).
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QEnterEvent>
#include <QPainter>

#include "call_view_fixture.h"
#include "features/calls/channel/call_controls_bar.h"
#include "features/calls/common/camera_roster.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/voice/transport/video_frame_source.h"
#include "shared/widgets/kit/text.h"

namespace talemo::test {
namespace {

class CallViewReview : public CallViewTest {
protected:
    void save(QWidget* w, const QString& name) {
        const QByteArray dir = qgetenv("TALEMO_REVIEW_DIR");
        ASSERT_NE(w, nullptr);
        const QImage shot = w->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        if (dir.isEmpty()) return;
        QDir().mkpath(QString::fromUtf8(dir));
        shot.save(QString::fromUtf8(dir) + QStringLiteral("/call-view-") + name + QStringLiteral(".png"));
    }
};

TEST_F(CallViewReview, GridStageAndControls) {
    show();
    auto list = people(6);
    list[1].muted = true;
    list[2].deafened = true;
    list[3].streaming = true;
    contracts::VoiceStreamState stream;
    stream.streamId = QStringLiteral("s4");
    stream.title = QStringLiteral("Quarterly slides");
    stream.startedAt =
        QDateTime::fromMSecsSinceEpoch(clock.wallNowMs() - 754'000, Qt::UTC).toString(Qt::ISODate);
    list[3].stream = stream;
    auto s = stateIn(QStringLiteral("c1"), list, true);
    s.presence.speakingUserIds = {QStringLiteral("u1")};
    voice().setState(s);
    settle();
    save(view, QStringLiteral("grid"));
    save(window->findChild<QWidget*>(QStringLiteral("call-controls")), QStringLiteral("controls"));
    s.presence.watchedStreamUserIds = {QStringLiteral("u4")};
    s.focusedStreamUserId = QStringLiteral("u4");
    voice().setState(s);
    settle();
    // Hovered: who streams and what, for how long.
    if (QWidget* stage = window->findChild<QWidget*>(QStringLiteral("voice-stage"))) {
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QCoreApplication::sendEvent(stage, &enter);
        settle();
    }
    save(view, QStringLiteral("stage"));
    save(window->findChild<QWidget*>(QStringLiteral("call-controls")), QStringLiteral("controls-watching"));
}

// Alone in a call room the user hosts, with two people knocking.
TEST_F(CallViewReview, CallRoomAloneAndKnocks) {
    show();
    const contracts::CallRoomPayload room = standupRoom(QStringLiteral("me"));
    graph.read(calls::callRoomsControllerProvider.notifier()).upsert(room);
    voice().setState(stateIn(QStringLiteral("c1"), {person("me")}, true));
    for (const char* who : {"kira", "lev"})
        gateway->push(QStringLiteral("call-room:knock"),
                      {{"roomId", "cr-1"},
                       {"user", {{"id", std::string("id-") + who}, {"username", who}, {"displayName", who}}},
                       {"via", "link"},
                       {"at", "2026-01-01T00:00:00Z"}});
    settle();
    auto* knocks = window->findChild<QWidget*>(QStringLiteral("call-room-knocks"));
    ASSERT_NE(knocks, nullptr);
    EXPECT_TRUE(knocks->isVisible());
    EXPECT_EQ(knocks->geometry().right() + 1, view->width() - 16);
    save(view, QStringLiteral("room-alone"));
}

// The camera confirmation with two cameras listed.
TEST_F(CallViewReview, CameraConfirmation) {
    show();
    std::vector<calls::CameraEntry> cameras{{QStringLiteral("cam-a"), QStringLiteral("Integrated Camera")},
                                            {QStringLiteral("cam-b"), QStringLiteral("USB Camera")}};
    calls::cameraListReader.set([&](state::ProviderContainer&) { return cameras; });
    auto client = std::make_shared<PreviewClient>();
    voice::ownMediaClientFactory.set([client](voice::VoiceTransport*) { return client; });
    calls::requestCameraOn(graph, view, [] { return false; });
    ASSERT_TRUE(spinUntil([&] { return client->previews.size() == 1; }, std::chrono::seconds(2)));
    // A picture wider than the frame: the bands show its blurred copy.
    QImage picture(640, 240, QImage::Format_RGB32);
    {
        QPainter p(&picture);
        QLinearGradient g(0, 0, 640, 240);
        g.setColorAt(0, QColor(0x3A, 0x6E, 0xA5));
        g.setColorAt(1, QColor(0xE0, 0x8E, 0x45));
        p.fillRect(picture.rect(), g);
        p.setBrush(QColor(0xF2, 0xF3, 0xF5));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint(200, 120), 60, 60);
    }
    client->previews[0]->frames()->push(picture);
    settle();
    QWidget* dialog = window->findChild<QWidget*>(QStringLiteral("camera-confirm"));
    ASSERT_NE(dialog, nullptr);
    // Its texts come from the account's translator (the body is made before it joins the window).
    QStringList texts;
    for (QWidget* w : dialog->findChildren<QWidget*>())
        if (const auto* box = dynamic_cast<const ui::TextBox*>(w)) texts << box->text();
    EXPECT_TRUE(texts.contains(translator.t("voice.camera.confirmTitle"))) << texts.join(" | ").toStdString();
    save(window.get(), QStringLiteral("camera-confirm"));
    voice::ownMediaClientFactory.reset();
    calls::cameraListReader.reset();
}

}  // namespace
}  // namespace talemo::test
