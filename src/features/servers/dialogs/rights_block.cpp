#include "features/servers/dialogs/rights_block.h"
#include "features/servers/dialogs/dialog_metrics.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/platform/window_state.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/servers/dialogs/access_pickers.h"
#include "features/servers/dialogs/dialog_common.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/text.h"

namespace talemo::servers::dialogs {

using R = RightsBlockMetrics;

namespace {

const QString kAllow = QStringLiteral("allow");
const QString kDeny = QStringLiteral("deny");

QString slotKey(const permissions::RightsTarget& t) {
    return t.type + QLatin1Char(':') + t.id;
}

// A count in a target's header: an icon in a colour and a number.
QWidget* makeCount(ui::AppIconName icon, QColor colour, int n) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(R::countInset, 0, 0, 0);
    row->setSpacing(R::countSpacing);
    row->addWidget(new ui::AppIcon(icon, R::countIcon, colour));
    row->addWidget(new ui::TextBox(QString::number(n), ui::TextStyle::of(R::countText).ink(ui::Ink::n300)));
    return box;
}

const QColor kGreen(0x3B, 0xA5, 0x5C);

}  // namespace

std::vector<RightsGroup> channelRightGroups(const i18n::Translator& tr,
                                            const contracts::ChannelPayload& channel) {
    const auto offered = permissions::channelRightGroups(channel);
    std::vector<RightsGroup> groups;
    for (const auto& [group, keys] : offered) {
        std::optional<QString> caption;
        // A caption shows only when there are two groups.
        if (offered.size() >= 2) {
            caption = tr.t(group == permissions::ChannelRightGroup::voice
                               ? i18n::trKey("channel.rights.group.voice")
                               : i18n::trKey("channel.rights.group.messages"));
        }
        groups.push_back({caption, keys});
    }
    return groups;
}

RightsBlock::RightsBlock(state::ProviderContainer& container, i18n::Translator tr, QWidget* parent)
    : QWidget(parent), container_(&container), tr_(std::move(tr)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    titleBox_ = makeSettingsCaption({});
    column->addWidget(titleBox_);
    column->addSpacing(R::hintGap);
    hintBox_ = new ui::TextBox({}, ui::TextStyle::of(R::hintText, 400, R::hintLineHeight).ink(ui::Ink::n400));
    column->addWidget(hintBox_);
    column->addSpacing(R::targetsGap);
    targets_ = new QWidget;
    targetsLayout_ = new QVBoxLayout(targets_);
    targetsLayout_->setContentsMargins(0, 0, 0, 0);
    targetsLayout_->setSpacing(R::targetSpacing);
    targetRows_ = std::make_unique<ui::KeyedRows>(targetsLayout_);
    column->addWidget(targets_);
    addRole_ = new AccessAddField(tr_.t(i18n::trKey("channel.access.addRole")));
    addRole_->setObjectName(QStringLiteral("rights-add-role"));
    column->addSpacing(R::addGap);
    column->addWidget(addRole_);
    addMember_ = new MemberAddField(container, QStringLiteral("rights-add-member"),
                                    QStringLiteral("rights-pick-member-"),
                                    tr_.t(i18n::trKey("channel.access.addMember")));
    column->addWidget(addMember_);
}

RightsBlock::~RightsBlock() = default;

// A header shows the target's name, its dot or avatar, its counts and whether it is open.
struct RightsBlock::HeaderLook {
    QString name;
    std::optional<QString> colour;    // a role's
    std::optional<QString> avatarId;  // a member's
    permissions::RightCounts counts;
    bool open = false;
    bool mobile = false;
    QColor danger;
    QColor caret;
    bool operator==(const HeaderLook&) const = default;
};

