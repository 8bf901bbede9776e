#include "features/shell/rail/rail_places.h"
#include "features/shell/rail/rail_carrier.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/state/clock.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/conversations/data/conversation_data.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/rail/actions/rail_actions.h"
#include "features/servers/server_icon_url.h"
#include "features/servers/servers_controller.h"
#include "features/shell/home_coin.h"
#include "features/shell/rail/rail_folder_look.h"
#include "features/shell/rail/rail_hover_hint.h"
#include "features/shell/rail/rail_parts.h"
#include "features/voice/ui_state/voice_seats.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/drag_session.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/server_icon.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::shell {

namespace {

using R = RailMetrics;

using contracts::ServerPayload;

// Everything a place is drawn from, taken once per refresh.
struct PlaceInputs {
    RailPlaces* owner = nullptr;
    state::ProviderContainer* container = nullptr;
    QSet<QString> open;
    std::optional<QString> openServer;
    std::optional<RailCarry> carry;
    std::optional<ServerPayload> carried;  // the carried server
    conversations::ReadStateState reads;
    conversations::MutesState mutes;
    std::map<QString, voice::ServerVoiceMark> voice;
    const i18n::Translator* tr = nullptr;
};

voice::ServerVoiceMark voiceMarkOf(const PlaceInputs& in, const QString& serverId) {
    const auto it = in.voice.find(serverId);
    return it == in.voice.end() ? voice::ServerVoiceMark{} : it->second;
}

struct ServerMarks {
    bool unread = false;
    int mentions = 0;
};

// A muted server shows no unread mark, nor do its muted channels (their mentions still count).
ServerMarks marksOf(const conversations::ReadStateState& reads, const conversations::MutesState& mutes,
                    const QString& serverId) {
    ServerMarks out;
    const bool muted = mutes.isServerMuted(serverId);
    for (const auto& [conversation, entry] : reads.byConversation) {
        if (entry.serverId != serverId) continue;
        if (!muted && entry.unreadCount > 0 &&
            (!entry.channelId || !mutes.isChannelMuted(*entry.channelId, serverId))) {
            out.unread = true;
        }
        out.mentions += static_cast<int>(entry.mentionCount);
    }
    return out;
}

// The badge of a folder over its servers' marks.
struct FolderBadge {
    bool unread = false;
    int mentions = 0;
    bool mentionsMuted = false;
    bool selfInVoice = false;
    bool holdsOpen = false;
};

FolderBadge badgeOf(const rail::RailFolderEntry& entry, const PlaceInputs& in) {
    FolderBadge out;
    int mutedSum = 0, unmutedSum = 0;
    for (const auto& server : entry.servers) {
        const ServerMarks marks = marksOf(in.reads, in.mutes, server.id);
        out.unread = out.unread || marks.unread;
        (in.mutes.isServerMuted(server.id) ? mutedSum : unmutedSum) += marks.mentions;
        if (in.openServer == server.id) out.holdsOpen = true;
        if (voiceMarkOf(in, server.id).selfInVoice) out.selfInVoice = true;
    }
    out.mentions = mutedSum + unmutedSum;
    out.mentionsMuted = unmutedSum == 0 && mutedSum > 0;
    return out;
}

// The icon addresses of servers, in their order.
std::vector<QString> iconUrlsOf(state::ProviderContainer* container,
                                const std::vector<ServerPayload>& servers) {
    std::vector<QString> urls;
    urls.reserve(servers.size());
    for (const ServerPayload& s : servers) {
        urls.push_back(container ? servers::serverIconUrl(*container, s.iconId) : QString());
    }
    return urls;
}

// The minis of a folder's first four servers, centred on `centre`; `urls` are their icon addresses.
void paintMinis(QPainter& p, QPointF centre, const std::vector<ServerPayload>& servers,
                const std::vector<QString>& urls, const conversations::MutesState& mutes,
                QWidget* requester) {
    paintRailMiniGrid(p, centre, servers.size(), R::mini, R::miniGap,
                      [&](QPainter& painter, std::size_t i, const QRectF& cell) {
                          painter.setOpacity(mutes.isServerMuted(servers[i].id) ? R::mutedOpacity : 1);
                          ui::paintServerIcon(painter, cell,
                                              {.serverId = servers[i].id,
                                               .name = servers[i].name,
                                               .imageUrl = i < urls.size() ? urls[i] : QString(),
                                               .size = R::mini,
                                               .radius = R::miniRadius,
                                               .fontSize = R::miniLetters},
                                              requester);
                      });
}

// A widget that enters the owner's box registry under its key while it lives.
class RailBox : public QWidget {
public:
    RailBox(RailPlaces* owner, QWidget* parent) : QWidget(parent), registry_(owner->registry()) {}
    ~RailBox() override { leave(); }
    void setKey(const QString& key) {
        if (key == key_) return;
        leave();
        key_ = key;
        if (auto registry = registry_.lock()) (*registry)[key_] = this;
    }

private:
    // Only while the registry still maps the key to this box.
    void leave() {
        auto registry = registry_.lock();
        if (!registry || key_.isEmpty()) return;
        const auto found = registry->find(key_);
        if (found != registry->end() && found->second == this) registry->erase(found);
    }
    std::weak_ptr<RailBoxRegistry> registry_;
    QString key_;
};

// The button of one server: its icon, the open look, and the folder preview while a carried server hovers
// its middle.
class ServerButton : public ui::ChromeButton {
public:
    ServerButton() {
        setFixedSize(R::tile, R::tile);
        setRadius(R::tileRadius);
        setFeedback(ui::ChromeFeedback::overlay);
        icon_ = new ui::ServerIcon({.serverId = QString(),
                                    .name = QString(),
                                    .imageUrl = QString(),
                                    .size = R::tile,
                                    .radius = R::tileRadius,
                                    .fontSize = R::letters},
                                   this);
        connect(this, &ChromeButton::stateChanged, this, qOverload<>(&QWidget::update));
    }
    void show(const ServerPayload& server, const QString& iconUrl, bool open, bool muted, qreal opacity,
              std::optional<std::vector<ServerPayload>> preview, std::vector<QString> previewUrls,
              const conversations::MutesState& mutes) {
        setActive(open);
        setRadius(open ? R::openRadius : R::tileRadius);
        icon_->setSpec({.serverId = server.id,
                        .name = server.name,
                        .imageUrl = iconUrl,
                        .size = R::tile,
                        .radius = open ? qreal(R::openRadius) : qreal(R::tileRadius),
                        .fontSize = R::letters});
        icon_->setOpacity((muted ? R::mutedOpacity : 1) * opacity);
        icon_->setVisible(!preview);
        preview_ = std::move(preview);
        previewUrls_ = std::move(previewUrls);
        mutes_ = mutes;
        update();
    }
    bool previewing() const { return preview_.has_value(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!preview_) {
            paintChrome(p);
            return;
        }
        const ui::Tokens& t = ui::tokensOf(this);
        const QRectF box = rect();
        paintRailDropRing(p, box, R::tileRadius, t);
        ui::paintRoundedBox(p, box, R::tileRadius, railink::fill12(t), std::nullopt);
        paintMinis(p, box.center(), *preview_, previewUrls_, mutes_, this);
    }

private:
    ui::ServerIcon* icon_;
    std::optional<std::vector<ServerPayload>> preview_;
    std::vector<QString> previewUrls_;
    conversations::MutesState mutes_;
};

// A closed folder: its tile with the minis of its servers.
class FolderTile : public ui::ChromeButton {
public:
    FolderTile() {
        setFixedSize(R::tile, R::tile);
        setFeedback(ui::ChromeFeedback::underlay);
        connect(this, &ChromeButton::stateChanged, this, [this] {
            const bool hovered = state().hovered;
            if (hovered != hovered_) {
                hovered_ = hovered;
                update();
            }
        });
    }
    void show(const rail::RailFolderEntry& entry, std::vector<QString> urls, bool holdsOpen, bool dropTarget,
              qreal opacity, const conversations::MutesState& mutes) {
        entry_ = entry;
        urls_ = std::move(urls);
        holdsOpen_ = holdsOpen;
        dropTarget_ = dropTarget;
        opacity_ = opacity;
        mutes_ = mutes;
        update();
    }
    bool dropTarget() const { return dropTarget_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(opacity_);
        const bool emphasised = hovered_;
        const qreal radius = emphasised || holdsOpen_ || dropTarget_ ? R::openRadius : R::tileRadius;
        const qreal share = dropTarget_ ? 0.34 : emphasised ? 0.3 : 0.22;
        const QRectF box = rect();
        if (dropTarget_) paintRailDropRing(p, box, radius, t);
        ui::paintRoundedBox(p, box, radius, RailFolderLook(entry_.folder.color).tile(t, share), std::nullopt);
        paintMinis(p, box.center(), entry_.servers, urls_, mutes_, this);
    }

private:
    rail::RailFolderEntry entry_;
    std::vector<QString> urls_;
    bool holdsOpen_ = false, dropTarget_ = false, hovered_ = false;
    qreal opacity_ = 1;
    conversations::MutesState mutes_;
};

// The head of an open folder: the folder glyph in the folder's colour.
class FolderHead : public ui::ChromeButton {
public:
    FolderHead() {
        setFixedSize(R::tile, R::tile);
        setRadius(R::tileRadius);
        setFeedback(ui::ChromeFeedback::underlay);
    }
    void show(const std::optional<QString>& color, qreal opacity) {
        look_ = RailFolderLook(color);
        opacity_ = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(opacity_);
        paintChrome(p);
        const QRectF glyph(QPointF(R::folderGlyphInset, R::folderGlyphInset),
                           QSizeF(R::folderGlyph, R::folderGlyph));
        ui::paintAppIcon(p, glyph, ui::AppIconName::folderSimpleFill, R::folderGlyph,
                         look_.glyph(ui::tokensOf(this)));
    }

private:
    RailFolderLook look_{std::nullopt};
    qreal opacity_ = 1;
};

// One server cell: the registry box, the cell with its pill and marks, the button.
class ServerCell : public RailBox {
public:
    ServerCell(RailPlaces* owner, QWidget* parent) : RailBox(owner, parent), owner_(owner) {
        setFixedSize(RailMetrics::width, RailMetrics::cellHeight);
        button_ = new ServerButton;
        new RailCarryHandle(button_, [this](QPoint at) {
            if (owner_) owner_->beginCarry(button_, at, id_, std::nullopt);
        });
    }
    void show(const ServerPayload& server, const QString& boxKey, const PlaceInputs& in) {
        id_ = server.id;
        setKey(boxKey);
        setObjectName(QStringLiteral("box:") + boxKey);
        button_->setObjectName(QStringLiteral("rail:") + server.id);
        const bool open = in.openServer == server.id;
        const bool muted = in.mutes.isServerMuted(server.id);
        const bool carried = in.carry && in.carry->itemId == server.id;
        std::optional<std::vector<ServerPayload>> preview;
        if (in.carry && in.carried && in.carry->drop == RailDrop(rail::RailDropOnServer{server.id}))
            preview = std::vector<ServerPayload>{server, *in.carried};
        std::vector<QString> previewUrls =
            preview ? iconUrlsOf(in.container, *preview) : std::vector<QString>{};
        const QString iconUrl =
            in.container ? servers::serverIconUrl(*in.container, server.iconId) : QString();
        button_->show(server, iconUrl, open, muted, carried ? 0.35 : 1, preview, std::move(previewUrls),
                      in.mutes);
        const voice::ServerVoiceMark voiceMark = voiceMarkOf(in, server.id);
        QString tooltip = server.name;
        if (voiceMark.occupancy > 0)
            tooltip += QStringLiteral(" · ") +
                       in.tr->t("rail.inVoice", {{"count", QString::number(voiceMark.occupancy)}});
        button_->setTooltip(in.carry ? QString() : tooltip);
        auto* container = in.container;
        const QString id = server.id;
        QPointer<ServerButton> button(button_);
        const QString name = server.name;
        button_->setOnSecondaryTap([container, id, name, button](QPoint global) {
            if (!button) return;
            shell_slots::openShell(shell_slots::ShellOpener::serverMuteMenu, *container, button,
                                   shell_slots::ShellSlotArgs{.serverId = id, .name = name, .at = global});
            // The button keeps its hovered look while its menu is open.
            if (ui::Layer* menu = ui::currentMenu()) {
                button->setForceHovered(true);
                QObject::connect(menu, &QObject::destroyed, button, [button] {
                    if (button) button->setForceHovered(false);
                });
            }
        });
        button_->setOnTap([container, id, open] {
            if (open) {
                container->read(serverScrollTopProvider.notifier()).request();
                return;
            }
            auto& servers = container->read(servers::serversControllerProvider.notifier());
            state::spawnFor(servers.aliveToken())(servers.loadServerAndSelect(id),
                                                  QStringLiteral("rail.openServer"));
        });
        const ServerMarks marks = marksOf(in.reads, in.mutes, server.id);
        if (!cell_) {
            // A cell shows one server for its whole life (its place is keyed by the server id).
            cell_ = new RailCell(button_, QStringLiteral("rail-dot:") + server.id, this);
            cell_->show();
        }
        cell_->setPip(open ? RailPip::selected : marks.unread ? RailPip::unread : RailPip::none);
        cell_->setUnreadMarker(marks.unread && !open, QStringLiteral("rail-unread:") + server.id);
        cell_->setCount(marks.mentions, QStringLiteral("rail-mentions:") + server.id, muted);
        // Being in voice here wins over others in voice, which wins over the muted mark.
        if (voiceMark.selfInVoice) {
            cell_->setCorner(RailCorner::selfVoice,
                             QStringLiteral("rail-voice:") + server.id + QStringLiteral(":self"));
        } else if (voiceMark.occupancy > 0) {
            cell_->setCorner(RailCorner::othersVoice,
                             QStringLiteral("rail-voice:") + server.id + QStringLiteral(":others"));
        } else {
            cell_->setCorner(muted ? RailCorner::muted : RailCorner::none,
                             QStringLiteral("rail-muted:") + server.id);
        }
    }

private:
    QPointer<RailPlaces> owner_;
    QString id_;
    ServerButton* button_;
    RailCell* cell_ = nullptr;
};

}  // namespace

