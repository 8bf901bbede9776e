// The layouts of the phone voice channel page: portrait (header, body, controls), the stage, the overview
// grid, landscape (the tile block and the rail) and the full-screen view, each made anew by a rebuild.

#include "features/calls/channel/mobile_voice_channel_screen.h"

#include "features/calls/channel/mobile_voice_channel_build.h"
#include "features/calls/channel/mobile_voice_channel_parts.h"

#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/rest/rest_client.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/channel/call_controls_bar.h"
#include "features/calls/channel/voice_join.h"
#include "features/calls/common/live_clock.h"
#include "features/calls/common/mobile_ptt_hold.h"
#include "features/calls/common/phone_call_parts.h"
#include "features/calls/common/pinch_zoom_view.h"
#include "features/calls/common/stream_ended_card.h"
#include "features/calls/common/stream_video.h"
#include "features/calls/common/voice_marks.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/calls/rooms/screens/stage/call_room_stage.h"
#include "features/conversations/data/read_state.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/servers/server_display_names.h"
#include "features/servers/server_members.h"
#include "features/servers/servers_controller.h"
#include "features/voice/away/afk_indicators.h"
#include "features/voice/transport/screen_share_quality.h"
#include "features/voice/transport/video_frame_source.h"
#include "features/voice/transport/voice_transport.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/voice_engine.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/surfaces.h"

namespace talemo::calls {

using contracts::VoiceParticipant;
using voice::VoiceUiState;

// ---- the stage scene: its chrome hides 3 s after it shows, on a timer of its own

class MobileVoiceChannelScreen::Scene : public phone_voice::Box {
public:
    explicit Scene(QWidget* parent) : phone_voice::Box(parent) {
        setObjectName(QStringLiteral("voice-scene"));
        timer_ = ui::kitClock().createTimer([this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.expired()) return;
            setChrome(false);
        });
        paint = [](QPainter& p, const QRectF& r) {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawRoundedRect(r, 20, 20);
        };
        onTap = [this] { toggle(); };
        place = [this](QSize s) {
            clipToRoundedCorners(this, 20);
            if (video_) video_->setGeometry(rect());
            if (waiting_) waiting_->setGeometry(0, s.height() / 2 - 12, s.width(), 24);
            if (chrome_) chrome_->setGeometry(rect());
        };
    }
    ~Scene() override { *alive_ = false; }
    bool chromeVisible() const { return chromeVisible_; }
    bool timerActive() const { return timer_->isActive(); }

    // A new participant (or camera flag) shows the chrome again and starts its hide anew.
    void set(const QString& userId, bool camera) {
        if (userId_ == userId && camera_ == camera && armed_) return;
        userId_ = userId;
        camera_ = camera;
        armed_ = true;
        chromeVisible_ = true;
        arm();
    }
    void setContent(QWidget* video, QWidget* waiting, QWidget* chrome) {
        delete video_;
        delete waiting_;
        delete chrome_;
        video_ = video;
        waiting_ = waiting;
        chrome_ = chrome;
        for (QWidget* w : {video_, waiting_, chrome_})
            if (w) {
                w->setParent(this);
                w->show();
            }
        if (chrome_) {
            effect_ = new QGraphicsOpacityEffect(chrome_);
            chrome_->setGraphicsEffect(effect_);
        }
        applyChrome(false);
        place(size());
    }

private:
    void arm() {
        timer_->stop();
        timer_->start(std::chrono::milliseconds(phone_voice::kChromeHideMs));
        applyChrome(true);
    }
    void toggle() {
        chromeVisible_ = !chromeVisible_;
        if (chromeVisible_)
            arm();
        else
            timer_->stop();
        applyChrome(true);
    }
    void setChrome(bool shown) {
        chromeVisible_ = shown;
        applyChrome(true);
    }
    void applyChrome(bool animate) {
        if (!chrome_ || !effect_) return;
        chrome_->setAttribute(Qt::WA_TransparentForMouseEvents, !chromeVisible_);
        for (QWidget* w : chrome_->findChildren<QWidget*>()) w->setEnabled(chromeVisible_);
        const double target = chromeVisible_ ? 1.0 : 0.0;
        if (!animate) {
            effect_->setOpacity(target);
            return;
        }
        QPointer<QGraphicsOpacityEffect> effect(effect_);
        fade_ = std::make_unique<ui::Tween>([effect](double v) {
            if (effect) effect->setOpacity(v);
        });
        fade_->start(effect_->opacity(), target, std::chrono::milliseconds(phone_voice::kFadeMs));
    }

