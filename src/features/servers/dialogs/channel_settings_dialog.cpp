#include "features/servers/dialogs/channel_settings_dialog.h"
#include "features/servers/dialogs/dialog_metrics.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/net/ops/server_ops.h"
#include "core/platform/window_state.h"
#include "core/state/alive_token.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/expressions/expression_pick_target.h"
#include "features/expressions/expression_pictures.h"
#include "features/servers/channel_settings_save.h"
#include "features/servers/dialogs/access_pickers.h"
#include "features/servers/dialogs/create_channel_dialog.h"
#include "features/servers/dialogs/dialog_common.h"
#include "features/servers/dialogs/rights_block.h"
#include "features/servers/dialogs/server_rights.h"
#include "features/servers/name_rules.h"
#include "features/servers/servers_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"

namespace talemo::servers::dialogs {

using C = ChannelSettingsMetrics;

namespace {

using contracts::ChannelPayload;
using contracts::ChannelReactionMode;

constexpr int kMaxReactionPicks = 16;
constexpr int kReactionPicksPerRow = 11;

// A custom emoji token (":name:id" or "<:name:id>"); anything else is an emoji.
bool isCustomReaction(const QString& reaction) {
    return reaction.startsWith(QLatin1Char('<')) || reaction.count(QLatin1Char(':')) >= 2;
}

// The dashed add cell of the reaction grid.
class DashedAddCell : public ui::ChromeButton {
public:
    DashedAddCell() {
        setObjectName(QStringLiteral("channel-reactions-add"));
        setFixedSize(C::cell, C::cell);
        setRadius(C::cellRadius);
        contentLayout()->addWidget(new ui::AppIcon(ui::AppIconName::plus, C::addIcon), 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        ChromeButton::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(ui::tokensOf(this).step(600), 1);
        pen.setDashPattern({C::dash, C::dashGap});
        p.setPen(pen);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), C::cellRadius, C::cellRadius);
    }
};

// A reaction's glyph: a custom emoji as its picture (26), an emoji as its picture of the emoji set (22).
class ReactionGlyph : public QWidget {
public:
    explicit ReactionGlyph(QString reaction) : reaction_(std::move(reaction)) {
        const int edge = static_cast<int>(isCustomReaction(reaction_) ? C::customGlyph : C::glyph);
        setFixedSize(edge, edge);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        expressions::paintEmojiValue(
            p, QRectF(rect()), reaction_,
            expressions::ExpressionEnv{ui::envOf(this).container(), lifetime_.token()},
            ui::tokensOf(this).text);
    }

private:
    QString reaction_;
    state::Lifetime lifetime_;
};

// One picked reaction: the glyph on a tinted square; an "x" in its corner while hovered removes it.
class ReactionCell : public ui::ChromeButton {
public:
    ReactionCell(const QString& reaction, bool enabled, bool phone, std::function<void()> remove) {
        setObjectName(QStringLiteral("channel-reactions-cell:") + reaction);
        setFixedSize(C::cell, C::cell);
        setRadius(C::cellRadius);
        setBackgroundOf([](const ui::Tokens& t) { return std::optional<QColor>(ui::tint(t.text, 0.06)); });
        contentLayout()->addWidget(new ReactionGlyph(reaction), 0, Qt::AlignCenter);
        removeButton_ = new ui::ChromeButton(this);
        removeButton_->setObjectName(QStringLiteral("channel-reactions-remove:") + reaction);
        removeButton_->setFixedSize(C::removeMark, C::removeMark);
        removeButton_->setCircle(true);
        removeButton_->setBackgroundOf(
            [](const ui::Tokens& t) { return std::optional<QColor>(t.step(800)); });
        removeButton_->contentLayout()->addWidget(new ui::AppIcon(ui::AppIconName::x, C::removeIcon), 0,
                                                  Qt::AlignCenter);
        removeButton_->move(width() - C::removeInset - C::removeMark, C::removeInset);
        removeButton_->hide();
        if (enabled) removeButton_->setOnTap(remove);
        if (phone && enabled) setOnTap(remove);
        setDimWhenDisabled(false);
        enabled_ = enabled;
        phone_ = phone;
    }

protected:
    void enterEvent(QEnterEvent* e) override {
        ChromeButton::enterEvent(e);
        removeButton_->setVisible(enabled_ && !phone_);
    }
    void leaveEvent(QEvent* e) override {
        ChromeButton::leaveEvent(e);
        removeButton_->hide();
    }

private:
    ui::ChromeButton* removeButton_;
    bool enabled_ = false;
    bool phone_ = false;
};

// The dialog is where the emoji panel's picks go while it is opened from the reaction grid's add cell: a
// pick adds that reaction, or takes it away when it is picked already.
class ChannelSettingsDialog : public DialogView, public expressions::ExpressionPickTarget {
public:
    ChannelSettingsDialog(QWidget* context, ui::Layer& modal, QString serverId, ChannelPayload channel)
        : DialogView(context, modal), serverId_(std::move(serverId)), input_(std::move(channel)) {
        setObjectName(QStringLiteral("channel-settings-dialog"));
        baseName_ = input_.name;
        baseTopic_ = input_.topic.value_or(QString());
        watch(activeServerDetailProvider);
        watch(accounts::authControllerProvider);
        watch(net::gatewayConnectionProvider);
        build();
        refresh();
    }

protected:
    void refresh() override {
        const ChannelPayload live = liveChannel();
        const DetailPtr detail = read(activeServerDetailProvider);
        const auto* d = detail.get();
        const std::optional<QString> defaultRole = defaultRoleIdOf(d);
        const bool basePrivate = channelIsPrivate(live, defaultRole);
        follow(live, basePrivate, defaultRole);
        QSet<QString> roleIds;
        if (d) {
            for (const auto& r : d->roles) roleIds.insert(r.id);
        }
        rights_.follow(permissions::overwritesBySlot(live.permissionOverwrites), roleIds);
        lookUpMembers(live, d);
        const bool enabled = !saving_;
        const bool titled = titledChannelName(live.type);
        titled_ = titled;
        const bool voice = live.type == QLatin1String("voice");
        const bool hidden = featureServed(container(), "hiddenMembers");

        nameLine_->setPlaceholderText(live.name);
        nameLine_->setReadOnly(!enabled);
        topic_->setVisible(!voice);
        if (auto* field = topic_->field()) field->setEnabled(enabled);
        roomsRow_->setVisible(voice && !live.room && featureServed(container(), "tempRooms"));
        roomsRow_->setValue(rooms_, enabled ? std::function<void(bool)>([this](bool on) {
                                rooms_ = on;
                                refresh();
                            })
                                            : nullptr);
        accessCaption_->setVisible(hidden);
        privateRow_->setValue(
            private_, enabled ? std::function<void(bool)>([this](bool on) { setPrivate(on); }) : nullptr);
        access_->setVisible(private_);
        access_->update(
            d, accessRoles_, accessMembers_, lookedUp_, enabled,
            {.addRole = [this](const QString& id) { accessRoles_.insert(id), refresh(); },
             .removeRole = [this](const QString& id) { accessRoles_.remove(id), refresh(); },
             .addMember = [this](const QString& id) { accessMembers_.insert(id), refresh(); },
             .removeMember = [this](const QString& id) { accessMembers_.remove(id), refresh(); }});
        showToAllRow_->setVisible(private_ && hidden);
        showToAllRow_->setValue(showToAll_, enabled ? std::function<void(bool)>([this](bool on) {
                                    showToAll_ = on;
                                    refresh();
                                })
                                                    : nullptr);
        const bool rightsShown = permissions::channelRightsOffered(live);
        rightsBox_->setVisible(rightsShown);
        if (rightsShown) {
            const auto user = read(accounts::authControllerProvider).user;
            const std::optional<QString> me = user ? std::optional<QString>(user->id) : std::nullopt;
            const i18n::Translator translator = tr();
            rightsBlock_->update(
                {.detail = detail,
                 .stored = permissions::overwritesBySlot(live.permissionOverwrites),
                 .groups = channelRightGroups(translator, live),
                 .labelOf =
                     [translator](const QString& key) { return translator.t(QStringLiteral("perm.") + key); },
                 .held = computeChannelPermissions(d, me, live),
                 .title = translator.t(i18n::trKey("channel.settings.rights")),
                 .hint = translator.t(i18n::trKey("channel.rights.hint")),
                 .draft = &rights_,
                 .lookedUp = lookedUp_,
                 .enabled = enabled,
                 .onChanged = [this] { markDirty(); }});
        }
        const bool reactionsShown = this->reactionsShown(live);
        reactionsBox_->setVisible(reactionsShown);
        if (reactionsShown) refreshReactions(enabled);
        voiceBox_->setVisible(hidden && voice);
        syncWebhooks(live, d);
        showMembersRow_->setValue(showMembers_, enabled ? std::function<void(bool)>([this](bool on) {
                                      showMembers_ = on;
                                      refresh();
                                  })
                                                        : nullptr);
        errorLine_->setText(error_);
        const auto user = read(accounts::authControllerProvider).user;
        const ChannelSettingsChanges changes =
            channelSettingsChanges(live, basePrivate, defaultRole, draft(),
                                   user ? std::optional<QString>(user->id) : std::nullopt, reactionsShown);
        valid_ = !changes.empty() && reactionsValid();
        save_->setLabel(saving_ ? QStringLiteral("...") : tr().t(i18n::trKey("common.save")));
        save_->setOnTap(valid_ && !saving_ ? std::function<void()>([this] { submit(); }) : nullptr);
    }

private:
    void build() {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new ui::ModalHeader(tr().t(i18n::trKey("channel.settingsTitle"))));
        ui::InputGroup::Options nameOptions;
        nameOptions.onChanged = [this](const QString&) { markDirty(); };
        nameOptions.onSubmitted = [this](const QString&) { submit(); };
        nameOptions.trailing = makeChannelNameEmojiButton(nullptr, &titled_);
        name_ = new ui::InputGroup(tr().t(i18n::trKey("channel.name")), nameOptions);
        nameLine_ = lineOf(name_);
        nameLine_->setObjectName(QStringLiteral("channel-name"));
        nameOptions.trailing->setProperty("line", QVariant::fromValue<QObject*>(nameLine_));
        name_->setText(input_.name);
        titled_ = titledChannelName(input_.type);
        shapeWhileTyping(nameLine_, [this](const QString& text) { return editChannelName(text, titled_); });
        column->addWidget(name_);
        column->addSpacing(C::sectionGap);
        ui::InputGroup::Options topicOptions;
        topicOptions.hint = tr().t(i18n::trKey("channel.topicPlaceholder"));
        topicOptions.maxLines = 4;
        topicOptions.minLines = 2;
        topicOptions.onChanged = [this](const QString&) { markDirty(); };
        topicOptions.onSubmitted = [this](const QString&) { submit(); };
        topic_ = new ui::InputGroup(tr().t(i18n::trKey("channel.topic")), topicOptions);
        topic_->field()->setObjectName(QStringLiteral("channel-topic"));
        // Grows up to four lines, then scrolls.
        topic_->field()->setMaximumHeight(C::topicLines * C::topicLineHeight + C::topicPadding);
        topic_->setText(baseTopic_);
        // The space below goes with the topic, which voice channels do not show.
        topic_->setContentsMargins(0, 0, 0, C::sectionGap);
        column->addWidget(topic_);
        roomsRow_ = new SwitchRow(tr().t(i18n::trKey("voice.room.entrySwitch")),
                                  tr().t(i18n::trKey("voice.room.entrySwitchHint")),
                                  QStringLiteral("channel-rooms-toggle"));
        column->addWidget(roomsRow_);
        accessCaption_ = new QWidget;
        auto* captionColumn = new QVBoxLayout(accessCaption_);
        captionColumn->setContentsMargins(0, 0, 0, C::accessCaptionGap);
        captionColumn->addWidget(makeSettingsCaption(tr().t(i18n::trKey("channel.settings.access"))));
        column->addWidget(accessCaption_);
        privateRow_ =
            new SwitchRow(tr().t(i18n::trKey("channel.private")), tr().t(i18n::trKey("channel.privateHint")),
                          QStringLiteral("channel-private-toggle"));
        column->addWidget(privateRow_);
        access_ = new ChannelAccessSection(container(), tr());
        access_->setContentsMargins(0, C::accessListsTop, 0, 0);
        auto* accessBlock = access_;
        accessBlock->setProperty("block", QStringLiteral("channel-access-block"));
        column->addWidget(access_);
        showToAllRow_ = new SwitchRow(tr().t(i18n::trKey("channel.showToAll")),
                                      tr().t(i18n::trKey("channel.showToAllHint")),
                                      QStringLiteral("channel-show-to-all-toggle"), true);
        column->addWidget(showToAllRow_);
        rightsBox_ = new QWidget;
        rightsBox_->setObjectName(QStringLiteral("channel-rights-block"));
        auto* rightsColumn = new QVBoxLayout(rightsBox_);
        rightsColumn->setContentsMargins(0, C::sectionGap, 0, 0);
        rightsBlock_ = new RightsBlock(container(), tr());
        rightsBlock_->setObjectName(QStringLiteral("channel-rights"));
        rightsColumn->addWidget(rightsBlock_);
        column->addWidget(rightsBox_);
        reactionsBox_ = new QWidget;
        auto* reactionsColumn = new QVBoxLayout(reactionsBox_);
        reactionsColumn->setContentsMargins(0, C::sectionGap, 0, 0);
        reactionsColumn->setSpacing(C::reactionsSpacing);
        reactionsColumn->addWidget(makeSettingsCaption(tr().t(i18n::trKey("reactions.title"))));
        reactionCards_ = new QVBoxLayout;
        reactionCards_->setSpacing(C::reactionsSpacing);
        modeCards_ = std::make_unique<ui::KeyedRows>(reactionCards_);
        reactionsColumn->addLayout(reactionCards_);
        grid_ = new QWidget;
        grid_->setObjectName(QStringLiteral("channel-reactions-grid"));
        gridLayout_ = new QGridLayout(grid_);
        gridLayout_->setContentsMargins(0, C::gridTop, 0, 0);
        gridLayout_->setSpacing(C::gridSpacing);
        gridLayout_->setColumnStretch(kReactionPicksPerRow, 1);
        pickCells_ = std::make_unique<ui::KeyedRows>(gridLayout_, kReactionPicksPerRow);
        reactionsColumn->addWidget(grid_);
        pickEmpty_ = new ui::TextBox(tr().t(i18n::trKey("channel.reactions.pickEmpty")),
                                     ui::TextStyle::of(C::pickEmptyText).ink(ui::Ink::dangerInk));
        pickEmpty_->setObjectName(QStringLiteral("channel-reactions-empty"));
        reactionsColumn->addWidget(pickEmpty_);
        column->addWidget(reactionsBox_);
        voiceBox_ = new QWidget;
        auto* voiceColumn = new QVBoxLayout(voiceBox_);
        voiceColumn->setContentsMargins(0, C::sectionGap, 0, 0);
        voiceColumn->setSpacing(C::voiceSpacing);
        voiceColumn->addWidget(makeSettingsCaption(tr().t(i18n::trKey("channel.settings.voice"))));
        showMembersRow_ = new SwitchRow(tr().t(i18n::trKey("channel.showMembers")),
                                        tr().t(i18n::trKey("channel.showMembersHint")),
                                        QStringLiteral("channel-show-members-toggle"));
        voiceColumn->addWidget(showMembersRow_);
        column->addWidget(voiceBox_);
        webhooksBox_ = new QWidget;
        webhooksBox_->setObjectName(QStringLiteral("channel-webhooks-block"));
        webhooksColumn_ = new QVBoxLayout(webhooksBox_);
        webhooksColumn_->setContentsMargins(0, C::sectionGap, 0, 0);
        webhooksColumn_->setSpacing(C::voiceSpacing);
        webhooksColumn_->addWidget(makeSettingsCaption(tr().t(i18n::trKey("channel.settings.webhooks"))));
        webhooksBox_->hide();
        column->addWidget(webhooksBox_);
        errorLine_ = new ErrorLine;
        column->addWidget(errorLine_);
        auto* close = ui::makeSecondaryButton(tr().t(i18n::trKey("common.close")), [this] { closeDialog(); });
        save_ = ui::makePrimaryButton(tr().t(i18n::trKey("common.save")), nullptr);
        save_->setObjectName(QStringLiteral("channel-settings-save"));
        column->addWidget(new ui::ModalFooter({close, save_}));
    }