// One top-level place with 8 of space below: a server cell or a folder.
class RailPlace : public QWidget {
public:
    RailPlace(RailPlaces* owner, bool folder) : owner_(owner), folder_(folder) {
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(0, 0, 0, RailMetrics::gap);
        column_->setSpacing(0);
        if (!folder_) {
            server_ = new ServerCell(owner, this);
            column_->addWidget(server_);
            return;
        }
        // The folder unfolds: its body keeps its natural height and the place shows the part the animation
        // has reached, from the top.
        body_ = new FolderBody(owner, this);
        unfold_ = std::make_unique<ui::Tween>([this](double h) { showHeight(h); });
    }
    void show(const RailEntry& entry, const PlaceInputs& in) {
        if (const auto* server = std::get_if<rail::RailServerEntry>(&entry)) {
            if (server_) server_->show(server->server, rail::railServerPlace(server->server.id), in);
            return;
        }
        if (!body_) return;
        body_->show(std::get<rail::RailFolderEntry>(entry), in);
        unfoldTo(body_->naturalHeight());
    }
    // The height the folder's place is animating to (its body's natural height).
    int unfoldTarget() const { return target_; }
    QSize sizeHint() const override {
        return folder_ ? QSize(RailMetrics::width, height()) : QWidget::sizeHint();
    }
    QSize minimumSizeHint() const override { return folder_ ? sizeHint() : QWidget::minimumSizeHint(); }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (body_) body_->setGeometry(0, 0, width(), target_);
    }