    QString userId_;
    bool camera_ = false;
    bool armed_ = false;
    bool chromeVisible_ = true;
    std::unique_ptr<state::ClockTimer> timer_;
    std::unique_ptr<ui::Tween> fade_;
    QWidget* video_ = nullptr;
    QWidget* waiting_ = nullptr;
    QWidget* chrome_ = nullptr;
    QGraphicsOpacityEffect* effect_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

void MobileVoiceChannelScreen::rebuild(const Build& b) {
    retile_ = nullptr;
    releaseTiles();
    // The stage scene keeps its chrome state across builds.
    if (scene_) {
        scene_->hide();
        scene_->setParent(this);
    }
    dropBody(true);
    chrome_ = nullptr;
    QWidget* next = b.showFullscreen ? makeFullscreen(b) : b.landscape ? makeLandscape(b) : makePortrait(b);
    // A build without a scene lets the kept one go.
    if (scene_ && scene_->parent() == this) delete scene_.data();
    showBody(next);
}

QWidget* MobileVoiceChannelScreen::makeHeader(const Build& b) {
    const ui::Tokens& t = ui::tokensOf(this);
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("voice-header"));
    header->setFixedHeight(56);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(0);
    QPointer<MobileVoiceChannelScreen> self(this);
    if (in_.showBack)
        row->addWidget(phone_voice::roundButton(
            header, QStringLiteral("voice-header-back"), ui::AppIconName::caretLeft, 44, 44, 20,
            Qt::transparent, t.text,
            [self] {
                if (self && self->in_.onBack) self->in_.onBack();
            },
            b.tr.t("mobile.back")));
    else
        row->addSpacing(44);
    auto* title = new QWidget(header);
    auto* col = new QVBoxLayout(title);
    col->setContentsMargins(4, 0, 4, 0);
    col->setSpacing(1);
    auto* name = phoneCallText(in_.channelName, 17, 500, t.text, title);
    name->setObjectName(QStringLiteral("voice-header-title"));
    col->addWidget(name);
    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    auto* count =
        phoneCallText(b.tr.plural("mobile.voice.inVoiceCount", b.headcount), 11.5, 400, t.step(400), title);
    count->setObjectName(QStringLiteral("voice-header-count"));
    line->addWidget(count);
    if (b.streaming > 0) {
        line->addWidget(phoneCallText(QStringLiteral(" · "), 11.5, 400, t.step(400), title));
        auto* onAir =
            phoneCallText(b.tr.plural("mobile.voice.onAirCount", b.streaming), 11.5, 500, t.danger, title);
        onAir->setObjectName(QStringLiteral("voice-header-on-air"));
        line->addWidget(onAir);
    }
    line->addStretch(1);
    col->addLayout(line);
    row->addWidget(title, 1, Qt::AlignVCenter);
    if (in_.onOpenChat) row->addWidget(phone_voice::chatButton(b, in_.onOpenChat, header));
    row->addWidget(phone_voice::roundButton(header, QStringLiteral("voice-header-members"),
                                            ui::AppIconName::members, 44, 44, 20, Qt::transparent, t.text,
                                            [self] {
                                                if (self) self->showParticipants();
                                            }));
    if (b.hasMenu) {
        // The menu opens at the button it is made with.
        auto anchor = std::make_shared<QPointer<QWidget>>();
        auto* menu = phone_voice::roundButton(header, QStringLiteral("voice-header-menu"),
                                              ui::AppIconName::dotsThreeVertical, 44, 44, 20, Qt::transparent,
                                              t.text, [self, anchor] {
                                                  if (self && *anchor) self->showOverflowMenu(*anchor, {});
                                              });
        *anchor = menu;
        row->addWidget(menu);
    }
    return header;
}

QWidget* MobileVoiceChannelScreen::makeControls(const Build& b) {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("mobile-voice-controls"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new MobilePttHold({}, box), 0, Qt::AlignHCenter);
    auto* inner = new QWidget(box);
    auto* lay = new QVBoxLayout(inner);
    lay->setContentsMargins(22, 8, 22, 34);
    lay->setSpacing(14);
    lay->addWidget(phone_voice::buttonRow(this, b, 56, true, false, 10, {}, {}, inner));
    QString leave = b.tr.t("mobile.voice.leaveChannel");
    if (b.s.active)
        if (read(callRoomOfChannelProvider(b.s.active->id))) leave = b.tr.t("callRoom.leave");
    lay->addWidget(phone_voice::leaveRow(&container(), leave, inner));
    col->addWidget(inner);
    return box;
}

