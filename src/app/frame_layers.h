#pragma once

// The layers of the root application that later parts of the client fill in, made in one place. Until a
// part registers its maker, each is an empty placeholder widget named after the layer (its objectName), so
// the frame is complete and a later part plugs in without touching it.

#include <QString>

#include "core/state/plug.h"

class QWidget;

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::app {

// Full-window layers of the page stack, bottom to top after the routed page; and the route's page.
enum class FrameLayer {
    authGate,                 // the page of the single route
    streamFullscreenOverlay,  // call screens
    afkReturnedToastHost,     // voice engine
    inAppBannerHost,          // notifications
    incomingCallOverlay,      // call screens
};
inline constexpr FrameLayer kStackOverlays[] = {FrameLayer::streamFullscreenOverlay,
                                                FrameLayer::afkReturnedToastHost, FrameLayer::inAppBannerHost,
                                                FrameLayer::incomingCallOverlay};

// Layers that wrap the whole content, listed from the inside out. The frame's own two wrappers (the
// hidden-window gate and the animation switch) sit inside desktopWindowChrome; shakeLayer holds the window's
// chrome, so a poke shakes the title bar with the rest.
enum class FrameWrapper {
    desktopWindowChrome,
    shakeLayer,
    schemeIconSync,
    desktopShellBinding,
    tapOutsideKeyboard,
    phoneKeyboardScope,
    shellModeScope,
    uiScale,
    reduceMotionScope,
};

QString frameLayerName(FrameLayer layer);
QString frameWrapperName(FrameWrapper wrapper);

// The makers of the layers (the owning part registers one once at start; reset restores the placeholder).
// Without one, a layer is its placeholder; placeholders of overlays let pointer input through.
extern state::PlugTable<FrameLayer, QWidget*(QWidget* parent)> frameLayerMakers;
// Makers that read the account graph of the root application (the route's page: the auth gate); one wins
// over a plain maker when a graph is given to makeFrameLayer.
extern state::PlugTable<FrameLayer, QWidget*(state::ProviderContainer& graph, QWidget* parent)>
    frameGraphLayerMakers;
// Make the wrapper of `child`; the result becomes child's parent and fills its own parent. Without one, a
// placeholder that holds `child` filling it.
extern state::PlugTable<FrameWrapper, QWidget*(QWidget* child)> frameWrapperMakers;

// The registered layer, or its placeholder. With a graph, a graph maker of the layer is used first.
QWidget* makeFrameLayer(FrameLayer layer, QWidget* parent, state::ProviderContainer* graph = nullptr);
// A page that names a screen still to come: a card of the kit centred on it with a title and a note
// (translation keys, read from the window's translator when it paints).
QWidget* makeNamedPlaceholderPage(const QString& name, const char* titleKey, const char* noteKey,
                                  QWidget* parent);
// A plain widget named `name` that holds `child`, filling it.
QWidget* wrapFilling(const QString& name, QWidget* child);

}  // namespace talemo::app
