#include "features/control/control_scenarios/scenarios_toolbar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <cmath>

#include "features/control/terminal/terminal_header.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/placement.h"

namespace talemo::control {

namespace {

constexpr int kHeight = 44;
constexpr int kSide = 16;
constexpr int kGap = 16;

// The outlined box of the search field: an icon and the field, its border in the accent colour while the
// field has the focus.
class SearchBox : public QWidget {
public:
    SearchBox(QLineEdit* field, QWidget* parent) : QWidget(parent), field_(field) {
        field->setParent(this);
        icon_ = new ui::AppIcon(ui::AppIconName::search, 14, {}, this);
        icon_->setInk(ui::Ink::n400);
        icon_->setFixedSize(14, 14);
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        icon_->move(8, (height() - 14) / 2);
        field_->setGeometry(30, 0, std::max(0, width() - 38), height());
    }
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        // The field's inks follow the scheme.
        QPalette palette = field_->palette();
        if (palette.color(QPalette::Text) != t.text ||
            palette.color(QPalette::PlaceholderText) != t.step(500)) {
            palette.setColor(QPalette::Text, t.text);
            palette.setColor(QPalette::PlaceholderText, t.step(500));
            field_->setPalette(palette);
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(field_->hasFocus() ? t.accent : t.divider, 1));
        p.setBrush(t.sunken);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }

private:
    QLineEdit* field_;
    ui::AppIcon* icon_;
};

// The count of updates on the workshop icon: the number at size 10, bold, in an accent pill 14 high and at
// least 14 wide.
class UpdatesBadge : public QWidget {
public:
    explicit UpdatesBadge(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("control-workshop-updates-badge"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    void setCount(int count) {
        text_ = QString::number(count);
        setAccessibleName(text_);
        const int w = static_cast<int>(std::ceil(measureText(text_, style(), 1e6).width())) + 6;
        setFixedSize(std::max(14, w), 14);
        update();
    }
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(t.accent);
        p.drawRoundedRect(QRectF(rect()), 7, 7);
        p.setPen(t.step(900));
        p.setFont(ui::fontFor(style()));
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    static ui::TextStyle style() { return ui::TextStyle::of(10, 700); }
    QString text_;
};

// The 1 × 18 line between the filter words and the workshop button.
class BarDivider : public QWidget {
public:
    explicit BarDivider(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("control-scenarios-divider"));
        setFixedSize(1, 18);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ui::tokensOf(this).divider);
    }
};

ui::ChromeButton* squareButton(ui::AppIconName icon, int size, const QString& key, QWidget* parent) {
    auto* b = new ui::ChromeButton(parent);
    b->setObjectName(key);
    b->setRadius(6);
    b->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.divider); });
    auto* i = new ui::AppIcon(icon, 14);
    i->setInk(ui::Ink::n300);
    i->setFixedSize(14, 14);
    b->contentLayout()->setContentsMargins(0, 0, 0, 0);
    b->contentLayout()->addWidget(i, 0, Qt::AlignCenter);
    b->setFixedSize(size, size);
    return b;
}

}  // namespace

