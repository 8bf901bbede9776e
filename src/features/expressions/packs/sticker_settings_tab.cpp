#include "features/expressions/packs/sticker_settings_tab.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/platform/window_state.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/expressions/default_reaction_source.h"
#include "features/expressions/expression_pictures.h"
#include "features/expressions/expressions_metrics.h"
#include "features/expressions/packs/pack_editor.h"
#include "features/expressions/packs/pack_rows.h"
#include "features/expressions/packs/pack_window.h"
#include "features/expressions/panel/expression_panel.h"
#include "features/expressions/stickers/sticker_links.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/settings/kit/settings_kit.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/reorderable_list.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::expressions {

using contracts::StickerPackPayload;

StickerSettingsLists stickerSettingsLists(const json::List<StickerPackPayload>& packs,
                                          const std::optional<QString>& userId) {
    StickerSettingsLists out;
    for (const StickerPackPayload& pack : packs) {
        const bool own = userId && pack.ownerId && *pack.ownerId == *userId;
        if (own) {
            out.own.push_back(pack);
            continue;
        }
        if (pack.installed && !pack.archived && (pack.ownerId || pack.anonymous)) out.added.push_back(pack);
        if (pack.archived && (userId || pack.ownerId)) out.archived.push_back(pack);
    }
    return out;
}

namespace {

preferences::SettingsState settingsOf(const ui::Screen& s) {
    return s.container().read(preferences::settingsControllerProvider);
}

// What a pack row or archived box shows: a row whose look is unchanged keeps its widget.
struct PackLook {
    QString title, meta;
    std::vector<contracts::StickerPayload> previews;
    bool own = false;
    bool reorder = false;
    bool phone = false;
    QString language;
    bool operator==(const PackLook&) const = default;
};

PackLook packLook(const StickerPackPayload& pack, QString meta, bool own, bool reorder, bool phone,
                  const QString& language) {
    PackLook look{pack.title, std::move(meta), {}, own, reorder, phone, language};
    const std::size_t shown = std::min<std::size_t>(PackRowMetrics::previews, pack.stickers.size());
    look.previews.assign(pack.stickers.begin(), pack.stickers.begin() + static_cast<std::ptrdiff_t>(shown));
    return look;
}

// The phone row's first three stickers, each 32 high on a 40 by 40 tile, 4 apart.
class PhonePackTiles : public QWidget {
public:
    PhonePackTiles(StickerPackPayload pack, QWidget* parent) : QWidget(parent), pack_(std::move(pack)) {
        using M = StickerSettingsMetrics;
        setFixedSize(M::phoneTiles * M::phoneTile + (M::phoneTiles - 1) * M::phoneTileGap, M::phoneTile);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const ui::Tokens& t = ui::tokensOf(this);
        const ExpressionEnv env{ui::envOf(this).container(), lifetime_.token()};
        using M = StickerSettingsMetrics;
        for (int i = 0; i < M::phoneTiles; ++i) {
            const QRectF tile(i * (M::phoneTile + M::phoneTileGap), 0, M::phoneTile, M::phoneTile);
            ui::paintRoundedBox(p, tile, M::phoneTileRadius, t.sunken, std::nullopt);
            if (i < static_cast<int>(pack_.stickers.size()) && env.usable())
                paintSticker(p,
                             tile.adjusted(M::phoneTileInset, M::phoneTileInset, -M::phoneTileInset,
                                           -M::phoneTileInset),
                             pack_.stickers[static_cast<std::size_t>(i)], env, std::nullopt, this);
        }
    }

private:
    StickerPackPayload pack_;
    state::Lifetime lifetime_;
};

// The default reaction drawn at 22 in the middle of its cell.
class ReactionFace : public QWidget {
public:
    explicit ReactionFace(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setValue(const QString& value) {
        if (value == value_) return;
        value_ = value;
        update();
    }
    const QString& value() const { return value_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const ui::Tokens& t = ui::tokensOf(this);
        using M = StickerSettingsMetrics;
        ui::paintRoundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), M::reactionRadius, t.sunken,
                            t.divider);
        if (value_.isEmpty()) return;
        const QRectF box(QPointF((width() - M::reaction) / 2.0, (height() - M::reaction) / 2.0),
                         QSizeF(M::reaction, M::reaction));
        paintEmojiValue(p, box, value_, ExpressionEnv{ui::envOf(this).container(), lifetime_.token()},
                        ui::tokensOf(this).text);
    }

private:
    QString value_;
    state::Lifetime lifetime_;
};

}  // namespace

