#include "features/control/dialogs/control_settings_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "features/control/dialogs/control_settings_parts.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

namespace {

constexpr int kDefaultFieldLength = 253;
constexpr int kDigitsLength = 5;
constexpr int kMaxServerText = 64 * 1024;

int digitsBefore(const QString& text, int at) {
    int n = 0;
    for (int i = 0; i < at && i < text.size(); ++i)
        if (text[i].isDigit() && text[i].unicode() < 0x80) ++n;
    return n;
}

}  // namespace

ui::TextEditValue digitsOnlyEdit(const ui::TextEditValue&, const ui::TextEditValue& next) {
    QString kept;
    kept.reserve(next.text.size());
    for (QChar c : next.text)
        if (c.isDigit() && c.unicode() < 0x80) kept.append(c);
    return {kept, digitsBefore(next.text, next.selectionStart), digitsBefore(next.text, next.selectionEnd)};
}

QStringList settingsMonoFamilies() {
    return {QStringLiteral("JetBrains Mono"),   QStringLiteral("Twemoji"),
            QStringLiteral("Consolas"),         QStringLiteral("Menlo"),
            QStringLiteral("SF Mono"),          QStringLiteral("Roboto Mono"),
            QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
            QStringLiteral("monospace"),        QStringLiteral("Courier New")};
}

SettingsField makeSettingsField(const QString& key, SettingsFieldOptions o, QObject* focusWatcher) {
    ui::InputGroup::Options options;
    options.obscure = o.obscure;
    options.footer = o.note;
    options.fontSize = o.mono ? 13 : 14;
    options.minHeight = 42;
    options.onSubmitted = [commit = o.onCommit](const QString&) {
        if (commit) commit();
    };
    // Refused characters are stripped as typed or pasted, the caret kept; a validator would refuse the
    // whole paste.
    if (o.digits) options.formatter = digitsOnlyEdit;
    // Counted in UTF-16 units, never splitting a surrogate pair.
    options.maxGraphemes = o.maxLength > 0 ? o.maxLength : (o.digits ? kDigitsLength : kDefaultFieldLength);
    options.limitUnit = ui::LimitUnit::utf16;
    QWidget* trailing = nullptr;
    if (!o.unit.isEmpty() || o.trailing) {
        trailing = new QWidget;
        auto* row = new QHBoxLayout(trailing);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        if (!o.unit.isEmpty()) {
            auto style = ui::TextStyle::of(o.mono ? 13 : 14).lines(1).ink(ui::Ink::n400);
            style.mono = o.mono;
            auto* unit = new ui::TextBox(o.unit, style);
            unit->setObjectName(key + QStringLiteral(":unit"));
            row->addWidget(unit, 0, Qt::AlignVCenter);
        }
        if (o.trailing) row->addWidget(o.trailing, 0, Qt::AlignVCenter);
    }
    options.trailing = trailing;
    auto* group = new ui::InputGroup(o.label, options);
    group->setObjectName(key);
    auto* line = qobject_cast<QLineEdit*>(group->field());
    line->setObjectName(key + QStringLiteral(":input"));
    line->setPlaceholderText(o.placeholder);
    if (o.digits) line->setInputMethodHints(Qt::ImhDigitsOnly);
    if (o.mono) {
        QFont f = line->font();
        f.setFamilies(settingsMonoFamilies());
        f.setPixelSize(13);
        line->setFont(f);
    }
    if (o.readOnly) {
        line->setReadOnly(true);
        ui::followScheme(line, [](QWidget* w, const ui::Tokens& t) {
            QPalette p = w->palette();
            p.setColor(QPalette::Text, t.n[3]);
            if (p != w->palette()) w->setPalette(p);
        });
        // A read-only masked text is neither focused nor selected.
        if (o.obscure) line->setFocusPolicy(Qt::NoFocus);
    }
    if (o.obscure) {
        // Masked text is neither copied nor dragged out, and gives assistive technology nothing.
        line->setContextMenuPolicy(Qt::NoContextMenu);
        line->setDragEnabled(false);
        line->setAccessibleName(o.label);
        line->setAccessibleDescription({});
    }
    if (focusWatcher) line->installEventFilter(focusWatcher);
    return {group, line};
}