    // A text channel's webhooks, for those who may manage them where the server serves them.
    void syncWebhooks(const ChannelPayload& live, const contracts::ServerDetailPayload* d) {
        const auto user = read(accounts::authControllerProvider).user;
        const std::optional<QString> me = user ? std::optional<QString>(user->id) : std::nullopt;
        const bool shown = live.type == QLatin1String("text") && channelWebhooksView &&
                           featureServed(container(), "webhooks") &&
                           computeChannelPermissions(d, me, live).contains(QStringLiteral("manage_webhooks"));
        webhooksBox_->setVisible(shown);
        if (shown && !webhooksPane_) {
            webhooksPane_ = channelWebhooksView(this, QStringLiteral("channel:") + live.id);
            if (webhooksPane_) {
                webhooksPane_->setObjectName(QStringLiteral("channel-webhooks:") + live.id);
                webhooksColumn_->addWidget(webhooksPane_);
            }
        }
    }

    ChannelPayload liveChannel() const {
        if (const DetailPtr detail = read(activeServerDetailProvider)) {
            for (const auto& c : detail->channels) {
                if (c.id == input_.id) return c;
            }
        }
        return input_;
    }

    bool reactionsShown(const ChannelPayload& live) const {
        return live.conversationId && !live.callRoomId && featureServed(container(), "customReactions");
    }
    bool reactionsValid() const {
        return reactionMode_ != ChannelReactionMode::selected || !reactionPicks_.isEmpty();
    }