StickerSettingsTab::StickerSettingsTab(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("sticker-settings"));
    const auto& tr = watch(i18n::translatorProvider);
    watch(stickersControllerProvider);
    watch(state::select(accounts::authControllerProvider, [](const accounts::AuthState& s) {
        return s.user ? std::optional<QString>(s.user->id) : std::nullopt;
    }));
    watch(preferences::settingsControllerProvider);
    watch(state::select(net::gatewayConnectionProvider,
                        [](const net::GatewayConnectionState& s) { return s.features; }));
    watch(defaultQuickReactionProvider);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    loading_ = new QWidget(this);
    loading_->setObjectName(QStringLiteral("sticker-settings-loading"));
    using M = StickerSettingsMetrics;
    loading_->setFixedHeight(M::loadingHeight);
    auto* spin = new ui::SpinningIcon(ui::AppIconName::circleNotch, M::loadingRing, ui::tokensOf(this).n[3],
                                      std::chrono::seconds(1), loading_);
    spin->setGeometry(0, M::loadingTop, M::loadingRing, M::loadingRing);
    column->addWidget(loading_);

    main_ = new QWidget(this);
    auto* m = new QVBoxLayout(main_);
    m->setContentsMargins(0, 0, 0, 0);
    m->setSpacing(M::spacing);
    auto* ownHead = new QHBoxLayout;
    ownHeader_ = packGroupLabel({});
    ownHeader_->setObjectName(QStringLiteral("sticker-settings-own"));
    ownHead->addWidget(ownHeader_, 1);
    ui::AppButton::Options small;
    small.kind = ui::AppButtonKind::text;
    small.size = ui::AppButtonSize::small;
    small.icon = ui::AppIconName::plus;
    auto* create = new ui::AppButton(
        tr.t("stickers.new.title"),
        [this] {
            const state::Owner owner(this);
            state::spawnFor(owner)(
                [](QPointer<StickerSettingsTab> self) -> QCoro::Task<> {
                    if (!self) co_return;
                    auto shown = showStickerPackEditor(self, {});
                    co_await std::move(shown);
                }(this),
                QStringLiteral("sticker pack editor"));
        },
        small, main_);
    create->setObjectName(QStringLiteral("stickerCreatePack"));
    ownHead->addWidget(create);
    m->addLayout(ownHead);
    ownList_ = new ui::ReorderableList(reorder::Axis::vertical, main_);
    ownList_->setObjectName(QStringLiteral("sticker-settings-own-list"));
    ownList_->onReorder = [this](int from, int to) { movePack(true, from, to); };
    ownRows_ = std::make_unique<KeyedListRows>(ownList_, M::packGap);
    m->addWidget(ownList_);

    addedGroup_ = new QWidget(main_);
    auto* a = new QVBoxLayout(addedGroup_);
    a->setContentsMargins(0, M::addedTop, 0, 0);
    a->setSpacing(M::spacing);
    a->addWidget(packGroupLabel(tr.t("stickers.settings.added")));
    addedList_ = new ui::ReorderableList(reorder::Axis::vertical, addedGroup_);
    addedList_->setObjectName(QStringLiteral("sticker-settings-added-list"));
    addedList_->onReorder = [this](int from, int to) { movePack(false, from, to); };
    addedRows_ = std::make_unique<KeyedListRows>(addedList_, M::packGap);
    a->addWidget(addedList_);
    m->addWidget(addedGroup_);

    archiveRow_ = new ui::ChromeButton(main_);
    archiveRow_->setObjectName(QStringLiteral("sticker-archive-row"));
    archiveRow_->setRadius(M::archiveRadius);
    archiveRow_->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.n[7]); });
    {
        auto* r = archiveRow_->contentLayout();
        r->setContentsMargins(M::archiveInsetX, M::archiveInsetY, M::archiveInsetX, M::archiveInsetY);
        r->setSpacing(M::archiveSpacing);
        auto* icon = new ui::AppIcon(ui::AppIconName::archive, M::archiveIcon, std::nullopt, archiveRow_);
        icon->setInk(ui::Ink::n300);
        icon->setFixedSize(M::archiveIcon, M::archiveIcon);
        r->addWidget(icon);
        r->addWidget(new ui::TextBox(
            tr.t("stickers.settings.archive"),
            ui::TextStyle::of(M::archiveText, M::archiveWeight).lines(1).ink(ui::Ink::text), archiveRow_));
        archiveCount_ =
            new ui::TextBox({}, ui::TextStyle::of(M::archiveText).lines(1).ink(ui::Ink::n400), archiveRow_);
        r->addWidget(archiveCount_, 1);
        auto* arrow =
            new ui::AppIcon(ui::AppIconName::caretRight, M::archiveCaret, std::nullopt, archiveRow_);
        arrow->setInk(ui::Ink::n400);
        arrow->setFixedSize(M::archiveCaret, M::archiveCaret);
        r->addWidget(arrow);
        for (QObject* o : archiveRow_->children())
            if (auto* w = qobject_cast<QWidget*>(o)) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    archiveRow_->setOnTap([this] {
        archiveShown_ = true;
        refresh();
    });
    auto* archiveGap = new QWidget(main_);
    archiveGap->setFixedHeight(M::groupGap);
    m->addWidget(archiveGap);
    m->addWidget(archiveRow_);

    auto* hintsGap = new QWidget(main_);
    hintsGap->setFixedHeight(M::groupGap);
    m->addWidget(hintsGap);
    m->addWidget(packGroupLabel(tr.t("stickers.settings.hints")));

    // The default quick reaction, where the server takes custom reactions: a tap opens the emoji picker.
    reactionCell_ = new ui::ChromeButton(main_);
    reactionCell_->setObjectName(QStringLiteral("stickers-default-reaction-cell"));
    reactionCell_->setFixedSize(M::reactionCell, M::reactionCell);
    reactionCell_->setRadius(M::reactionRadius);
    reactionFace_ = new ReactionFace(reactionCell_);
    reactionFace_->setGeometry(0, 0, M::reactionCell, M::reactionCell);
    reactionCell_->setOnTap([this] { pickDefaultReaction(); });
    reactionRow_ = settingsControlRow(QStringLiteral("stickers-default-reaction"),
                                      tr.t("stickers.settings.defaultReaction"),
                                      tr.t("stickers.settings.defaultReactionHint"), reactionCell_);
    m->addWidget(reactionRow_);

    const auto prefs = settingsOf(*this);
    std::vector<ui::AppSelectOption> options{
        {QVariant(QStringLiteral("all")), tr.t("stickers.settings.suggestAll")},
        {QVariant(QStringLiteral("mine")), tr.t("stickers.settings.suggestMine")},
        {QVariant(QStringLiteral("off")), tr.t("stickers.settings.suggestOff")},
    };
    settings::SettingsSelectOptions suggestLook;
    suggestLook.width = platform::isMobileShell(this) ? M::phoneSuggestWidth : M::suggestWidth;
    suggest_ = new settings::SettingsSelect(
        QVariant(preferences::stickerSuggestName(prefs.stickerSuggest)), std::move(options),
        [this](QVariant v) {
            const QString name = v.toString();
            if (name.isEmpty()) return;
            const auto value = name == u"mine"  ? preferences::StickerSuggest::mine
                               : name == u"off" ? preferences::StickerSuggest::off
                                                : preferences::StickerSuggest::all;
            container().read(preferences::settingsControllerProvider.notifier()).setStickerSuggest(value);
        },
        suggestLook);
    suggest_->setObjectName(QStringLiteral("stickers-suggest-select"));
    m->addWidget(settingsControlRow(QStringLiteral("stickers-suggest"), tr.t("stickers.settings.suggest"),
                                    tr.t("stickers.settings.suggestHint"), suggest_));
    const auto switchRow = [&](const char* key, const char* title, const char* hint, bool value,
                               void (preferences::SettingsController::*set)(bool)) {
        auto* toggle = new settings::SettingsToggle(value, [this, set](bool on) {
            (container().read(preferences::settingsControllerProvider.notifier()).*set)(on);
        });
        toggle->setObjectName(QString::fromLatin1(key));
        m->addWidget(settingsControlRow(QString::fromLatin1(key) + QStringLiteral("-row"), tr.t(title),
                                        tr.t(hint), toggle));
        return toggle;
    };
    raise_ = switchRow("stickers-raise", "stickers.settings.raise", "stickers.settings.raiseHint",
                       prefs.stickersRaiseUsed, &preferences::SettingsController::setStickersRaiseUsed);
    loop_ = switchRow("stickers-loop", "stickers.settings.loop", "stickers.settings.loopHint",
                      prefs.stickersLoop, &preferences::SettingsController::setStickersLoop);
    big_ = switchRow("stickers-big", "stickers.settings.big", "stickers.settings.bigHintNow", prefs.bigEmoji,
                     &preferences::SettingsController::setBigEmoji);
    column->addWidget(main_);

    archive_ = new QWidget(this);
    archive_->setObjectName(QStringLiteral("sticker-archive"));
    auto* av = new QVBoxLayout(archive_);
    av->setContentsMargins(0, 0, 0, 0);
    av->setSpacing(M::archiveSpacingY);
    auto* back = new ui::ChromeButton(archive_);
    back->setObjectName(QStringLiteral("sticker-archive-back"));
    back->setRadius(M::backRadius);
    {
        auto* r = back->contentLayout();
        r->setContentsMargins(M::backLeft, M::backInsetY, M::backRight, M::backInsetY);
        r->setSpacing(M::backSpacing);
        auto* arrow = new ui::AppIcon(ui::AppIconName::arrowLeft, M::backIcon, std::nullopt, back);
        arrow->setInk(ui::Ink::n300);
        arrow->setFixedSize(M::backIcon, M::backIcon);
        arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
        r->addWidget(arrow);
        auto* title =
            new ui::TextBox(tr.t("stickers.settings.archive"),
                            ui::TextStyle::of(M::backText, M::backWeight).lines(1).ink(ui::Ink::text), back);
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        r->addWidget(title, 1);
    }
    back->setOnTap([this] {
        archiveShown_ = false;
        refresh();
    });
    av->addWidget(back);
    archiveBody_ = new QWidget(archive_);
    auto* ab = new QVBoxLayout(archiveBody_);
    ab->setContentsMargins(0, 0, 0, 0);
    ab->setSpacing(M::spacing);
    av->addWidget(archiveBody_);
    archivedRows_ = std::make_unique<ui::KeyedRows>(ab);
    column->addWidget(archive_);
    column->addStretch(1);

    // After the first frame's work: the packs, once.
    QPointer<StickerSettingsTab> self(this);
    state::scheduleMicrotask([self] {
        if (!self) return;
        const state::Owner owner(self.data());
        state::spawnFor(owner)(self->container().read(stickersControllerProvider.notifier()).ensureLoaded(),
                               QStringLiteral("stickers settings load"));
    });
    refresh();
}