void setFieldText(QLineEdit* line, const QString& text) {
    if (line && line->text() != text) line->setText(text);
}

// ---- the select

SettingsSelect::SettingsSelect(const QString& key, const QString& label, QVariant value,
                               std::vector<ui::AppSelectOption> options,
                               std::function<void(QVariant)> onChange, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), onChange_(std::move(onChange)) {
    setObjectName(key);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (options_.size() < 2) {
        column->addWidget(new ui::TextBox(label, ui::TextStyle::of(12).lines(1).ink(ui::Ink::n400)));
        auto* box = new QWidget;
        box->setObjectName(key + QStringLiteral(":fixed"));
        box->setMinimumHeight(42);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(14, 0, 12, 0);
        fixed_ = new ui::TextBox({}, ui::TextStyle::of(14).lines(1).ink(ui::Ink::n300));
        row->addWidget(fixed_, 1, Qt::AlignVCenter);
        auto* caret = new ui::AppIcon(ui::AppIconName::caretDown, 14);
        caret->setFixedSize(14, 14);
        caret->setInk(ui::Ink::n500);
        row->addWidget(caret, 0, Qt::AlignVCenter);
        column->addWidget(box);
        // The box's frame, drawn like a field's.
        struct Frame : QObject {
            using QObject::QObject;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Paint) {
                    auto* w = static_cast<QWidget*>(o);
                    QPainter p(w);
                    p.setRenderHint(QPainter::Antialiasing);
                    const ui::Tokens& t = ui::tokensOf(w);
                    p.setPen(QPen(t.n[7], 1));
                    p.setBrush(t.bg);
                    p.drawRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
                }
                return false;
            }
        };
        box->installEventFilter(new Frame(box));
        setValue(value);
        return;
    }
    ui::AppSelectLook look;
    look.fontSize = 14;
    select_ = new ui::AppSelectField(
        value, options_,
        [this](QVariant picked) {
            if (picked.isValid() && onChange_) onChange_(picked);
        },
        label, look);
    select_->setObjectName(key + QStringLiteral(":select"));
    column->addWidget(select_);
}

QString SettingsSelect::shownText() const {
    if (select_) return select_->shownText();
    return fixed_ ? fixed_->text() : QString();
}

void SettingsSelect::setValue(const QVariant& value) {
    if (select_) {
        select_->setValue(value);
        return;
    }
    QString shown = options_.empty() ? QString() : options_.front().label;
    for (const auto& o : options_)
        if (o.value == value) {
            shown = o.label;
            break;
        }
    fixed_->setText(shown);
}

// ---- the switch row

SwitchRow::SwitchRow(const QString& key, const QString& title, const QString& subtitle, bool value,
                     std::function<void(bool)> onChange, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ui::TextBox(title, ui::TextStyle::of(14).ink(ui::Ink::text)));
    texts->addWidget(new ui::TextBox(subtitle, ui::TextStyle::of(12, 400, 1.45).ink(ui::Ink::n400)));
    row->addLayout(texts, 1);
    switch_ = new ui::ClassicSwitch(value, [this](bool on) {
        if (onChange_) onChange_(on);
    });
    switch_->setObjectName(key);
    switch_->setAccessibleName(title);
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    setOnChange(std::move(onChange));
}

void SwitchRow::setValue(bool value) {
    switch_->setValue(value);
}

void SwitchRow::setOnChange(std::function<void(bool)> onChange) {
    onChange_ = std::move(onChange);
    switch_->setEnabled(static_cast<bool>(onChange_));
}

// ---- the check row

