#include "features/accounts/views/own_profile_card.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>
#include <numbers>

#include "core/contracts/user_tag.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/rest/rest_client.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "core/theme/color.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/views/account_switcher.h"
#include "features/accounts/views/account_views_metrics.h"
#include "features/accounts/views/profile_editor.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/popover_card.h"
#include "shared/widgets/surfaces.h"

namespace talemo::accounts {

namespace {

// The banner: two OKLCH colours of the accent's hue at 120 degrees, as a CSS gradient would run.
class Banner : public QWidget {
public:
    explicit Banner(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("profile-banner"));
        setFixedHeight(OwnProfileCardMetrics::bannerHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const double hue = theme::toOklch(theme::fromQColor(ui::tokensOf(this).accent)).h;
        const QColor first = theme::oklchToColor(0.45, 0.14, hue).toQColor();
        const QColor second = theme::oklchToColor(0.30, 0.08, std::fmod(hue - 30 + 360, 360)).toQColor();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, OwnProfileCardMetrics::radius),
                            OwnProfileCardMetrics::radius, OwnProfileCardMetrics::radius);
        p.setClipPath(clip);
        // 120 degrees: towards the bottom right; the line's half length covers the box's corners.
        const double s = std::sin(120 * std::numbers::pi / 180), c = std::cos(120 * std::numbers::pi / 180);
        const double w = width(), h = height();
        const double d = (std::abs(s) * w + std::abs(c) * h) / 2;
        const QPointF centre(w / 2, h / 2), towards(s * d, -c * d);
        QLinearGradient gradient(centre - towards, centre + towards);
        gradient.setColorAt(0, first);
        gradient.setColorAt(1, second);
        p.fillRect(rect(), gradient);
    }
};

// One own-status chip: a dot (or none) and the label; the chosen one is filled.
class StatusChip : public ui::ChromeButton {
public:
    StatusChip(const QString& key, const QString& label, std::optional<QColor> dot, QWidget* parent)
        : ChromeButton(parent), dot_(dot) {
        setObjectName(QStringLiteral("profile-status:") + key);
        setRadius(OwnProfileCardMetrics::chipRadius);
        QHBoxLayout* row = contentLayout();
        row->setContentsMargins(dot ? OwnProfileCardMetrics::chipDotSide : OwnProfileCardMetrics::chipSide,
                                OwnProfileCardMetrics::chipTopBottom, OwnProfileCardMetrics::chipSide,
                                OwnProfileCardMetrics::chipTopBottom);
        label_ = new ui::TextBox(
            label, ui::TextStyle::of(OwnProfileCardMetrics::chipText, 500).ink(ui::Ink::text).lines(1), this);
        row->addWidget(label_);
        setOnState([this](const ui::ChromeState&) { update(); });
    }
    void setChosen(bool chosen) {
        chosen_ = chosen;
        setActive(chosen);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::paintRoundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                            OwnProfileCardMetrics::chipRadius,
                            chosen_ ? t.accent.lighter(100) : QColor(Qt::transparent), t.step(700));
        if (chosen_) {
            QColor veil = t.bg;
            veil.setAlphaF(0.82f);
            ui::paintRoundedBox(p, QRectF(rect()).adjusted(1, 1, -1, -1),
                                OwnProfileCardMetrics::chipInnerRadius, veil, std::nullopt);
        }
        if (dot_) {
            p.setPen(Qt::NoPen);
            p.setBrush(*dot_);
            p.drawEllipse(QPointF(OwnProfileCardMetrics::chipDotX, height() / 2.0),
                          OwnProfileCardMetrics::chipDotRadius, OwnProfileCardMetrics::chipDotRadius);
        }
    }

private:
    std::optional<QColor> dot_;
    ui::TextBox* label_ = nullptr;
    bool chosen_ = false;
};

