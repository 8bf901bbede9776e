#include "features/control/settings/connection_calls.h"

#include <QCoroTimer>

#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/control/control_controller.h"
#include "shared/error_texts/control_error_text.h"

namespace talemo::control {

namespace {

class ControllerCalls final : public ConnectionCalls {
public:
    explicit ControllerCalls(state::ProviderContainer& container) : container_(&container) {}

    QCoro::Task<> set(QString channelId, QString kind, std::int64_t port,
                      net::ControlConnectionSettings settings) override {
        ControlController& controls = controller();
        const state::AliveToken alive = controls.aliveToken();
        auto saving = state::owned(alive, controls.setConnection(channelId, kind, port, std::move(settings)));
        co_await saving;
        // A load that was running when the save asked for its reload runs that reload only after it: the
        // saved record is in the state once no load of the control is left (or after five seconds).
        for (int i = 0; i < 250 && controls.state().isLoading(channelId); ++i) {
            auto pause = state::owned(alive, QCoro::sleepFor(std::chrono::milliseconds(20)));
            co_await pause;
        }
    }
    QCoro::Task<contracts::ControlTestResult> test(QString channelId, QString kind) override {
        return controller().test(std::move(channelId), std::move(kind));
    }
    QCoro::Task<> remove(QString channelId, QString kind) override {
        ControlController& controls = controller();
        const state::AliveToken alive = controls.aliveToken();
        auto removing = state::owned(alive, controls.removeConnection(channelId, kind));
        co_await removing;
        for (int i = 0; i < 250 && controls.state().isLoading(channelId); ++i) {
            auto pause = state::owned(alive, QCoro::sleepFor(std::chrono::milliseconds(20)));
            co_await pause;
        }
    }
    void reload(QString channelId) override {
        state::spawnFor(controller().aliveToken())(controller().load(std::move(channelId)),
                                                   QStringLiteral("control.settings.reload"));
    }
    std::optional<contracts::ControlPayload> current(const QString& channelId) const override {
        const ControlState controls = container_->read(controlControllerProvider);
        const contracts::ControlPayload* control = controls.of(channelId);
        return control ? std::optional(*control) : std::nullopt;
    }

private:
    ControlController& controller() const { return container_->read(controlControllerProvider.notifier()); }
    state::ProviderContainer* container_;
};

}  // namespace

std::shared_ptr<ConnectionCalls> connectionCallsOf(state::ProviderContainer& container) {
    return std::make_shared<ControllerCalls>(container);
}

QCoro::Task<CheckOutcome> checkConnection(std::shared_ptr<ConnectionCalls> calls, i18n::Translator tr,
                                          QString channelId, QString kind) {
    CheckOutcome out;
    try {
        auto tested = calls->test(channelId, kind);
        out.result = co_await std::move(tested);
        calls->reload(channelId);
    } catch (...) {
        out.error = error_texts::controlErrorText(tr, std::current_exception());
    }
    co_return out;
}

QCoro::Task<std::optional<QString>> removeConnection(std::shared_ptr<ConnectionCalls> calls,
                                                     i18n::Translator tr, QString channelId, QString kind) {
    try {
        auto removed = calls->remove(channelId, kind);
        co_await std::move(removed);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        co_return error_texts::controlErrorText(tr, std::current_exception());
    }
    co_return std::nullopt;
}

}  // namespace talemo::control
