#include "shared/widgets/modal.h"

#include <algorithm>

#include <QApplication>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/platform/window_state.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/surfaces.h"

namespace talemo::ui {

namespace {

// The dialog card: surface, 1-pixel border n800, radius 16.
class ModalCard : public QWidget {
public:
    explicit ModalCard(QWidget* parent) : QWidget(parent) {
        setObjectName("app-modal");
        setAttribute(Qt::WA_StyledBackground, false);
    }
    QWidget* content = nullptr;  // the padded content, measured for the card's height
    QWidget* footer = nullptr;   // the padded pinned footer under the scroll view, if any
    QWidget* header = nullptr;   // the padded pinned header above the scroll view, if any

protected:
    void paintEvent(QPaintEvent*) override {
        const Tokens& t = tokensOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(t.step(800), 1));
        painter.setBrush(t.surface);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15.5, 15.5);
    }
};

class ModalLayer : public Layer {
public:
    ModalLayer(ModalOptions options) : Layer(QStringLiteral("app-modal")), options_(options) {}

    void setCard(ModalCard* card) { card_ = card; }
    void setWidth(int width) {
        if (options_.width == width) return;
        options_.width = width;
        place();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Tokens& t = tokensOf(this);
        QPainter painter(this);
        painter.fillRect(rect(), tint(t.bg, 0.7));
        if (card_) paintRingShadow(painter, QRectF(card_->geometry()), 16, t.panelShadow);
    }
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (card_ && card_->geometry().contains(event->position().toPoint())) return;
        if (options_.dismissible && !held()) close();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && held()) {
            event->accept();
            return;
        }
        Layer::keyPressEvent(event);
    }
    void resizeEvent(QResizeEvent*) override { place(); }
    void showEvent(QShowEvent*) override { place(); }
    // Content that changes its height later (a loading box giving way to what it loaded) re-places the card.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (card_ &&
            (watched == card_->content || (card_->footer && watched == card_->footer) ||
             (card_->header && watched == card_->header)) &&
            event->type() == QEvent::LayoutRequest)
            place();
        return Layer::eventFilter(watched, event);
    }

private:
    bool held() const { return options_.heldOpen && *options_.heldOpen; }
    void place() {
        if (!card_) return;
        const int room = std::max(0, width() - 32);
        const int w = std::min(options_.width, room);
        int maxH = std::max(0, height() - 32);
        if (options_.maxHeight) maxH = std::min(maxH, *options_.maxHeight);
        card_->setFixedWidth(w);
        QWidget* content = card_->content;
        const auto heightOf = [w](QWidget* part) {
            if (!part) return 0;
            return part->hasHeightForWidth() ? part->heightForWidth(w) : part->sizeHint().height();
        };
        const int wanted = heightOf(content) + heightOf(card_->footer) + heightOf(card_->header);
        const int h = std::min(wanted, maxH);
        const QRect next((width() - w) / 2, (height() - h) / 2, w, h);
        // Content that only changed inside (a line typed) leaves the card where it is: nothing under the
        // layer is painted again then.
        if (card_->geometry() == next && card_->isVisible()) return;
        card_->setGeometry(next);
        // The shadow around the card is the layer's: drawn again where the card is now.
        update();
    }
    ModalOptions options_;
    ModalCard* card_ = nullptr;
};

constexpr const char* kPinnedFooter = "talemoPinnedFooter";
constexpr const char* kPinnedHeader = "talemoPinnedHeader";

QWidget* takePinned(Layer& layer, const char* which) {
    auto* part = qobject_cast<QWidget*>(layer.property(which).value<QObject*>());
    layer.setProperty(which, QVariant());
    return part;
}

// Keeps the focused field of the scrolled content in view when the view gets shorter (a pinned reason line
// appearing under it while the user types). The room around the editor takes in the box drawn around it.
constexpr int kFocusRoom = 20;
struct FocusInView : QObject {
    QScrollArea* scroll = nullptr;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::Resize) return false;
        const auto* resize = static_cast<QResizeEvent*>(e);
        if (resize->size().height() >= resize->oldSize().height()) return false;
        QWidget* focused = QApplication::focusWidget();
        if (!focused || !scroll->widget() || !scroll->widget()->isAncestorOf(focused)) return false;
        // After the scroll area has taken its new height (its scroll range follows the resize).
        QTimer::singleShot(0, scroll,
                           [area = QPointer<QScrollArea>(scroll), field = QPointer<QWidget>(focused)] {
                               if (area && field && area->widget() && area->widget()->isAncestorOf(field))
                                   area->ensureWidgetVisible(field, 0, kFocusRoom);
                           });
        return false;
    }
};

TextBox* textBox(const QString& text, const TextStyle& style, const char* key = nullptr) {
    auto* box = new TextBox(text, style);
    if (key) box->setObjectName(key);
    return box;
}

}  // namespace

