#include "shared/widgets/page_layer.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <utility>

#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::ui {

PageLayer::PageLayer(QString name, bool trapsFocus) : Layer(std::move(name), trapsFocus) {
    // Filled with the ground everywhere (paintEvent): the window under the page needs no painting.
    setOpaque(true);
}

PageLayer::~PageLayer() = default;

void PageLayer::fadeIn() {
    setClosingFade(kShortTransition);
    if (reducedMotion()) return;
    // What the window showed fades out over the page, which is drawn as it is under it: a full-window page
    // of hundreds of widgets is not painted into a picture of its own for every frame of the fade.
    if (fadeOverShownPicture(kShortTransition)) return;
    // Drawn translucent meanwhile: the window under it paints again until the page is whole.
    setOpaque(false);
    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(0);
    setGraphicsEffect(fade);
    fadeIn_ = std::make_unique<Tween>([this](double v) {
        if (v >= 1) {
            setGraphicsEffect(nullptr);
            setOpaque(true);
        } else if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect()))
            effect->setOpacity(v);
    });
    fadeIn_->start(0, 1, kShortTransition);
}

void PageLayer::back() {
    close();
}

void PageLayer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), tokensOf(this).bg);
}

void PageLayer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        back();
        event->accept();
        return;
    }
    Layer::keyPressEvent(event);
}

}  // namespace talemo::ui