    void setReactionDraft(ChannelReactionMode mode, const QStringList& picks) {
        reactionMode_ = mode;
        reactionPicks_ = picks;
    }
    expressions::ExpressionOffer expressionOffer() const override {
        // Several picks from the server's own custom emoji and the catalog: each pick toggles the text in
        // the picked list, which the panel marks.
        return {.emojiOnly = true,
                .withCustom = true,
                .gifs = false,
                .canCreatePack = false,
                .serverId = serverId_,
                .personalCustom = false,
                .checked =
                    [self = QPointer<const ChannelSettingsDialog>(this)] {
                        return self ? QSet<QString>(self->reactionPicks_.begin(), self->reactionPicks_.end())
                                    : QSet<QString>{};
                    },
                .checkedMax = kMaxReactionPicks};
    }
    void insertEmoji(const QString& text) override {
        if (reactionMode_ != ChannelReactionMode::selected || text.trimmed().isEmpty()) return;
        toggleReactionPick(text.trimmed());
    }
    void sendSticker(const contracts::StickerPayload&) override {}
    void sendGif(const contracts::GifPayload&) override {}

    void toggleReactionPick(const QString& reaction) {
        if (reactionPicks_.contains(reaction)) {
            reactionPicks_.removeAll(reaction);
        } else if (reactionPicks_.size() < kMaxReactionPicks) {
            reactionPicks_.push_back(reaction);
        }
        refresh();
    }

