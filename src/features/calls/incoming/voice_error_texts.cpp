#include "features/calls/incoming/voice_error_texts.h"

#include <QPointer>
#include <QWidget>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/state/provider_container.h"
#include "core/state/provider_subscription.h"
#include "features/voice/ui_state/listen_only_text.h"
#include "features/voice/ui_state/voice_ui_state.h"

namespace talemo::calls {

using voice::VoiceErrorKind;

QString voiceErrorText(const i18n::Translator& tr, const contracts::VoiceError& error) {
    const QString reason = error.reason.value_or(QString());
    switch (error.kind) {
        case VoiceErrorKind::micDenied:
            return tr.t("voice.errors.micDenied");
        case VoiceErrorKind::micUnavailable:
            return tr.t("voice.errors.micUnavailable");
        case VoiceErrorKind::connectFailed:
            return tr.t("voice.errors.connectFailed");
        case VoiceErrorKind::cameraDenied:
            return tr.t("voice.errors.cameraDenied");
        case VoiceErrorKind::cameraUnavailable:
            return tr.t("voice.errors.cameraUnavailable");
        case VoiceErrorKind::callRestricted:
            return tr.t("privacy.error.callRestricted");
        case VoiceErrorKind::videoCallRestricted:
            return tr.t("privacy.error.videoCallRestricted");
        case VoiceErrorKind::sessionReplaced:
            return tr.t("voice.errors.sessionReplaced");
        case VoiceErrorKind::accessLost:
            return reason == QLatin1String("staff") ? tr.t("voice.errors.staffDisconnected")
                                                    : tr.t("voice.errors.accessLost");
        case VoiceErrorKind::moved:
            return tr.t("voice.moved", {{"channel", reason}});
        case VoiceErrorKind::shareSourceClosed:
            return tr.t("voice.errors.shareSourceClosed");
        case VoiceErrorKind::roomFull:
            return tr.t("voice.room.full");
        case VoiceErrorKind::roomDeleted:
            return reason == QLatin1String("owner") ? tr.t("voice.room.deletedByOwner")
                                                    : tr.t("voice.room.deleted");
        case VoiceErrorKind::shareFailed:
            return tr.t("voice.errors.shareFailed");
        case VoiceErrorKind::listenOnly:
            return voice::listenOnlyText(tr, error.reason);
    }
    return tr.t("voice.errors.connectFailed");
}

VoiceErrorToastLook voiceErrorToastLook(VoiceErrorKind kind) {
    using ui::AppIconName;
    using ui::StatusToastKind;
    switch (kind) {
        case VoiceErrorKind::roomDeleted:
            return {StatusToastKind::notice, AppIconName::doorOpen};
        case VoiceErrorKind::moved:
            return {StatusToastKind::success, AppIconName::arrowsLeftRight};
        case VoiceErrorKind::listenOnly:
            return {StatusToastKind::success, AppIconName::headphones};
        case VoiceErrorKind::micDenied:
        case VoiceErrorKind::micUnavailable:
            return {StatusToastKind::error, AppIconName::micSlash};
        case VoiceErrorKind::connectFailed:
            return {StatusToastKind::error, AppIconName::wifiSlash};
        case VoiceErrorKind::cameraDenied:
        case VoiceErrorKind::cameraUnavailable:
        case VoiceErrorKind::videoCallRestricted:
            return {StatusToastKind::error, AppIconName::videoCamera};
        case VoiceErrorKind::callRestricted:
            return {StatusToastKind::error, AppIconName::prohibit};
        case VoiceErrorKind::sessionReplaced:
            return {StatusToastKind::error, AppIconName::monitor};
        case VoiceErrorKind::accessLost:
            return {StatusToastKind::error, AppIconName::userMinus};
        case VoiceErrorKind::shareSourceClosed:
        case VoiceErrorKind::shareFailed:
            return {StatusToastKind::error, AppIconName::monitorArrowUp};
        case VoiceErrorKind::roomFull:
            return {StatusToastKind::error, AppIconName::info};
    }
    return {};
}

namespace {

// Two errors that read the same to the user: one kind, one text (a room's failure and the join's final
// "Failed to connect" after it).
bool sameNotice(const i18n::Translator& tr, const contracts::VoiceError& a, const contracts::VoiceError& b) {
    return a.kind == b.kind && voiceErrorText(tr, a) == voiceErrorText(tr, b);
}

// Draws nothing and takes no input; toasts each new error once, and an error that follows one reading the
// same not again.
class VoiceErrorStatusToaster : public QWidget {
public:
    VoiceErrorStatusToaster(state::ProviderContainer& graph, QWidget* parent)
        : QWidget(parent), graph_(graph) {
        setObjectName(QStringLiteral("voice-error-toaster"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(0, 0);
        subscription_ = graph.listen(
            state::select(voice::voiceControllerProvider,
                          [](const voice::VoiceUiState& s) { return s.error; }),
            [this](const std::optional<contracts::VoiceError>* previous,
                   const std::optional<contracts::VoiceError>& next) { follow(previous, next); });
    }
    ~VoiceErrorStatusToaster() override { subscription_.close(); }

private:
    void follow(const std::optional<contracts::VoiceError>* previous,
                const std::optional<contracts::VoiceError>& next) {
        if (!next) return;
        if (previous && *previous == next) return;
        const contracts::VoiceError error = *next;
        const i18n::Translator tr = graph_.read(i18n::translatorProvider);
        if (previous && *previous && sameNotice(tr, **previous, error)) return;
        const VoiceErrorToastLook look = voiceErrorToastLook(error.kind);
        ui::ToastOptions options;
        options.kind = look.kind;
        options.icon = look.icon;
        state::ProviderContainer* graph = &graph_;
        QPointer<VoiceErrorStatusToaster> self(this);
        options.onClosed = [self, graph, error, tr] {
            if (!self || graph->disposed()) return;
            const auto current = graph->read(voice::voiceControllerProvider).error;
            if (current && sameNotice(tr, *current, error))
                graph->read(voice::voiceControllerProvider.notifier()).dismissError();
        };
        graph_.read(ui::statusToastsProvider.notifier()).show(voiceErrorText(tr, error), std::move(options));
    }

    state::ProviderContainer& graph_;
    state::ProviderSubscription subscription_;
};

}  // namespace

QWidget* makeVoiceErrorStatusToaster(state::ProviderContainer& graph, QWidget* parent) {
    return new VoiceErrorStatusToaster(graph, parent);
}

}  // namespace talemo::calls