StickerSettingsTab::~StickerSettingsTab() = default;

void StickerSettingsTab::pickDefaultReaction() {
    QPointer<StickerSettingsTab> self(this);
    openEmojiPicker(reactionCell_, true, [self](const QString& picked) {
        if (self && !picked.isEmpty()) {
            const state::Owner owner(self.data());
            state::spawnFor(owner)(setReactionTask(self, picked), QStringLiteral("default reaction"));
        }
    });
}

QCoro::Task<> StickerSettingsTab::setReactionTask(QPointer<StickerSettingsTab> self, QString emoji) {
    if (!self) co_return;
    const DefaultReactionSource source = self->read(defaultReactionSourceProvider);
    if (!source.installed()) co_return;
    try {
        auto set = source.set(self->container(), emoji);
        co_await std::move(set);
    } catch (...) {
        // The source has put the previous reaction back.
        if (!self) co_return;
        ui::showStatusToast(self, self->read(i18n::translatorProvider).t("reactions.notAllowed"), {});
    }
}

std::optional<QString> StickerSettingsTab::userId() const {
    const auto& user = read(accounts::authControllerProvider).user;
    return user ? std::optional<QString>(user->id) : std::nullopt;
}

void StickerSettingsTab::refresh() {
    const auto& tr = read(i18n::translatorProvider);
    const auto& s = read(stickersControllerProvider);
    const bool reorder = read(net::gatewayConnectionProvider).features.contains(QStringLiteral("emojiPacks"));
    lists_ = stickerSettingsLists(s.packs, userId());
    const bool waiting = s.loading && !s.loaded;
    loading_->setVisible(waiting);
    main_->setVisible(!waiting && !archiveShown_);
    archive_->setVisible(!waiting && archiveShown_);

    ownHeader_->setText(
        tr.t("stickers.settings.mineUnlimited", {{"n", QString::number(lists_.own.size())}}).toUpper());
    addedGroup_->setVisible(!lists_.added.empty());
    archiveRow_->setVisible(!lists_.archived.empty());
    archiveCount_->setText(QStringLiteral("· ") + tr.t("stickers.settings.archiveCount",
                                                       {{"count", QString::number(lists_.archived.size())}}));

    rebuild(lists_, reorder);
    // Each pack's spinner and buttons follow its own busy mark, on kept rows as on new ones.
    for (QWidget* list : {static_cast<QWidget*>(ownList_), static_cast<QWidget*>(addedList_), archiveBody_}) {
        for (auto* child : list->findChildren<QWidget*>()) {
            if (auto* row = dynamic_cast<StickerPackSettingsRow*>(child))
                row->setBusy(busy_.contains(row->pack().id));
            else if (const QVariant id = child->property("packId"); id.isValid())
                child->setEnabled(!busy_.contains(id.toString()));
        }
    }

    const std::optional<QString> reaction = read(defaultQuickReactionProvider);
    reactionRow_->setVisible(
        reaction &&
        read(net::gatewayConnectionProvider).features.contains(QStringLiteral("customReactions")));
    static_cast<ReactionFace*>(reactionFace_)->setValue(reaction.value_or(QString()));

    const auto& prefs = read(preferences::settingsControllerProvider);
    suggest_->setValue(QVariant(preferences::stickerSuggestName(prefs.stickerSuggest)));
    raise_->setValue(prefs.stickersRaiseUsed);
    loop_->setValue(prefs.stickersLoop);
    big_->setValue(prefs.bigEmoji);
}