    // Seeds the drafts once, then lets every setting the user has not touched follow the live channel.
    void follow(const ChannelPayload& live, bool basePrivate, const std::optional<QString>& defaultRole) {
        const QSet<QString> roleAllows = viewAllows(live, defaultRole, QStringLiteral("role"));
        const QSet<QString> memberAllows = viewAllows(live, defaultRole, QStringLiteral("member"));
        const contracts::ChannelReactionsPayload liveReactions =
            live.reactions.value_or(contracts::ChannelReactionsPayload{});
        if (!seeded_) {
            baseReactions_ = liveReactions;
            setReactionDraft(liveReactions.mode,
                             QStringList(liveReactions.selected.begin(), liveReactions.selected.end()));
        } else if (!(liveReactions == baseReactions_)) {
            const QStringList basePicks(baseReactions_.selected.begin(), baseReactions_.selected.end());
            if (reactionMode_ == baseReactions_.mode && reactionPicks_ == basePicks) {
                setReactionDraft(liveReactions.mode,
                                 QStringList(liveReactions.selected.begin(), liveReactions.selected.end()));
            }
            baseReactions_ = liveReactions;
        }
        const bool liveRooms = live.createsRooms.value_or(false);
        const bool liveShowToAll = live.showToAll.value_or(false);
        const bool liveShowMembers = live.showMembers.value_or(true);
        if (!seeded_) {
            seeded_ = true;
            basePrivate_ = private_ = basePrivate;
            baseRooms_ = rooms_ = liveRooms;
            baseShowToAll_ = showToAll_ = liveShowToAll;
            baseShowMembers_ = showMembers_ = liveShowMembers;
            accessRoles_ = baseAccessRoles_ = roleAllows;
            accessMembers_ = baseAccessMembers_ = memberAllows;
        }
        if (live.name != baseName_) {
            if (nameLine_->text() == baseName_) name_->setText(live.name);
            baseName_ = live.name;
        }
        const QString liveTopic = live.topic.value_or(QString());
        if (liveTopic != baseTopic_) {
            if (topic_->text() == baseTopic_) topic_->setText(liveTopic);
            baseTopic_ = liveTopic;
        }
        auto track = [](bool liveValue, bool& base, bool& value) {
            if (liveValue == base) return;
            if (value == base) value = liveValue;
            base = liveValue;
        };
        track(basePrivate, basePrivate_, private_);
        track(liveRooms, baseRooms_, rooms_);
        track(liveShowToAll, baseShowToAll_, showToAll_);
        track(liveShowMembers, baseShowMembers_, showMembers_);
        if (roleAllows != baseAccessRoles_) {
            if (accessRoles_ == baseAccessRoles_) accessRoles_ = roleAllows;
            baseAccessRoles_ = roleAllows;
        }
        if (memberAllows != baseAccessMembers_) {
            if (accessMembers_ == baseAccessMembers_) accessMembers_ = memberAllows;
            baseAccessMembers_ = memberAllows;
        }
    }

