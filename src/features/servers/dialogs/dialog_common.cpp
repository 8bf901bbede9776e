#include "features/servers/dialogs/dialog_common.h"
#include "features/servers/dialogs/dialog_metrics.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <array>
#include <utility>

#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/error_text.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/error_texts/refusal_texts.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/phone_sheet.h"

namespace talemo::servers::dialogs {

using M = ServerDialogMetrics;

DialogView::DialogView(QWidget* context, ui::Layer& modal, QWidget* parent)
    : ui::Screen(OpenedFrom{context}, parent), modal_(&modal) {
    bindWhenPlaced();
    tr_ = container().read(i18n::translatorProvider);
}

DialogView::~DialogView() = default;

void DialogView::closeDialog() {
    if (modal_) modal_->close();
}

ui::Layer* openDialog(QWidget* context, int width, const std::function<QWidget*(ui::Layer&)>& make) {
    if (platform::isMobileShell(context))
        return ui::openPhoneSheet(context, make, QStringLiteral("dialog-sheet"));
    ui::ModalOptions options;
    options.width = width;
    return ui::openAppModal(context, make, options);
}

ui::Layer* openInviteDialog(QWidget* context, const std::function<QWidget*(ui::Layer&)>& make) {
    if (!platform::isMobileShell(context)) return openDialog(context, 520, make);
    ui::PhoneSheetOptions sheet;
    sheet.maxFraction = 0.9;
    return ui::openPhoneSheet(context, make, QStringLiteral("invite-sheet"), sheet);
}

ErrorLine::ErrorLine(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, M::errorTop, 0, 0);
    text_ = ui::makeModalErrorText({});
    column->addWidget(text_);
    setVisible(false);
}

void ErrorLine::setText(const QString& text) {
    text_->setText(text);
    setVisible(!text.isEmpty());
}

QString ErrorLine::text() const {
    return text_->text();
}

ui::AppButton* makeBackButton(DialogView* dialog, std::function<void()> onBack) {
    auto* button = ui::makeSecondaryButton(dialog->tr().t(i18n::trKey("back")), [dialog, onBack] {
        // The dialog is deleted with its layer: take what runs after the close first.
        const std::function<void()> after = onBack;
        dialog->closeDialog();
        if (after) after();
    });
    button->setObjectName(QStringLiteral("dialog-back"));
    return button;
}

void focusOnOpen(QWidget* dialog, QWidget* field) {
    QPointer<QWidget> guard(field);
    ui::afterNextFrame(dialog, [dialog, guard] {
        if (!guard || platform::isMobileShell(dialog)) return;
        guard->setFocus(Qt::OtherFocusReason);
    });
}

QString serverErrorText(const i18n::Translator& tr, const std::exception_ptr& failure) {
    if (!state::caughtAs<std::exception>(failure)) return tr.t(i18n::trKey("common.error"));
    if (auto link = error_texts::linkFailureText(tr, failure)) return *link;
    const QString text = net::refusalCode(failure);
    if (text.startsWith(QLatin1String("control_")) || text.startsWith(QLatin1String("ssrf_"))) {
        return error_texts::controlErrorText(tr, text);
    }
    static const std::array<std::pair<const char*, const char*>, 9> table{{
        {"grant permissions", i18n::trKey("role.error.grantAbove")},
        {"not a channel permission", i18n::trKey("channel.rights.error.notChannel")},
        {"not a control right", i18n::trKey("control.rights.error.notRight")},
        {"at or above your highest role", i18n::trKey("channel.rights.error.above")},
        {"equal or higher role", i18n::trKey("channel.rights.error.above")},
        {"cannot act on the server owner", i18n::trKey("channel.rights.error.above")},
        {"non-member of this server", i18n::trKey("channel.rights.error.memberGone")},
        {"role from another server", i18n::trKey("channel.rights.error.roleGone")},
        {"channel not found", i18n::trKey("channel.rights.error.channelGone")},
    }};
    const QString lower = text.toLower();
    for (const auto& [needle, key] : table) {
        if (lower.contains(QLatin1String(needle))) return tr.t(key);
    }
    if (auto quarantine = error_texts::quarantineErrorText(tr, failure)) return *quarantine;
    return text;
}

QLineEdit* lineOf(ui::InputGroup* input) {
    return qobject_cast<QLineEdit*>(input->field());
}