QWidget* MobileVoiceChannelScreen::makeStage(const Build& b) {
    const bool ended = !b.stage.live && b.stage.ended;
    const std::size_t index = b.stage.live ? *b.stage.live : ended ? *b.stage.ended : *b.stage.camera;
    const VoiceParticipant stageP = b.participants[index];
    const bool camera = !b.stage.live && !ended;
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("voice-stage"));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(12, 4, 12, 8);
    col->setSpacing(10);
    QPointer<MobileVoiceChannelScreen> self(this);
    state::ProviderContainer* graph = &container();
    const ui::Tokens& t = ui::tokensOf(this);
    auto* sceneHolder = new phone_voice::Box(page);
    if (ended) {
        auto* card = new StreamEndedCard(sceneHolder);
        card->setObjectName(QStringLiteral("voice-ended-scene"));
        std::optional<std::chrono::milliseconds> length;
        if (const auto* ms = b.s.presence.endedStreamLengths.find(stageP.userId))
            length = std::chrono::milliseconds(*ms);
        const QString id = stageP.userId;
        card->set({.userId = id, .name = b.nameOf(stageP), .avatarUrl = b.avatarOf(stageP), .length = length},
                  [graph, id] { phone_voice::controllerOf(*graph).dismissEndedStream(id); });
        sceneHolder->place = [card](QSize s) { card->setGeometry(QRect(QPoint(), s)); };
    } else {
        if (!scene_) scene_ = new Scene(this);
        Scene* scene = scene_;
        scene->setParent(sceneHolder);
        scene->set(stageP.userId, camera);
        const bool self_ = b.isSelf(stageP.userId);
        auto frames =
            b.frames(stageP.userId, camera ? voice::VoiceVideoKind::camera : voice::VoiceVideoKind::screen);
        QWidget* video = nullptr;
        QWidget* waiting = nullptr;
        if (frames) {
            auto* box = new AdaptiveVideoBox;
            box->setObjectName(QStringLiteral("voice-scene-video"));
            box->setMirror(camera && self_ && b.s.camera.frontFacing);
            box->setSource(std::move(frames));
            box->setAttribute(Qt::WA_TransparentForMouseEvents);
            video = box;
        } else if (!camera) {
            waiting = phoneCallText(b.tr.t("voice.stream.waiting"), 14, 400, QColor(255, 255, 255, 178),
                                    nullptr, Qt::AlignHCenter);
            waiting->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        auto* chrome = new phone_voice::Box;
        chrome->setObjectName(QStringLiteral("voice-scene-chrome"));
        auto* pill = new phone_voice::ScrimPill(QStringLiteral("voice-scene-name"), 28, chrome);
        if (!camera) pill->add(new phone_voice::Dot(6, t.danger, pill));
        pill->add(
            phone_voice::timerText(camera ? std::nullopt : Build::streamStartOf(stageP), b.nameOf(stageP),
                                   ui::TextStyle::of(12.5, 500).lines(1).ink(phone_voice::kWhite), pill));
        if (b.speaks(stageP.userId)) pill->add(new ui::SpeakingBars(t.online, 10, 2, 1.5, pill));
        std::vector<QWidget*> circles;
        if (camera && self_)
            circles.push_back(phone_voice::roundButton(
                chrome, QStringLiteral("voice-scene-flip"), ui::AppIconName::cameraRotate, 36, 36, 17,
                QColor(0, 0, 0, 140), phone_voice::kWhite,
                [graph] {
                    voice::VoiceController& voice = phone_voice::controllerOf(*graph);
                    state::spawnFor(voice.aliveToken())(voice.flipCamera(),
                                                        QStringLiteral("voice.camera.flip"));
                },
                {}, QColor(255, 255, 255, 50)));
        circles.push_back(phone_voice::roundButton(
            chrome, QStringLiteral("voice-scene-fullscreen"), ui::AppIconName::cornersOut, 36, 36, 17,
            QColor(0, 0, 0, 140), phone_voice::kWhite,
            [self] {
                if (!self) return;
                self->fullscreen_ = true;
                self->markDirty();
            },
            {}, QColor(255, 255, 255, 50)));
        const QString id = stageP.userId;
        const bool own = self_;
        circles.push_back(phone_voice::roundButton(
            chrome, QStringLiteral("voice-scene-close"), ui::AppIconName::x, 36, 36, 17, QColor(0, 0, 0, 140),
            phone_voice::kWhite,
            [graph, id, own, camera] {
                auto& voice = phone_voice::controllerOf(*graph);
                if (!camera && !own) voice.stopWatchingStream(id);
                voice.setFocusedStream(std::nullopt);
            },
            {}, QColor(255, 255, 255, 50)));
        QWidget* quality = nullptr;
        if (!camera && self_ && b.s.screenShare.preset && b.s.screenShare.fps) {
            auto* plaque = new phone_voice::ScrimPill(QStringLiteral("voice-scene-quality"), 22, chrome);
            plaque->add(phoneCallText(
                *b.s.screenShare.preset + QStringLiteral(" · ") + QString::number(*b.s.screenShare.fps), 11,
                500, phone_voice::kWhite, plaque));
            quality = plaque;
        }
        chrome->paint = [](QPainter& p, const QRectF& r) {
            QLinearGradient g(0, 0, 0, r.height());
            g.setColorAt(0, QColor(0, 0, 0, 89));
            g.setColorAt(0.3, QColor(0, 0, 0, 0));
            p.fillRect(r, g);
        };
        chrome->place = [pill, circles, quality](QSize s) {
            pill->adjustSize();
            pill->move(10, 10);
            int x = s.width() - 10;
            for (auto it = circles.rbegin(); it != circles.rend(); ++it) {
                x -= (*it)->width();
                (*it)->move(x, 10);
                x -= 6;
            }
            if (quality) {
                quality->adjustSize();
                quality->move(s.width() - 10 - quality->width(), s.height() - 10 - quality->height());
            }
        };
        // Presses on the chrome's ground go through to the scene (the chrome takes no taps of its own).
        scene->setContent(video, waiting, chrome);
        scene->onLongPress = phone_voice::participantMenu(this, b.names, stageP);
        scene->show();
        sceneHolder->place = [scene](QSize s) { scene->setGeometry(QRect(QPoint(), s)); };
    }
    // The scene is 16:9 at the page's width.
    struct Ratio : QObject {
        QWidget* holder;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Resize)
                holder->setFixedHeight(int(std::round(holder->width() * 9.0 / 16.0)));
            return false;
        }
    };
    auto* ratio = new Ratio;
    ratio->holder = sceneHolder;
    ratio->setParent(sceneHolder);
    sceneHolder->installEventFilter(ratio);
    sceneHolder->setMinimumHeight(120);
    col->addWidget(sceneHolder);
    // Below: the own stream card, the others' compact cards and the invite card, two to a row.
    auto* grid = new phone_voice::Column(page);
    std::vector<QWidget*> cells;
    const bool selfStreams =
        std::any_of(b.participants.begin(), b.participants.end(),
                    [&](const VoiceParticipant& p) { return b.isSelf(p.userId) && p.streaming; });
    for (const auto& p : b.participants)
        if (b.isSelf(p.userId) && p.streaming && p.userId != stageP.userId)
            cells.push_back(phone_voice::ownStreamCard(this, b, p, grid));
    for (std::size_t i = 0; i < b.participants.size(); ++i) {
        const auto& p = b.participants[i];
        if (i == index && !ended) continue;
        if (b.isSelf(p.userId) && selfStreams) continue;
        cells.push_back(keptTile(
            p.userId, b.tileKey(p, QStringLiteral("compact")),
            [&] { return phone_voice::compactPersonCard(this, b, p, grid); }, grid));
    }
    if (b.inviteServer)
        cells.push_back(phone_voice::inviteCard(
            [self] {
                if (!self) return;
                self->showOverflowMenu(self, {});
            },
            b.tr, grid));
    if (b.inviteServer) {
        // The invite card opens the invite dialog straight away.
        auto* card = static_cast<ui::ChromeButton*>(cells.back());
        const QString server = *b.inviteServer;
        card->setOnTap([self, server] {
            if (!self) return;
            shell_slots::ShellSlotArgs args;
            args.serverId = server;
            args.channelId = self->channelId();
            shell_slots::openShell(shell_slots::ShellOpener::inviteDialog, self->container(), self, args);
        });
    }
    grid->place = [cells](int width) {
        const int cellW = (width - phone_voice::kGap) / 2;
        const int cellH = int(std::round(cellW * 68.0 / 181.0));
        const int h = std::max(68, cellH);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const int r = int(i) / 2, c = int(i) % 2;
            cells[i]->setGeometry(c * (cellW + phone_voice::kGap), r * (h + phone_voice::kGap), cellW, h);
        }
        const int rows = int((cells.size() + 1) / 2);
        return rows * h + std::max(0, rows - 1) * phone_voice::kGap;
    };
    auto* scroll = new phone_voice::ScrollColumn(grid, false, page);
    scroll->setScrolls(true);
    col->addWidget(scroll, 1);
    return page;
}

