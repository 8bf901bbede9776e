#include "features/accounts/screens/profile_about_view.h"

#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "features/accounts/profile/profile_links.h"
#include "features/accounts/screens/profile_metrics.h"
#include "shared/widgets/kit/text.h"

namespace talemo::accounts {

ProfileAbout::ProfileAbout(QString userId, Section section, QWidget* parent)
    : Screen(parent), userId_(std::move(userId)), section_(std::move(section)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    watch(userProfileProvider(userId_));
    refresh();
}

QSize ProfileAbout::sizeHint() const {
    return content_ ? QWidget::sizeHint() : QSize(0, 0);
}

QSize ProfileAbout::minimumSizeHint() const {
    return content_ ? QWidget::minimumSizeHint() : QSize(0, 0);
}

void ProfileAbout::refresh() {
    const auto profile = read(userProfileProvider(userId_));
    QString text;
    if (const auto* value = profile.value(); value && *value && (*value)->about)
        text = (*value)->about->trimmed();
    if (text == shown_) return;
    shown_ = text;
    if (content_) {
        layout_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    if (!shown_.isEmpty()) {
        // Plain text: markup in it is shown as written.
        auto* box = new ui::TextBox(
            shown_, ui::TextStyle::of(ProfileAboutMetrics::text, 400, ProfileAboutMetrics::lineHeight)
                        .ink(ui::Ink::n200));
        box->setObjectName(QStringLiteral("profile-about"));
        const i18n::Translator tr = read(i18n::translatorProvider);
        content_ = section_ ? section_(tr.t("profile.about"), box) : box;
        layout_->addWidget(content_);
    }
    updateGeometry();
}

}  // namespace talemo::accounts