QWidget* StickerSettingsTab::packRow(const StickerPackPayload& pack, bool own, bool reorder) {
    const auto& tr = read(i18n::translatorProvider);
    QPointer<StickerSettingsTab> self(this);
    // What a row offers: icon buttons on the desktop, the entries of its menu on the phone.
    struct RowAction {
        const char* button;  // desktop key
        const char* entry;   // phone menu key
        ui::AppIconName icon;
        const char* label;
        std::function<void()> tap;
        bool danger = false;
    };
    std::vector<RowAction> actions;
    // A kept row outlives the payload it was made from: its taps read the pack as it is now.
    actions.push_back({"stickerSharePack", "sticker-row-share", ui::AppIconName::shareFat,
                       "stickers.window.share", [self, id = pack.id] {
                           if (!self) return;
                           if (const auto now = self->shownPack(id)) shareStickerPackToChat(self, *now);
                       }});
    if (own) {
        actions.push_back(
            {"stickerEditPack", "sticker-row-edit", ui::AppIconName::pencilSimple, "stickers.window.edit",
             [self, id = pack.id] {
                 const auto now = self ? self->shownPack(id) : std::nullopt;
                 if (!now) return;
                 StickerPackEditorRequest request;
                 request.pack = *now;
                 const state::Owner owner(self.data());
                 state::spawnFor(owner)(
                     [](QPointer<StickerSettingsTab> tab, StickerPackEditorRequest r) -> QCoro::Task<> {
                         if (!tab) co_return;
                         auto shown = showStickerPackEditor(tab, std::move(r));
                         co_await std::move(shown);
                     }(self, request),
                     QStringLiteral("sticker pack editor"));
             }});
        actions.push_back(
            {"stickerDeletePack", "sticker-row-delete", ui::AppIconName::trash, "stickers.menu.delete",
             [self, id = pack.id] {
                 if (self) {
                     const state::Owner owner(self.data());
                     state::spawnFor(owner)(deleteTask(self, id), QStringLiteral("sticker pack delete"));
                 }
             },
             true});
    } else {
        actions.push_back({"stickerArchivePack", "sticker-row-archive", ui::AppIconName::archive,
                           "stickers.settings.toArchive", [self, id = pack.id] {
                               if (self) self->guard(id, Action::archive);
                           }});
        actions.push_back({"stickerUninstallPack", "sticker-row-remove", ui::AppIconName::minusCircle,
                           "stickers.window.remove", [self, id = pack.id] {
                               if (self) self->guard(id, Action::uninstall);
                           }});
    }
    const QString id = pack.id;
    const auto unlessBusy = [self, id](std::function<void()> tap) {
        return [self, id, tap = std::move(tap)] {
            if (self && !self->busy_.contains(id)) tap();
        };
    };
    const QString meta = stickerPackMeta(tr, pack, userId());
    if (platform::isMobileShell(this))
        return phonePackRow(pack, meta, [&] {
            std::vector<ui::MenuItem> items;
            for (RowAction& a : actions) {
                ui::MenuItem item;
                item.key = QString::fromLatin1(a.entry);
                item.label = tr.t(a.label);
                item.icon = a.icon;
                item.danger = a.danger;
                item.onTap = unlessBusy(std::move(a.tap));
                items.push_back(std::move(item));
            }
            return items;
        }());
    std::vector<QWidget*> trailing;
    for (RowAction& a : actions) {
        auto* b = packIconButton(QString::fromLatin1(a.button) + ':' + id, a.icon, tr.t(a.label),
                                 unlessBusy(std::move(a.tap)), a.danger);
        b->setProperty("packId", id);
        trailing.push_back(b);
    }
    StickerPackRowOptions options;
    options.meta = meta;
    options.trailing = std::move(trailing);
    options.previewSize = PackRowMetrics::stickerPreview;
    options.draggable = reorder;
    auto* row = new StickerPackSettingsRow(pack, std::move(options));
    row->setObjectName(QStringLiteral("sticker-pack:") + pack.id);
    return row;
}