QWidget* MobileVoiceChannelScreen::makeGrid(const Build& b) {
    auto* content = new phone_voice::Column(this);
    QPointer<MobileVoiceChannelScreen> self(this);
    const auto split = [](const Build& from) {
        std::pair<std::vector<VoiceParticipant>, std::vector<VoiceParticipant>> out;
        for (const auto& p : from.unique) (p.streaming ? out.first : out.second).push_back(p);
        return out;
    };
    const auto [streams, cards] = split(b);
    const bool invite = b.inviteServer && streams.empty();
    // The build the tiles show; a change of what people show (not of who is where) replaces it in place.
    const auto current = std::make_shared<Build>(b);
    const std::shared_ptr<std::vector<QWidget*>> made = std::make_shared<std::vector<QWidget*>>();
    QWidget* inviteW = nullptr;
    if (invite) {
        const QString server = *b.inviteServer;
        inviteW = phone_voice::inviteRow(
            [self, server] {
                if (!self) return;
                shell_slots::ShellSlotArgs args;
                args.serverId = server;
                args.channelId = self->channelId();
                shell_slots::openShell(shell_slots::ShellOpener::inviteDialog, self->container(), self, args);
            },
            b.tr, content);
    }
    std::shared_ptr<int> madeFor = std::make_shared<int>(-1);
    content->place = [this, self, content, split, current, made, madeFor, inviteW](int width) {
        const Build& build = *current;
        const auto [streams, cards] = split(build);
        const int avail = width - 24;  // 12 at both sides
        const int tileW = avail - 4;
        const int tileH = int(std::round(tileW * 9.0 / 16.0));
        const int columns = cards.size() == 1 ? 1 : 2;
        const int cell = (avail - 4 - phone_voice::kGap) / 2;
        if (*madeFor != width) {
            *madeFor = width;
            if (!self) return 0;
            std::vector<QWidget*> next;
            for (const auto& p : streams)
                next.push_back(keptTile(
                    p.userId, build.tileKey(p, QStringLiteral("grid-video"), {tileW, tileH}),
                    [&] { return phone_voice::videoTile(this, build, p, tileW, tileH, false, content); },
                    content));
            for (const auto& p : cards) {
                if (build.cameraOn(p))
                    next.push_back(keptTile(
                        p.userId, build.tileKey(p, QStringLiteral("grid-camera"), {cell, cell}),
                        [&] { return phone_voice::videoTile(this, build, p, cell, cell, true, content); },
                        content));
                else
                    next.push_back(keptTile(
                        p.userId, build.tileKey(p, QStringLiteral("grid-card")),
                        [&] { return phone_voice::personOverviewCard(this, build, p, content); }, content));
            }
            // Tiles made for another width (or showing what changed) go; the kept ones stay where they are.
            for (QWidget* w : *made)
                if (std::find(next.begin(), next.end(), w) == next.end()) w->hide();
            *made = std::move(next);
            for (QWidget* w : *made) w->show();
        }
        int y = 0;
        std::size_t i = 0;
        for (; i < streams.size(); ++i) {
            (*made)[i]->setGeometry(12 + 2, y, tileW, tileH);
            y += tileH + phone_voice::kGap;
        }
        if (!streams.empty() && cards.empty()) y -= phone_voice::kGap;
        const int x0 = columns == 1 ? (width - cell) / 2 : 12 + 2;
        for (std::size_t k = 0; k < cards.size(); ++k) {
            const int r = int(k) / columns, c = int(k) % columns;
            (*made)[streams.size() + k]->setGeometry(x0 + c * (cell + phone_voice::kGap),
                                                     y + r * (cell + phone_voice::kGap), cell, cell);
        }
        if (!cards.empty()) {
            const int rows = int((cards.size() + columns - 1) / columns);
            y += rows * cell + (rows - 1) * phone_voice::kGap;
        }
        if (inviteW) {
            y += phone_voice::kGap;
            inviteW->setGeometry(12 + 2, y, tileW, 48);
            y += 48;
        }
        return y + 8;
    };
    auto* scroll = new phone_voice::ScrollColumn(content, true, this);
    scroll->setObjectName(QStringLiteral("voice-overview"));
    scroll->setScrolls(cards.size() >= 5 || !streams.empty());
    QPointer<phone_voice::ScrollColumn> column(scroll);
    retile_ = [current, madeFor, column](const Build& next) {
        if (!column) return false;
        *current = next;
        *madeFor = -1;
        column->relayout();
        return true;
    };
    return scroll;
}