private:
    // A folder place: the head (tile when closed), and when open its servers over the band.
    class FolderBody : public RailBox {
    public:
        FolderBody(RailPlaces* owner, QWidget* parent) : RailBox(owner, parent), owner_(owner) {
            column_ = new QVBoxLayout(this);
            column_->setContentsMargins(0, 0, 0, 0);
            column_->setSpacing(0);
            head_ = new RailBox(owner, this);
            head_->setFixedSize(RailMetrics::width, RailMetrics::cellHeight);
            column_->addWidget(head_);
            servers_ = std::make_unique<ui::KeyedList<QWidget>>(column_, 1);
        }
        void show(const rail::RailFolderEntry& entry, const PlaceInputs& in) {
            const QString k = entry.key();
            key_ = k;
            setKey(rail::railFolderPlace(k));
            setObjectName(QStringLiteral("box:f:") + k);
            head_->setKey(QStringLiteral("h:") + k);
            const bool carried = in.carry && in.carry->folderKey == k;
            const bool open = in.open.contains(entry.folder.id) && !carried;
            const FolderBadge badge = badgeOf(entry, in);
            const QString title = rail::railFolderTitle(entry, *in.tr);
            auto* container = in.container;
            const QString folderId = entry.folder.id;
            auto toggle = [container, folderId] {
                container->read(rail::railFoldersOpenProvider.notifier()).toggle(folderId);
            };
            auto menu = [container, folderId](QWidget* from) {
                shell_slots::openShell(shell_slots::ShellOpener::railFolderMenu, *container, from,
                                       shell_slots::ShellSlotArgs{.id = folderId});
            };
            if (open != shownOpen_ || !headCell_) rebuildHead(open, k);
            if (open) {
                headButton_->setObjectName(QStringLiteral("rail-folder:") + k);
                static_cast<FolderHead*>(headButton_)->show(entry.folder.color, 1);
                headButton_->setTooltip(in.carry ? QString() : title);
            } else {
                headButton_->setObjectName(QStringLiteral("rail-folder:") + k);
                const bool target =
                    in.carry && in.carry->drop == RailDrop(rail::RailDropIntoFolder{k, std::nullopt});
                static_cast<FolderTile*>(headButton_)
                    ->show(entry, iconUrlsOf(in.container, entry.servers), badge.holdsOpen, target,
                           carried ? 0.35 : 1, in.mutes);
                // The hover card (not a tooltip) names the folder and its servers; off while carrying.
                headButton_->setTooltip(QString());
                const QString name = entry.folder.name.trimmed();
                if (hint_) {
                    hint_->set(name.isEmpty() ? std::nullopt : std::optional<QString>(name),
                               rail::railFolderServers(entry, *in.tr), !in.carry && !menuOpen_);
                }
                headCell_->setPip(badge.holdsOpen ? RailPip::selected
                                  : badge.unread  ? RailPip::unread
                                                  : RailPip::none);
                headCell_->setUnreadMarker(badge.unread && !badge.holdsOpen,
                                           QStringLiteral("rail-folder-unread:") + k);
                headCell_->setCount(badge.mentions, QStringLiteral("rail-folder-mentions:") + k,
                                    badge.mentionsMuted);
                headCell_->setCorner(badge.selfInVoice ? RailCorner::selfVoice : RailCorner::none,
                                     QStringLiteral("rail-folder-voice:") + k);
            }
            headButton_->setOnTap(toggle);
            // While its menu is open the head keeps its emphasis and the hover card stays away.
            QPointer<ui::ChromeButton> from(headButton_);
            QPointer<FolderBody> place(this);
            headButton_->setOnSecondaryTap([menu, from, place](QPoint) {
                if (!from) return;
                menu(from);
                ui::Layer* opened = ui::currentMenu();
                if (!opened || !place) return;
                place->holdMenu(true);
                QObject::connect(opened, &QObject::destroyed, place, [place] {
                    if (place) place->holdMenu(false);
                });
            });
            headButton_->setAccessibleName(in.tr->t("serverFolder.label", {{"name", title}}));
            color_ = entry.folder.color;
            std::vector<QString> keys;
            if (open) {
                for (const auto& server : entry.servers) keys.push_back(QStringLiteral("in:") + server.id);
            }
            servers_->update(
                keys,
                [this](const QString&) {
                    auto* spacer = new QWidget;
                    auto* column = new QVBoxLayout(spacer);
                    column->setContentsMargins(0, RailMetrics::gap, 0, 0);
                    column->addWidget(new ServerCell(owner_, spacer));
                    return spacer;
                },
                [&](QWidget* spacer, const QString& key) {
                    const QString id = key.mid(3);
                    for (const auto& server : entry.servers) {
                        if (server.id != id) continue;
                        auto* cell = static_cast<ServerCell*>(spacer->layout()->itemAt(0)->widget());
                        cell->show(server, QStringLiteral("i:") + id, in);
                    }
                });
            open_ = open;
            // The head, and when open each server with the gap above it.
            natural_ = RailMetrics::cellHeight +
                       static_cast<int>(keys.size()) * (RailMetrics::gap + RailMetrics::cellHeight);
            update();
        }
        int naturalHeight() const { return natural_; }

    protected:
        void paintEvent(QPaintEvent*) override {
            if (!open_) return;
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const ui::Tokens& t = ui::tokensOf(this);
            ui::paintRoundedBox(p, QRectF(R::trackLeft, 0, R::tile, height()), R::tileRadius,
                                RailFolderLook(color_).track(t), std::nullopt);
        }

    private:
        void holdMenu(bool open) {
            menuOpen_ = open;
            if (headButton_) headButton_->setForceHovered(open);
            if (hint_ && open) hint_->set(std::nullopt, QString(), false);
            if (!open && owner_) owner_->markDirty();  // the card's texts come back with the next refresh
        }
        void rebuildHead(bool open, const QString& k) {
            delete headCell_;
            ui::ChromeButton* button = open ? static_cast<ui::ChromeButton*>(new FolderHead)
                                            : static_cast<ui::ChromeButton*>(new FolderTile);
            headButton_ = button;
            headCell_ =
                new RailCell(button, open ? QString() : QStringLiteral("rail-folder-dot:") + k, head_);
            headCell_->move(0, 0);
            headCell_->show();
            new RailCarryHandle(button, [this, k, button](QPoint at) {
                if (owner_) owner_->beginCarry(button, at, std::nullopt, k);
            });
            shownOpen_ = open;
            hint_ = open ? nullptr : new RailHoverHint(button);
            track_ = nullptr;
            if (open) {
                track_ = new QWidget(this);
                track_->setObjectName(QStringLiteral("rail-folder-track:") + k);
                track_->setAttribute(Qt::WA_TransparentForMouseEvents);
                track_->setGeometry(0, 0, 0, 0);
            }
        }

        QPointer<RailPlaces> owner_;
        QVBoxLayout* column_;
        RailBox* head_;
        RailCell* headCell_ = nullptr;
        ui::ChromeButton* headButton_ = nullptr;
        QPointer<RailHoverHint> hint_;
        QPointer<QWidget> track_;
        std::unique_ptr<ui::KeyedList<QWidget>> servers_;
        QString key_;
        std::optional<QString> color_;
        bool open_ = false;
        int natural_ = RailMetrics::cellHeight;
        bool shownOpen_ = false;
        bool menuOpen_ = false;
    };

    // A change of the folder's height animates over 160 ms (ease-out), growing and shrinking from the top;
    // the first height and every change under reduced motion are shown at once.
    void unfoldTo(int natural) {
        if (natural == target_) return;
        const bool first = target_ < 0;
        target_ = natural;
        body_->setGeometry(0, 0, width(), target_);
        if (first || ui::reducedMotion()) {
            unfold_->stop();
            showHeight(natural);
            return;
        }
        unfold_->start(shown_, natural, std::chrono::milliseconds(160), ui::curves::easeOut);
    }
    void showHeight(double h) {
        shown_ = h;
        setFixedHeight(static_cast<int>(std::lround(h)) + RailMetrics::gap);
        updateGeometry();
    }

    QPointer<RailPlaces> owner_;
    bool folder_;
    QVBoxLayout* column_;
    ServerCell* server_ = nullptr;
    FolderBody* body_ = nullptr;
    std::unique_ptr<ui::Tween> unfold_;
    int target_ = -1;
    double shown_ = 0;
};

