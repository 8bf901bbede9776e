#include "shared/widgets/page_layer.h"

#include <QKeyEvent>
#include <QPainter>

#include "shared/widgets/kit/tokens.h"

namespace talemo::ui {

PageLayer::PageLayer(QString name, bool trapsFocus) : Layer(std::move(name), trapsFocus) {}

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