// The open rows show, per key, its label, hint and the three choices with the current and stored effect.
struct RightsBlock::RowsLook {
    struct Key {
        QString key;
        QString label;
        std::optional<QString> hint;
        std::optional<QString> current;
        std::optional<QString> stored;
        bool grantable = false;
        bool operator==(const Key&) const = default;
    };
    struct Group {
        std::optional<QString> caption;
        std::vector<Key> keys;
        bool operator==(const Group&) const = default;
    };
    struct Preset {
        QString id;
        QString title;
        QSet<QString> allow;
        bool operator==(const Preset&) const = default;
    };
    bool readOnly = false;
    bool canEdit = false;
    std::vector<Preset> presets;
    std::vector<Group> groups;
    bool anyEffect = false;
    bool isDefault = false;
    bool mobile = false;
    QColor danger;
    QColor text;
    QColor muted;
    QColor divider;
    bool operator==(const RowsLook&) const = default;
};

RightsBlock::HeaderLook RightsBlock::headerLook(const permissions::RightsTarget& target) const {
    HeaderLook look;
    look.name = nameOf(target);
    if (inputs_.detail) {
        if (target.type == QLatin1String("role")) {
            for (const auto& r : inputs_.detail->roles)
                if (r.id == target.id) look.colour = r.color;
        } else {
            for (const auto& m : inputs_.detail->members)
                if (m.id == target.id) look.avatarId = m.avatarId;
        }
    }
    look.counts = permissions::rightCounts(*inputs_.draft, keys(), inputs_.stored, target);
    look.open = expanded_ == target;
    look.mobile = platform::isMobileShell(this);
    const ui::Tokens& t = ui::tokensOf(this);
    look.danger = t.danger;
    look.caret = t.step(400);
    return look;
}

RightsBlock::RowsLook RightsBlock::rowsLook(const permissions::RightsTarget& target) const {
    RowsLook look;
    const auto user = container_->read(accounts::authControllerProvider).user;
    look.readOnly = !permissions::canEditRightsTarget(
        inputs_.detail.get(), user ? std::optional<QString>(user->id) : std::nullopt, target);
    look.canEdit = editable(target);
    for (const RightsPreset& p : inputs_.presets) look.presets.push_back({p.id, p.title, p.allow});
    for (const RightsGroup& g : inputs_.groups) {
        RowsLook::Group group{g.caption, {}};
        for (const QString& key : g.keys) {
            const permissions::OverwriteSlot slot{target.id, key, target.type};
            const auto stored = inputs_.stored.find(slot);
            group.keys.push_back(
                {key, inputs_.labelOf ? inputs_.labelOf(key) : key,
                 inputs_.hintOf ? inputs_.hintOf(key) : std::nullopt,
                 inputs_.draft->effect(inputs_.stored, slot),
                 stored == inputs_.stored.end() ? std::nullopt : std::optional<QString>(stored->second),
                 mayGrant(key)});
        }
        look.groups.push_back(std::move(group));
    }
    const permissions::RightCounts counts =
        permissions::rightCounts(*inputs_.draft, keys(), inputs_.stored, target);
    look.anyEffect = counts.allowed + counts.denied > 0;
    look.isDefault = defaultRoleIdOf(inputs_.detail.get()) == std::optional<QString>(target.id) &&
                     target.type == QLatin1String("role");
    look.mobile = platform::isMobileShell(this);
    const ui::Tokens& t = ui::tokensOf(this);
    look.danger = t.danger;
    look.text = t.text;
    look.muted = t.step(400);
    look.divider = t.divider;
    return look;
}

QStringList RightsBlock::keys() const {
    QStringList out;
    for (const auto& g : inputs_.groups) out += g.keys;
    return out;
}

bool RightsBlock::mayGrant(const QString& key) const {
    const auto user = container_->read(accounts::authControllerProvider).user;
    const bool owner = inputs_.detail && user && inputs_.detail->ownerId == user->id;
    return owner || inputs_.held.contains(key);
}

bool RightsBlock::editable(const permissions::RightsTarget& target) const {
    const auto user = container_->read(accounts::authControllerProvider).user;
    return inputs_.enabled &&
           permissions::canEditRightsTarget(inputs_.detail.get(),
                                            user ? std::optional<QString>(user->id) : std::nullopt, target);
}

void RightsBlock::update(RightsBlockInputs inputs) {
    inputs_ = std::move(inputs);
    static_cast<ui::TextBox*>(titleBox_)->setText(inputs_.title);
    static_cast<ui::TextBox*>(hintBox_)->setText(inputs_.hint);
    rebuild();
}

