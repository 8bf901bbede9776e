#include "features/invites/screens/invite_settings_parts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/permissions/permissions.h"
#include "features/invites/screens/invite_dialog.h"
#include "features/invites/screens/invite_screen_parts.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/wrap_layout.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/phone_sheet.h"

namespace talemo::invites {

namespace {

QString lowerName(const contracts::UserPayload& u) {
    return u.username.toLower();
}

}  // namespace

std::vector<contracts::RolePayload> offeredInviteRoles(const contracts::ServerDetailPayload* detail,
                                                       const std::optional<QString>& selfId) {
    std::vector<contracts::RolePayload> out;
    if (!detail || !permissions::can(detail, selfId, QStringLiteral("manage_roles"))) return out;
    const double top = permissions::memberTopPosition(detail, selfId);
    for (const auto& role : permissions::rolesSortedDesc(detail))
        if (double(role.position) < top && permissions::inviteGrantableRole(*detail, role))
            out.push_back(role);
    return out;
}

std::optional<double> inviteExpiryOption(std::optional<std::int64_t> maxAgeSeconds) {
    if (!maxAgeSeconds) return std::nullopt;
    for (double hours : {0.5, 1.0, 6.0, 12.0, 24.0, 168.0})
        if (std::llround(hours * 3600) >= *maxAgeSeconds) return hours;
    return 168.0;
}

InviteToggleRow::InviteToggleRow(const QString& title, const QString& hint, bool value,
                                 std::function<void(bool)> onChange, QWidget* parent)
    : ChromeButton(parent) {
    setRadius(8);
    auto* row = contentLayout();
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ui::TextBox(title, ui::TextStyle::of(14).ink(ui::Ink::text)));
    auto* hintText = new ui::TextBox(hint, ui::TextStyle::of(12.5).ink(ui::Ink::n500));
    hintText->setObjectName(objectName() + QStringLiteral("-hint"));
    texts->addWidget(hintText);
    row->addLayout(texts, 1);
    auto* toggle = new ui::ClassicSwitch(value, onChange ? std::function<void(bool)>(onChange) : nullptr);
    toggle->setFocusPolicy(Qt::NoFocus);
    toggle->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    if (onChange) setOnTap([onChange, value] { onChange(!value); });
    setDimWhenDisabled(true);
}

InvitePickChip::InvitePickChip(const QString& label, bool selected, std::function<void()> onTap,
                               std::optional<QColor> colour, QWidget* parent)
    : ChromeButton(parent) {
    setRadius(8);
    setMinimumHeight(30);
    setBorderColorOf([selected](const ui::Tokens& t) { return selected ? t.accent : t.divider; });
    setBackgroundOf([selected](const ui::Tokens& t) -> std::optional<QColor> {
        if (!selected) return std::nullopt;
        QColor tint = t.accent;
        tint.setAlphaF(0.10);
        return tint;
    });
    auto* row = contentLayout();
    row->setContentsMargins(10, 4, 12, 4);
    row->setSpacing(6);
    if (selected) {
        auto* check = new ui::AppIcon(ui::AppIconName::check, 12);
        check->setInk(ui::Ink::accent200);
        check->setFixedSize(12, 12);
        row->addWidget(check, 0, Qt::AlignVCenter);
    } else if (colour) {
        const QColor c = *colour;
        // An invalid colour stands for the faint ink of the scheme.
        row->addWidget(
            new ColourDot([c](const ui::Tokens& t) { return c.isValid() ? c : ui::inkOf(t, ui::Ink::n500); }),
            0, Qt::AlignVCenter);
    }
    auto* text = new ui::TextBox(
        label, ui::TextStyle::of(13).ink(selected ? ui::Ink::accent200 : ui::Ink::text).lines(1));
    row->addWidget(text, 0, Qt::AlignVCenter);
    setOnTap(std::move(onTap));
    setDimWhenDisabled(true);
}

ui::ChromeButton* makeInviteBackButton(const QString& tooltip, std::function<void()> onTap, int box) {
    auto* back = new ui::ChromeButton;
    back->setRadius(8);
    back->setFixedSize(box, box);
    back->setTooltip(tooltip);
    auto* arrow = new ui::AppIcon(ui::AppIconName::arrowLeft, 18);
    arrow->setInk(ui::Ink::n300);
    arrow->setFixedSize(18, 18);
    back->contentLayout()->setContentsMargins(0, 0, 0, 0);
    back->contentLayout()->addWidget(arrow, 0, Qt::AlignCenter);
    back->setOnState([arrow](const ui::ChromeState& s) {
        arrow->setInk(s.hovered || s.pressed ? ui::Ink::text : ui::Ink::n300);
    });
    back->setOnTap(std::move(onTap));
    return back;
}