QWidget* makeCheckRow(bool wide, QWidget* button, QWidget* result, QWidget* remove) {
    auto* box = new QWidget;
    auto* outer = new QVBoxLayout(box);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (button) {
        row->addWidget(button, 0, Qt::AlignVCenter);
        row->addSpacing(14);
    }
    // The result's place stays while the result is hidden, so that the button keeps its own width.
    auto* place = new QWidget;
    auto* placeRow = new QHBoxLayout(place);
    placeRow->setContentsMargins(0, 0, 0, 0);
    if (result) placeRow->addWidget(result, 1, Qt::AlignVCenter | Qt::AlignLeft);
    row->addWidget(place, 1, Qt::AlignVCenter);
    outer->addLayout(row);
    if (remove) {
        if (wide)
            row->addWidget(remove, 0, Qt::AlignVCenter);
        else
            outer->addWidget(remove, 0, Qt::AlignLeft);
    }
    return box;
}

// ---- the results

TestOk::TestOk(const QString& key, QWidget* parent) : QWidget(parent) {
    setObjectName(key);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* mark = new ui::AppIcon(ui::AppIconName::checkBold, 15);
    mark->setFixedSize(15, 15);
    mark->setColor(ui::tokensOf(this).online);
    row->addWidget(mark, 0, Qt::AlignVCenter);
    text_ = new ui::TextBox({}, ui::TextStyle::of(13, 500).lines(1).ink(ui::Ink::text));
    text_->setObjectName(key + QStringLiteral(":text"));
    row->addWidget(text_, 1, Qt::AlignVCenter);
}

void TestOk::setText(const QString& text) {
    text_->setText(text);
}
QString TestOk::text() const {
    return text_->text();
}

WhereBox::WhereBox(const QString& key, QWidget* parent) : QWidget(parent) {
    setObjectName(key);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    config_ = new QLabel(this);
    config_->setObjectName(key + QStringLiteral(":config"));
    config_->setTextFormat(Qt::PlainText);
    config_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    config_->setWordWrap(true);
    auto mono = ui::TextStyle::of(12.5);
    mono.mono = true;
    config_->setFont(ui::fontFor(mono));
    QPalette pal = config_->palette();
    pal.setColor(QPalette::WindowText, ui::tokensOf(this).n[2]);
    config_->setPalette(pal);
    column->addWidget(config_);
    note_ = new ui::TextBox({}, ui::TextStyle::of(12.5).ink(ui::Ink::n300));
    note_->setObjectName(key + QStringLiteral(":note"));
    column->addWidget(note_);
}

void WhereBox::set(const QString& config, const QString& note) {
    config_->setText(config);
    note_->setText(note);
}

QString WhereBox::config() const {
    return config_->text();
}

void WhereBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    p.setPen(QPen(t.n[7], 1));
    p.setBrush(t.n[8]);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

QString serverText(const QString& text) {
    QString out = text.left(kMaxServerText);
    // The cut never leaves half of a surrogate pair.
    if (out.size() < text.size() && out.back().isHighSurrogate()) out.chop(1);
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != u'\n' && u != u'\t')
            c = QChar(char16_t(0x2400 + u));
        else if (u == 0x7F)
            c = QChar(char16_t(0x2421));
    }
    return out;
}

FailCard::FailCard(const QString& key, const QString& moreLabel, QWidget* parent) : QWidget(parent) {
    setObjectName(key);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    icon_ = new ui::AppIcon(ui::AppIconName::xCircleFill, 18);
    icon_->setFixedSize(18, 18);
    row->addWidget(icon_, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    title_ = new ui::TextBox({}, ui::TextStyle::of(13.5, 600).ink(ui::Ink::text));
    title_->setObjectName(QStringLiteral("control-conn-fail-title"));
    column->addWidget(title_);
    hint_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::n200));
    hint_->setObjectName(QStringLiteral("control-conn-fail-hint"));
    column->addWidget(hint_);
    more_ = settingsTextLink(moreLabel, QStringLiteral("control-conn-more"), [this] {
        // Once shown, the detail stays while the box lives.
        more_->hide();
        detail_->show();
    });
    column->addWidget(more_, 0, Qt::AlignLeft);
    auto style = ui::TextStyle::of(12).ink(ui::Ink::n300);
    style.mono = true;
    detail_ = new ui::TextBox({}, style);
    detail_->setObjectName(QStringLiteral("control-conn-detail"));
    detail_->hide();
    column->addWidget(detail_);
    row->addLayout(column, 1);
}

