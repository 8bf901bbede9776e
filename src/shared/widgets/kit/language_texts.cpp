#include "shared/widgets/kit/language_texts.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include "core/i18n/i18n_providers.h"
#include "core/state/provider_subscription.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::ui {
namespace {

// Lives as a child of its screen, so that the watch ends with it.
class LanguageFollower : public QObject {
public:
    LanguageFollower(Screen* screen, std::function<void(const i18n::Translator&)> apply)
        : QObject(screen), screen_(screen), apply_(std::move(apply)) {
        state::ProviderContainer& c = screen->container();
        const i18n::Translator tr = c.read(i18n::translatorProvider);
        language_ = tr.language();
        apply_(tr);
        subscription_ = c.listen(
            i18n::translatorProvider,
            [this](const i18n::Translator*, const i18n::Translator& next) {
                if (next.language() == language_) return;
                language_ = next.language();
                apply_(next);
                if (screen_) screen_->markDirty();
            },
            false);
    }
    ~LanguageFollower() override { subscription_.close(); }

private:
    QPointer<Screen> screen_;
    std::function<void(const i18n::Translator&)> apply_;
    QString language_;  // the one the texts are in
    state::ProviderSubscription subscription_;
};

}  // namespace

void followLanguage(Screen* screen, std::function<void(const i18n::Translator&)> apply) {
    new LanguageFollower(screen, std::move(apply));
}

}  // namespace talemo::ui
