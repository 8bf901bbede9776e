#include "features/expressions/packs/server_expressions.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/platform/window_state.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/expressions/expressions_metrics.h"
#include "features/expressions/packs/pack_editor.h"
#include "features/expressions/packs/pack_rows.h"
#include "features/expressions/packs/pack_window.h"
#include "features/expressions/stickers/sticker_links.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/page_layer.h"
#include "shared/widgets/reorderable_list.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::expressions {

using contracts::StickerPackPayload;

namespace {

constexpr int kServerPacksMax = 5;
enum ChangeAction { changeAdd = 0, changeRemove = 1, changeReorder = 2 };

std::optional<QString> userIdIn(state::ProviderContainer& c) {
    const auto& user = c.read(accounts::authControllerProvider).user;
    return user ? std::optional<QString>(user->id) : std::nullopt;
}

contracts::ServerExpressionsPayload entryOf(state::ProviderContainer& c, const QString& serverId) {
    const auto& s = c.read(stickersControllerProvider);
    const auto it = s.serverPacks.constFind(serverId);
    if (it != s.serverPacks.constEnd()) return *it;
    Json empty = Json::object();
    empty["serverId"] = serverId.toStdString();
    return contracts::ServerExpressionsPayload::fromJson(empty);
}

// What a server pack's row shows: a row whose look is unchanged keeps its widget.
struct ServerPackLook {
    QString title, meta;
    std::vector<contracts::StickerPayload> previews;
    QString language;
    bool operator==(const ServerPackLook&) const = default;
};

std::vector<contracts::StickerPayload> previewsOf(const StickerPackPayload& pack) {
    const std::size_t shown = std::min<std::size_t>(PackRowMetrics::previews, pack.stickers.size());
    return {pack.stickers.begin(), pack.stickers.begin() + static_cast<std::ptrdiff_t>(shown)};
}

}  // namespace

ServerPackOffer serverPackOffer(const json::List<StickerPackPayload>& packs,
                                const std::optional<QString>& userId, const QSet<QString>& taken) {
    ServerPackOffer out;
    for (const StickerPackPayload& p : packs) {
        if (taken.contains(p.id)) continue;
        const bool own = userId && p.ownerId && *p.ownerId == *userId;
        if (own)
            out.own.push_back(p);
        else if (p.installed && !p.archived && (p.ownerId || p.anonymous))
            out.added.push_back(p);
    }
    return out;
}

QString expressionRefusal(const i18n::Translator& tr, std::exception_ptr failure) {
    const QString code = stickerRefusalCode(failure);
    if (code == u"server_packs_max") return tr.t("stickers.error.serverPacksMax");
    if (code == u"pack_not_found") return tr.t("server.expressions.linkNotFound");
    return tr.t("stickers.installFailed");
}

ServerExpressionsView::~ServerExpressionsView() = default;