QWidget* StickerSettingsTab::phonePackRow(const StickerPackPayload& pack, const QString& meta,
                                          std::vector<ui::MenuItem> entries) {
    auto* card = new ui::ChromeButton;
    card->setObjectName(QStringLiteral("sticker-pack-row:") + pack.id);
    using M = StickerSettingsMetrics;
    card->setRadius(M::phoneCardRadius);
    card->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.n[7]); });
    card->setMinimumHeight(M::phoneCardHeight);
    auto* r = card->contentLayout();
    r->setContentsMargins(M::phoneCardLeft, M::phoneCardInsetY, M::phoneCardRight, M::phoneCardInsetY);
    r->setSpacing(M::phoneCardSpacing);
    r->addWidget(new PhonePackTiles(pack, card));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(PackRowMetrics::textSpacing);
    auto* title = new ui::TextBox(
        pack.title,
        ui::TextStyle::of(M::phoneTitleText, PackRowMetrics::titleWeight).lines(1).ink(ui::Ink::text), card);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title);
    auto* line =
        new ui::TextBox(meta, ui::TextStyle::of(PackRowMetrics::metaText).lines(1).ink(ui::Ink::n400), card);
    line->setObjectName(QStringLiteral("sticker-pack-meta:") + pack.id);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(line);
    r->addLayout(texts, 1);
    QPointer<StickerSettingsTab> self(this);
    const QString id = pack.id;
    const QString packTitle = pack.title;
    auto* more = packIconButton(QStringLiteral("sticker-pack-more:") + id, ui::AppIconName::dotsThree,
                                QString(), nullptr);
    QPointer<ui::ChromeButton> moreGuard(more);
    more->setOnTap([self, moreGuard, entries, packTitle] {
        if (!self || !moreGuard) return;
        // The row menu: each entry closes it first, then does what the desktop button does.
        ui::MenuRows rows = [entries](ui::Layer& menu) {
            std::vector<QWidget*> out;
            for (ui::MenuItem item : entries) {
                if (item.danger) out.push_back(ui::contextMenuSeparator());
                auto tap = item.onTap;
                item.onTap = [&menu, tap] {
                    menu.close();
                    if (tap) tap();
                };
                out.push_back(ui::contextMenuItem(std::move(item)));
            }
            return out;
        };
        ui::MenuOptions options;
        options.anchorRect = ui::globalRectOf(moreGuard);
        options.align = ui::AnchoredAlign::end;
        options.width = StickerSettingsMetrics::menuWidth;
        options.sheetTitle = packTitle;
        ui::openAdaptiveMenu(moreGuard, std::move(rows), options);
    });
    more->setProperty("packId", id);
    r->addWidget(more, 0, Qt::AlignVCenter);
    card->setOnTap([self, id] {
        if (self) {
            const state::Owner owner(self.data());
            state::spawnFor(owner)(showStickerPackWindow(self, id), QStringLiteral("sticker pack window"));
        }
    });
    return card;
}