namespace {

// Where the caret lands in the shaped text: the shaped length of what lay before it.
int shapedCaret(const QString& text, int caret, const QString& shaped,
                const std::function<QString(const QString&)>& shape) {
    return std::clamp(int(shape(text.left(caret)).size()), 0, int(shaped.size()));
}

class TypingShaper : public QObject {
public:
    TypingShaper(QLineEdit* line, std::function<QString(const QString&)> shape)
        : QObject(line), line_(line), shape_(std::move(shape)) {
        line->installEventFilter(this);
        connect(line, &QLineEdit::textEdited, this, [this](const QString& text) { edited(text); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != line_ || event->type() != QEvent::KeyPress || line_->isReadOnly()) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const QString typed = key->text();
        const bool command = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (command || typed.isEmpty() || !typed.at(0).isPrint()) return false;
        insertShaped(line_, typed, shape_);
        return true;
    }

private:
    void edited(const QString& text) {
        if (busy_) return;
        const QString shaped = shape_(text);
        if (shaped == text) return;
        busy_ = true;
        const int caret = shapedCaret(text, line_->cursorPosition(), shaped, shape_);
        // Replaced through the editor's own edit commands, so the undo history stays.
        line_->selectAll();
        line_->insert(shaped);
        line_->setCursorPosition(caret);
        busy_ = false;
    }

    QLineEdit* line_;
    std::function<QString(const QString&)> shape_;
    bool busy_ = false;
};

}  // namespace

void shapeWhileTyping(QLineEdit* line, std::function<QString(const QString&)> shape) {
    new TypingShaper(line, std::move(shape));
}

void insertShaped(QLineEdit* line, const QString& text, const std::function<QString(const QString&)>& shape) {
    const QString current = line->text();
    int start = line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
    int end = line->hasSelectedText() ? start + int(line->selectedText().size()) : start;
    start = std::clamp(start, 0, int(current.size()));
    end = std::clamp(end, start, int(current.size()));
    const QString before = current.left(start);
    const QString after = current.mid(end);
    const QString shaped = shape(before + text + after);
    // The shaped text keeps what lies around the insertion: insert only the shaped middle.
    if (shaped.startsWith(before) && shaped.endsWith(after) &&
        shaped.size() >= before.size() + after.size()) {
        const QString middle = shaped.mid(before.size(), shaped.size() - before.size() - after.size());
        if (start != end) {
            line->setSelection(start, end - start);
        } else {
            line->setCursorPosition(start);
        }
        if (middle.isEmpty()) {
            if (start != end) line->del();
        } else {
            line->insert(middle);
        }
        return;
    }
    // Otherwise the whole text is replaced, with the caret after the inserted text.
    const int caret = shapedCaret(before + text + after, start + int(text.size()), shaped, shape);
    line->selectAll();
    line->insert(shaped);
    line->setCursorPosition(caret);
}

SwitchRow::SwitchRow(const QString& title, const QString& hint, const QString& key, bool nested,
                     QWidget* parent)
    : ChromeButton(parent), nested_(nested) {
    setObjectName(key + QStringLiteral("-row"));
    setRadius(0);
    auto* row = contentLayout();
    row->setContentsMargins(nested ? M::nestedSwitchIndent : 0,
                            nested ? M::nestedSwitchTop : M::switchPadding, 0, M::switchPadding);
    row->setSpacing(M::switchSpacing);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(M::titleHintGap);
    texts->addWidget(new ui::TextBox(title, ui::TextStyle::of(M::rowTitle, 500).ink(ui::Ink::text)));
    if (!hint.isEmpty()) {
        texts->addWidget(new ui::TextBox(
            hint, ui::TextStyle::of(M::switchHint, 400, M::switchHintLineHeight).ink(ui::Ink::n400)));
    }
    row->addLayout(texts, 1);
    switch_ = new ui::ClassicSwitch(false, nullptr);
    switch_->setObjectName(key);
    switch_->setAccessibleName(title);
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    setFeedback(ui::ChromeFeedback::underlay);
    setGroundOf([](const ui::ChromeState&) { return std::optional<QColor>(); });
}

void SwitchRow::setValue(bool value, std::function<void(bool)> onChanged) {
    value_ = value;
    onChanged_ = std::move(onChanged);
    switch_->setValue(value);
    if (onChanged_) {
        auto run = [this] {
            if (onChanged_) onChanged_(!value_);
        };
        switch_->setOnTap(run);
        setOnTap(run);
        setCursor(Qt::PointingHandCursor);
    } else {
        switch_->setOnTap(nullptr);
        setOnTap(nullptr);
        unsetCursor();
    }
    setDimWhenDisabled(false);
}

void SwitchRow::paintEvent(QPaintEvent* event) {
    ChromeButton::paintEvent(event);
    QPainter p(this);
    const ui::Tokens& t = ui::tokensOf(this);
    if (nested_) {
        p.fillRect(QRectF(M::nestedGuideLeft, 0, M::nestedGuideWidth, height()), t.divider);
        return;
    }
    p.fillRect(QRectF(0, 0, width(), 1), t.divider);
    p.fillRect(QRectF(0, height() - 1, width(), 1), t.divider);
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

bool featureServed(state::ProviderContainer& container, const char* name) {
    return container.read(net::gatewayConnectionProvider).features.contains(QString::fromLatin1(name));
}

ui::TextBox* makeSettingsCaption(const QString& text) {
    auto* caption = new ui::TextBox(
        text, ui::TextStyle::of(M::captionText, 600).spacing(M::captionSpacing).caps().ink(ui::Ink::n400));
    caption->setContentsMargins(0, M::captionTop, 0, 0);
    return caption;
}

}  // namespace talemo::servers::dialogs