ServerExpressionsView::ServerExpressionsView(QString serverId, QWidget* parent, std::function<void()> onRoles)
    : Screen(parent), serverId_(std::move(serverId)) {
    setObjectName(QStringLiteral("server-expressions"));
    const auto& tr = watch(i18n::translatorProvider);
    watch(stickersControllerProvider);
    watch(state::select(accounts::authControllerProvider, [](const accounts::AuthState& s) {
        return s.user ? std::optional<QString>(s.user->id) : std::nullopt;
    }));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ServerExpressionsMetrics::spacing);
    auto* about =
        new ui::TextBox(tr.t("server.expressions.about"),
                        ui::TextStyle::of(ServerExpressionsMetrics::aboutText).ink(ui::Ink::n300), this);
    about->setMaximumWidth(ServerExpressionsMetrics::aboutMaxWidth);
    column->addWidget(about);
    const auto group = [&](const QString& kind, ui::TextBox*& header, ui::ReorderableList*& list,
                           std::unique_ptr<KeyedListRows>& rows) {
        header = packGroupLabel({});
        header->setObjectName(QStringLiteral("expressions-group:") + kind);
        column->addWidget(header);
        list = new ui::ReorderableList(reorder::Axis::vertical, this);
        list->setObjectName(QStringLiteral("expressions-list:") + kind);
        list->canDrag = [this](int) { return !busy_; };
        list->onReorder = [this, kind](int from, int to) { movePack(kind, from, to); };
        column->addWidget(list);
        rows = std::make_unique<KeyedListRows>(list, ServerExpressionsMetrics::packGap);
    };
    group(QStringLiteral("emoji"), emojiHeader_, emojiList_, emojiRows_);
    group(QStringLiteral("stickers"), stickersHeader_, stickersList_, stickersRows_);
    ui::AppButton::Options o;
    o.kind = ui::AppButtonKind::outline;
    o.icon = ui::AppIconName::plus;
    o.size = ui::AppButtonSize::small;
    add_ = new ui::AppButton(tr.t("server.expressions.add"), nullptr, o, this);
    add_->setObjectName(QStringLiteral("expressions-add"));
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(add_);
    auto* shield =
        new ui::AppIcon(ui::AppIconName::shieldCheck, ServerExpressionsMetrics::shield, std::nullopt, this);
    shield->setInk(ui::Ink::n400);
    shield->setFixedSize(ServerExpressionsMetrics::shield, ServerExpressionsMetrics::shield);
    addRow->addSpacing(ServerExpressionsMetrics::shieldGap);
    addRow->addWidget(shield);
    addRow->addWidget(
        new ui::TextBox(tr.t("server.expressions.right"),
                        ui::TextStyle::of(ServerExpressionsMetrics::rightText).ink(ui::Ink::n400), this),
        0, Qt::AlignVCenter);
    if (onRoles) {
        auto* roles = new ui::ChromeButton(this);
        roles->setObjectName(QStringLiteral("expressions-roles"));
        roles->setRadius(ServerExpressionsMetrics::rolesRadius);
        auto* label = new ui::TextBox(
            tr.t("role.tabRoles"),
            ui::TextStyle::of(ServerExpressionsMetrics::rolesText, ServerExpressionsMetrics::rolesWeight)
                .lines(1)
                .ink(ui::Ink::accent200),
            roles);
        roles->contentLayout()->setContentsMargins(ServerExpressionsMetrics::rolesInset, 0,
                                                   ServerExpressionsMetrics::rolesInset, 0);
        roles->contentLayout()->addWidget(label);
        roles->setOnTap(std::move(onRoles));
        addRow->addSpacing(ServerExpressionsMetrics::rolesGap);
        addRow->addWidget(roles, 0, Qt::AlignVCenter);
    }
    addRow->addStretch(1);
    column->addLayout(addRow);
    column->addStretch(1);
    QPointer<ServerExpressionsView> self(this);
    state::scheduleMicrotask([self] {
        if (!self) return;
        const state::Owner owner(self.data());
        state::spawnFor(owner)(
            self->container().read(stickersControllerProvider.notifier()).refreshServerPacks(self->serverId_),
            QStringLiteral("server expressions"));
    });
    refresh();
}

void ServerExpressionsView::refresh() {
    const auto& tr = read(i18n::translatorProvider);
    const auto entry = entryOf(container(), serverId_);
    const auto userId = userIdIn(container());
    emojiHeader_->setText(tr.t("server.expressions.emojiGroup", {{"n", QString::number(entry.emoji.size())},
                                                                 {"max", QString::number(kServerPacksMax)}})
                              .toUpper());
    stickersHeader_->setText(
        tr.t("server.expressions.stickersGroup",
             {{"n", QString::number(entry.stickers.size())}, {"max", QString::number(kServerPacksMax)}})
            .toUpper());
    if (busy_)
        add_->setOnTap(nullptr);
    else
        add_->setOnTap([this] {
            const state::Owner owner(this);
            state::spawnFor(owner)(addMenuTask(this), QStringLiteral("server expressions add"));
        });
    QPointer<ServerExpressionsView> self(this);
    const auto fill = [&](KeyedListRows& rows, const json::List<StickerPackPayload>& packs, bool emoji) {
        rows.begin();
        for (const StickerPackPayload& pack : packs) {
            const QString meta = stickerPackMeta(tr, pack, userId);
            rows.add(pack.id, ServerPackLook{pack.title, meta, previewsOf(pack), tr.language()}, [&] {
                StickerPackRowOptions options;
                options.meta = meta;
                options.previewSize = emoji ? PackRowMetrics::emojiPreview : PackRowMetrics::stickerPreview;
                options.draggable = true;
                const QString id = pack.id;
                options.trailing.push_back(
                    packIconButton(QStringLiteral("expressions-open:") + id, ui::AppIconName::arrowSquareOut,
                                   tr.t("stickers.openPack"), [self, id] {
                                       if (self) {
                                           const state::Owner owner(self.data());
                                           state::spawnFor(owner)(showStickerPackWindow(self, id),
                                                                  QStringLiteral("sticker pack window"));
                                       }
                                   }));
                options.trailing.push_back(packIconButton(
                    QStringLiteral("expressions-remove:") + id, ui::AppIconName::trash,
                    tr.t("server.expressions.remove"),
                    [self, id] {
                        if (self) self->change(changeRemove, {}, {id});
                    },
                    true));
                auto* row = new StickerPackSettingsRow(pack, std::move(options));
                row->setObjectName(QStringLiteral("expressions-pack:") + id);
                return row;
            });
        }
        rows.end();
    };
    fill(*emojiRows_, entry.emoji, true);
    fill(*stickersRows_, entry.stickers, false);
}