void pinAppModalFooter(Layer& layer, QWidget* footer) {
    layer.setProperty(kPinnedFooter, QVariant::fromValue(static_cast<QObject*>(footer)));
}

void pinAppModalHeader(Layer& layer, QWidget* header) {
    layer.setProperty(kPinnedHeader, QVariant::fromValue(static_cast<QObject*>(header)));
}

void setAppModalWidth(Layer* layer, int width) {
    if (auto* modal = dynamic_cast<ModalLayer*>(layer)) modal->setWidth(width);
}

Layer* openAppModal(QWidget* context, const std::function<QWidget*(Layer&)>& builder, ModalOptions options) {
    // The phone shell shows a modal as a bottom sheet unless it asks for the dialog; width, close button and
    // padding are the desktop's.
    if (platform::isMobileShell(context) && !options.dialogOnPhone) {
        PhoneSheetOptions sheet;
        sheet.dismissible = options.dismissible;
        // A pinned header goes above the content inside the sheet, a pinned footer follows it.
        const auto withFooter = [builder](Layer& l) -> QWidget* {
            QWidget* content = builder(l);
            QWidget* header = takePinned(l, kPinnedHeader);
            QWidget* footer = takePinned(l, kPinnedFooter);
            if (!footer && !header) return content;
            auto* all = new QWidget;
            auto* column = new QVBoxLayout(all);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            if (header) column->addWidget(header);
            column->addWidget(content);
            if (footer) column->addWidget(footer);
            return all;
        };
        Layer* layer = openPhoneSheet(context, withFooter, QStringLiteral("app-modal"), sheet);
        if (options.heldOpen) {
            // While held, Escape and presses on the sheet's barrier do nothing.
            struct Hold : QObject {
                std::shared_ptr<bool> held;
                bool eventFilter(QObject* watched, QEvent* e) override {
                    if (!*held) return false;
                    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
                        return true;
                    return e->type() == QEvent::MouseButtonPress && watched == parent();
                }
            };
            // A drag of the sheet down springs back instead of closing it.
            if (auto* page = dynamic_cast<BottomSheetPage*>(layer)) page->heldOpen = options.heldOpen;
            auto* hold = new Hold;
            hold->held = options.heldOpen;
            hold->setParent(layer);
            layer->installEventFilter(hold);
        }
        return layer;
    }
    Env& env = envOf(context);
    auto* layer = new ModalLayer(options);
    auto* card = new ModalCard(layer);
    layer->setCard(card);
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(card);
    ui::makePlainScroll(scroll);
    scroll->setAutoFillBackground(false);
    styleThinScrollBar(scroll->verticalScrollBar(), env.tokens().step(700));
    auto* padded = new QWidget;
    padded->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(padded);
    column->setContentsMargins(options.contentPadding);
    column->addWidget(builder(*layer));
    QWidget* pinned = takePinned(*layer, kPinnedFooter);
    QWidget* pinnedHeader = takePinned(*layer, kPinnedHeader);
    column->setContentsMargins(options.contentPadding.left(), pinnedHeader ? 0 : options.contentPadding.top(),
                               options.contentPadding.right(), pinned ? 0 : options.contentPadding.bottom());
    scroll->setWidget(padded);
    auto* focusInView = new FocusInView;
    focusInView->scroll = scroll;
    focusInView->setParent(scroll);
    scroll->viewport()->installEventFilter(focusInView);
    padded->setAutoFillBackground(false);  // setWidget turns it on
    card->content = padded;
    padded->installEventFilter(layer);
    stack->setSpacing(0);
    // A pinned part keeps its height above or under the scroll view, which takes what is left of the card.
    const auto pad = [&](QWidget* part, const char* name, bool above) {
        auto* padWidget = new QWidget(card);
        padWidget->setObjectName(name);
        padWidget->setAutoFillBackground(false);
        padWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* padColumn = new QVBoxLayout(padWidget);
        padColumn->setContentsMargins(options.contentPadding.left(), above ? options.contentPadding.top() : 0,
                                      options.contentPadding.right(),
                                      above ? 0 : options.contentPadding.bottom());
        padColumn->addWidget(part);
        padWidget->installEventFilter(layer);
        stack->addWidget(padWidget, 0);
        return padWidget;
    };
    // The close button sits on a pinned header.
    if (pinnedHeader) card->header = pad(pinnedHeader, "app-modal-header", true);
    stack->addWidget(scroll, 1);
    if (pinned) card->footer = pad(pinned, "app-modal-footer", false);
    if (options.closeButton) {
        auto* close = new ChromeButton(card);
        close->setObjectName("app-modal-close");
        close->setRadius(8);
        close->setFixedSize(36, 36);
        close->setOnTap([layer, held = options.heldOpen] {
            if (!held || !*held) layer->close();
        });
        auto* icon = new AppIcon(AppIconName::x, 18);
        close->contentLayout()->addWidget(icon, 0, Qt::AlignCenter);
        close->setOnState([close, icon](const ChromeState& s) {
            const Tokens& t = tokensOf(close);
            icon->setColor((s.hovered || s.pressed) && !s.active ? t.text : t.step(400));
        });
        // Placed at the content padding's top-right corner, above the scroll view.
        auto placeClose = [card, close, options] {
            close->move(card->width() - options.contentPadding.right() - close->width(),
                        options.contentPadding.top());
            close->raise();
        };
        struct Follower : QObject {
            std::function<void()> f;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Resize) f();
                return false;
            }
        };
        auto* follower = new Follower;
        follower->setParent(card);
        follower->f = placeClose;
        card->installEventFilter(follower);
    }
    env.layers().push(layer);
    return layer;
}

