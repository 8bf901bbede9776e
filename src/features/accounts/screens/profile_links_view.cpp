#include "features/accounts/screens/profile_links_view.h"

#include <QLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/json/enum_info.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/profile/profile_links.h"
#include "features/accounts/screens/profile_actions.h"
#include "features/accounts/screens/profile_metrics.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/wrap_layout.h"

namespace talemo::accounts {

using contracts::ProfileLinkPayload;
using contracts::ProfileLinkService;

QString serviceName(ProfileLinkService service) {
    return QString::fromLatin1(enumInfo(service).wires[static_cast<int>(service)]);
}

ui::AppIconName serviceIcon(ProfileLinkService service) {
    switch (service) {
        case ProfileLinkService::steam:
            return ui::AppIconName::steamLogo;
        case ProfileLinkService::twitch:
            return ui::AppIconName::twitchLogo;
        case ProfileLinkService::youtube:
            return ui::AppIconName::youtubeLogo;
        case ProfileLinkService::telegram:
            return ui::AppIconName::telegramLogo;
        case ProfileLinkService::github:
            return ui::AppIconName::githubLogo;
        case ProfileLinkService::vk:
            return ui::AppIconName::vkLogo;
        case ProfileLinkService::site:
            break;
    }
    return ui::AppIconName::globeSimple;
}

namespace {

using M = ProfileLinksMetrics;

void openFrom(QWidget* from, const ProfileLinkPayload& link) {
    state::spawnFor(from)(openProfileLink(from, link), QStringLiteral("profiles link.open"));
}

// One link as an icon mark: 32×32, corners 8, a border in n800, filled with the text colour at 7 % while
// hovered; the icon at 17 in n100 while hovered, n300 otherwise.
ui::ChromeButton* linkMark(const ProfileLinkPayload& link, const QString& shownName) {
    auto* mark = new ui::ChromeButton;
    mark->setObjectName(QStringLiteral("profile-link:") + serviceName(link.service));
    mark->setFixedSize(M::mark, M::mark);
    mark->setRadius(M::markRadius);
    mark->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.n[7]); });
    QPointer<ui::ChromeButton> self(mark);
    mark->setGroundOf([self](const ui::ChromeState& s) -> std::optional<QColor> {
        if (!s.hovered || !self) return std::nullopt;
        QColor fill = ui::tokensOf(self).text;
        fill.setAlphaF(0.07f);
        return fill;
    });
    mark->contentLayout()->setContentsMargins(0, 0, 0, 0);
    auto* icon = new ui::AppIcon(serviceIcon(link.service), M::markIcon);
    icon->setInk(ui::Ink::n300);
    mark->contentLayout()->addWidget(icon, 0, Qt::AlignCenter);
    mark->setOnState(
        [icon](const ui::ChromeState& s) { icon->setInk(s.hovered ? ui::Ink::n100 : ui::Ink::n300); });
    mark->setTooltip(shownName + QStringLiteral(" \u00b7 ") + linkName(link));
    mark->setOnTap([self, link] {
        if (self) openFrom(self, link);
    });
    return mark;
}

// One link as a full row: the service icon, the link's name taking the free width, the service's name and
// an "opens outside" arrow.
ui::ChromeButton* linkRow(const ProfileLinkPayload& link, const QString& shownName, bool touch) {
    auto* row = new ui::ChromeButton;
    row->setObjectName(QStringLiteral("profile-link:") + serviceName(link.service));
    row->setFixedHeight(touch ? M::touchRowHeight : M::rowHeight);
    row->setFeedback(ui::ChromeFeedback::underlay);
    auto* layout = row->contentLayout();
    layout->setContentsMargins(touch ? 0 : M::rowSide, 0, touch ? 0 : M::rowSide, 0);
    layout->setSpacing(0);
    auto* icon = new ui::AppIcon(serviceIcon(link.service), M::rowIcon);
    icon->setInk(ui::Ink::n300);
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    layout->addSpacing(M::rowIconGap);
    auto* name = new ui::TextBox(
        linkName(link), ui::TextStyle::of(M::nameText, 400, M::nameLineHeight).ink(ui::Ink::n100).lines(1));
    name->setObjectName(QStringLiteral("profile-link-name"));
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(name, 1, Qt::AlignVCenter);
    layout->addSpacing(M::rowServiceGap);
    auto* service = new ui::TextBox(shownName, ui::TextStyle::of(M::serviceText).ink(ui::Ink::n500).lines(1));
    layout->addWidget(service, 0, Qt::AlignVCenter);
    layout->addSpacing(M::rowArrowGap);
    auto* arrow = new ui::AppIcon(ui::AppIconName::arrowUpRight, M::rowArrow);
    arrow->setInk(ui::Ink::n600);
    layout->addWidget(arrow, 0, Qt::AlignVCenter);
    QPointer<ui::ChromeButton> self(row);
    row->setOnTap([self, link] {
        if (self) openFrom(self, link);
    });
    return row;
}

}  // namespace

ProfileLinks::ProfileLinks(QString userId, Section section, ProfileLinksLook look, QWidget* parent)
    : Screen(parent), userId_(std::move(userId)), section_(std::move(section)), look_(look) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    watch(userProfileProvider(userId_));
    refresh();
}

QSize ProfileLinks::sizeHint() const {
    return content_ ? QWidget::sizeHint() : QSize(0, 0);
}

QSize ProfileLinks::minimumSizeHint() const {
    return content_ ? QWidget::minimumSizeHint() : QSize(0, 0);
}

void ProfileLinks::refresh() {
    const auto profile = read(userProfileProvider(userId_));
    std::vector<ProfileLinkPayload> links;
    if (const auto* value = profile.value(); value && *value && (*value)->links)
        links.assign((*value)->links->begin(), (*value)->links->end());
    if (links == shown_) return;
    shown_ = std::move(links);
    if (content_) {
        layout_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    if (!shown_.empty()) {
        QWidget* group = buildGroup();
        const i18n::Translator tr = read(i18n::translatorProvider);
        content_ = section_ ? section_(tr.t("profile.links"), group, static_cast<int>(shown_.size())) : group;
        layout_->addWidget(content_);
    }
    updateGeometry();
}

QWidget* ProfileLinks::buildGroup() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* group = new QWidget;
    group->setObjectName(QStringLiteral("profile-links"));
    if (look_ == ProfileLinksLook::icons) {
        auto* wrap = new ui::WrapLayout(M::markGap, group);
        for (const ProfileLinkPayload& link : shown_)
            wrap->addWidget(linkMark(link, serviceWords(tr, link.service)));
        return group;
    }
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const bool touch = look_ == ProfileLinksLook::touchRows;
    for (const ProfileLinkPayload& link : shown_)
        column->addWidget(linkRow(link, serviceWords(tr, link.service), touch));
    return group;
}

}  // namespace talemo::accounts
