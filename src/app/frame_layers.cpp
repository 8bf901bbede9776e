#include "app/frame_layers.h"

#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>
#include <map>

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

// The route's page until the accounts part provides it: names itself in the theme's text colour.
class NamedPlaceholderPage : public QWidget {
public:
    explicit NamedPlaceholderPage(const QString& name, QWidget* parent) : QWidget(parent) {
        setObjectName(name);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        QFont font = painter.font();
        font.setPixelSize(20);
        painter.setFont(font);
        painter.drawText(rect(), Qt::AlignCenter, objectName());
    }
};

// Names in the order of the enumerations.
constexpr const char* kLayerNames[] = {"AuthGate", "StreamFullscreenOverlay", "AfkReturnedToastHost",
                                       "InAppBannerHost", "IncomingCallOverlay"};
constexpr const char* kWrapperNames[] = {
    "ShakeLayer",         "DesktopWindowChrome", "SchemeIconSync", "DesktopShellBinding",
    "TapOutsideKeyboard", "PhoneKeyboardScope",  "ShellModeScope", "UiScale",
    "ReduceMotionScope"};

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

QWidget* makeFrameLayer(FrameLayer layer, QWidget* parent, state::ProviderContainer* graph) {
    if (graph) {
        const auto withGraph = graphLayerMakers().find(layer);
        if (withGraph != graphLayerMakers().end()) return withGraph->second(*graph, parent);
    }
    const auto found = layerMakers().find(layer);
    if (found != layerMakers().end()) return found->second(parent);
    if (layer == FrameLayer::authGate) return new NamedPlaceholderPage(frameLayerName(layer), parent);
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