namespace {

// Sends the new server order when the layout is not stored yet; a failure shows the toast taken now.
QCoro::Task<> reorderOrToast(state::ProviderContainer* container, QStringList order) {
    auto& toasts = container->read(ui::statusToastsProvider.notifier());
    const QString failureText = container->read(i18n::translatorProvider).t("serverFolder.orderFailed");
    auto& servers = container->read(servers::serversControllerProvider.notifier());
    // The order is the account's: it ends with the container, whose toasts tell of a failure.
    const state::Owner owner(container->ownerToken());
    std::exception_ptr failure;
    try {
        auto sending = state::owned(owner, servers.reorderServers(std::move(order)));
        co_await sending;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    logging::AppLogger::root().warning(QStringLiteral("rail reorder.error: ") + state::errorText(failure));
    toasts.show(failureText);
}

// "s:" and the server id, or "f:" and the folder key.
QString placeKeyOf(const RailEntry& entry) {
    if (const auto* server = std::get_if<rail::RailServerEntry>(&entry)) return server->key();
    return rail::railFolderPlace(std::get<rail::RailFolderEntry>(entry).key());
}

}  // namespace

RailPlaces::RailPlaces(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("rail-places"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setSizeConstraint(QLayout::SetMinimumSize);
    places_ = std::make_unique<ui::KeyedList<RailPlace>>(column, 0);
    RailCarrier::Hooks hooks;
    hooks.field = [this] { return carryField(); };
    hooks.apply = [this](const RailCarry& carry, const RailDrop& drop) { apply(carry, drop); };
    hooks.changed = [this] { markDirty(); };
    carrier_ = std::make_unique<RailCarrier>(this, QStringLiteral("rail-carried"), std::move(hooks));
    watch(rail::railEntriesProvider);
    watch(rail::railFoldersOpenProvider);
    watch(rail::railOpenServerProvider);
    watch(conversations::readStateControllerProvider);
    watch(conversations::mutesControllerProvider);
    watch(voice::serverVoiceMarksProvider);
    watch(i18n::translatorProvider);
    refresh();
}

RailPlaces::~RailPlaces() {
    // An apply never runs after removal: the carry ends with its session's callbacks.
    carrier_.reset();
    places_.reset();
}

RailBoxes RailPlaces::boxes() const {
    return railBoxesIn(this, *registry_);
}

RailCarryField RailPlaces::carryField() const {
    auto& c = container();
    RailCarryField field;
    field.spots = railSpotsOf(c.read(rail::railEntriesProvider));
    field.open = c.read(rail::railFoldersOpenProvider);
    field.folders = c.read(rail::railFoldersSupportedProvider);
    // The last place reaches all the way down while the pins section below takes no room; once pins stand
    // there, the pointer over them is theirs: 8 below this section's bottom at most.
    field.reachBelow = std::nullopt;
    if (QWidget* column = parentWidget()) {
        for (auto* pins :
             column->findChildren<QWidget*>(QStringLiteral("rail-pins"), Qt::FindDirectChildrenOnly))
            if (pins->isVisible() && pins->height() > 0) field.reachBelow = 8;
    }
    field.layout = railCarryLayout(c.read(rail::railLayoutControllerProvider), rail::joinedServerIds(c));
    field.size = size();
    field.boxes = boxes();
    return field;
}

bool RailPlaces::beginCarry(QWidget* handle, QPoint pressPos, std::optional<QString> itemId,
                            std::optional<QString> folderKey) {
    return carrier_->begin(handle, pressPos, std::move(itemId), std::move(folderKey));
}

void RailPlaces::apply(RailCarry carry, RailDrop drop) {
    auto& c = container();
    if (c.read(rail::railFoldersSupportedProvider)) {
        auto edit = [carry, drop](RailLayout layout) { return railCarryMoved(layout, carry, drop); };
        state::spawnFor(this)(rail::editRail(&c, edit, QStringLiteral("serverFolder.orderFailed")),
                              QStringLiteral("rail.carry"));
        return;
    }
    const RailLayout moved = railCarryMoved(carryField().layout, carry, drop);
    state::spawnFor(this)(reorderOrToast(&c, rail::railFlatOrder(moved)), QStringLiteral("rail.carry"));
}

void RailPlaces::refresh() {
    auto& c = container();
    PlaceInputs in;
    in.owner = this;
    in.container = &c;
    in.open = c.read(rail::railFoldersOpenProvider);
    in.openServer = c.read(rail::railOpenServerProvider);
    in.carry = carrier_->carry();
    in.reads = c.read(conversations::readStateControllerProvider);
    in.mutes = c.read(conversations::mutesControllerProvider);
    in.voice = c.read(voice::serverVoiceMarksProvider);
    const i18n::Translator tr = c.read(i18n::translatorProvider);
    in.tr = &tr;
    if (const auto& carry = carrier_->carry(); carry && carry->itemId) {
        for (const auto& server : c.read(servers::serversControllerProvider).servers) {
            if (server.id == *carry->itemId) in.carried = server;
        }
    }
    const std::vector<RailEntry> entries = c.read(rail::railEntriesProvider);
    std::vector<QString> keys;
    keys.reserve(entries.size());
    for (const auto& entry : entries) {
        keys.push_back(QStringLiteral("place:") + placeKeyOf(entry));
    }
    places_->update(
        keys,
        [this](const QString& key) {
            return new RailPlace(this, key.startsWith(QStringLiteral("place:f:")));
        },
        [&](RailPlace* place, const QString& key) {
            for (const auto& entry : entries) {
                if (QStringLiteral("place:") + placeKeyOf(entry) == key) place->show(entry, in);
            }
        });
    carrier_->placeLine();
}

}  // namespace talemo::shell