// The card's content, following the signed-in user.
class OwnProfileCardBody : public ui::Screen {
public:
    OwnProfileCardBody(std::function<void()> close, QWidget* parent)
        : Screen(parent), close_(std::move(close)) {
        setObjectName(QStringLiteral("profile-card"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, OwnProfileCardMetrics::bottom);
        column->setSpacing(0);
        column->addWidget(new Banner(this));

        auto* identity = new QWidget(this);
        auto* row = new QHBoxLayout(identity);
        row->setContentsMargins(OwnProfileCardMetrics::side, 0, OwnProfileCardMetrics::side, 0);
        row->setSpacing(OwnProfileCardMetrics::headSpacing);
        avatar_ = new ui::Avatar({}, identity);
        avatar_->setObjectName(QStringLiteral("profile-avatar"));
        row->addWidget(avatar_, 0, Qt::AlignBottom);
        auto* names = new QVBoxLayout;
        names->setSpacing(OwnProfileCardMetrics::nameGap);
        name_ = new ui::TextBox(
            {}, ui::TextStyle::of(OwnProfileCardMetrics::name, 500).ink(ui::Ink::text).lines(1));
        name_->setObjectName(QStringLiteral("profile-name"));
        tag_ = new ui::TextBox(
            {}, ui::TextStyle::of(OwnProfileCardMetrics::tag, 400).ink(ui::Ink::n400).lines(1));
        tag_->setObjectName(QStringLiteral("profile-tag"));
        names->addWidget(name_);
        names->addWidget(tag_);
        row->addLayout(names, 1);
        column->addSpacing(OwnProfileCardMetrics::namesBelow);
        column->addWidget(identity);

        auto* body = new QVBoxLayout;
        body->setContentsMargins(OwnProfileCardMetrics::side, 0, OwnProfileCardMetrics::side, 0);
        body->setSpacing(0);
        const auto& env = ui::envOf(this);
        const ui::Tokens& t = ui::tokensOf(this);
        body->addSpacing(OwnProfileCardMetrics::sectionGap);
        body->addWidget(section(env.text(i18n::trKey("profile.status"))));
        body->addSpacing(OwnProfileCardMetrics::titleGap);
        auto* chips = new QHBoxLayout;
        chips->setSpacing(OwnProfileCardMetrics::chipSpacing);
        online_ =
            new StatusChip(QStringLiteral("online"), env.text(i18n::trKey("status.online")), t.online, this);
        idle_ = new StatusChip(QStringLiteral("idle"), env.text(i18n::trKey("status.idle")), t.idleDot, this);
        online_->setOnTap([this] { pick(QStringLiteral("online")); });
        idle_->setOnTap([this] { pick(QStringLiteral("idle")); });
        chips->addWidget(online_);
        chips->addWidget(idle_);
        chips->addStretch(1);
        body->addLayout(chips);
        body->addSpacing(OwnProfileCardMetrics::sectionGap);
        body->addWidget(section(env.text(i18n::trKey("accounts.title"))));
        body->addSpacing(OwnProfileCardMetrics::titleGap);
        accountsBox_ = new QWidget(this);
        auto* accounts = new QVBoxLayout(accountsBox_);
        accounts->setContentsMargins(0, 0, 0, 0);
        accounts->addWidget(new DesktopAccountsSection(close_, accountsBox_));
        body->addWidget(accountsBox_);
        body->addSpacing(OwnProfileCardMetrics::sectionGap);
        // Until the settings screen holds the profile editor, the card leads to it.
        auto* edit = new ui::AppButton(
            env.text(i18n::trKey("profile.edit")),
            [this] {
                QWidget* window = this->window();
                const auto close = close_;
                close();
                if (window) openProfileEditor(window);
            },
            {}, this);
        edit->setObjectName(QStringLiteral("profile-open-editor"));
        body->addWidget(edit);
        column->addLayout(body);

        watch(accounts::authControllerProvider);
        refresh();
    }

protected:
    void refresh() override {
        const auto auth = read(accounts::authControllerProvider);
        if (!auth.user) return;
        const auto& user = *auth.user;
        ui::AvatarSpec look;
        look.name = user.displayName.isEmpty() ? user.username : user.displayName;
        look.userId = user.id;
        look.size = OwnProfileCardMetrics::avatar;
        look.status = user.status.value_or(QStringLiteral("online"));
        look.dotSize = OwnProfileCardMetrics::avatarDot;
        look.dotBorderWidth = OwnProfileCardMetrics::avatarDotBorder;
        look.dotBorderColor = ui::tokensOf(this).surface;
        try {
            const auto rest = read(sharedRestClientProvider);
            if (rest) look.imageUrl = rest->mediaObjectUrl(user.avatarId).value_or(QString());
        } catch (const std::exception&) {
            look.imageUrl.clear();  // a graph without a REST client shows the letters
        }
        avatar_->setSpec(look);
        name_->setText(look.name);
        tag_->setText(contracts::userTag(user.username, user.discriminator));
        const bool idle = user.status == QStringLiteral("idle");
        online_->setChosen(!idle);
        idle_->setChosen(idle);
    }

private:
    ui::TextBox* section(const QString& title) {
        auto* label = new ui::TextBox(title, ui::TextStyle::of(OwnProfileCardMetrics::sectionTitle, 400)
                                                 .caps()
                                                 .spacing(OwnProfileCardMetrics::sectionTitleLetterSpacing)
                                                 .ink(ui::Ink::n500)
                                                 .lines(1));
        label->setObjectName(QStringLiteral("profile-section-label"));
        return label;
    }
    void pick(const QString& status) {
        auto& auth = container().read(accounts::authControllerProvider.notifier());
        auto change = [](accounts::AuthController* controller, QString next) -> QCoro::Task<> {
            try {
                co_await controller->setManualStatus(std::move(next));
            } catch (const state::OwnerGone&) {
                throw;
            } catch (...) {
                logging::AppLogger::root().warning(QStringLiteral("selfStatus.error: ") +
                                                   state::errorText(std::current_exception()));
            }
        };
        state::spawnFor(auth.aliveToken())(change(&auth, status), QStringLiteral("selfStatus"));
    }

    std::function<void()> close_;
    ui::Avatar* avatar_ = nullptr;
    ui::TextBox* name_ = nullptr;
    ui::TextBox* tag_ = nullptr;
    StatusChip* online_ = nullptr;
    StatusChip* idle_ = nullptr;
    QWidget* accountsBox_ = nullptr;
};

class OwnProfileCardLayer : public ui::PopoverCard {
public:
    explicit OwnProfileCardLayer(QRectF anchor)
        : ui::PopoverCard(QStringLiteral("profile-card-layer")), anchor_(anchor) {
        setCardLook(OwnProfileCardMetrics::radius, CardFill::surface);
    }
    void build() {
        QPointer<ui::Layer> self = this;
        auto* body = new OwnProfileCardBody(
            [self] {
                if (self) self->close();
            },
            this);
        followLayoutOf(body);
        setCard(body);
    }

protected:
    // Like a menu from the user panel: aligned to its left edge, growing upwards, 4 apart.
    QRect placeCard(QWidget& card) override {
        const QRectF anchor = ui::overlayRect(this, anchor_);
        const int w = std::min(OwnProfileCardMetrics::width,
                               std::max(0, width() - 2 * OwnProfileCardMetrics::windowMargin));
        QLayout* inside = card.layout();
        inside->activate();
        const int wanted =
            inside->hasHeightForWidth() ? inside->heightForWidth(w) : inside->sizeHint().height();
        const int h = std::min(wanted, std::max(0, height() - 2 * OwnProfileCardMetrics::windowMargin));
        qreal x = std::clamp(anchor.left(), qreal(OwnProfileCardMetrics::windowMargin),
                             std::max(qreal(OwnProfileCardMetrics::windowMargin),
                                      width() - qreal(OwnProfileCardMetrics::windowMargin) - w));
        qreal y = anchor.top() - OwnProfileCardMetrics::anchorGap - h;
        if (y < OwnProfileCardMetrics::windowMargin) y = OwnProfileCardMetrics::windowMargin;
        return QRect(QPoint(qRound(x), qRound(y)), QSize(w, h));
    }

private:
    QRectF anchor_;
};

}  // namespace

ui::Layer* openOwnProfileCard(QWidget* anchor) {
    ui::Env& env = ui::envOf(anchor);
    auto* layer = new OwnProfileCardLayer(ui::globalRectOf(anchor));
    env.layers().push(layer);
    layer->build();
    return layer;
}

}  // namespace talemo::accounts