void ServerExpressionsView::movePack(const QString& kind, int from, int to) {
    const auto entry = entryOf(container(), serverId_);
    const auto& packs = kind == u"emoji" ? entry.emoji : entry.stickers;
    QStringList ids;
    for (const auto& p : packs) ids << p.id;
    // The rows show the server's answer, not the drop: the next refresh puts the dropped row back until then.
    markDirty();
    if (from < 0 || from >= ids.size() || to < 0 || to >= ids.size()) return;
    ids.move(from, to);
    change(changeReorder, kind, ids);
}

void ServerExpressionsView::change(int action, const QString& kind, const QStringList& ids) {
    if (busy_) return;
    state::spawnFor(this)(changeTask(this, action, kind, ids), QStringLiteral("server expressions change"));
}

QCoro::Task<> ServerExpressionsView::changeTask(QPointer<ServerExpressionsView> self, int action,
                                                QString kind, QStringList ids) {
    if (!self || self->busy_) co_return;
    self->busy_ = true;
    self->refresh();
    auto& controller = self->container().read(stickersControllerProvider.notifier());
    // The change belongs to the account; the view is checked on its own.
    const state::Owner owner(self->container().ownerToken());
    const QString serverId = self->serverId_;
    try {
        if (action == changeAdd) {
            auto task = state::owned(owner, controller.addServerPack(serverId, ids.value(0)));
            co_await task;
        } else if (action == changeRemove) {
            auto task = state::owned(owner, controller.removeServerPack(serverId, ids.value(0)));
            co_await task;
        } else {
            auto task = state::owned(owner, controller.reorderServerPacks(serverId, kind, ids));
            co_await task;
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("expressions change.error: ") +
                                           stickerRefusalCode(std::current_exception()));
        if (self)
            ui::showStatusToast(
                self, expressionRefusal(self->read(i18n::translatorProvider), std::current_exception()));
    }
    if (!self) co_return;
    self->busy_ = false;
    self->markDirty();
}

