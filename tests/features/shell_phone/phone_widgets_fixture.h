#pragma once

// The kit's window at a phone size (390 × 844) with a keyboard scope: enough for the sheets, menus, docks
// and header parts, which need no backend.

#include <QTest>

#include "../../shared/widgets/kit_fixture.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "shared/widgets/phone_insets.h"

namespace talemo::test {

// What an awaited task gave, once it finished.
template <class T>
struct Pending {
    std::shared_ptr<detail::TaskOutcome<T>> out = std::make_shared<detail::TaskOutcome<T>>();
    explicit Pending(QCoro::Task<T> task) { detail::collect(std::move(task), out); }
    bool finish() {
        return spinUntil([this] { return out->done; }, std::chrono::seconds(5));
    }
    const T& value() const { return *out->value; }
};

class PhoneWindowTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // The kit's container has no translations; the phone's screens read them.
        ui::envOf(window.get()).setContainer(&phoneContainer);
        ui::envOf(window.get()).setTranslator(&translator);
        window->resize(390, 844);
        keyboard = &ui::installPhoneKeyboardScope(window.get());
        settle();
    }
    // A press and release at a point of the widget.
    static void tap(QWidget* widget, QPoint at) {
        QTest::mousePress(widget, Qt::LeftButton, {}, at);
        QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
    }

    i18n::Translator translator{std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en"};
    state::ProviderContainer phoneContainer{
        std::vector<state::Override>{i18n::translatorProvider.overrideWithValue(translator)}};
    ui::PhoneKeyboardScope* keyboard = nullptr;
};

}  // namespace talemo::test