void RightsBlock::change(const std::function<void(permissions::ChannelRightsDraft&)>& edit) {
    if (!inputs_.draft) return;
    edit(*inputs_.draft);
    const auto after = inputs_.onChanged;
    if (after) after();
}

void RightsBlock::setEffect(const permissions::RightsTarget& target, const QString& key,
                            const std::optional<QString>& effect) {
    const permissions::StoredOverwrites stored = inputs_.stored;
    const std::optional<QString> implied = inputs_.impliedKey;
    const bool grantImplied = implied && *implied != key && effect == kAllow &&
                              inputs_.draft->effect(stored, {target.id, *implied, target.type}) != kAllow &&
                              mayGrant(*implied);
    change([&](permissions::ChannelRightsDraft& d) {
        d.set(stored, {target.id, key, target.type}, effect);
        if (grantImplied) d.set(stored, {target.id, *implied, target.type}, kAllow);
    });
}

void RightsBlock::applyPreset(const permissions::RightsTarget& target, const RightsPreset& preset) {
    const permissions::StoredOverwrites stored = inputs_.stored;
    QStringList all = keys();
    std::vector<bool> grantable;
    for (const QString& k : all) grantable.push_back(mayGrant(k));
    change([&](permissions::ChannelRightsDraft& d) {
        for (int i = 0; i < all.size(); ++i) {
            const permissions::OverwriteSlot slot{target.id, all[i], target.type};
            const auto current = d.effect(stored, slot);
            if (!preset.allow.contains(all[i]) && current == kAllow) d.set(stored, slot, std::nullopt);
            if (preset.allow.contains(all[i]) && !current && grantable[i]) d.set(stored, slot, kAllow);
        }
    });
}

void RightsBlock::clearTarget(const permissions::RightsTarget& target) {
    const permissions::StoredOverwrites stored = inputs_.stored;
    const QStringList all = keys();
    bool storedSlots = false;
    for (const auto& [slot, effect] : stored) {
        if (std::get<0>(slot) == target.id && std::get<2>(slot) == target.type) storedSlots = true;
    }
    if (!storedSlots && expanded_ == target) expanded_.reset();
    change([&](permissions::ChannelRightsDraft& d) { d.clear(stored, target, all); });
}

QString RightsBlock::nameOf(const permissions::RightsTarget& target) const {
    if (target.type == QLatin1String("role")) {
        if (inputs_.detail) {
            for (const auto& r : inputs_.detail->roles) {
                if (r.id == target.id) return r.name;
            }
        }
        return tr_.t(i18n::trKey("channel.rights.roleGone"));
    }
    if (inputs_.detail) {
        for (const auto& m : inputs_.detail->members) {
            if (m.id == target.id) return permissions::memberLabel(m);
        }
    }
    return inputs_.lookedUp.contains(target.id) ? tr_.t(i18n::trKey("channel.rights.memberGone"))
                                                : QStringLiteral("…");
}

QWidget* RightsBlock::leadingOf(const permissions::RightsTarget& target) const {
    if (target.type == QLatin1String("role")) {
        std::optional<QString> color;
        if (inputs_.detail) {
            for (const auto& r : inputs_.detail->roles) {
                if (r.id == target.id) color = r.color;
            }
        }
        return makeRoleDot(color);
    }
    std::optional<QString> avatar;
    if (inputs_.detail) {
        for (const auto& m : inputs_.detail->members) {
            if (m.id == target.id) avatar = m.avatarId;
        }
    }
    return makeMemberAvatar(*container_, target.id, nameOf(target), avatar);
}

