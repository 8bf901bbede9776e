#include "features/servers/dialogs/access_pickers.h"
#include "features/servers/dialogs/dialog_metrics.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>

#include "core/net/rest/rest_client.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/servers/dialogs/dialog_common.h"
#include "features/servers/dialogs/server_rights.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"

namespace talemo::servers::dialogs {

using A = AccessPickerMetrics;

namespace {

class RoleDot : public QWidget {
public:
    explicit RoleDot(std::optional<QColor> colour) : colour_(colour) {
        setFixedSize(A::roleDotBox, A::roleDotBox);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_.value_or(ui::tokensOf(this).step(400)));
        p.drawEllipse(QRectF(A::roleDotInset, A::roleDotInset, A::roleDot, A::roleDot));
    }

private:
    std::optional<QColor> colour_;
};

}  // namespace

QWidget* makeRoleDot(const std::optional<QString>& color) {
    return new RoleDot(color ? ui::hexColor(*color) : std::nullopt);
}

QWidget* makeMemberAvatar(state::ProviderContainer& container, const QString& userId, const QString& label,
                          const std::optional<QString>& avatarId) {
    QString url;
    if (avatarId) {
        try {
            if (auto rest = container.read(accounts::sharedRestClientProvider))
                url = rest->mediaObjectUrl(avatarId).value_or(QString());
        } catch (const std::exception&) {
            // No REST client in this container: letters only.
        }
    }
    ui::AvatarSpec look;
    look.imageUrl = url;
    look.name = label;
    look.userId = userId;
    look.size = 20;
    return new ui::Avatar(look);
}

QString accessDisplayName(const contracts::ServerMemberPayload& member) {
    return permissions::memberLabel(member);
}