    // Members named by overwrites but not loaded are asked for once per dialog.
    void lookUpMembers(const ChannelPayload& live, const contracts::ServerDetailPayload* detail) {
        QSet<QString> loaded;
        if (detail) {
            for (const auto& m : detail->members) loaded.insert(m.id);
        }
        QStringList ids;
        if (live.permissionOverwrites) {
            for (const auto& o : *live.permissionOverwrites) {
                if (o.targetType != QLatin1String("member") || loaded.contains(o.targetId) ||
                    lookupAsked_.contains(o.targetId)) {
                    continue;
                }
                lookupAsked_.insert(o.targetId);
                ids.push_back(o.targetId);
            }
        }
        if (ids.isEmpty()) return;
        QPointer<ChannelSettingsDialog> self(this);
        ui::afterNextFrame(this, [self, ids] {
            if (self) {
                const state::Owner owner(self.data());
                state::spawnFor(owner)(self->lookUp(ids), QStringLiteral("channel settings lookup"));
            }
        });
    }

    QCoro::Task<> lookUp(QStringList ids) {
        QPointer<ChannelSettingsDialog> self(this);
        auto task = container().read(serverMembersProvider.notifier()).lookupMembers(ids);
        co_await std::move(task);
        if (!self) co_return;
        for (const QString& id : ids) lookedUp_.insert(id);
        refresh();
    }