QWidget* RightsBlock::makeHeader(const permissions::RightsTarget& target) {
    auto* header = new ui::ChromeButton;
    header->setObjectName(QStringLiteral("rights-target:") + slotKey(target));
    header->setRadius(R::headerRadius);
    header->setMinimumHeight(platform::isMobileShell(this) ? R::phoneHeaderHeight : R::headerHeight);
    auto* row = header->contentLayout();
    row->setContentsMargins(R::headerSide, 0, R::headerSide, 0);
    row->setSpacing(0);
    row->addWidget(leadingOf(target));
    row->addSpacing(R::headerSpacing);
    row->addWidget(
        new ui::TextBox(nameOf(target), ui::TextStyle::of(R::nameText).lines(1).ink(ui::Ink::text)), 1,
        Qt::AlignVCenter);
    const permissions::RightCounts counts =
        permissions::rightCounts(*inputs_.draft, keys(), inputs_.stored, target);
    const ui::Tokens& t = ui::tokensOf(this);
    if (counts.denied > 0) {
        auto* c = makeCount(ui::AppIconName::x, t.danger, counts.denied);
        c->setObjectName(QStringLiteral("rights-denied:") + slotKey(target));
        row->addWidget(c);
    }
    if (counts.allowed > 0) {
        auto* c = makeCount(ui::AppIconName::check, kGreen, counts.allowed);
        c->setObjectName(QStringLiteral("rights-allowed:") + slotKey(target));
        row->addWidget(c);
    }
    row->addSpacing(R::headerSpacing);
    const bool open = expanded_ == target;
    row->addWidget(
        new ui::AppIcon(open ? ui::AppIconName::caretUp : ui::AppIconName::caretDown, R::caret, t.step(400)));
    header->setOnTap([this, target] {
        if (expanded_ == target) {
            expanded_.reset();
        } else {
            expanded_ = target;
        }
        rebuild();
    });
    return header;
}

QWidget* RightsBlock::makeRow(const permissions::RightsTarget& target, const QString& key, bool canEdit) {
    auto* row = new QWidget;
    row->setMinimumHeight(platform::isMobileShell(this) ? R::phoneRowHeight : R::rowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, R::rowPadding, 0, R::rowPadding);
    layout->setSpacing(R::rowSpacing);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(R::labelHintGap);
    const QString label = inputs_.labelOf ? inputs_.labelOf(key) : key;
    texts->addWidget(new ui::TextBox(label, ui::TextStyle::of(R::labelText).ink(ui::Ink::text)));
    if (inputs_.hintOf) {
        if (auto hint = inputs_.hintOf(key)) {
            texts->addWidget(new ui::TextBox(
                *hint, ui::TextStyle::of(R::rowHint, 400, R::rowHintLineHeight).ink(ui::Ink::n400)));
        }
    }
    texts->setAlignment(Qt::AlignVCenter);
    layout->addLayout(texts, 1);
    auto* box = new ui::ChromeButton;
    box->setRadius(R::switchRadius);
    box->setBackgroundOf([](const ui::Tokens& t) { return std::optional<QColor>(t.surface); });
    box->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.step(800)); });
    box->setDimWhenDisabled(false);
    box->setFocusPolicy(Qt::NoFocus);
    box->setGroundOf([](const ui::ChromeState&) { return std::optional<QColor>(); });
    box->contentLayout()->setContentsMargins(R::switchPadding, R::switchPadding, R::switchPadding,
                                             R::switchPadding);
    box->contentLayout()->setSpacing(0);
    const permissions::OverwriteSlot slot{target.id, key, target.type};
    const auto stored = [&]() -> std::optional<QString> {
        auto it = inputs_.stored.find(slot);
        return it == inputs_.stored.end() ? std::nullopt : std::optional<QString>(it->second);
    }();
    const auto current = inputs_.draft->effect(inputs_.stored, slot);
    struct Cell {
        const char* name;
        std::optional<QString> effect;
        ui::AppIconName icon;
        const char* text;
    };
    const Cell cells[] = {
        {"deny", kDeny, ui::AppIconName::x, i18n::trKey("channel.rights.deny")},
        {"inherit", std::nullopt, ui::AppIconName::minus, i18n::trKey("channel.rights.inherit")},
        {"allow", kAllow, ui::AppIconName::check, i18n::trKey("channel.rights.allow")}};
    const bool mobile = platform::isMobileShell(this);
    for (const Cell& cell : cells) {
        auto* b = new ui::ChromeButton;
        b->setObjectName(QStringLiteral("right:") + slotKey(target) + QLatin1Char(':') + key +
                         QLatin1Char(':') + QLatin1String(cell.name));
        b->setFixedSize(mobile ? R::phoneCellWidth : R::cellWidth,
                        mobile ? R::phoneCellHeight : R::cellHeight);
        b->setRadius(R::cellRadius);
        const QString text = tr_.t(cell.text);
        b->setTooltip(text);
        b->setAccessibleName(label + QStringLiteral(": ") + text);
        const bool chosen = current == cell.effect;
        const ui::Tokens& t = ui::tokensOf(this);
        const QColor colour = cell.effect == kDeny ? t.danger : cell.effect == kAllow ? kGreen : t.text;
        auto* icon = new ui::AppIcon(cell.icon, R::cellIcon);
        b->contentLayout()->addWidget(icon, 0, Qt::AlignCenter);
        if (chosen) b->setBackground(ui::tint(colour, 0.18));
        b->setActive(chosen);
        b->setOnState([b, icon, chosen, colour](const ui::ChromeState& s) {
            const ui::Tokens& tk = ui::tokensOf(b);
            icon->setColor(chosen ? colour : (s.hovered || s.pressed) ? tk.text : tk.step(400));
        });
        const bool mayPick =
            canEdit && (!permissions::rightChangeGives(stored, cell.effect) || mayGrant(key));
        if (chosen) {
            b->setOnTap([] {});
        } else if (mayPick) {
            const std::optional<QString> effect = cell.effect;
            b->setOnTap([this, target, key, effect] { setEffect(target, key, effect); });
        } else {
            b->setOnTap(nullptr);
        }
        box->contentLayout()->addWidget(b);
    }
    layout->addWidget(box, 0, Qt::AlignVCenter);
    return row;
}