QWidget* makeAccessRow(QWidget* leading, const QString& name, const QString& removeKey,
                       std::function<void()> onRemove) {
    auto* row = new QWidget;
    row->setMinimumHeight(A::rowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(A::rowSpacing);
    layout->addWidget(leading);
    layout->addWidget(new ui::TextBox(name, ui::TextStyle::of(A::nameText).lines(1).ink(ui::Ink::text)), 1,
                      Qt::AlignVCenter);
    auto* remove = new ui::ChromeButton;
    remove->setObjectName(removeKey);
    remove->setFixedSize(A::removeButton, A::removeButton);
    remove->setRadius(A::removeRadius);
    auto* x = new ui::AppIcon(ui::AppIconName::x, A::removeIcon);
    remove->contentLayout()->addWidget(x, 0, Qt::AlignCenter);
    remove->setOnState([remove, x](const ui::ChromeState& s) {
        const ui::Tokens& t = ui::tokensOf(remove);
        x->setColor(s.hovered || s.pressed ? t.text : t.step(300));
    });
    remove->setOnTap(std::move(onRemove));
    layout->addWidget(remove);
    return row;
}

void AccessAddField::showEvent(QShowEvent* event) {
    // Finger-sized in the phone shell, which is known once the field sits in a window.
    setMinimumHeight(platform::isMobileShell(this) ? A::phoneAddHeight : A::addHeight);
    ChromeButton::showEvent(event);
}

AccessAddField::AccessAddField(const QString& label, QWidget* parent) : ChromeButton(parent), label_(label) {
    setMinimumHeight(A::addHeight);
    setRadius(A::addRadius);
    auto* row = contentLayout();
    row->setContentsMargins(A::addSide, 0, A::addSide, 0);
    row->setSpacing(A::addSpacing);
    auto* plus = new ui::AppIcon(ui::AppIconName::plus, A::addIcon);
    row->addWidget(plus);
    row->addWidget(new ui::TextBox(label, ui::TextStyle::of(A::nameText).lines(1).ink(ui::Ink::n200)), 1,
                   Qt::AlignVCenter);
    caret_ = new ui::AppIcon(ui::AppIconName::caretDown, A::addIcon);
    row->addWidget(caret_);
    setBorderColorOf([this](const ui::Tokens& t) { return open_ ? t.accent : t.step(800); });
    setOnState([this, plus](const ui::ChromeState&) {
        const ui::Tokens& t = ui::tokensOf(this);
        plus->setColor(t.step(300));
        caret_->setColor(t.step(400));
    });
}

void AccessAddField::setItems(bool enabled, Items items) {
    items_ = std::move(items);
    setOnTap(enabled ? std::function<void()>([this] {
        const state::Owner owner(this);
        state::spawnFor(owner)(openMenu(), QStringLiteral("access menu"));
    })
                     : nullptr);
}

QCoro::Task<> AccessAddField::openMenu() {
    open_ = true;
    caret_->setIcon(ui::AppIconName::caretUp);
    update();
    QPointer<AccessAddField> self(this);
    const QRectF anchor(mapToGlobal(QPoint(0, 0)), QSizeF(size()));
    const Items items = items_;
    ui::MenuOptions options;
    options.anchorRect = anchor;
    options.align = ui::AnchoredAlign::start;
    options.width = width() > 0 ? width() : 240;
    options.sheetTitle = label_;
    auto menu = ui::showAdaptiveMenu<bool>(
        this,
        [items](ui::Layer& layer) {
            std::vector<QWidget*> rows;
            for (ui::MenuItem item : items()) {
                auto tap = item.onTap;
                QPointer<ui::Layer> menu(&layer);
                item.onTap = [menu, tap] {
                    if (menu) menu->close();
                    if (tap) tap();
                };
                rows.push_back(ui::contextMenuItem(std::move(item)));
            }
            return rows;
        },
        options);
    co_await std::move(menu);
    if (!self) co_return;
    open_ = false;
    caret_->setIcon(ui::AppIconName::caretDown);
    update();
}

MemberAddField::MemberAddField(state::ProviderContainer& container, const QString& key,
                               const QString& rowPrefix, const QString& placeholder, QWidget* parent)
    : QWidget(parent), container_(&container), rowPrefix_(rowPrefix) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, A::searchTop, 0, 0);
    column->setSpacing(A::searchSpacing);
    ui::InputGroup::Options options;
    options.hint = placeholder;
    options.leading = ui::AppIconName::plus;
    options.onChanged = [this](const QString& text) { typed(text); };
    options.onSubmitted = [this](const QString&) {
        const auto found = matches();
        if (!found.empty()) pickMember(found.front().id);
    };
    input_ = new ui::InputGroup({}, options);
    line()->setObjectName(key);
    line()->installEventFilter(this);
    column->addWidget(input_);
    rows_ = new QWidget;
    // A press on a result gives the click focus to the nearest ancestor that takes it (the dialog's scroll
    // area), which would close the list before the release: the list takes click focus itself and hands it
    // to the input, which keeps it.
    rows_->setFocusPolicy(Qt::ClickFocus);
    rows_->setFocusProxy(line());
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(A::resultSpacing);
    keyed_ = std::make_unique<ui::KeyedRows>(rowsLayout_);
    column->addWidget(rows_);
    nobody_ = new ui::TextBox({}, ui::TextStyle::of(A::hintText).ink(ui::Ink::n400));
    nobody_->setObjectName(QStringLiteral("member-add-nobody"));
    nobody_->hide();
    column->addWidget(nobody_);
    debounce_ = ui::kitClock().createTimer([this] {
        const state::Owner owner(this);
        state::spawnFor(owner)(search(pending_), QStringLiteral("member search"));
    });
}

MemberAddField::~MemberAddField() {
    *alive_ = false;
    if (debounce_) debounce_->stop();
}

QLineEdit* MemberAddField::line() const {
    return lineOf(input_);
}

void MemberAddField::update(const std::vector<contracts::ServerMemberPayload>& members,
                            QSet<QString> excluded, bool enabled, std::function<void(const QString&)> pick) {
    members_ = members;
    excluded_ = std::move(excluded);
    enabled_ = enabled;
    pick_ = std::move(pick);
    line()->setEnabled(enabled);
    rebuildRows();
}

bool MemberAddField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == line() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        focused_ = event->type() == QEvent::FocusIn;
        rebuildRows();
    }
    return QWidget::eventFilter(watched, event);
}

std::vector<contracts::ServerMemberPayload> MemberAddField::matches() const {
    std::vector<contracts::ServerMemberPayload> out;
    if (!focused_ || !enabled_) return out;
    const QString query = line()->text().trimmed().toLower();
    for (const auto& m : members_) {
        if (m.guest || excluded_.contains(m.id)) continue;
        if (!query.isEmpty() && !accessDisplayName(m).toLower().contains(query) &&
            !m.username.toLower().contains(query) && !m.displayName.toLower().contains(query)) {
            continue;
        }
        out.push_back(m);
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return accessDisplayName(a).toLower() < accessDisplayName(b).toLower();
    });
    if (out.size() > 6) out.resize(6);
    return out;
}