    void setPrivate(bool on) {
        private_ = on;
        if (on && accessRoles_.isEmpty() && accessMembers_.isEmpty()) {
            if (const auto user = read(accounts::authControllerProvider).user)
                accessMembers_.insert(user->id);
        }
        refresh();
    }

    // The mode cards and the picked reactions are kept by key: a keystroke in the name or topic keeps them
    // all, a choice or a pick remakes only what it changed.
    void refreshReactions(bool enabled) {
        const std::pair<ChannelReactionMode, const char*> modes[] = {
            {ChannelReactionMode::all, "all"},
            {ChannelReactionMode::standardAndServer, "standardAndServer"},
            {ChannelReactionMode::selected, "selected"},
            {ChannelReactionMode::off, "off"}};
        modeCards_->begin();
        for (const auto& [mode, name] : modes) {
            const ChannelReactionMode m = mode;
            const QString key = QStringLiteral("channel-reactions:") + QLatin1String(name);
            const QString label = tr().t(QStringLiteral("channel.reactions.") + QLatin1String(name));
            modeCards_->put(key, std::make_pair(reactionMode_ == m, enabled), [&] {
                auto* card = new ui::ClassicRadioCard(label, reactionMode_ == m,
                                                      enabled ? std::function<void()>([this, m] {
                                                          reactionMode_ = m;
                                                          refresh();
                                                      })
                                                              : nullptr,
                                                      {});
                card->setObjectName(key);
                return card;
            });
        }
        modeCards_->end();
        const bool selected = reactionMode_ == ChannelReactionMode::selected;
        grid_->setVisible(selected);
        pickEmpty_->setVisible(selected && reactionPicks_.isEmpty());
        const bool phone = platform::isMobileShell(this);
        pickCells_->begin();
        if (selected) {
            for (const QString& reaction : reactionPicks_) {
                pickCells_->put(QStringLiteral("channel-reactions-cell:") + reaction,
                                std::make_pair(enabled, phone), [&] {
                                    return new ReactionCell(reaction, enabled, phone, [this, reaction] {
                                        toggleReactionPick(reaction);
                                    });
                                });
            }
            if (reactionPicks_.size() < kMaxReactionPicks) {
                pickCells_->put(QStringLiteral("channel-reactions-add"), enabled, [&] {
                    auto* add = new DashedAddCell;
                    add->setOnTap(enabled ? std::function<void()>([this, add] {
                        shell_slots::openShell(
                            shell_slots::ShellOpener::emojiPanel, container(), add,
                            {.serverId = serverId_, .id = QStringLiteral("channel-reactions")});
                    })
                                          : nullptr);
                    return add;
                });
            }
        }
        pickCells_->end();
    }