QWidget* RightsBlock::makeRows(const permissions::RightsTarget& target) {
    auto* rows = new QWidget;
    rows->setObjectName(QStringLiteral("rights-rows:") + slotKey(target));
    auto* outer = new QHBoxLayout(rows);
    outer->setContentsMargins(R::bodyLeft, R::bodyTop, 0, R::bodyBottom);
    outer->setSpacing(R::bodySpacing);
    auto* line = new QWidget;
    line->setFixedWidth(R::guideWidth);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, ui::tokensOf(this).divider);
    line->setPalette(pal);
    outer->addWidget(line);
    auto* column = new QVBoxLayout;
    column->setSpacing(R::bodyRowSpacing);
    outer->addLayout(column, 1);
    const auto user = container_->read(accounts::authControllerProvider).user;
    const bool readOnly = !permissions::canEditRightsTarget(
        inputs_.detail.get(), user ? std::optional<QString>(user->id) : std::nullopt, target);
    const bool canEdit = editable(target);
    if (readOnly) {
        auto* note = new ui::TextBox(tr_.t(i18n::trKey("channel.rights.readOnly")),
                                     ui::TextStyle::of(R::noteText).ink(ui::Ink::n400));
        note->setObjectName(QStringLiteral("rights-read-only"));
        column->addWidget(note);
    } else if (!inputs_.presets.empty()) {
        column->addWidget(new ui::TextBox(tr_.t(i18n::trKey("control.rights.presets")),
                                          ui::TextStyle::of(R::groupCaption).ink(ui::Ink::n300)));
        auto* chips = new QHBoxLayout;
        chips->setSpacing(R::chipSpacing);
        for (const RightsPreset& preset : inputs_.presets) {
            auto* chip = new ui::ChromeButton;
            chip->setObjectName(QStringLiteral("rights-preset:") + preset.id);
            chip->setRadius(R::chipRadius);
            chip->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.step(800)); });
            chip->contentLayout()->setContentsMargins(R::chipSide, R::chipTopBottom, R::chipSide,
                                                      R::chipTopBottom);
            chip->contentLayout()->addWidget(
                new ui::TextBox(preset.title, ui::TextStyle::of(R::noteText).ink(ui::Ink::text)));
            chip->setOnTap(
                canEdit ? std::function<void()>([this, target, preset] { applyPreset(target, preset); })
                        : nullptr);
            chips->addWidget(chip);
        }
        chips->addStretch();
        column->addLayout(chips);
    }
    for (const RightsGroup& group : inputs_.groups) {
        if (group.caption) {
            column->addWidget(
                new ui::TextBox(*group.caption, ui::TextStyle::of(R::groupCaption).ink(ui::Ink::n300)));
        }
        for (const QString& key : group.keys) column->addWidget(makeRow(target, key, canEdit));
    }
    if (!readOnly) {
        const permissions::RightCounts counts =
            permissions::rightCounts(*inputs_.draft, keys(), inputs_.stored, target);
        bool anyEffect = counts.allowed + counts.denied > 0;
        if (anyEffect) {
            const bool isDefault =
                defaultRoleIdOf(inputs_.detail.get()) == std::optional<QString>(target.id) &&
                target.type == QLatin1String("role");
            auto* clear = new ui::ChromeButton;
            clear->setObjectName(QStringLiteral("rights-clear:") + slotKey(target));
            clear->setRadius(R::clearRadius);
            auto* text = new ui::TextBox(
                tr_.t(isDefault ? i18n::trKey("channel.rights.reset") : i18n::trKey("channel.rights.remove")),
                ui::TextStyle::of(R::noteText).ink(ui::Ink::n300));
            clear->contentLayout()->setContentsMargins(R::clearSide, R::clearTopBottom, R::clearSide,
                                                       R::clearTopBottom);
            clear->contentLayout()->addWidget(text);
            clear->setOnTap(canEdit ? std::function<void()>([this, target] { clearTarget(target); })
                                    : nullptr);
            column->addWidget(clear, 0, Qt::AlignLeft);
        }
    }
    return rows;
}