QWidget* makeInviteSheetTitle(const QString& title, const QString& subtitle) {
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* head = new ui::TextBox(title, ui::TextStyle::of(18, 500).ink(ui::Ink::text).lines(2));
    head->setObjectName(QStringLiteral("modal-title"));
    column->addWidget(head);
    if (!subtitle.isEmpty())
        column->addWidget(new ui::TextBox(subtitle, ui::TextStyle::of(12.5).ink(ui::Ink::n500).lines(1)));
    return block;
}

QString inviteSettingsSubtitle(const QString& serverName,
                               const std::optional<contracts::ChannelPayload>& channel) {
    if (!channel) return serverName;
    const bool voice = channel->type == QLatin1String("voice");
    return serverName + QStringLiteral(" · ") + (voice ? QString() : QStringLiteral("#")) + channel->name;
}

contracts::InviteLinkSettings inviteSettingsToSend(const InviteSettingsInputs& in) {
    contracts::InviteLinkSettings out = in.draft;
    QSet<QString> offered;
    for (const auto& role : offeredInviteRoles(in.detail, in.selfId)) offered.insert(role.id);
    out.roleIds = in.draft.roleIds & offered;
    if (!in.restrictToPeople) out.targetIds.clear();
    return out;
}

void fillInviteSettingsStep(QVBoxLayout* into, const i18n::Translator& tr, const InviteSettingsInputs& in,
                            const InviteSettingsActions& act) {
    const contracts::InviteLinkSettings d = in.draft;
    const bool voice = in.channel && in.channel->type == QLatin1String("voice");
    const auto roles = offeredInviteRoles(in.detail, in.selfId);
    const bool mayTarget =
        in.detail && permissions::can(in.detail, in.selfId, QStringLiteral("manage_server"));
    const QString subtitle = inviteSettingsSubtitle(in.serverName, in.channel);
    const auto change = act.onChange;
    const bool restrict = in.restrictToPeople;

    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(8);
    auto* back = makeInviteBackButton(tr.t("back"), act.onBack);
    back->setObjectName(QStringLiteral("invite-settings-back"));
    head->addWidget(back, 0, Qt::AlignTop);
    if (in.phone) {
        head->addWidget(makeInviteSheetTitle(tr.t("invite.editTitle"), subtitle), 1);
    } else {
        auto* header = new ui::ModalHeader(tr.t("invite.editTitle"), subtitle);
        header->setObjectName(QStringLiteral("invite-settings-title"));
        head->addWidget(header, 1);
    }
    into->addLayout(head);
    into->addSpacing(16);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* selects = new QHBoxLayout;
    selects->setSpacing(12);
    ui::AppSelectLook expiryLook;
    expiryLook.optionKey = QStringLiteral("invite-expiry:");
    auto* expiry = new ui::AppSelectField(
        QVariant(d.expiryHours.value_or(-1.0)), inviteLifetimeOptions(tr),
        [change, d, restrict](QVariant v) {
            contracts::InviteLinkSettings next = d;
            const double hours = v.toDouble();
            next.expiryHours = hours < 0 ? std::nullopt : std::optional<double>(hours);
            change(next, restrict);
        },
        tr.t("inviteExpiry"), expiryLook);
    expiry->setObjectName(QStringLiteral("invite-expiry"));
    selects->addWidget(expiry, 1);
    ui::AppSelectLook usesLook;
    usesLook.optionKey = QStringLiteral("invite-uses:");
    auto* uses = new ui::AppSelectField(
        QVariant(qint64(d.maxUses.value_or(-1))), inviteUseLimitOptions(tr),
        [change, d, restrict](QVariant v) {
            contracts::InviteLinkSettings next = d;
            const qint64 n = v.toLongLong();
            next.maxUses = n < 0 ? std::nullopt : std::optional<std::int64_t>(n);
            change(next, restrict);
        },
        tr.t("inviteMaxUses"), usesLook);
    uses->setObjectName(QStringLiteral("invite-uses"));
    selects->addWidget(uses, 1);
    column->addLayout(selects);

    std::function<void(bool)> onTemporary;
    if (!d.guest)
        onTemporary = [change, d, restrict](bool on) {
            contracts::InviteLinkSettings next = d;
            next.temporary = on;
            change(next, restrict);
        };
    auto* temporary =
        new InviteToggleRow(tr.t("invite.temporary"), tr.t("invite.temporaryHint"), d.temporary, onTemporary);
    temporary->setObjectName(QStringLiteral("invite-temporary"));
    column->addWidget(temporary);

    if (!roles.empty()) {
        column->addWidget(ui::makeModalFieldLabel(tr.t("invite.roles")));
        ui::WrapLayout* wrap = nullptr;
        QWidget* chips = makeChipBox(wrap);
        for (const auto& role : roles) {
            std::function<void()> tap;
            if (!d.guest)
                tap = [change, d, restrict, id = role.id] {
                    contracts::InviteLinkSettings next = d;
                    toggleIn(next.roleIds, id);
                    change(next, restrict);
                };
            const std::optional<QColor> colour = role.color ? ui::hexColor(*role.color) : std::nullopt;
            auto* chip =
                new InvitePickChip(role.name, d.roleIds.contains(role.id), tap, colour.value_or(QColor()));
            chip->setObjectName(QStringLiteral("invite-role:") + role.id);
            wrap->addWidget(chip);
        }
        column->addWidget(chips);
        auto* elevated =
            new ui::TextBox(tr.t("invite.rolesElevatedHint"), ui::TextStyle::of(12).ink(ui::Ink::n500));
        elevated->setObjectName(QStringLiteral("invite-roles-elevated"));
        column->addWidget(elevated);
    }

    if (mayTarget) {
        auto* people = new InviteToggleRow(tr.t("invite.targets"), tr.t("invite.targetsHint"), restrict,
                                           [change, d](bool on) {
                                               contracts::InviteLinkSettings next = d;
                                               if (!on) next.targetIds.clear();
                                               change(next, on);
                                           });
        people->setObjectName(QStringLiteral("invite-targets-toggle"));
        column->addWidget(people);
        if (restrict) {
            std::vector<contracts::UserPayload> friends = in.friends;
            std::stable_sort(friends.begin(), friends.end(),
                             [](const auto& a, const auto& b) { return lowerName(a) < lowerName(b); });
            ui::WrapLayout* wrap = nullptr;
            QWidget* chips = makeChipBox(wrap);
            for (const auto& person : friends) {
                const QString* nick = in.nicknames.find(QString(person.id));
                auto* chip = new InvitePickChip(nick ? *nick : QString(person.displayName),
                                                d.targetIds.contains(person.id), [change, d, id = person.id] {
                                                    contracts::InviteLinkSettings next = d;
                                                    toggleIn(next.targetIds, id);
                                                    change(next, true);
                                                });
                chip->setObjectName(QStringLiteral("invite-target:") + person.id);
                wrap->addWidget(chip);
            }
            column->addWidget(chips);
        }
    }

    std::function<void(bool)> onGuest;
    if (voice)
        onGuest = [change, d, restrict](bool on) {
            contracts::InviteLinkSettings next = d;
            next.guest = on;
            if (on) {
                next.temporary = false;
                next.roleIds.clear();
            }
            change(next, restrict);
        };
    auto* guest = new InviteToggleRow(tr.t("invite.guest"),
                                      voice ? tr.t("invite.guestHint") : tr.t("invite.guestOnlyVoice"),
                                      d.guest, onGuest);
    guest->setObjectName(QStringLiteral("invite-guest"));
    column->addWidget(guest);

    if (in.error) {
        auto* error = ui::makeModalErrorText(*in.error);
        error->setObjectName(QStringLiteral("invite-settings-error"));
        column->addWidget(error);
    }
    into->addWidget(in.phone ? body : new ui::ModalBody(body));

    const InviteSettingsInputs copy = in;
    const auto create = [copy, onCreate = act.onCreate] {
        if (!copy.creating) onCreate(inviteSettingsToSend(copy));
    };
    const QString createLabel = in.creating ? tr.t("inviteCreating") : tr.t("inviteCreateAnother");
    if (in.phone) {
        into->addSpacing(16);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        auto* cancel =
            new ui::PhoneSheetButton(tr.t("common.cancel"), ui::PhoneSheetButtonKind::text, act.onBack);
        cancel->setObjectName(QStringLiteral("invite-settings-cancel"));
        buttons->addWidget(cancel);
        auto* make = new ui::PhoneSheetButton(createLabel, ui::PhoneSheetButtonKind::main,
                                              in.creating ? std::function<void()>() : create);
        make->setObjectName(QStringLiteral("invite-create"));
        buttons->addWidget(make, 1);
        into->addLayout(buttons);
        return;
    }
    auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), act.onBack);
    cancel->setObjectName(QStringLiteral("invite-settings-cancel"));
    auto* make = ui::makePrimaryButton(createLabel, create);
    make->setObjectName(QStringLiteral("invite-create"));
    make->setEnabled(!in.creating);
    into->addWidget(new ui::ModalFooter({cancel, make}));
}

}  // namespace talemo::invites