ScenariosToolbar::ScenariosToolbar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("control-scenarios-toolbar"));
    setFixedHeight(kHeight);
    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("control-scenarios-search"));
    field_->setFrame(false);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QFont f = ui::fontFor(ui::TextStyle::of(12.5));
    field_->setFont(f);
    field_->setStyleSheet(QStringLiteral("background: transparent;"));
    field_->installEventFilter(this);
    searchBox_ = new SearchBox(field_, this);
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (in_.onQuery) in_.onQuery(text);
    });
    searchButton_ =
        squareButton(ui::AppIconName::search, 30, QStringLiteral("control-scenarios-search-open"), this);
    searchButton_->setOnTap([this] { openSearch(); });
    all_ = new TerminalWord(QString(), kHeight, 0, QString(), 12.5, this);
    all_->setObjectName(QStringLiteral("control-scenarios-filter:all"));
    all_->setOnTap([this] {
        if (in_.onFilter) in_.onFilter(false);
    });
    enabled_ = new TerminalWord(QString(), kHeight, 0, QString(), 12.5, this);
    enabled_->setObjectName(QStringLiteral("control-scenarios-filter:enabled"));
    enabled_->setOnTap([this] {
        if (in_.onFilter) in_.onFilter(true);
    });
    more_ = squareButton(ui::AppIconName::dotsThree, 28, QStringLiteral("control-scenarios-more"), this);
    more_->setOnTap([this] { more(); });
    divider_ = new BarDivider(this);
    divider_->hide();
    // The workshop button: its icon, and 6 after it the label while there is room for it.
    workshop_ = new ui::ChromeButton(this);
    workshop_->setObjectName(QStringLiteral("control-scenarios-workshop"));
    workshop_->setRadius(6);
    workshop_->contentLayout()->setContentsMargins(0, 0, 0, 0);
    workshop_->contentLayout()->setSpacing(6);
    auto* workshopIcon = new ui::AppIcon(ui::AppIconName::puzzlePiece, 14);
    workshopIcon->setInk(ui::Ink::n300);
    workshopIcon->setFixedSize(14, 14);
    workshop_->contentLayout()->addWidget(workshopIcon, 0, Qt::AlignCenter);
    workshopText_ = new ui::TextBox({}, ui::TextStyle::of(12.5).ink(ui::Ink::n300).lines(1));
    workshopText_->setObjectName(QStringLiteral("control-scenarios-workshop-label"));
    workshop_->contentLayout()->addWidget(workshopText_, 0, Qt::AlignVCenter);
    // Icon and label in the strong text colour while hovered.
    workshop_->setOnState([this, workshopIcon](const ui::ChromeState& st) {
        const ui::Ink ink = st.hovered ? ui::Ink::text : ui::Ink::n300;
        workshopIcon->setInk(ink);
        workshopText_->setStyle(workshopText_->style().ink(ink));
    });
    workshop_->hide();
    workshop_->setOnTap([this] {
        if (in_.onWorkshop) in_.onWorkshop();
    });
    updates_ = new ui::ChromeButton(this);
    updates_->setObjectName(QStringLiteral("control-workshop-updates"));
    updates_->setRadius(6);
    updates_->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.divider); });
    updates_->contentLayout()->setContentsMargins(8, 0, 8, 0);
    updatesText_ = new ui::TextBox({}, ui::TextStyle::of(12).ink(ui::Ink::n300).lines(1));
    updatesText_->setObjectName(QStringLiteral("control-workshop-updates-count"));
    updates_->contentLayout()->addWidget(updatesText_, 0, Qt::AlignCenter);
    updates_->setOnTap([this] {
        if (in_.onUpdates) in_.onUpdates();
    });
    updates_->hide();
    badge_ = new UpdatesBadge(this);
    create_ = new ui::ChromeButton(this);
    create_->setObjectName(QStringLiteral("control-scenarios-new"));
    create_->setRadius(6);
    create_->setBackgroundOf([](const ui::Tokens& t) { return std::optional<QColor>(t.accent); });
    create_->contentLayout()->setContentsMargins(12, 0, 12, 0);
    createText_ = new ui::TextBox({}, ui::TextStyle::of(12.5, 600).ink(ui::Ink::n900).lines(1));
    create_->contentLayout()->addWidget(createText_, 0, Qt::AlignCenter);
    auto* plus = new ui::AppIcon(ui::AppIconName::plus, 14);
    plus->setInk(ui::Ink::n900);
    plus->setFixedSize(14, 14);
    createPlus_ = plus;
    create_->contentLayout()->addWidget(plus, 0, Qt::AlignCenter);
    create_->setOnTap([this] {
        if (in_.onCreate) in_.onCreate();
    });
}

void ScenariosToolbar::setInputs(Inputs inputs) {
    in_ = std::move(inputs);
    field_->setPlaceholderText(in_.searchHint);
    searchButton_->setTooltip(in_.searchHint);
    all_->setLabel(in_.allLabel);
    all_->setCount(in_.allCount);
    all_->setOn(!in_.onlyEnabled);
    enabled_->setLabel(in_.enabledLabel);
    enabled_->setCount(in_.enabledCount);
    enabled_->setOn(in_.onlyEnabled);
    more_->setTooltip(in_.moreTip);
    workshopText_->setText(in_.workshopLabel);
    updatesText_->setText(in_.updatesLabel);
    static_cast<UpdatesBadge*>(badge_)->setCount(in_.updateCount);
    if (in_.createLabel) createText_->setText(QStringLiteral("+ ") + *in_.createLabel);
    relayout();
}