QWidget* MobileVoiceChannelScreen::makePortrait(const Build& b) {
    phone_voice::Box* page = phone_voice::gradientPage(QStringLiteral("voice-portrait"), this);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(makeHeader(b));
    if (b.joinedHere) col->addWidget(new voice::AfkBanner(voice::AfkBanner::Form::banner, page));
    if (b.room) {
        auto* knocks = new CallRoomKnockCards(page);
        knocks->setKnocks(*b.room, b.knocks, b.host);
        col->addWidget(knocks);
    }
    QWidget* body = nullptr;
    switch (b.body) {
        case PhonePortraitBody::aloneCard: {
            auto* card = new CallRoomAloneCard(page);
            card->setObjectName(QStringLiteral("voice-alone-card"));
            card->setRoom(*b.room, b.host);
            // The desktop card's width would run off a phone: here it takes the page's width.
            card->setMinimumWidth(0);
            card->setMaximumWidth(QWIDGETSIZE_MAX);
            auto* holder = new QWidget(page);
            auto* lay = new QVBoxLayout(holder);
            lay->setContentsMargins(16, 16, 16, 16);
            lay->addWidget(card);
            lay->addStretch(1);
            body = holder;
            break;
        }
        case PhonePortraitBody::stage:
            body = makeStage(b);
            break;
        case PhonePortraitBody::grid:
            body = makeGrid(b);
            break;
        case PhonePortraitBody::hiddenInside:
            body = phone_voice::hiddenInside(b.headcount, b.tr, page);
            break;
    }
    body->setParent(page);
    col->addWidget(body, 1);
    if (b.joinedHere) {
        col->addWidget(makeControls(b));
    } else {
        auto* holder = new QWidget(page);
        auto* lay = new QVBoxLayout(holder);
        lay->setContentsMargins(22, 8, 22, 34);
        QPointer<MobileVoiceChannelScreen> self(this);
        lay->addWidget(phone_voice::joinButton(
            b.tr.t(b.room ? "callRoom.join" : "voice.call.join"),
            [self] {
                if (self) self->join();
            },
            holder));
        col->addWidget(holder);
    }
    return page;
}