namespace {

// The user's packs the server does not have yet; a tap adds one.
QWidget* fromMinePacks(state::ProviderContainer& c, const QString& serverId, ui::Layer& layer,
                       QWidget* host) {
    const auto& tr = c.read(i18n::translatorProvider);
    const auto entry = entryOf(c, serverId);
    QSet<QString> taken;
    for (const auto* list : {&entry.emoji, &entry.stickers})
        for (const auto& p : *list) taken.insert(p.id);
    const auto offer = serverPackOffer(c.read(stickersControllerProvider).packs, userIdIn(c), taken);
    const bool emojiFull = entry.emoji.size() > 4, stickersFull = entry.stickers.size() > 4;
    auto* body = new QWidget(host);
    body->setObjectName(QStringLiteral("expressions-mine-dialog"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ServerExpressionsMetrics::mineSpacing);
    column->addWidget(new ui::ModalHeader(tr.t("server.expressions.fromMine")));
    if (offer.own.empty() && offer.added.empty())
        column->addWidget(
            new ui::TextBox(tr.t("stickers.empty"),
                            ui::TextStyle::of(ServerExpressionsMetrics::emptyText).ink(ui::Ink::n400), body));
    if (emojiFull || stickersFull) {
        auto* limit =
            new ui::TextBox(tr.t("stickers.error.serverPacksMax"),
                            ui::TextStyle::of(ServerExpressionsMetrics::limitText).ink(ui::Ink::n300), body);
        limit->setObjectName(QStringLiteral("expressions-mine-limit"));
        column->addWidget(limit);
    }
    QPointer<ui::Layer> modal(&layer);
    auto busy = std::make_shared<bool>(false);
    const auto group = [&](const char* label, const std::vector<StickerPackPayload>& packs) {
        if (packs.empty()) return;
        column->addWidget(packGroupLabel(tr.t(label)));
        for (const auto& pack : packs) {
            const bool full = pack.kind == u"emoji" ? emojiFull : stickersFull;
            StickerPackRowOptions options;
            options.meta = stickerPackMeta(tr, pack, userIdIn(c));
            options.handle = false;
            options.previewSize =
                pack.kind == u"emoji" ? PackRowMetrics::emojiPreview : PackRowMetrics::stickerPreview;
            options.tappable = !full;
            auto* row = new StickerPackSettingsRow(pack, options, body);
            row->setObjectName(QStringLiteral("expressions-mine:") + pack.id);
            QPointer<StickerPackSettingsRow> guard(row);
            if (!full)
                row->setOnTap([&c, serverId, id = pack.id, modal, busy, guard] {
                    if (*busy) return;
                    *busy = true;
                    if (guard) guard->setBusy(true);
                    const state::Owner owner(c.ownerToken());
                    state::spawnFor(owner)(
                        [](state::ProviderContainer* container, QString server, QString pack,
                           QPointer<ui::Layer> m, std::shared_ptr<bool> flag,
                           QPointer<StickerPackSettingsRow> shown) -> QCoro::Task<> {
                            const state::Owner owner(container->ownerToken());
                            try {
                                auto task =
                                    state::owned(owner, container->read(stickersControllerProvider.notifier())
                                                            .addServerPack(server, pack));
                                co_await task;
                                if (m) m->close(true);
                            } catch (const state::OwnerGone&) {
                                throw;
                            } catch (...) {
                                logging::AppLogger::root().warning(
                                    QStringLiteral("expressions add.mine.error: ") +
                                    stickerRefusalCode(std::current_exception()));
                                if (!m) co_return;
                                *flag = false;
                                if (shown) shown->setBusy(false);
                                ui::showStatusToast(
                                    m->window(), expressionRefusal(container->read(i18n::translatorProvider),
                                                                   std::current_exception()));
                            }
                        }(&c, serverId, id, modal, busy, guard),
                        QStringLiteral("server expressions add mine"));
                });
            column->addWidget(row);
        }
    };
    group("server.expressions.minePacks", offer.own);
    group("server.expressions.addedPacks", offer.added);
    auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [modal] {
        if (modal) modal->close();
    });
    column->addWidget(new ui::ModalFooter({cancel}));
    return body;
}

}  // namespace

