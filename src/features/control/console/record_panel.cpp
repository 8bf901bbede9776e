#include "features/control/console/record_panel.h"

#include <QHBoxLayout>
#include <QPainter>

#include "features/control/control_grounds.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

namespace {

ui::ChromeButton* panelButton(QWidget* parent, const char* key, ui::AppIconName icon) {
    auto* b = new ui::ChromeButton(parent);
    b->setObjectName(QString::fromLatin1(key));
    b->setFocusPolicy(Qt::NoFocus);
    b->setRadius(6);
    b->setFixedSize(24, 24);
    auto* i = new ui::AppIcon(icon, 14);
    i->setFixedSize(14, 14);
    i->setInk(ui::Ink::n300);
    b->contentLayout()->setContentsMargins(5, 0, 5, 0);
    b->contentLayout()->addWidget(i, 0, Qt::AlignCenter);
    return b;
}

}  // namespace

ConsoleRecordPanel::ConsoleRecordPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("control-record-panel"));
    setFixedSize(1 + 24 + 1 + 24 + 1, 26);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(1);
    copy_ = panelButton(this, "control-record-copy", ui::AppIconName::copy);
    show_ = panelButton(this, "control-record-show", ui::AppIconName::chatCircle);
    more_ = panelButton(this, "control-record-more", ui::AppIconName::dotsThree);
    row->addWidget(copy_);
    row->addWidget(show_);
    row->addWidget(more_);
    show_->hide();
    show_->setOnTap([this] {
        if (onShow) onShow();
    });
    copy_->setOnTap([this] {
        if (onCopy) onCopy();
    });
    more_->setOnTap([this] {
        if (onMore && more_->width() > 0) onMore(QRect(more_->mapToGlobal(QPoint(0, 0)), more_->size()));
    });
    hide();
}

void ConsoleRecordPanel::setShowOffered(bool offered) {
    if (show_->isVisibleTo(this) == offered) return;
    show_->setVisible(offered);
    setFixedSize(1 + (offered ? 3 : 2) * 25, 26);
}

void ConsoleRecordPanel::setTranslator(const i18n::Translator& tr) {
    copy_->setTooltip(tr.t("control.feed.copy"));
    show_->setTooltip(tr.t("control.feed.showInChannel"));
    more_->setTooltip(tr.t("control.header.more"));
}

void ConsoleRecordPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    p.setPen(QPen(t.step(700), 1));
    p.setBrush(QColor::fromRgba(ControlGrounds::of(t.steps()).card));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
}

}  // namespace talemo::control
