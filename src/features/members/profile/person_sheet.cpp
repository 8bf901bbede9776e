#include "features/members/profile/person_sheet.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include "core/contracts/user_tag.h"
#include "core/i18n/i18n_providers.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/people_ops.h"
#include "core/permissions/permissions.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/screens/profile_about_view.h"
#include "features/accounts/screens/profile_actions.h"
#include "features/accounts/screens/profile_links_view.h"
#include "features/members/members_metrics.h"
#include "features/members/menu/member_menu.h"
#include "features/members/menu/member_prompts.h"
#include "features/members/profile/profile_deeds.h"
#include "features/members/profile/profile_parts.h"
#include "features/members/profile/profile_voice.h"
#include "features/servers/servers_controller.h"
#include "shared/shell_slots/shell_reveal.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/copyable_tag.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/placement.h"

namespace talemo::members {

namespace {

QWidget* captionOf(const QString& title, QWidget* content) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    using M = PersonSheetMetrics;
    column->setSpacing(M::captionGap);
    column->addWidget(new ui::TextBox(title, ui::TextStyle::of(M::captionText, M::captionWeight)
                                                 .caps()
                                                 .spacing(M::captionLetterSpacing)
                                                 .lines(1)
                                                 .ink(ui::Ink::n400)));
    column->addWidget(content);
    return box;
}

// A square button of the action row: an icon, an accessible label.
ui::ChromeButton* squareButton(const QString& key, ui::AppIconName icon, const QString& label,
                               std::function<void()> tap) {
    auto* button = new ui::ChromeButton;
    button->setObjectName(key);
    button->setFixedSize(PersonSheetMetrics::squareButton, PersonSheetMetrics::squareButton);
    button->setRadius(PersonSheetMetrics::squareRadius);
    button->setBorderColorOf([](const ui::Tokens& t) { return t.step(700); });
    auto* glyph = new ui::AppIcon(icon, PersonSheetMetrics::squareIcon, std::nullopt, button);
    glyph->setInk(ui::Ink::n200);
    button->contentLayout()->addWidget(glyph, 0, Qt::AlignCenter);
    button->setAccessibleName(label);
    button->setOnTap(std::move(tap));
    return button;
}

// A fact: an icon, a label, a value and, with an action, a caret; at least 48 high.
ui::ChromeButton* factRow(const QString& key, ui::AppIconName icon, const QString& label,
                          const QString& value, std::function<void()> tap) {
    auto* row = new ui::ChromeButton;
    row->setObjectName(key);
    using M = PersonSheetMetrics;
    row->setMinimumHeight(M::factHeight);
    row->setRadius(M::factRadius);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(M::factInset, 0, M::factInset, 0);
    line->setSpacing(M::factSpacing);
    auto* glyph = new ui::AppIcon(icon, M::factIcon);
    glyph->setFixedSize(M::factIcon, M::factIcon);
    glyph->setInk(ui::Ink::n400);
    line->addWidget(glyph, 0, Qt::AlignVCenter);
    line->addWidget(new ui::TextBox(label, ui::TextStyle::of(M::factLabelText).lines(1).ink(ui::Ink::text)),
                    1, Qt::AlignVCenter);
    line->addWidget(new ui::TextBox(value, ui::TextStyle::of(M::factValueText).lines(1).ink(ui::Ink::n400)),
                    0, Qt::AlignVCenter);
    if (tap) {
        auto* caret = new ui::AppIcon(ui::AppIconName::caretRight, M::factCaret);
        caret->setFixedSize(M::factCaret, M::factCaret);
        caret->setInk(ui::Ink::n500);
        line->addWidget(caret, 0, Qt::AlignVCenter);
        row->setOnTap(std::move(tap));
    }
    row->contentLayout()->addLayout(line);
    return row;
}

void closeSheets(QWidget* window) {
    if (!window) return;
    ui::LayerHost& layers = ui::envOf(window).layers();
    while (ui::Layer* top = layers.top()) {
        if (top->objectName() != u"person-sheet-list" && top->objectName() != u"person-sheet") break;
        top->close();
        if (layers.top() == top) break;  // closing runs later; the next turn finds the rest
    }
}

class PersonSheetBody : public PersonScreen {
public:
    PersonSheetBody(contracts::ServerMemberPayload member, std::function<void()> close, QWidget* parent)
        : PersonScreen(std::move(member), parent), close_(std::move(close)) {
        setObjectName(QStringLiteral("person-sheet"));
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(PersonSheetMetrics::side, PersonSheetMetrics::top,
                                    PersonSheetMetrics::side, PersonSheetMetrics::bottom);
        column_->setSpacing(PersonSheetMetrics::spacing);
        loadMutualLists(QStringLiteral("person."));
        refresh();
    }

protected:
    void refresh() override;

private:
    void openList(bool servers);