// The targets are kept by key: a choice remakes the open target's header (its counts) and rows, a target
// opened or closed remakes its header, and the others stay as they are (with their hover and focus).
void RightsBlock::rebuild() {
    targetRows_->begin();
    if (!inputs_.draft) {
        targetRows_->end();
        return;
    }
    const QStringList all = keys();
    const auto targets = permissions::rightTargets(inputs_.detail.get(), *inputs_.draft, all, inputs_.stored);
    QSet<QString> memberTargets;
    QSet<QString> roleTargets;
    for (const auto& t : targets) {
        targetRows_->put(QStringLiteral("rights-target:") + slotKey(t), headerLook(t),
                         [&] { return makeHeader(t); });
        if (expanded_ == t)
            targetRows_->put(QStringLiteral("rights-rows:") + slotKey(t), rowsLook(t),
                             [&] { return makeRows(t); });
        (t.type == QLatin1String("member") ? memberTargets : roleTargets).insert(t.id);
    }
    targetRows_->end();
    std::vector<contracts::RolePayload> addable;
    for (const auto& r : permissions::rolesSortedDesc(inputs_.detail.get())) {
        if (!roleTargets.contains(r.id)) addable.push_back(r);
    }
    addRole_->setVisible(!addable.empty());
    addRole_->setItems(inputs_.enabled, [this, addable] {
        std::vector<ui::MenuItem> items;
        for (const auto& r : addable) {
            const permissions::RightsTarget target{r.id, QStringLiteral("role")};
            ui::MenuItem item;
            item.label = r.name;
            item.onTap = [this, target] {
                expanded_ = target;
                change([&](permissions::ChannelRightsDraft& d) { d.add(target); });
            };
            item.leading = makeRoleDot(r.color);
            item.key = QStringLiteral("rights-pick-role-") + r.id;
            items.push_back(std::move(item));
        }
        return items;
    });
    std::vector<contracts::ServerMemberPayload> members;
    if (inputs_.detail) members.assign(inputs_.detail->members.begin(), inputs_.detail->members.end());
    addMember_->update(members, memberTargets, inputs_.enabled, [this](const QString& id) {
        const permissions::RightsTarget target{id, QStringLiteral("member")};
        expanded_ = target;
        change([&](permissions::ChannelRightsDraft& d) { d.add(target); });
    });
}

}  // namespace talemo::servers::dialogs
