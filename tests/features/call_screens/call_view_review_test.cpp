// Review pictures of the voice channel view (grid and stage) and the controls bar, saved when
// TALEMO_REVIEW_DIR is set (run under Xvfb by the call_screens.review entry).
#include <gtest/gtest.h>

#include <QDir>

#include "call_view_fixture.h"
#include "features/voice/transport/video_frame_source.h"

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
    save(view, QStringLiteral("stage"));
    save(window->findChild<QWidget*>(QStringLiteral("call-controls")), QStringLiteral("controls-watching"));
}

}  // namespace
}  // namespace talemo::test