void FailCard::set(const QString& title, const std::optional<QString>& hint,
                   const std::optional<QString>& detail, bool warn) {
    warn_ = warn;
    icon_->setIcon(warn ? ui::AppIconName::warningFill : ui::AppIconName::xCircleFill);
    const ui::Tokens& t = ui::tokensOf(this);
    icon_->setColor(warn ? t.afk : t.danger);
    title_->setText(serverText(title));
    hint_->setVisible(hint.has_value());
    if (hint) hint_->setText(serverText(*hint));
    const QString d = serverText(detail.value_or(QString()));
    if (d != shownDetail_) {
        // A new detail starts folded.
        shownDetail_ = d;
        detail_->setText(d);
        detail_->hide();
        more_->setVisible(!d.isEmpty());
    }
    update();
}

void FailCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    const QColor tone = warn_ ? t.afk : t.danger;
    QColor ground = tone;
    ground.setAlphaF(0.12);
    QColor line = tone;
    line.setAlphaF(0.5);
    p.setPen(QPen(line, 1));
    p.setBrush(ground);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// ---- the frame

void SettingsFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    p.setPen(QPen(t.n[7], 1));
    p.setBrush(t.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    if (!lines_) return;
    for (QWidget* row : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (row->isVisible() && row->y() > 2)
            p.drawLine(QPointF(1, row->y() + 0.5), QPointF(width() - 1, row->y() + 0.5));
}

// ---- the radio mark

RadioMark::RadioMark(const QString& key, bool selected, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent) {
    setFixedSize(24, 24);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new ui::ChromeButton;
    button_->setObjectName(key);
    button_->setRadius(0);
    button_->setDimWhenDisabled(false);
    button_->setOnState([this](const ui::ChromeState& s) {
        hovered_ = s.hovered;
        update();
    });
    layout->addWidget(button_);
    set(selected, std::move(onTap));
}

void RadioMark::set(bool selected, std::function<void()> onTap) {
    selected_ = selected;
    button_->setOnTap(std::move(onTap));
    button_->setAccessibleName(selected ? QStringLiteral("✓") : QString());
    update();
}

void RadioMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    const QRectF circle(4, 4, 16, 16);
    if (selected_) {
        p.setPen(QPen(t.accent, 5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle.adjusted(2.5, 2.5, -2.5, -2.5));
    } else {
        p.setPen(QPen(hovered_ ? t.n[3] : t.n[6], 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

// ---- the close button

QWidget* makeCloseEsc(const QString& tooltip, std::function<void()> onTap) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* close = new ui::ChromeButton;
    close->setObjectName(QStringLiteral("control-settings-close"));
    close->setFixedSize(36, 36);
    close->setCircle(true);
    close->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.n[6]); });
    close->setTooltip(tooltip);
    auto* x = new ui::AppIcon(ui::AppIconName::x, 16);
    x->setFixedSize(16, 16);
    x->setInk(ui::Ink::n400);
    x->setAttribute(Qt::WA_TransparentForMouseEvents);
    close->contentLayout()->addWidget(x, 0, Qt::AlignCenter);
    close->setOnState(
        [x](const ui::ChromeState& s) { x->setInk(s.hovered ? ui::Ink::text : ui::Ink::n400); });
    close->setOnTap(std::move(onTap));
    column->addWidget(close, 0, Qt::AlignHCenter);
    column->addWidget(
        new ui::TextBox(QStringLiteral("Esc"), ui::TextStyle::of(10.5, 500).lines(1).ink(ui::Ink::n400)), 0,
        Qt::AlignHCenter);
    return box;
}

}  // namespace talemo::control