QString ScenariosToolbar::query() const {
    return field_->text();
}

void ScenariosToolbar::resizeEvent(QResizeEvent*) {
    relayout();
}

void ScenariosToolbar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ui::Tokens& t = ui::tokensOf(this);
    p.fillRect(rect(), t.bg);
    p.fillRect(QRect(0, height() - 1, width(), 1), t.divider);
}

void ScenariosToolbar::relayout() {
    // The measured parts: the filter words as drawn, the other widths rounded up to whole pixels.
    const double filters = TerminalWord::widthOf(in_.allLabel, !in_.onlyEnabled, in_.allCount) + kGap +
                           TerminalWord::widthOf(in_.enabledLabel, in_.onlyEnabled, in_.enabledCount);
    const bool withMore = in_.uploadLabel.has_value() || in_.publishSetLabel.has_value();
    const double more = withMore ? 28 : 0;
    const double create =
        in_.createLabel
            ? std::ceil(measureText(QStringLiteral("+ ") + *in_.createLabel, ui::TextStyle::of(12.5, 600)) +
                        24)
            : 0;
    const bool withWorkshop = static_cast<bool>(in_.onWorkshop);
    const double workshop =
        withWorkshop ? std::ceil(measureText(in_.workshopLabel, ui::TextStyle::of(12.5), 1e6).width() + 20)
                     : 0;
    const double chip =
        withWorkshop && in_.updateCount > 0
            ? std::ceil(measureText(in_.updatesLabel, ui::TextStyle::of(12), 1e6).width() + 18)
            : 0;
    const double limit = width() - 2 * kSide - 1;
    const ToolbarFit first = toolbarFit(create, more, 30, chip, limit, filters, workshop);
    const bool opened = !first.search && open_;
    const double search = opened ? 200 : 30;
    fit_ = toolbarFit(create, more, search, chip, limit, filters, workshop);
    // The filter words give way when even the drawn layout needs more than the bar has: an open field
    // pushes them out, and a bar too narrow for every folded part drops them rather than overlap.
    filtersHidden_ = toolbarNeed(fit_, create, more, search, chip, filters, workshop) > limit;

    const auto centre = [](int h) { return (kHeight - h) / 2; };
    // The right end first: the create button, then the more button, left of it.
    int right = width() - kSide;
    create_->setVisible(in_.createLabel.has_value());
    if (in_.createLabel) {
        const int w = fit_.create ? static_cast<int>(create) : 28;
        createText_->setVisible(fit_.create);
        createPlus_->setVisible(!fit_.create);
        create_->setTooltip(fit_.create ? QString() : *in_.createLabel);
        create_->contentLayout()->setContentsMargins(fit_.create ? 12 : 0, 0, fit_.create ? 12 : 0, 0);
        create_->setGeometry(right - w, centre(28), w, 28);
        right -= w + kGap;
    }
    more_->setVisible(withMore);
    if (withMore) {
        more_->setGeometry(right - 28, centre(28), 28, 28);
        right -= 28 + kGap;
    }
    // Then from the left: the search part, the filter words, the divider, the workshop button and the chip.
    int x = kSide;
    if (fit_.search) {
        searchButton_->hide();
        searchBox_->show();
        searchBox_->setGeometry(x, centre(30), 218, 30);
        x += 218 + kGap;
    } else if (opened) {
        searchButton_->hide();
        searchBox_->show();
        const int room = std::max(60, std::min(200, right - x));
        searchBox_->setGeometry(x, centre(28), room, 28);
        x += room + kGap;
    } else {
        searchBox_->hide();
        searchButton_->show();
        searchButton_->setGeometry(x, centre(30), 30, 30);
        x += 30 + kGap;
    }
    all_->setVisible(!filtersHidden_);
    enabled_->setVisible(!filtersHidden_);
    if (!filtersHidden_) {
        const int wa =
            static_cast<int>(std::ceil(TerminalWord::widthOf(in_.allLabel, !in_.onlyEnabled, in_.allCount)));
        const int we = static_cast<int>(
            std::ceil(TerminalWord::widthOf(in_.enabledLabel, in_.onlyEnabled, in_.enabledCount)));
        all_->setGeometry(x, 0, wa, kHeight);
        x += wa + kGap;
        enabled_->setGeometry(x, 0, we, kHeight);
        x += we + kGap;
    }
    // Whatever still does not fit left of the more button is left out rather than drawn over it.
    const auto fits = [&](int w) { return x + w <= right; };
    const bool withDivider = withWorkshop && fits(1);
    divider_->setVisible(withDivider);
    if (withDivider) {
        divider_->move(x, centre(18));
        x += 1 + kGap;
    }
    const int workshopW = fit_.workshop ? static_cast<int>(workshop) : 28;
    const bool workshopShown = withDivider && fits(workshopW);
    workshop_->setVisible(workshopShown);
    workshopText_->setVisible(fit_.workshop);
    workshop_->setTooltip(fit_.workshop ? QString() : in_.workshopLabel);
    const bool withBadge = workshopShown && in_.updateCount > 0 && !fit_.updates;
    badge_->setVisible(withBadge);
    if (workshopShown) {
        workshop_->setGeometry(x, centre(28), workshopW, 28);
        // 1 px above the square's top and 4 px beyond its right edge.
        if (withBadge) {
            badge_->move(x + 28 + 4 - badge_->width(), centre(28) - 1);
            badge_->raise();
        }
        x += workshopW + kGap;
    }
    const bool withChip = workshopShown && chip > 0 && fit_.updates && fits(static_cast<int>(chip));
    updates_->setVisible(withChip);
    if (withChip) updates_->setGeometry(x, centre(22), static_cast<int>(chip), 22);
}