    std::function<void()> close_;
    QVBoxLayout* column_ = nullptr;
};

void PersonSheetBody::refresh() {
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const i18n::Translator tr = read(i18n::translatorProvider);
    const Person who = person();
    const contracts::ServerMemberPayload& person = who.member;
    // The open server counts only when the person is a member of it.
    const contracts::ServerDetailPayload* server =
        who.detail && permissions::memberById(who.detail.get(), person.id) ? who.detail.get() : nullptr;
    const QString status = person.status.value_or(QStringLiteral("offline"));

    // Identity: the avatar with its presence dot, the name in the top role's colour, the tag.
    auto* identity = new QWidget(this);
    auto* identityRow = new QHBoxLayout(identity);
    identityRow->setContentsMargins(0, 0, 0, 0);
    identityRow->setSpacing(PersonSheetMetrics::identitySpacing);
    ui::AvatarSpec look;
    look.imageUrl = avatarUrlOf(container(), person.avatarId);
    look.name = ui::Avatar::letterName(who.shown, person.username);
    look.userId = person.id;
    look.size = PersonSheetMetrics::avatar;
    look.status = who.self && status == u"invisible" ? QString() : status;
    look.dotSize = PersonSheetMetrics::avatarDot;
    look.dotBorderWidth = PersonSheetMetrics::avatarDotBorder;
    auto* avatar = new ui::Avatar(look, identity);
    avatar->setObjectName(QStringLiteral("person-avatar"));
    makeAvatarTappable(avatar, look.imageUrl, person.id, person.username, person.discriminator, who.shown,
                       person.avatarId);
    identityRow->addWidget(avatar);
    auto* names = new QVBoxLayout;
    names->setSpacing(PersonSheetMetrics::namesSpacing);
    ui::TextStyle nameStyle = ui::TextStyle::of(PersonSheetMetrics::nameText, PersonSheetMetrics::nameWeight)
                                  .lines(1)
                                  .ink(ui::Ink::text);
    if (server) {
        if (const auto role = permissions::topColorRole(server, &person); role && role->color) {
            nameStyle = nameStyle.ink(ui::roleTextColor(*role->color, ui::tokensOf(identity)));
        }
    }
    auto* name = new ui::TextBox(who.shown, nameStyle, identity);
    name->setObjectName(QStringLiteral("person-name"));
    names->addWidget(name);
    auto* tag = new ui::CopyableTag(
        contracts::userTag(person.username, person.discriminator), std::nullopt,
        ui::TextStyle::of(PersonSheetMetrics::tagText).lines(1).ink(ui::Ink::n400), false, true, identity);
    tag->setObjectName(QStringLiteral("person-tag"));
    names->addWidget(tag, 0, Qt::AlignLeft);
    identityRow->addLayout(names, 1);
    column_->addWidget(identity);

    if (who.self) column_->addWidget(new SelfStatusChips(this));
    if (!who.self) {
        const std::optional<friends::PeerStatus> line =
            memberStatusLine(container(), person.lastSeenAt, read(accounts::selfUserIdProvider),
                             who.detail.get(), person.status, tr, person.id, {.quietWords = true});
        if (line) {
            column_->addWidget(profileStatusWithJoin(
                container(), *line, person.id, status, PersonSheetMetrics::statusText, 2, true,
                QStringLiteral("person-status"), QStringLiteral("person-join-voice"), close_, this));
        }
    }
    column_->addWidget(new accounts::ProfileAbout(
        person.id, [](const QString& title, QWidget* text) { return captionOf(title, text); }, this));

    if (!who.self) {
        auto* actions = new QWidget(this);
        auto* row = new QHBoxLayout(actions);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(PersonSheetMetrics::actionSpacing);
        QPointer<PersonSheetBody> me(this);
        const std::function<void()> close = close_;
        ui::AppButton::Options primary;
        primary.kind = ui::AppButtonKind::primary;
        primary.size = ui::AppButtonSize::regular;
        primary.icon = ui::AppIconName::chatCircle;
        auto* message = new ui::AppButton(
            tr.t("member.message"),
            [me, person, close] {
                if (!me) return;
                const state::Owner owner(me.data());
                state::spawnFor(owner)(ProfileDeeds{person, close}.openDm(QPointer<QWidget>(me.data())),
                                       QStringLiteral("person.message"));
            },
            primary, actions);
        message->setObjectName(QStringLiteral("profile-message"));
        row->addWidget(message, 1);
        const QString shown = who.shown;
        row->addWidget(squareButton(QStringLiteral("profile-call"), ui::AppIconName::phone,
                                    tr.t("friends.action.call"), [me, person, close, shown] {
                                        if (me) {
                                            const state::Owner owner(me.data());
                                            state::spawnFor(owner)(callPerson(me, close, shown, person.id),
                                                                   QStringLiteral("person.call"));
                                        }
                                    }));
        const QString serverId = server ? server->id : QString();
        auto* more = squareButton(QStringLiteral("profile-more"), ui::AppIconName::dotsThreeVertical,
                                  tr.t("friends.action.more"), nullptr);
        QPointer<QWidget> moreRef(more);
        more->setOnTap([me, moreRef, person, serverId, shown] {
            if (!me || !moreRef) return;
            MemberMenuArgs args{.anchorRect = ui::globalRectOf(moreRef),
                                .displayName = shown,
                                .serverId = serverId,
                                .withProfile = false,
                                .withShare = true};
            if (!serverId.isEmpty()) {
                args.member = person;
            } else {
                contracts::UserPayload user = person.asUser();
                user.lastSeenAt = std::nullopt;
                args.user = user;
            }
            // The menu hands back "share contact"; the sheet shares it (the forward dialog with the
            // profile link).
            auto run = [](QPointer<QWidget> host, MemberMenuArgs args, QString personId) -> QCoro::Task<> {
                auto shown = showMemberMenu(host, std::move(args));
                const std::optional<MemberMenuChoice> choice = co_await std::move(shown);
                if (!host || choice != MemberMenuChoice::shareContact) co_return;
                auto share = accounts::shareContact(host, personId);
                co_await std::move(share);
            };
            const state::Owner owner(me.data());
            state::spawnFor(owner)(run(QPointer<QWidget>(me.data()), std::move(args), person.id),
                                   QStringLiteral("person.more"));
        });
        row->addWidget(more);
        column_->addWidget(actions);
    }
    QWidget* divider = makeFadeDivider(this);
    divider->setObjectName(QStringLiteral("person-divider"));
    column_->addWidget(divider);
    // The links, when there are any, without a title and followed by another fading divider.
    column_->addWidget(new accounts::ProfileLinks(
        person.id,
        [](const QString&, QWidget* group, int) -> QWidget* {
            auto* section = new QWidget;
            auto* column = new QVBoxLayout(section);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(PersonSheetMetrics::spacing);
            column->addWidget(group);
            QWidget* divider = makeFadeDivider(section);
            divider->setObjectName(QStringLiteral("person-links-divider"));
            column->addWidget(divider);
            return section;
        },
        accounts::ProfileLinksLook::touchRows, this));

    if (server) {
        const auto roles = shownRoles(server, person);
        if (!roles.empty()) {
            QWidget* chips = roleChipRows(
                roles,
                [](const contracts::RolePayload& role, QWidget* in) {
                    using M = PersonSheetMetrics;
                    return new RolePill(
                        role,
                        {M::rolePillHeight, M::rolePillSide, M::rolePillText, QStringLiteral("person-role:")},
                        in);
                },
                this);
            chips->setMaximumWidth(PersonSheetMetrics::rolesWidth);  // rows at most 360 wide
            auto* block = captionOf(tr.t("profile.rolesOf", {{"server", server->name}}), chips);
            block->setObjectName(QStringLiteral("person-roles"));
            column_->addWidget(block);
        }
    }

    if (server &&
        permissions::can(server, read(accounts::selfUserIdProvider), QStringLiteral("manage_server")))
        column_->addWidget(new MemberJoinMethodBlock(server->id, person.id, this));

    auto* facts = new QWidget(this);
    auto* factColumn = new QVBoxLayout(facts);
    factColumn->setContentsMargins(0, 0, 0, 0);
    factColumn->setSpacing(0);
    QPointer<PersonSheetBody> me(this);
    if (lists_->servers && !lists_->servers->empty()) {
        factColumn->addWidget(factRow(QStringLiteral("person-row:servers"), ui::AppIconName::squaresFour,
                                      tr.t("profile.mutualServers"), QString::number(lists_->servers->size()),
                                      [me] {
                                          if (me) me->openList(true);
                                      }));
    }
    if (lists_->friends && !lists_->friends->empty()) {
        factColumn->addWidget(factRow(QStringLiteral("person-row:friends"), ui::AppIconName::friends,
                                      tr.t("profile.mutualFriends"), QString::number(lists_->friends->size()),
                                      [me] {
                                          if (me) me->openList(false);
                                      }));
    }
    if (const auto since = memberSinceText(person.id, tr.language())) {
        factColumn->addWidget(factRow(QStringLiteral("person-row:since"), ui::AppIconName::calendarBlank,
                                      tr.t("profile.memberSince"), *since, nullptr));
    }
    column_->addWidget(facts);
}

void PersonSheetBody::openList(bool servers) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    QPointer<QWidget> window(this->window());
    state::ProviderContainer* graph = &container();
    const std::shared_ptr<MutualLists> lists = lists_;
    ui::PhoneSheetOptions options;
    options.maxFraction = PersonSheetMetrics::maxFraction;
    options.head = [tr, servers](ui::Layer&) -> QWidget* {
        return new ui::TextBox(
            tr.t(servers ? "profile.mutualServers" : "profile.mutualFriends"),
            ui::TextStyle::of(PersonSheetMetrics::listTitleText, PersonSheetMetrics::listTitleWeight)
                .lines(1)
                .ink(ui::Ink::text));
    };
    ui::openPhoneSheet(
        this,
        [tr, servers, lists, window, graph](ui::Layer&) -> QWidget* {
            auto* box = new QWidget;
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(PersonSheetMetrics::listSide, 0, PersonSheetMetrics::listSide,
                                       PersonSheetMetrics::listSide);
            column->setSpacing(PersonSheetMetrics::listSpacing);
            if (servers && lists->servers) {
                addMutualServerRows(
                    column, *graph, tr, *lists->servers, PersonSheetMetrics::serverIconRadius,
                    [window, graph](const QString& id) {
                        closeSheets(window);
                        // The server opens where it lands by itself, then the shell brings
                        // it into view.
                        auto open = [](state::ProviderContainer* g, QString id) -> QCoro::Task<> {
                            auto load = state::owned(g->ownerToken(),
                                                     g->read(servers::serversControllerProvider.notifier())
                                                         .loadServerAndSelect(id, std::nullopt, false));
                            co_await load;
                            g->read(shell_slots::shellRevealRequestProvider.notifier()).server(id);
                        };
                        const state::Owner owner(graph->ownerToken());
                        state::spawnFor(owner)(open(graph, id), QStringLiteral("person.server"));
                    });
            }
            if (!servers && lists->friends) {
                addMutualFriendRows(column, *graph, *lists->friends,
                                    [window](const contracts::ServerMemberPayload& next) {
                                        closeSheets(window);
                                        if (window) {
                                            const state::Owner owner(window.data());
                                            state::spawnFor(owner)(showPersonSheet(window, next),
                                                                   QStringLiteral("person.friend"));
                                        }
                                    });
            }
            return box;
        },
        QStringLiteral("person-sheet-list"), options);
}

}  // namespace

QCoro::Task<> showPersonSheet(QWidget* context, contracts::ServerMemberPayload member) {
    if (!context) co_return;
    QPointer<QWidget> from(context);
    auto prefetch = accounts::prefetchProfile(context, member.id);
    co_await std::move(prefetch);
    if (!from) co_return;
    ui::PhoneSheetOptions options;
    options.maxFraction = PersonSheetMetrics::maxFraction;
    ui::Layer* layer = ui::openPhoneSheet(
        from,
        [member](ui::Layer& sheet) -> QWidget* {
            QPointer<ui::Layer> self(&sheet);
            return new PersonSheetBody(
                member,
                [self] {
                    if (self) self->close();
                },
                &sheet);
        },
        QStringLiteral("person-sheet"), options);
    auto outcome = layer->result<bool>();
    co_await outcome;
}

}  // namespace talemo::members
