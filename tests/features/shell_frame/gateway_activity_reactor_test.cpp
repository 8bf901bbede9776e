#include <gtest/gtest.h>

#include <QStringList>
#include <memory>

#include "core/platform/window_state.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/shell/frame/gateway_activity_reactor.h"
#include "features/voice/ui_state/voice_ui_state.h"

namespace talemo::shell {
namespace {

// What the gateway client was told, as "active=true" / "nudge visible" lines.
class RecordingTarget : public GatewayActivityTarget {
public:
    void setActive(bool active) override {
        if (active_ && *active_ == active) return;  // the client ignores an unchanged value
        active_ = active;
        calls << (active ? QStringLiteral("active=true") : QStringLiteral("active=false"));
    }
    void nudge(const QString& reason) override { calls << QStringLiteral("nudge ") + reason; }
    QStringList take() { return std::exchange(calls, {}); }
    QStringList calls;

private:
    std::optional<bool> active_;
};

// A voice controller whose session the test starts and ends.
class TestVoice : public voice::VoiceController {
public:
    void setSession(bool active) {
        voice::VoiceUiState next = state();
        if (active)
            next.active =
                voice::ActiveVoiceChannel{.id = QStringLiteral("c1"), .name = QStringLiteral("Lounge")};
        else
            next.active.reset();
        setState(std::move(next));
    }
};

class GatewayActivityReactorTest : public ::testing::Test {
protected:
    GatewayActivityReactorTest()
        : target(std::make_shared<RecordingTarget>()),
          container(std::vector<state::Override>{
              gatewayActivityTargetProvider.overrideWithValue(std::shared_ptr<GatewayActivityTarget>(target)),
              voice::voiceControllerProvider.overrideWith([] { return std::make_shared<TestVoice>(); }),
          }) {
        container.read(gatewayActivityReactorProvider);
        state::drainMicrotasks();
    }
    void window(const char* event) {
        container.read(platform::windowVisibilityProvider.notifier()).apply(QString::fromLatin1(event));
    }
    void focus(bool focused) { container.read(platform::windowFocusProvider.notifier()).set(focused); }
    void voiceSession(bool active) {
        static_cast<TestVoice&>(container.read(voice::voiceControllerProvider.notifier())).setSession(active);
    }

    std::shared_ptr<RecordingTarget> target;
    state::ProviderContainer container;
};

TEST_F(GatewayActivityReactorTest, AHiddenWindowStopsTheActivityAndShowingItAgainRedials) {
    EXPECT_EQ(target->take(), QStringList{QStringLiteral("active=true")});
    window("minimize");
    EXPECT_EQ(target->take(), QStringList{QStringLiteral("active=false")});
    window("restore");
    EXPECT_EQ(target->take(), (QStringList{QStringLiteral("active=true"), QStringLiteral("nudge visible")}));
}

TEST_F(GatewayActivityReactorTest, ClickingIntoAVisibleWindowNudgesWithFocus) {
    target->take();
    focus(false);
    EXPECT_TRUE(target->take().isEmpty());
    focus(true);
    EXPECT_EQ(target->take(), QStringList{QStringLiteral("nudge focus")});
}

TEST_F(GatewayActivityReactorTest, AVoiceSessionKeepsAMinimisedWindowActiveUntilItEnds) {
    target->take();
    voiceSession(true);
    window("minimize");
    EXPECT_TRUE(target->take().isEmpty());
    voiceSession(false);
    EXPECT_EQ(target->take(), QStringList{QStringLiteral("active=false")});
}

}  // namespace
}  // namespace talemo::shell
