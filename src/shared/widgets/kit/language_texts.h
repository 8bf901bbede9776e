#pragma once

#include <functional>

namespace talemo::i18n {
class Translator;
}

namespace talemo::ui {

class Screen;

// Texts a screen chose by key when it made its children (titles, placeholders, tooltips and labels that its
// refresh() does not set): `apply` sets them from the screen's translator now, and again at once on each
// change of the interface language, after which the screen refreshes. The watch ends with the screen.
//
//   auto* title = new ui::TextBox({}, style);
//   ui::followLanguage(this, [title](const i18n::Translator& tr) { title->setText(tr.t("friends")); });
void followLanguage(Screen* screen, std::function<void(const i18n::Translator&)> apply);

}  // namespace talemo::ui