QWidget* StickerSettingsTab::archivedBox(const StickerPackPayload& pack) {
    const auto& tr = read(i18n::translatorProvider);
    auto* box = new ui::ChromeButton;
    box->setObjectName(QStringLiteral("sticker-archived:") + pack.id);
    // The archived pack's box: a pack's settings row with the restore button.
    using R = PackRowMetrics;
    box->setRadius(R::rowRadius);
    box->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.n[7]); });
    auto* r = box->contentLayout();
    r->setContentsMargins(R::rowLeft, R::rowInset, R::rowInset, R::rowInset);
    r->setSpacing(R::rowSpacing);
    const bool phone = platform::isMobileShell(this);
    r->addWidget(new StickerPackPreviews(pack, phone ? R::emojiPreview : R::stickerPreview, box));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(R::textSpacing);
    texts->addWidget(new ui::TextBox(
        pack.title, ui::TextStyle::of(R::titleText, R::titleWeight).lines(1).ink(ui::Ink::text), box));
    texts->addWidget(new ui::TextBox(stickerPackMeta(tr, pack, std::nullopt),
                                     ui::TextStyle::of(R::metaText).lines(1).ink(ui::Ink::n400), box));
    r->addLayout(texts, 1);
    ui::AppButton::Options o;
    o.kind = ui::AppButtonKind::outline;
    o.size = ui::AppButtonSize::small;
    QPointer<StickerSettingsTab> self(this);
    auto* restore = new ui::AppButton(
        tr.t("stickers.settings.restore"),
        [self, id = pack.id] {
            if (self && !self->busy_.contains(id)) self->guard(id, Action::restore);
        },
        o, box);
    restore->setObjectName(QStringLiteral("sticker-restore:") + pack.id);
    restore->setMinimumHeight(phone ? StickerSettingsMetrics::phoneRestoreHeight
                                    : StickerSettingsMetrics::restoreHeight);
    restore->setProperty("packId", pack.id);
    r->addWidget(restore);
    return box;
}