// Rows by member id: a keystroke that keeps a member listed keeps its row.
void MemberAddField::rebuildRows() {
    const auto found = matches();
    const bool phone = platform::isMobileShell(this);
    keyed_->begin();
    for (const auto& m : found) {
        const QString key = rowPrefix_ + m.id;
        keyed_->put(key, std::make_tuple(accessDisplayName(m), m.avatarId, phone), [&] {
            auto* row = new ui::ChromeButton;
            row->setObjectName(key);
            row->setRadius(A::resultRadius);
            row->setMinimumHeight(phone ? A::phoneResultHeight : A::resultHeight);
            // Result rows take no focus: a press on one leaves the focus in the input.
            auto* layout = row->contentLayout();
            layout->setContentsMargins(A::resultSide, 0, A::resultSide, 0);
            layout->setSpacing(A::rowSpacing);
            layout->addWidget(makeMemberAvatar(*container_, m.id, accessDisplayName(m), m.avatarId));
            layout->addWidget(new ui::TextBox(accessDisplayName(m),
                                              ui::TextStyle::of(A::nameText).lines(1).ink(ui::Ink::text)),
                              1, Qt::AlignVCenter);
            const QString id = m.id;
            row->setOnTap([this, id] { pickMember(id); });
            // After the tap: a tap handler makes a button take focus.
            row->setFocusPolicy(Qt::NoFocus);
            return row;
        });
    }
    keyed_->end();
    const bool nobody = focused_ && found.empty() && !searching_ && !line()->text().trimmed().isEmpty();
    nobody_->setText(nobody ? ui::envOf(this).text(i18n::trKey("channel.rights.searchEmpty")) : QString());
    nobody_->setVisible(nobody);
}

void MemberAddField::typed(const QString& text) {
    debounce_->stop();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        searching_ = false;
        rebuildRows();
        return;
    }
    searching_ = true;
    pending_ = trimmed;
    debounce_->start(std::chrono::milliseconds(250));
    rebuildRows();
}

QCoro::Task<> MemberAddField::search(QString text) {
    const std::shared_ptr<bool> alive = alive_;
    auto task = container_->read(serverMembersProvider.notifier()).searchMembersForMention(text);
    co_await std::move(task);
    if (!*alive) co_return;
    if (line()->text().trimmed() == text) {
        searching_ = false;
        rebuildRows();
    }
}

void MemberAddField::pickMember(const QString& userId) {
    debounce_->stop();
    line()->clear();
    searching_ = false;
    // The input keeps the focus (a press on a result may have given it to the dialog), so the list shows
    // the first members again.
    line()->setFocus(Qt::OtherFocusReason);
    const auto pick = pick_;
    rebuildRows();
    if (pick) pick(userId);
}

namespace {

// What a listed role's or member's row shows: its name, its dot's colour or its avatar, and whether it may be
// removed.
struct AccessRowLook {
    QString name;
    std::optional<QString> picture;
    bool enabled = false;
    friend bool operator==(const AccessRowLook&, const AccessRowLook&) = default;
};

}  // namespace

ChannelAccessSection::~ChannelAccessSection() = default;