QCoro::Task<> ServerExpressionsView::addMenuTask(QPointer<ServerExpressionsView> self) {
    if (!self || !self->add_->isVisible()) co_return;
    const auto& tr = self->read(i18n::translatorProvider);
    const QString labels[3] = {tr.t("server.expressions.fromMine"), tr.t("server.expressions.byLink"),
                               tr.t("server.expressions.createNew")};
    const ui::AppIconName icons[3] = {ui::AppIconName::user, ui::AppIconName::link,
                                      ui::AppIconName::plusCircle};
    const char* ids[3] = {"mine", "link", "new"};
    ui::MenuRows rows = [=](ui::Layer& menu) {
        std::vector<QWidget*> out;
        for (int i = 0; i < 3; ++i) {
            ui::MenuItem item;
            item.key = QStringLiteral("expressions-add:") + QString::fromLatin1(ids[i]);
            item.label = labels[i];
            item.icon = icons[i];
            item.onTap = [&menu, i] { menu.close(i); };
            out.push_back(ui::contextMenuItem(std::move(item)));
        }
        return out;
    };
    ui::MenuOptions options;
    options.anchorRect = QRectF(self->add_->mapToGlobal(QPoint(0, 0)), QSizeF(self->add_->size()));
    options.align = ui::AnchoredAlign::start;
    options.width = ServerExpressionsMetrics::menuWidth;
    auto shown = ui::showAdaptiveMenu<int>(self, std::move(rows), options);
    const std::optional<int> choice = co_await std::move(shown);
    if (!self || !choice) co_return;
    const QString serverId = self->serverId_;
    if (*choice == 0) {
        ui::ModalOptions modal;
        modal.width = ServerExpressionsMetrics::mineWidth;
        auto& c = self->container();
        QPointer<QWidget> host = self->window();
        ui::openAppModal(
            self, [&c, serverId, host](ui::Layer& layer) { return fromMinePacks(c, serverId, layer, host); },
            modal);
    } else if (*choice == 1) {
        // By link: the pack found for the typed link or short name, added on confirm.
        ui::ModalOptions modal;
        modal.width = ServerExpressionsMetrics::linkWidth;
        auto* c = &self->container();
        QPointer<QWidget> host = self->window();
        ui::openAppModal(
            self,
            [c, serverId, host](ui::Layer& layer) -> QWidget* {
                const auto& tr = c->read(i18n::translatorProvider);
                auto* body = new QWidget(host);
                body->setObjectName(QStringLiteral("expressions-link-dialog"));
                auto* column = new QVBoxLayout(body);
                column->setContentsMargins(0, 0, 0, 0);
                column->setSpacing(ServerExpressionsMetrics::linkSpacing);
                column->addWidget(new ui::ModalHeader(tr.t("server.expressions.byLink")));
                struct LinkState {
                    std::optional<StickerPackPayload> found;
                    QString looked;
                    bool submitting = false;
                    int seq = 0;
                };
                auto st = std::make_shared<LinkState>();
                auto* card = new StickerPackLinkCard(body);
                auto* addButton = ui::makePrimaryButton(tr.t("stickers.addPack"), nullptr);
                addButton->setObjectName(QStringLiteral("expressions-link-add"));
                QPointer<ui::Layer> m(&layer);
                ui::InputGroup::Options o;
                ui::InputGroup* input = nullptr;
                auto timer = new QTimer(body);
                timer->setSingleShot(true);
                timer->setInterval(300);
                auto submit = [c, serverId, st, m, addButton]() {
                    if (!st->found || st->submitting) return;
                    st->submitting = true;
                    addButton->setLabel(QStringLiteral("..."));
                    const state::Owner owner(c->ownerToken());
                    state::spawnFor(owner)(
                        [](state::ProviderContainer* container, QString server, QString pack,
                           QPointer<ui::Layer> modal, std::shared_ptr<LinkState> state_,
                           QPointer<ui::AppButton> button) -> QCoro::Task<> {
                            const state::Owner owner(container->ownerToken());
                            try {
                                auto task =
                                    state::owned(owner, container->read(stickersControllerProvider.notifier())
                                                            .addServerPack(server, pack));
                                co_await task;
                                if (modal) modal->close(true);
                            } catch (const state::OwnerGone&) {
                                throw;
                            } catch (...) {
                                logging::AppLogger::root().warning(
                                    QStringLiteral("expressions add.link.error: ") +
                                    stickerRefusalCode(std::current_exception()));
                                if (!modal) co_return;
                                state_->submitting = false;
                                if (button)
                                    button->setLabel(
                                        container->read(i18n::translatorProvider).t("stickers.addPack"));
                                ui::showStatusToast(
                                    modal->window(),
                                    expressionRefusal(container->read(i18n::translatorProvider),
                                                      std::current_exception()));
                            }
                        }(c, serverId, st->found->id, m, st, addButton),
                        QStringLiteral("server expressions add link"));
                };
                o.onSubmitted = [submit](const QString&) { submit(); };
                o.onChanged = [timer, st, addButton, card](const QString& text) {
                    timer->stop();
                    ++st->seq;
                    addButton->setOnTap(nullptr);
                    if (text.trimmed().isEmpty()) {
                        st->found.reset();
                        st->looked.clear();
                        card->setPack(std::nullopt, {});
                        return;
                    }
                    timer->start();
                };
                input = new ui::InputGroup(tr.t("stickers.new.link"), o, body);
                input->setObjectName(QStringLiteral("expressions-link"));
                column->addWidget(input);
                column->addWidget(card);
                QPointer<ui::InputGroup> field(input);
                QObject::connect(timer, &QTimer::timeout, body, [c, st, field, card, addButton, submit] {
                    if (!field) return;
                    const QString text = field->text().trimmed();
                    const int seq = st->seq;
                    std::optional<StickerPackRef> target = stickerPackLinkFrom(text);
                    if (!target)
                        if (const auto name = normalizeStickerShortName(text))
                            target = StickerPackRef{.packId = std::nullopt, .shortName = name};
                    const auto& tr = c->read(i18n::translatorProvider);
                    if (!target) {
                        st->found.reset();
                        st->looked = text;
                        field->setError(tr.t("server.expressions.linkNotFound"));
                        return;
                    }
                    const state::Owner owner(c->ownerToken());
                    state::spawnFor(owner)(
                        [](state::ProviderContainer* container, StickerPackRef ref, QString text_, int seq_,
                           std::shared_ptr<LinkState> st_, QPointer<ui::InputGroup> f,
                           QPointer<StickerPackLinkCard> shown, QPointer<ui::AppButton> button,
                           std::function<void()> go) -> QCoro::Task<> {
                            std::optional<StickerPackPayload> found;
                            QString error;
                            const auto& t = container->read(i18n::translatorProvider);
                            const state::Owner owner(container->ownerToken());
                            try {
                                auto task =
                                    state::owned(owner, container->read(stickersControllerProvider.notifier())
                                                            .getPackByLink(ref.packId, ref.shortName));
                                found = co_await task;
                            } catch (const net::GatewayException& e) {
                                logging::AppLogger::root().info(
                                    QStringLiteral("expressions link.lookup none: ") + e.message());
                                error = t.t("server.expressions.linkNotFound");
                            } catch (const state::OwnerGone&) {
                                throw;
                            } catch (...) {
                                logging::AppLogger::root().warning(
                                    QStringLiteral("expressions link.lookup.error: ") +
                                    stickerRefusalCode(std::current_exception()));
                                error = t.t("stickers.installFailed");
                            }
                            if (!f || st_->seq != seq_ || f->text().trimmed() != text_) co_return;
                            st_->found = found;
                            st_->looked = text_;
                            f->setError(error);
                            if (shown) {
                                // The count, then who made it (when that gives a text).
                                QStringList subtitle;
                                if (found) {
                                    subtitle << stickerPackCount(t, *found);
                                    const auto& user = container->read(accounts::authControllerProvider).user;
                                    if (const auto author = stickerPackAuthor(
                                            t, *found,
                                            user ? std::optional<QString>(user->id) : std::nullopt))
                                        subtitle << *author;
                                }
                                shown->setPack(found, subtitle.join(QStringLiteral(" · ")));
                            }
                            if (button) button->setOnTap(found ? go : std::function<void()>());
                        }(c, *target, text, seq, st, field, card, addButton, submit),
                        QStringLiteral("server expressions link lookup"));
                });
                auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [m] {
                    if (m) m->close();
                });
                column->addWidget(new ui::ModalFooter({cancel, addButton}));
                QTimer::singleShot(0, input->field(), [f = QPointer<QWidget>(input->field())] {
                    if (f) f->setFocus();
                });
                return body;
            },
            modal);
    } else {
        StickerPackEditorRequest request;
        request.open = false;
        auto editor = showStickerPackEditor(self, request);
        const auto made = co_await std::move(editor);
        if (made && self) self->change(changeAdd, {}, {made->id});
    }
}

