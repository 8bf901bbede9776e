#include "app/frame_layers.h"

#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <map>

#include "core/i18n/translator.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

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

// The route's page until the accounts part provides it: a card of the kit centred on the page that names
// the screen (texts of the window's translator, colours of its tokens at paint time).
class NamedPlaceholderPage : public QWidget {
public:
    NamedPlaceholderPage(const QString& name, const char* titleKey, const char* noteKey, QWidget* parent)
        : QWidget(parent), titleKey_(titleKey), noteKey_(noteKey) {
        setObjectName(name);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Env& env = ui::envOf(this);
        const ui::Tokens& tokens = env.tokens();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card = cardRect();
        ui::paintRingShadow(painter, card, kRadius, tokens.panelShadow);
        ui::paintRoundedBox(painter, card, kRadius, tokens.surface, tokens.divider);
        const QRectF inner = card.adjusted(kPadding, kPadding, -kPadding, -kPadding);
        const QString title = env.text(titleKey_);
        const qreal titleHeight = ui::measureText(title, titleStyle(), inner.width()).height();
        ui::paintText(painter, QRectF(inner.topLeft(), QSizeF(inner.width(), titleHeight)), title,
                      titleStyle(), tokens.text);
        ui::paintText(painter, inner.adjusted(0, titleHeight + kGap, 0, 0), env.text(noteKey_), noteStyle(),
                      tokens.step(300));
    }

private:
    // The card's box in the page.
    QRectF cardRect() const {
        const ui::Env& env = ui::envOf(this);
        const qreal inner = std::min<qreal>(kCardWidth, width() - 2 * kMargin) - 2 * kPadding;
        const qreal textHeight = ui::measureText(env.text(titleKey_), titleStyle(), inner).height() + kGap +
                                 ui::measureText(env.text(noteKey_), noteStyle(), inner).height();
        const QSizeF size(inner + 2 * kPadding, textHeight + 2 * kPadding);
        return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    }

    static constexpr qreal kCardWidth = 380, kMargin = 24, kPadding = 24, kGap = 8, kRadius = 12;
    static ui::TextStyle titleStyle() { return ui::TextStyle::of(19, 500).aligned(Qt::AlignHCenter); }
    static ui::TextStyle noteStyle() { return ui::TextStyle::of(14, 400, 1.4).aligned(Qt::AlignHCenter); }

    const char* titleKey_;
    const char* noteKey_;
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

QWidget* makeNamedPlaceholderPage(const QString& name, const char* titleKey, const char* noteKey,
                                  QWidget* parent) {
    return new NamedPlaceholderPage(name, titleKey, noteKey, parent);
}

QWidget* makeFrameLayer(FrameLayer layer, QWidget* parent, state::ProviderContainer* graph) {
    if (graph) {
        const auto withGraph = graphLayerMakers().find(layer);
        if (withGraph != graphLayerMakers().end()) return withGraph->second(*graph, parent);
    }
    const auto found = layerMakers().find(layer);
    if (found != layerMakers().end()) return found->second(parent);
    if (layer == FrameLayer::authGate) {
        return new NamedPlaceholderPage(frameLayerName(layer), i18n::trKey("frame.authGate.title"),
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