    ChannelSettingsDraft draft() const {
        ChannelSettingsDraft d;
        d.name = nameLine_->text();
        d.topic = topic_->text();
        d.isPrivate = private_;
        d.rooms = rooms_;
        d.showToAll = showToAll_;
        d.showMembers = showMembers_;
        d.reactionMode = reactionMode_;
        d.reactionPicks = reactionPicks_;
        d.allowedRoles = accessRoles_;
        d.allowedMembers = accessMembers_;
        d.rights = rights_.edits();
        return d;
    }

    void submit() {
        if (!valid_ || saving_) return;
        state::spawnFor(this)(save(), QStringLiteral("channel settings save"));
    }

    QCoro::Task<> save() {
        const ChannelPayload live = liveChannel();
        const DetailPtr detail = read(activeServerDetailProvider);
        const std::optional<QString> defaultRole = defaultRoleIdOf(detail.get());
        const bool basePrivate = channelIsPrivate(live, defaultRole);
        const auto user = read(accounts::authControllerProvider).user;
        ChannelSaveInputs inputs;
        inputs.serverId = serverId_;
        inputs.channel = live;
        inputs.defaultRoleId = defaultRole;
        if (detail) inputs.detail = *detail;
        inputs.wasPrivate = basePrivate;
        inputs.draft = draft();
        inputs.changes = channelSettingsChanges(live, basePrivate, defaultRole, inputs.draft,
                                                user ? std::optional<QString>(user->id) : std::nullopt,
                                                reactionsShown(live));
        state::ProviderContainer* c = &container();
        const QString channelId = live.id;
        inputs.liveChannel = [c, channelId, live]() {
            for (const auto& ch : c->read(serverChannelsProvider).channels) {
                if (ch.id == channelId) return ch;
            }
            return live;
        };
        saving_ = true;
        error_.clear();
        refresh();
        QPointer<ChannelSettingsDialog> self(this);
        std::exception_ptr failure;
        try {
            auto task = saveChannelSettings(c->read(net::serverOpsProvider), std::move(inputs));
            co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (!failure) {
            closeDialog();
            co_return;
        }
        error_ = serverErrorText(tr(), failure);
        saving_ = false;
        refresh();
    }

    QString serverId_;
    ChannelPayload input_;
    QString baseName_, baseTopic_;
    bool seeded_ = false;
    bool private_ = false, basePrivate_ = false;
    bool rooms_ = false, baseRooms_ = false;
    bool showToAll_ = false, baseShowToAll_ = false;
    bool showMembers_ = true, baseShowMembers_ = true;
    ChannelReactionMode reactionMode_ = ChannelReactionMode::all;
    contracts::ChannelReactionsPayload baseReactions_{};
    QStringList reactionPicks_;
    QSet<QString> accessRoles_, baseAccessRoles_, accessMembers_, baseAccessMembers_;
    permissions::ChannelRightsDraft rights_;
    QSet<QString> lookupAsked_, lookedUp_;
    bool saving_ = false;
    bool valid_ = false;
    bool titled_ = false;
    QString error_;

    ui::InputGroup* name_ = nullptr;
    QLineEdit* nameLine_ = nullptr;
    ui::InputGroup* topic_ = nullptr;
    SwitchRow* roomsRow_ = nullptr;
    QWidget* accessCaption_ = nullptr;
    SwitchRow* privateRow_ = nullptr;
    ChannelAccessSection* access_ = nullptr;
    SwitchRow* showToAllRow_ = nullptr;
    QWidget* rightsBox_ = nullptr;
    RightsBlock* rightsBlock_ = nullptr;
    QWidget* reactionsBox_ = nullptr;
    QVBoxLayout* reactionCards_ = nullptr;
    QWidget* grid_ = nullptr;
    QGridLayout* gridLayout_ = nullptr;
    std::unique_ptr<ui::KeyedRows> modeCards_;
    std::unique_ptr<ui::KeyedRows> pickCells_;
    ui::TextBox* pickEmpty_ = nullptr;
    QWidget* voiceBox_ = nullptr;
    QWidget* webhooksBox_ = nullptr;
    QVBoxLayout* webhooksColumn_ = nullptr;
    QWidget* webhooksPane_ = nullptr;
    SwitchRow* showMembersRow_ = nullptr;
    ErrorLine* errorLine_ = nullptr;
    ui::AppButton* save_ = nullptr;
};

}  // namespace

state::Plug<QWidget*(QWidget* context, const QString& target)> channelWebhooksView;

ui::Layer* showChannelSettingsDialog(QWidget* context, QString serverId, ChannelPayload channel) {
    return openDialog(context, 520, [context, serverId, channel](ui::Layer& modal) -> QWidget* {
        return new ChannelSettingsDialog(context, modal, serverId, channel);
    });
}

}  // namespace talemo::servers::dialogs