namespace {

// The full page of the phone shell: the header, then the view in a scroll area with the phone margins.
class ServerExpressionsPage : public ui::PageLayer {
public:
    ServerExpressionsPage(QWidget* window, const QString& serverId)
        : ui::PageLayer(QStringLiteral("server-expressions")) {
        setParent(window);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* head = new QWidget(this);
        head->setObjectName(QStringLiteral("server-expressions-head"));
        using M = ServerExpressionsMetrics;
        head->setFixedHeight(M::headHeight);
        auto* row = new QHBoxLayout(head);
        row->setContentsMargins(M::headLeft, 0, M::headRight, 0);
        row->setSpacing(M::headSpacing);
        auto* back = new ui::ChromeButton(head);
        back->setObjectName(QStringLiteral("server-expressions-back"));
        back->setFixedSize(M::back, M::back);
        back->setRadius(M::backRadius);
        auto* arrow = new ui::AppIcon(ui::AppIconName::arrowLeft, M::backIcon, std::nullopt, back);
        arrow->setInk(ui::Ink::n200);
        constexpr int arrowInset = (M::back - M::backIcon) / 2;
        arrow->setGeometry(arrowInset, arrowInset, M::backIcon, M::backIcon);
        arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPointer<ui::Layer> self(this);
        back->setOnTap([self] {
            if (self) self->close();
        });
        row->addWidget(back);
        auto* c = ui::envOf(window).container();
        auto* title = new ui::TextBox(
            c ? c->read(i18n::translatorProvider).t("server.expressions.title") : QString(),
            ui::TextStyle::of(M::titleText, M::titleWeight).lines(1).ink(ui::Ink::text), head);
        title->setObjectName(QStringLiteral("server-expressions-title"));
        row->addWidget(title, 1, Qt::AlignVCenter);
        column->addWidget(head);
        auto* scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Made inside the window, so that the view finds the account as it is built.
        auto* inner = new QWidget(this);
        auto* innerColumn = new QVBoxLayout(inner);
        innerColumn->setContentsMargins(M::pageSide, M::pageTop, M::pageSide, M::pageBottom);
        innerColumn->addWidget(new ServerExpressionsView(serverId, inner));
        innerColumn->addStretch(1);
        scroll->setWidget(inner);
        scroll->viewport()->setAutoFillBackground(false);
        inner->setAutoFillBackground(false);
        column->addWidget(scroll, 1);
    }
};

}  // namespace

