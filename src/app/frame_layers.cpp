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

}  // namespace

QString frameLayerName(FrameLayer layer) {
    switch (layer) {
        case FrameLayer::authGate:
            return QStringLiteral("AuthGate");
        case FrameLayer::streamFullscreenOverlay:
            return QStringLiteral("StreamFullscreenOverlay");
        case FrameLayer::afkReturnedToastHost:
            return QStringLiteral("AfkReturnedToastHost");
        case FrameLayer::inAppBannerHost:
            return QStringLiteral("InAppBannerHost");
        case FrameLayer::incomingCallOverlay:
            return QStringLiteral("IncomingCallOverlay");
    }
    return {};
}

QString frameWrapperName(FrameWrapper wrapper) {
    switch (wrapper) {
        case FrameWrapper::shakeLayer:
            return QStringLiteral("ShakeLayer");
        case FrameWrapper::desktopWindowChrome:
            return QStringLiteral("DesktopWindowChrome");
        case FrameWrapper::schemeIconSync:
            return QStringLiteral("SchemeIconSync");
        case FrameWrapper::desktopShellBinding:
            return QStringLiteral("DesktopShellBinding");
        case FrameWrapper::tapOutsideKeyboard:
            return QStringLiteral("TapOutsideKeyboard");
        case FrameWrapper::phoneKeyboardScope:
            return QStringLiteral("PhoneKeyboardScope");
        case FrameWrapper::shellModeScope:
            return QStringLiteral("ShellModeScope");
        case FrameWrapper::uiScale:
            return QStringLiteral("UiScale");
        case FrameWrapper::reduceMotionScope:
            return QStringLiteral("ReduceMotionScope");
    }
    return {};
}

void setFrameLayerMaker(FrameLayer layer, LayerMaker maker) {
    if (maker) {
        layerMakers()[layer] = std::move(maker);
    } else {
        layerMakers().erase(layer);
    }
}

void setFrameWrapperMaker(FrameWrapper wrapper, WrapperMaker maker) {
    if (maker) {
        wrapperMakers()[wrapper] = std::move(maker);
    } else {
        wrapperMakers().erase(wrapper);
    }
}

QWidget* makeFrameLayer(FrameLayer layer, QWidget* parent) {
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