QWidget* MobileVoiceChannelScreen::makeLandscape(const Build& b) {
    const ui::Tokens& t = ui::tokensOf(this);
    phone_voice::Box* page = phone_voice::gradientPage(QStringLiteral("voice-landscape"), this);
    auto* row = new QHBoxLayout(page);
    // Only the side of the cutout keeps its inset; here the insets are none unless the system reports one.
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* main = new QWidget(page);
    auto* col = new QVBoxLayout(main);
    col->setContentsMargins(8, 0, 8, 4);
    col->setSpacing(0);
    auto* strip = new QWidget(main);
    strip->setObjectName(QStringLiteral("voice-header"));
    strip->setFixedHeight(44);
    auto* h = new QHBoxLayout(strip);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    QPointer<MobileVoiceChannelScreen> self(this);
    if (in_.showBack)
        h->addWidget(phone_voice::roundButton(strip, QStringLiteral("voice-header-back"),
                                              ui::AppIconName::caretLeft, 40, 40, 20, Qt::transparent, t.text,
                                              [self] {
                                                  if (self && self->in_.onBack) self->in_.onBack();
                                              }));
    else
        h->addSpacing(40);
    h->addWidget(phoneCallText(in_.channelName, 16, 500, t.text, strip), 0, Qt::AlignVCenter);
    QString line = QStringLiteral("· ") + b.tr.plural("mobile.voice.inVoiceCount", b.headcount);
    if (b.streaming > 0) line += QStringLiteral(" · ") + b.tr.plural("mobile.voice.onAirCount", b.streaming);
    auto* count = phoneCallText(line, 12, 400, t.step(400), strip);
    count->setObjectName(QStringLiteral("voice-header-count"));
    h->addWidget(count, 1, Qt::AlignVCenter);
    if (b.joinedHere) h->addWidget(new voice::AfkBanner(voice::AfkBanner::Form::pill, strip));
    col->addWidget(strip);
    QWidget* join = nullptr;
    if (!b.joinedHere)
        join = phone_voice::joinButton(
            b.tr.t(b.room ? "callRoom.join" : "voice.call.join"),
            [self] {
                if (self) self->join();
            },
            main);
    QWidget* empty = nullptr;
    if (b.unique.empty()) {
        empty = phoneCallText(b.tr.t("voice.call.nobodyHere"), 14, 400, t.step(300), main, Qt::AlignHCenter);
        empty->setObjectName(QStringLiteral("voice-nobody-here"));
    }
    const Build build = b;
    auto* block = new phone_voice::TileBlock(
        int(b.unique.size()),
        [this, build](int i, int w, int hh, QWidget* parent) {
            const VoiceParticipant& p = build.unique[std::size_t(i)];
            return keptTile(
                p.userId, build.tileKey(p, QStringLiteral("block"), {w, hh}),
                [&] { return phone_voice::videoTile(this, build, p, w, hh, true, parent); }, parent);
        },
        join, empty, main);
    col->addWidget(block, 1);
    row->addWidget(main, 1);
    if (b.joinedHere) {
        const bool away = b.selfId && b.afk.contains(*b.selfId);
        const bool hasMenu = b.hasMenu;
        auto* rail = new phone_voice::Rail(
            away,
            [this, build, self, hasMenu](RailLayout layout, QWidget* parent) -> QWidget* {
                std::function<void()> menu;
                if (layout.fold.any() || hasMenu) {
                    const RailFold fold = layout.fold;
                    menu = [self, fold] {
                        if (!self) return;
                        QWidget* from = self->findChild<QWidget*>(QStringLiteral("voice-btn-menu"));
                        self->showOverflowMenu(from ? from : self.data(), fold);
                    };
                }
                return phone_voice::buttonRow(this, build, 48, false, true, layout.gap, layout.fold, menu,
                                              parent);
            },
            page);
        row->addWidget(rail);
    }
    return page;
}