QCoro::Task<> showServerExpressionsScreen(QWidget* context, QString serverId) {
    if (!context || !context->window()) co_return;
    ui::Env& env = ui::envOf(context);
    auto* page = new ServerExpressionsPage(context->window(), serverId);
    env.layers().push(page);
    auto outcome = page->result<bool>();
    co_await outcome;
}

void openServerExpressions(QWidget* from, const QString& serverId) {
    if (from && platform::isMobileShell(from)) {
        state::spawnFor(from)(showServerExpressionsScreen(from, serverId),
                              QStringLiteral("server expressions page"));
        return;
    }
    // The link to the roles closes this page and opens the server's administration window on its roles.
    const auto onRoles = [serverId](std::shared_ptr<QPointer<QWidget>> shown) -> std::function<void()> {
        if (!shell_slots::shellOpeners.has(shell_slots::ShellOpener::roleSettings)) return {};
        return [serverId, shown] {
            QWidget* view = shown->data();
            if (!view) return;
            QWidget* window = view->window();
            state::ProviderContainer* graph = ui::envOf(view).container();
            for (QWidget* w = view; w; w = w->parentWidget())
                if (auto* layer = qobject_cast<ui::Layer*>(w)) {
                    layer->close();
                    break;
                }
            if (graph && window)
                shell_slots::openShell(shell_slots::ShellOpener::roleSettings, *graph, window,
                                       {.serverId = serverId, .section = QStringLiteral("roles")});
        };
    };
    openPackPageModal(
        from, QStringLiteral("server-expressions-dialog"), 640, 460,
        [serverId, onRoles](QWidget* parent) {
            auto shown = std::make_shared<QPointer<QWidget>>();
            auto* view = new ServerExpressionsView(serverId, parent, onRoles(shown));
            *shown = view;
            return view;
        },
        [](const ui::Screen& page) {
            return page.read(i18n::translatorProvider).t("server.expressions.title");
        });
}

}  // namespace talemo::expressions