void ScenariosToolbar::openSearch() {
    open_ = true;
    relayout();
    QPointer<QLineEdit> field(field_);
    QTimer::singleShot(0, this, [field] {
        if (field && field->isVisible()) field->setFocus(Qt::OtherFocusReason);
    });
}

void ScenariosToolbar::closeSearch() {
    field_->clear();
    open_ = false;
    relayout();
}

bool ScenariosToolbar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            if (open_)
                closeSearch();
            else
                field_->clear();
            return true;
        }
        if (event->type() == QEvent::FocusOut) {
            if (open_ && field_->text().isEmpty()) {
                open_ = false;
                QTimer::singleShot(0, this, [this] { relayout(); });
            }
            searchBox_->update();
        }
        if (event->type() == QEvent::FocusIn) searchBox_->update();
    }
    return QWidget::eventFilter(watched, event);
}

void ScenariosToolbar::more() {
    if (!in_.uploadLabel && !in_.publishSetLabel) return;
    ui::MenuOptions options;
    options.anchorRect = ui::globalRectOf(more_);
    options.width = 240;
    const std::optional<QString> upload = in_.uploadLabel;
    const std::function<void()> onUpload = in_.onUpload;
    const std::optional<QString> publish = in_.publishSetLabel;
    const std::function<void()> onPublish = in_.onPublishSet;
    ui::openAdaptiveMenu(
        this,
        [upload, onUpload, publish, onPublish](ui::Layer& menu) {
            ui::Layer* layer = &menu;
            std::vector<QWidget*> rows;
            const auto item = [&](const QString& label, std::function<void()> act, ui::AppIconName icon,
                                  const char* key) {
                rows.push_back(ui::contextMenuItem(ui::MenuItem{.label = label,
                                                                .onTap =
                                                                    [layer, act] {
                                                                        layer->close();
                                                                        if (act) act();
                                                                    },
                                                                .icon = icon,
                                                                .key = QString::fromLatin1(key)}));
            };
            if (upload) item(*upload, onUpload, ui::AppIconName::uploadSimple, "control-scenarios-upload");
            if (publish)
                item(*publish, onPublish, ui::AppIconName::shareFat, "control-scenarios-publish-set");
            return rows;
        },
        options);
}

}  // namespace talemo::control
