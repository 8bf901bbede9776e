#pragma once

// A phone-sized window (390 × 844) with the kit's env, a keyboard scope and a small container holding the
// translations: enough for the sheets, menus, docks and header parts, which need no backend.

#include <QApplication>
#include <QTest>
#include <memory>

#include "../../support/run_task.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/shell/phone/phone_insets.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"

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

class PhoneWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        container = std::make_unique<state::ProviderContainer>(
            std::vector<state::Override>{i18n::translatorProvider.overrideWithValue(translator)});
        ui::setReducedMotion(true);
        window = std::make_unique<QWidget>();
        window->resize(390, 844);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        env.setTranslator(&translator);
        keyboard = &shell::phone::installPhoneKeyboardScope(window.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        ui::setReducedMotion(false);
        container->dispose();
        container.reset();
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        state::drainMicrotasks();
    }
    template <class W = QWidget>
    W* find(const QString& key) const {
        return window->findChild<W*>(key);
    }
    // A press and release at a point of the widget.
    static void tap(QWidget* widget, QPoint at) {
        QTest::mousePress(widget, Qt::LeftButton, {}, at);
        QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
    }

    i18n::Translator translator;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    shell::phone::PhoneKeyboardScope* keyboard = nullptr;
};

}  // namespace talemo::test