void StickerSettingsTab::rebuild(const StickerSettingsLists& lists, bool reorder) {
    const auto& tr = read(i18n::translatorProvider);
    const bool phone = platform::isMobileShell(this);
    const auto user = userId();
    const auto fill = [&](KeyedListRows& rows, const std::vector<StickerPackPayload>& packs, bool own) {
        rows.begin();
        for (const auto& p : packs)
            rows.add(p.id, packLook(p, stickerPackMeta(tr, p, user), own, reorder, phone, tr.language()),
                     [&] { return packRow(p, own, reorder); });
        rows.end();
    };
    fill(*ownRows_, lists.own, true);
    fill(*addedRows_, lists.added, false);
    ownList_->canDrag = [reorder](int) { return reorder; };
    addedList_->canDrag = [reorder](int) { return reorder; };
    // The archive view's boxes.
    archivedRows_->begin();
    if (lists.archived.empty())
        archivedRows_->put(QStringLiteral("sticker-archive-empty"), tr.language(), [&] {
            auto* empty = new ui::TextBox(tr.t("stickers.settings.archiveEmpty"),
                                          ui::TextStyle::of(13.5).ink(ui::Ink::n400), archiveBody_);
            empty->setObjectName(QStringLiteral("sticker-archive-empty"));
            return empty;
        });
    for (const auto& p : lists.archived)
        archivedRows_->put(
            QStringLiteral("sticker-archived:") + p.id,
            packLook(p, stickerPackMeta(tr, p, std::nullopt), false, false, phone, tr.language()),
            [&] { return archivedBox(p); });
    archivedRows_->end();
}

