#include "app/frame_layers.h"

#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <map>

#include "core/i18n/translator.h"
#include "shared/widgets/placeholder_card.h"

namespace talemo::app {

namespace {

std::map<FrameLayer, LayerMaker>& layerMakers() {
    static std::map<FrameLayer, LayerMaker> makers;
    return makers;
}

std::map<FrameLayer, GraphLayerMaker>& graphLayerMakers() {
    static std::map<FrameLayer, GraphLayerMaker> makers;
    return makers;
}

std::map<FrameWrapper, WrapperMaker>& wrapperMakers() {
    static std::map<FrameWrapper, WrapperMaker> makers;
    return makers;
}

// Names in the order of the enumerations.
constexpr const char* kLayerNames[] = {"AuthGate", "StreamFullscreenOverlay", "AfkReturnedToastHost",
                                       "InAppBannerHost", "IncomingCallOverlay"};
constexpr const char* kWrapperNames[] = {
    "DesktopWindowChrome", "ShakeLayer",     "SchemeIconSync", "DesktopShellBinding", "TapOutsideKeyboard",
    "PhoneKeyboardScope",  "ShellModeScope", "UiScale",        "ReduceMotionScope"};

template <typename Key, typename Maker>
void registerMaker(std::map<Key, Maker>& makers, Key key, Maker maker) {
    if (maker) {
        makers[key] = std::move(maker);
    } else {
        makers.erase(key);
    }
}

}  // namespace

QString frameLayerName(FrameLayer layer) {
    return QString::fromLatin1(kLayerNames[static_cast<int>(layer)]);
}

QString frameWrapperName(FrameWrapper wrapper) {
    return QString::fromLatin1(kWrapperNames[static_cast<int>(wrapper)]);
}

void setFrameLayerMaker(FrameLayer layer, LayerMaker maker) {
    registerMaker(layerMakers(), layer, std::move(maker));
}

void setFrameGraphLayerMaker(FrameLayer layer, GraphLayerMaker maker) {
    registerMaker(graphLayerMakers(), layer, std::move(maker));
}

void setFrameWrapperMaker(FrameWrapper wrapper, WrapperMaker maker) {
    registerMaker(wrapperMakers(), wrapper, std::move(maker));
}

bool hasFrameWrapperMaker(FrameWrapper wrapper) {
    return wrapperMakers().count(wrapper) > 0;
}

QWidget* makeNamedPlaceholderPage(const QString& name, const char* titleKey, const char* noteKey,
                                  QWidget* parent) {
    return ui::makeNamedPlaceholderCard(name, titleKey, noteKey, parent);
}

QWidget* makeFrameLayer(FrameLayer layer, QWidget* parent, state::ProviderContainer* graph) {
    if (graph) {
        const auto withGraph = graphLayerMakers().find(layer);
        if (withGraph != graphLayerMakers().end()) return withGraph->second(*graph, parent);
    }
    const auto found = layerMakers().find(layer);
    if (found != layerMakers().end()) return found->second(parent);
    if (layer == FrameLayer::authGate) {
        return ui::makeNamedPlaceholderCard(frameLayerName(layer), i18n::trKey("frame.authGate.title"),
                                            i18n::trKey("frame.authGate.note"), parent);
    }
    auto* overlay = new QWidget(parent);
    overlay->setObjectName(frameLayerName(layer));
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    return overlay;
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

QWidget* makeFrameWrapper(FrameWrapper wrapper, QWidget* child) {
    const auto found = wrapperMakers().find(wrapper);
    if (found != wrapperMakers().end()) return found->second(child);
    return wrapFilling(frameWrapperName(wrapper), child);
}

}  // namespace talemo::app
