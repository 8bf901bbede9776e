#include "app/frame_layers.h"

#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "core/i18n/translator.h"
#include "shared/widgets/placeholder_card.h"

namespace talemo::app {

namespace {

// Names in the order of the enumerations.
constexpr const char* kLayerNames[] = {"AuthGate", "StreamFullscreenOverlay", "AfkReturnedToastHost",
                                       "InAppBannerHost", "IncomingCallOverlay"};
constexpr const char* kWrapperNames[] = {
    "DesktopWindowChrome", "ShakeLayer",     "SchemeIconSync", "DesktopShellBinding", "TapOutsideKeyboard",
    "PhoneKeyboardScope",  "ShellModeScope", "UiScale",        "ReduceMotionScope"};

}  // namespace

QString frameLayerName(FrameLayer layer) {
    return QString::fromLatin1(kLayerNames[static_cast<int>(layer)]);
}

QString frameWrapperName(FrameWrapper wrapper) {
    return QString::fromLatin1(kWrapperNames[static_cast<int>(wrapper)]);
}

state::PlugTable<FrameLayer, QWidget*(QWidget* parent)> frameLayerMakers([](FrameLayer layer,
                                                                            QWidget* parent) -> QWidget* {
    if (layer == FrameLayer::authGate) {
        return ui::makeNamedPlaceholderCard(frameLayerName(layer), i18n::trKey("frame.authGate.title"),
                                            i18n::trKey("frame.authGate.note"), parent);
    }
    auto* overlay = new QWidget(parent);
    overlay->setObjectName(frameLayerName(layer));
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    return overlay;
});

state::PlugTable<FrameLayer, QWidget*(state::ProviderContainer& graph, QWidget* parent)>
    frameGraphLayerMakers;

state::PlugTable<FrameWrapper, QWidget*(QWidget* child)> frameWrapperMakers([](FrameWrapper wrapper,
                                                                               QWidget* child) {
    return wrapFilling(frameWrapperName(wrapper), child);
});

QWidget* makeNamedPlaceholderPage(const QString& name, const char* titleKey, const char* noteKey,
                                  QWidget* parent) {
    return ui::makeNamedPlaceholderCard(name, titleKey, noteKey, parent);
}

QWidget* makeFrameLayer(FrameLayer layer, QWidget* parent, state::ProviderContainer* graph) {
    if (graph && frameGraphLayerMakers.has(layer)) return frameGraphLayerMakers(layer, *graph, parent);
    return frameLayerMakers(layer, parent);
}

QWidget* wrapFilling(const QString& name, QWidget* child) {
    auto* wrapper = new QWidget;
    wrapper->setObjectName(name);
    auto* layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child);
    return wrapper;
}

}  // namespace talemo::app
