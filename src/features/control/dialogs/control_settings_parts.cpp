#include "features/control/dialogs/control_settings_parts.h"

#include <QBoxLayout>

#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"

namespace talemo::control {

ui::AppButton::Options outlinedButton(std::optional<ui::AppIconName> icon) {
    ui::AppButton::Options o;
    o.kind = ui::AppButtonKind::outline;
    o.size = ui::AppButtonSize::medium;
    o.icon = icon;
    return o;
}

ui::ToastOptions successToast() {
    ui::ToastOptions o;
    o.kind = ui::StatusToastKind::success;
    return o;
}

namespace {

// A small text button keyed `key` whose label reads in `rest` and in `hover` under the pointer.
ui::ChromeButton* textButton(const QString& label, const QString& key, ui::Ink rest, ui::Ink hover) {
    auto* link = new ui::ChromeButton;
    link->setObjectName(key);
    link->setRadius(4);
    link->contentLayout()->setContentsMargins(2, 4, 2, 4);
    auto* text = new ui::TextBox(label, ui::TextStyle::of(13, 500).lines(1).ink(rest));
    text->setObjectName(key + QStringLiteral(":label"));
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    link->contentLayout()->addWidget(text);
    link->setOnState([text, rest, hover](const ui::ChromeState& s) {
        text->setStyle(text->style().ink(s.hovered ? hover : rest));
    });
    link->setDimWhenDisabled(true);
    link->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return link;
}

}  // namespace

ui::ChromeButton* settingsTextLink(const QString& label, const QString& key, std::function<void()> onTap,
                                   bool danger) {
    // A plain link reads in the secondary ink and the primary one under the pointer; a danger link is
    // muted until the pointer makes it red.
    auto* link = textButton(label, key, danger ? ui::Ink::n400 : ui::Ink::n300,
                            danger ? ui::Ink::danger : ui::Ink::text);
    link->setOnTap(std::move(onTap));
    return link;
}

ui::ChromeButton* settingsTextAction(const QString& label, const QString& key, bool danger) {
    return textButton(label, key, danger ? ui::Ink::danger : ui::Ink::n300,
                      danger ? ui::Ink::danger : ui::Ink::text);
}

}  // namespace talemo::control