std::optional<StickerPackPayload> StickerSettingsTab::shownPack(const QString& id) const {
    for (const auto* list : {&lists_.own, &lists_.added})
        for (const StickerPackPayload& p : *list)
            if (p.id == id) return p;
    return std::nullopt;
}

void StickerSettingsTab::movePack(bool own, int from, int to) {
    if (!read(net::gatewayConnectionProvider).features.contains(QStringLiteral("emojiPacks"))) return;
    auto ownList = lists_.own;
    auto addedList = lists_.added;
    auto& moved = own ? ownList : addedList;
    if (from < 0 || from >= static_cast<int>(moved.size()) || to < 0 || to >= static_cast<int>(moved.size()))
        return;
    const StickerPackPayload pack = moved[static_cast<std::size_t>(from)];
    moved.erase(moved.begin() + from);
    moved.insert(moved.begin() + to, pack);
    QStringList ids;
    for (const auto& p : ownList) ids << p.id;
    for (const auto& p : addedList) ids << p.id;
    QPointer<StickerSettingsTab> self(this);
    state::scheduleMicrotask([self, ids] {
        if (self) {
            const state::Owner owner(self.data());
            state::spawnFor(owner)(reorderTask(self, ids), QStringLiteral("sticker packs reorder"));
        }
    });
}

QCoro::Task<> StickerSettingsTab::reorderTask(QPointer<StickerSettingsTab> self, QStringList ids) {
    if (!self) co_return;
    try {
        auto task = self->container().read(stickersControllerProvider.notifier()).reorderPacks(ids);
        co_await std::move(task);
    } catch (...) {
        if (!self) co_return;
        ui::showStatusToast(self, self->read(i18n::translatorProvider).t("stickers.installFailed"));
    }
}

void StickerSettingsTab::guard(const QString& packId, Action action) {
    state::spawnFor(this)(guardTask(this, packId, action), QStringLiteral("sticker pack action"));
}

QCoro::Task<> StickerSettingsTab::guardTask(QPointer<StickerSettingsTab> self, QString packId,
                                            Action action) {
    if (!self) co_return;
    // The toast goes to the window, which outlives the tab.
    QPointer<QWidget> window = self->window();
    const QString failed = self->read(i18n::translatorProvider).t("stickers.installFailed");
    auto& controller = self->container().read(stickersControllerProvider.notifier());
    // The change belongs to the account and goes on when the tab closes.
    const state::Owner owner(self->container().ownerToken());
    self->busy_.insert(packId);
    self->refresh();
    try {
        switch (action) {
            case Action::archive:
            case Action::restore: {
                auto task = state::owned(owner, controller.archivePack(packId, action == Action::archive));
                co_await task;
                break;
            }
            case Action::uninstall: {
                auto task = state::owned(owner, controller.uninstallPack(packId));
                co_await task;
                break;
            }
            case Action::remove: {
                auto task = state::owned(owner, controller.deletePack(packId));
                co_await task;
                break;
            }
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("stickers settings.action.error: ") +
                                           stickerRefusalCode(std::current_exception()));
        if (window) ui::showStatusToast(window, failed);
    }
    if (!self) co_return;
    self->busy_.remove(packId);
    self->markDirty();
}

QCoro::Task<> StickerSettingsTab::deleteTask(QPointer<StickerSettingsTab> self, QString packId) {
    if (!self) co_return;
    auto ask = confirmStickerPackDelete(self);
    const bool yes = co_await std::move(ask);
    if (!yes || !self) co_return;
    self->guard(packId, Action::remove);
}

}  // namespace talemo::expressions