ModalHeader::ModalHeader(const QString& title, const QString& subtitle, std::optional<int> gap,
                         QWidget* parent)
    : QWidget(parent) {
    setObjectName("modal-header");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 36, gap.value_or(18));
    column->setSpacing(4);
    setMinimumHeight(36);
    column->addWidget(textBox(title, TextStyle::of(19, 500, 1.55).ink(Ink::text), "modal-title"));
    if (!subtitle.isEmpty()) column->addWidget(textBox(subtitle, TextStyle::of(13, 400, 1.5).ink(Ink::n400)));
}

ModalBody::ModalBody(QWidget* child, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(child);
}

ModalBody::ModalBody(const QString& text, QWidget* parent)
    : ModalBody(textBox(text, TextStyle::of(14, 400, 1.55).ink(Ink::n300), "modal-body"), parent) {}

ModalFooter::ModalFooter(const std::vector<QWidget*>& children, QWidget* parent)
    : QWidget(parent), children_(children) {
    setObjectName("modal-footer");
    for (QWidget* child : children) {
        if (auto* button = dynamic_cast<AppButton*>(child); button && isMainKind(button->kind()))
            hasMain_ = true;
    }
    for (QWidget* child : children) {
        if (auto* button = dynamic_cast<AppButton*>(child);
            button && button->property("talemo.secondaryAuto").toBool()) {
            button->setKind(hasMain_ ? AppButtonKind::text : AppButtonKind::outline);
        }
        child->setParent(this);
    }
    box_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    arrange();
}

bool ModalFooter::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The shell mode is known once the footer sits in its modal.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) arrange();
    return handled;
}

void ModalFooter::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void ModalFooter::arrange() {
    if (!box_) return;
    const bool phone = platform::isMobileShell(this);
    const int gap = phone ? 8 : 10;
    bool stack = false;
    if (phone && children_.size() >= 2) {
        const int n = static_cast<int>(children_.size());
        const double slot = (width() - gap * (n - 1)) / static_cast<double>(n);
        for (QWidget* child : children_) {
            const auto* button = dynamic_cast<const AppButton*>(child);
            if (button && button->leastWidth() > slot) stack = true;
        }
    }
    const int form = !phone ? 0 : stack ? 2 : 1;
    if (form == arrangedFor_) return;
    arrangedFor_ = form;
    stacked_ = stack;
    while (QLayoutItem* item = box_->takeAt(0)) delete item;
    box_->setContentsMargins(0, phone ? 16 : 20, 0, 0);
    box_->setSpacing(gap);
    box_->setDirection(stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    if (!phone) box_->addStretch(1);
    std::vector<QWidget*> order = children_;
    if (stack) {
        // The main buttons first, then the others, each group in its given order.
        std::stable_partition(order.begin(), order.end(), [](QWidget* child) {
            const auto* button = dynamic_cast<const AppButton*>(child);
            return button && isMainKind(button->kind());
        });
    }
    for (QWidget* child : order) {
        QSizePolicy policy = child->sizePolicy();
        if (phone) {
            if (!child->property("talemo.footerPolicy").isValid())
                child->setProperty("talemo.footerPolicy", QVariant::fromValue(policy));
            policy.setHorizontalPolicy(QSizePolicy::Ignored);
        } else if (const QVariant kept = child->property("talemo.footerPolicy"); kept.isValid()) {
            policy = kept.value<QSizePolicy>();
        }
        child->setSizePolicy(policy);
        box_->addWidget(child, phone && !stack ? 1 : 0);
    }
}

TextBox* makeModalFieldLabel(const QString& text) {
    auto* box = textBox(text, TextStyle::of(12, 400, 1.55).ink(Ink::n400), "modal-field-label");
    box->setContentsMargins(0, 0, 0, 6);
    return box;
}

TextBox* makeModalErrorText(const QString& text) {
    return textBox(text, TextStyle::of(12.5, 400, 1.55).ink(Ink::dangerInk), "modal-error");
}

}  // namespace talemo::ui