QWidget* MobileVoiceChannelScreen::makeFullscreen(const Build& b) {
    const VoiceParticipant subject = *b.subject;
    const bool camera = b.subjectCamera;
    const bool self_ = b.isSelf(subject.userId);
    const ui::Tokens& t = ui::tokensOf(this);
    auto* page = new phone_voice::Box(this);
    page->setObjectName(QStringLiteral("voice-fullscreen"));
    page->paint = [](QPainter& p, const QRectF& r) { p.fillRect(r, Qt::black); };
    QPointer<MobileVoiceChannelScreen> self(this);
    page->onTap = [self] {
        if (self) self->toggleControls();
    };
    state::ProviderContainer* graph = &container();
    QWidget* picture = nullptr;
    if (auto frames = b.frames(subject.userId,
                               camera ? voice::VoiceVideoKind::camera : voice::VoiceVideoKind::screen)) {
        auto* zoom = new PinchZoomView(page);
        zoom->setObjectName(QStringLiteral("voice-fs-zoom"));
        auto* box = new AdaptiveVideoBox;
        box->setObjectName(QStringLiteral("voice-fs-video"));
        box->setMirror(camera && self_ && b.s.camera.frontFacing);
        box->setSource(std::move(frames));
        zoom->setContent(box);
        zoom->setAttribute(Qt::WA_TransparentForMouseEvents);
        picture = zoom;
    } else if (!camera) {
        picture = phoneCallText(b.tr.t("voice.stream.waiting"), 15, 400, QColor(255, 255, 255, 178), page,
                                Qt::AlignHCenter);
        picture->setObjectName(QStringLiteral("voice-fs-waiting"));
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    auto* shade = new phone_voice::Box(page);
    shade->setAttribute(Qt::WA_TransparentForMouseEvents);
    shade->paint = [](QPainter& p, const QRectF& r) {
        QLinearGradient g(0, 0, 0, r.height());
        g.setColorAt(0, QColor(0, 0, 0, 115));
        g.setColorAt(0.24, QColor(0, 0, 0, 0));
        g.setColorAt(0.66, QColor(0, 0, 0, 0));
        g.setColorAt(1, QColor(0, 0, 0, 140));
        p.fillRect(r, g);
    };
    auto* chrome = new QWidget(page);
    chrome->setObjectName(QStringLiteral("voice-fs-chrome"));
    auto* effect = new QGraphicsOpacityEffect(chrome);
    effect->setOpacity(controlsVisible() ? 1.0 : 0.0);
    chrome->setGraphicsEffect(effect);
    const QColor circle(0, 0, 0, 140), ring(255, 255, 255, 50);
    auto* back = phone_voice::roundButton(
        chrome, QStringLiteral("voice-fs-back"), ui::AppIconName::caretLeft, 40, 40, 18, circle,
        phone_voice::kWhite,
        [self] {
            if (!self) return;
            self->fullscreen_ = false;
            self->markDirty();
        },
        {}, ring);
    auto* title = new phone_voice::ScrimPill(QStringLiteral("voice-fs-title"), 32, chrome);
    if (!camera) title->add(new phone_voice::Dot(6, t.danger, title));
    const QString name = b.nameOf(subject);
    const QString heading = camera ? name : b.tr.t("mobile.call.screenOf", {{"name", name}});
    title->add(phone_voice::timerText(camera ? std::nullopt : Build::streamStartOf(subject), heading,
                                      ui::TextStyle::of(13, 500).lines(1).ink(phone_voice::kWhite), title));
    if (b.speaks(subject.userId)) title->add(new ui::SpeakingBars(t.online, 10, 2, 1.5, title));
    std::vector<QWidget*> right;
    if (!camera && self_ && b.s.screenShare.preset && b.s.screenShare.fps) {
        auto* q = new phone_voice::ScrimPill(QStringLiteral("voice-fs-quality"), 28, chrome);
        q->add(phoneCallText(
            *b.s.screenShare.preset + QStringLiteral(" · ") + QString::number(*b.s.screenShare.fps), 12, 500,
            phone_voice::kWhite, q));
        right.push_back(q);
    }
    if (camera && self_)
        right.push_back(phone_voice::roundButton(
            chrome, QStringLiteral("voice-fs-flip"), ui::AppIconName::cameraRotate, 40, 40, 18, circle,
            phone_voice::kWhite,
            [graph] {
                voice::VoiceController& voice = phone_voice::controllerOf(*graph);
                state::spawnFor(voice.aliveToken())(voice.flipCamera(), QStringLiteral("voice.camera.flip"));
            },
            {}, ring));
    const Build build = b;
    right.push_back(phone_voice::roundButton(
        chrome, QStringLiteral("voice-fs-close"), ui::AppIconName::x, 40, 40, 18, circle, phone_voice::kWhite,
        [self, build] {
            if (self) self->closeFullscreen(build);
        },
        {}, ring));
    // The control pill, only while joined here.
    QWidget* pill = nullptr;
    if (b.joinedHere) {
        const VoiceUiState& s = b.s;
        const bool micOff = s.muted || s.listenOnly;
        const bool sharing = s.screenShare.live;
        auto* box = new phone_voice::ScrimPill(QStringLiteral("voice-fs-controls"), 56, chrome,
                                               QColor(20, 21, 24, 220));
        const auto glyph = [&](const QString& key, ui::AppIconName icon, QColor fill, QColor ink,
                               std::function<void()> tap, int w = 40) {
            auto* g = phone_voice::roundButton(box, key, icon, w, 40, 18, fill, ink, std::move(tap));
            box->add(g);
            return g;
        };
        glyph(
            QStringLiteral("voice-fs-mic"), micOff ? ui::AppIconName::micSlashFill : ui::AppIconName::mic,
            QColor(255, 255, 255, 20), micOff ? t.danger : phone_voice::kWhite,
            s.deafened ? std::function<void()>()
                       : [graph] { phone_voice::controllerOf(*graph).toggleMute(); });
        glyph(QStringLiteral("voice-fs-sound"),
              s.deafened ? ui::AppIconName::speakerSlash : ui::AppIconName::headphones,
              QColor(255, 255, 255, 20), s.deafened ? t.danger : phone_voice::kWhite,
              [graph] { phone_voice::controllerOf(*graph).toggleDeafen(); });
        glyph(
            QStringLiteral("voice-fs-camera"),
            s.camera.enabled ? ui::AppIconName::videoCameraFill : ui::AppIconName::videoCamera,
            QColor(255, 255, 255, 20), phone_voice::kWhite,
            b.noCamera ? std::function<void()>() : [graph, self] {
                if (self) requestCameraOn(*graph, self);
            });
        auto* screenGlyph =
            glyph(QStringLiteral("voice-fs-screen"),
                  sharing ? ui::AppIconName::monitorArrowUpFill : ui::AppIconName::monitorArrowUp,
                  sharing ? ui::tint(t.accent, 0.28) : QColor(255, 255, 255, 20), phone_voice::kWhite,
                  [graph, tr = b.tr, sharing] { phone_voice::toggleShare(*graph, tr, sharing); });
        if (sharing) (new phone_voice::Dot(10, t.danger, screenGlyph))->move(40 - 10, 0);
        auto* divider = new QWidget(box);
        divider->setFixedSize(1, 22);
        divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,60);"));
        box->add(divider);
        glyph(
            QStringLiteral("voice-fs-hangup"), ui::AppIconName::phoneSlashFill, t.danger, QColor(Qt::white),
            [graph] { phone_voice::controllerOf(*graph).leaveChannel(); }, 48);
        pill = box;
    }
    // The participants chip: the first three avatars, and who speaks.
    auto* chip = new phone_voice::ScrimPill(QStringLiteral("voice-fs-participants"), 40, chrome);
    const int k = std::clamp(int(b.participants.size()), 1, 3);
    auto* strip = new QWidget(chip);
    strip->setFixedSize((k - 1) * 19 + 28, 28);
    for (int i = 0; i < std::min(3, int(b.participants.size())); ++i) {
        const auto& p = b.participants[std::size_t(i)];
        auto* ringBox = new phone_voice::Box(strip);
        ringBox->setObjectName(QStringLiteral("voice-fs-avatar"));
        const bool speaking = b.speaks(p.userId);
        ringBox->paint = [ringBox, speaking](QPainter& painter, const QRectF& r) {
            painter.setPen(QPen(speaking ? ui::tokensOf(ringBox).accent : QColor(0, 0, 0, 153), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(r.adjusted(1, 1, -1, -1));
        };
        ringBox->setGeometry(i * 19, 0, 28, 28);
        ui::AvatarSpec spec;
        spec.imageUrl = b.avatarOf(p);
        spec.name = ui::Avatar::letterName(b.nameOf(p), p.username);
        spec.userId = p.userId;
        spec.size = 24;
        auto* avatar = new ui::Avatar(spec, ringBox);
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        avatar->setGeometry(2, 2, 24, 24);
    }
    strip->setAttribute(Qt::WA_TransparentForMouseEvents);
    chip->add(strip);
    for (const auto& p : b.participants)
        if (b.speaks(p.userId)) {
            auto* who = phoneCallText(b.tr.t("voice.ribbon.speaking", {{"name", b.nameOf(p)}}), 12, 500,
                                      phone_voice::kWhite, chip);
            who->setObjectName(QStringLiteral("voice-fs-speaking"));
            chip->add(who);
            break;
        }
    chip->onTap = [self] {
        if (!self) return;
        // The sheet of this page, even when the opener gave its own participants action.
        auto keep = std::exchange(self->in_.onParticipants, nullptr);
        self->showParticipants();
        if (self) self->in_.onParticipants = std::move(keep);
    };
    chrome_ = chrome;
    page->place = [page, picture, shade, chrome, back, title, right, pill, chip](QSize s) {
        if (picture && dynamic_cast<ui::TextBox*>(picture))
            picture->setGeometry(0, s.height() / 2 - 12, s.width(), 24);
        else if (picture)
            picture->setGeometry(QRect(QPoint(), s));
        shade->setGeometry(QRect(QPoint(), s));
        chrome->setGeometry(QRect(QPoint(), s));
        back->move(12, 12);
        title->adjustSize();
        title->move(12 + 40 + 8, 16);
        int x = s.width() - 12;
        for (auto it = right.rbegin(); it != right.rend(); ++it) {
            (*it)->adjustSize();
            x -= (*it)->width();
            (*it)->move(x, 12 + (40 - (*it)->height()) / 2);
            x -= 8;
        }
        if (pill) {
            pill->adjustSize();
            pill->move((s.width() - pill->width()) / 2, s.height() - 22 - pill->height());
        }
        chip->adjustSize();
        chip->move(12,
                   s.height() - 26 - chip->height() - (pill && s.width() < 520 ? pill->height() + 12 : 0));
        Q_UNUSED(page);
    };
    // Presses on the chrome's empty ground reach the page, whose tap toggles the chrome.
    return page;
}

}  // namespace talemo::calls