ChannelAccessSection::ChannelAccessSection(state::ProviderContainer& container, const i18n::Translator& tr,
                                           QWidget* parent)
    : QWidget(parent), container_(&container), tr_(&tr) {
    setObjectName(QStringLiteral("channel-access"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new ui::TextBox(tr.t(i18n::trKey("channel.access.title")),
                                      ui::TextStyle::of(A::titleText, 500).ink(ui::Ink::text)));
    empty_ = new ui::TextBox(tr.t(i18n::trKey("channel.access.empty")),
                             ui::TextStyle::of(A::hintText).ink(ui::Ink::n400));
    column->addWidget(empty_);
    column->addSpacing(A::listGap);
    column->addWidget(ui::makeModalFieldLabel(tr.t(i18n::trKey("channel.access.roles"))));
    auto* roleRows = new QWidget;
    auto* roleColumn = new QVBoxLayout(roleRows);
    roleColumn->setContentsMargins(0, 0, 0, 0);
    roleRows_ = std::make_unique<ui::KeyedRows>(roleColumn);
    column->addWidget(roleRows);
    addRole_ = new AccessAddField(tr.t(i18n::trKey("channel.access.addRole")));
    addRole_->setObjectName(QStringLiteral("access-add-role"));
    column->addWidget(addRole_);
    column->addSpacing(A::listGap);
    column->addWidget(ui::makeModalFieldLabel(tr.t(i18n::trKey("channel.access.members"))));
    auto* memberRows = new QWidget;
    auto* memberColumn = new QVBoxLayout(memberRows);
    memberColumn->setContentsMargins(0, 0, 0, 0);
    memberRows_ = std::make_unique<ui::KeyedRows>(memberColumn);
    column->addWidget(memberRows);
    members_ = new MemberAddField(container, QStringLiteral("access-add-member"),
                                  QStringLiteral("access-pick-member-"),
                                  tr.t(i18n::trKey("channel.access.addMember")));
    column->addWidget(members_);
}

void ChannelAccessSection::update(const contracts::ServerDetailPayload* detail, const QSet<QString>& roleIds,
                                  const QSet<QString>& memberIds, const QSet<QString>& lookedUp, bool enabled,
                                  Actions actions) {
    const auto roles = permissions::rolesSortedDesc(detail);
    std::vector<contracts::RolePayload> addable;
    int shown = 0;
    // The listed roles and members are kept by key: a change elsewhere in the dialog (a keystroke of the
    // channel's name) leaves their rows, and a row is made again only when what it shows changed.
    roleRows_->begin();
    for (const auto& r : roles) {
        if (!roleIds.contains(r.id)) {
            addable.push_back(r);
            continue;
        }
        ++shown;
        const QString id = r.id;
        roleRows_->put(QStringLiteral("access-role:") + id, AccessRowLook{r.name, r.color, enabled}, [&] {
            return makeAccessRow(
                makeRoleDot(r.color), r.name, QStringLiteral("access-role-remove-") + id,
                enabled ? std::function<void()>([actions, id] { actions.removeRole(id); }) : nullptr);
        });
    }
    roleRows_->end();
    addRole_->setVisible(!addable.empty());
    addRole_->setItems(enabled, [addable, actions] {
        std::vector<ui::MenuItem> items;
        for (const auto& r : addable) {
            const QString id = r.id;
            ui::MenuItem item;
            item.label = r.name;
            item.onTap = [actions, id] { actions.addRole(id); };
            item.leading = makeRoleDot(r.color);
            item.key = QStringLiteral("access-pick-role-") + id;
            items.push_back(std::move(item));
        }
        return items;
    });
    std::vector<contracts::ServerMemberPayload> members;
    QSet<QString> loaded;
    if (detail) {
        for (const auto& m : detail->members) {
            members.push_back(m);
            loaded.insert(m.id);
        }
    }
    std::vector<contracts::ServerMemberPayload> listed;
    for (const auto& m : members) {
        if (memberIds.contains(m.id)) listed.push_back(m);
    }
    std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
        return accessDisplayName(a).toLower() < accessDisplayName(b).toLower();
    });
    const auto putMember = [&](const QString& id, const QString& name,
                               const std::optional<QString>& avatarId) {
        memberRows_->put(QStringLiteral("access-member:") + id, AccessRowLook{name, avatarId, enabled}, [&] {
            return makeAccessRow(
                makeMemberAvatar(*container_, id, name, avatarId), name,
                QStringLiteral("access-member-remove-") + id,
                enabled ? std::function<void()>([actions, id] { actions.removeMember(id); }) : nullptr);
        });
    };
    memberRows_->begin();
    for (const auto& m : listed) {
        ++shown;
        putMember(m.id, accessDisplayName(m), m.avatarId);
    }
    QStringList gone;
    for (const QString& id : memberIds) {
        if (!loaded.contains(id) && lookedUp.contains(id)) gone.push_back(id);
    }
    gone.sort();
    const QString goneName = tr_->t(i18n::trKey("channel.rights.memberGone"));
    for (const QString& id : gone) putMember(id, goneName, std::nullopt);
    memberRows_->end();
    empty_->setVisible(shown == 0);
    members_->update(members, memberIds, enabled, actions.addMember);
}

}  // namespace talemo::servers::dialogs
