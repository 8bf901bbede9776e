#include "features/voice/thumb_bar/thumb_bar_sync.h"

#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QSvgRenderer>
#include <map>

#include "core/i18n/i18n_providers.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/voice/ui_state/listen_only_text.h"
#include "features/voice/ui_state/voice_ui_state.h"

namespace talemo::voice {

namespace {

QString flag(bool b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// The icon's SVG drawn in `colour` (the set draws in the current colour).
std::unique_ptr<QSvgRenderer> iconPicture(ui::AppIconName icon, const QColor& colour) {
    QByteArray svg(ui::appIconSvg(icon));
    svg.replace("currentColor", colour.name(QColor::HexRgb).toLatin1());
    auto renderer = std::make_unique<QSvgRenderer>(svg);
    if (!renderer->isValid()) return nullptr;
    return renderer;
}

// Straight (not premultiplied) RGBA, 4 bytes a pixel, rows from the top.
QByteArray straightRgba(const QImage& image) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    QByteArray out;
    out.reserve(rgba.width() * rgba.height() * 4);
    for (int y = 0; y < rgba.height(); ++y)
        out.append(reinterpret_cast<const char*>(rgba.constScanLine(y)), rgba.width() * 4);
    return out;
}

// The ink rectangle of an icon in picture units, measured once per icon on a 128-pixel grid.
std::optional<QRectF> inkBounds(ui::AppIconName icon, QSvgRenderer& picture) {
    static std::map<int, std::optional<QRectF>> cache;
    if (const auto hit = cache.find(int(icon)); hit != cache.end()) return hit->second;
    const QSizeF box = picture.viewBoxF().size();
    QImage grid(128, 128, QImage::Format_ARGB32);
    grid.fill(Qt::transparent);
    {
        QPainter p(&grid);
        picture.render(&p, QRectF(0, 0, 128, 128));
    }
    const QByteArray bytes = straightRgba(grid);
    std::optional<QRectF> answer;
    if (!bytes.isEmpty()) {
        int minX = 128, minY = 128, maxX = -1, maxY = -1;
        for (int y = 0; y < 128; ++y) {
            for (int x = 0; x < 128; ++x) {
                if (quint8(bytes[(y * 128 + x) * 4 + 3]) <= 15) continue;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
        if (maxX >= 0) {
            answer = QRectF(QPointF(minX * box.width() / 128, minY * box.height() / 128),
                            QPointF((maxX + 1) * box.width() / 128, (maxY + 1) * box.height() / 128));
        }
    }
    cache[int(icon)] = answer;
    return answer;
}

}  // namespace

std::optional<QByteArray> renderAppIconRgba(ui::AppIconName icon, const QColor& colour, int size) {
    if (size <= 0) return std::nullopt;
    auto picture = iconPicture(icon, colour);
    if (!picture) return std::nullopt;
    const auto ink = inkBounds(icon, *picture);
    const QSizeF box = picture->viewBoxF().size();
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        if (!ink) {
            p.scale(size / box.width(), size / box.height());
        } else {
            const qreal side = std::max(ink->width(), ink->height());
            p.translate(size / 2.0, size / 2.0);
            p.scale((size - 1) / side, (size - 1) / side);
            p.translate(-ink->center());
        }
        picture->render(&p, QRectF(QPointF(0, 0), box));
        // Whatever colour the icon is drawn in, its covered pixels take `colour` and keep their coverage.
        p.resetTransform();
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), colour);
    }
    const QByteArray bytes = straightRgba(image);
    if (bytes.isEmpty()) return std::nullopt;
    return bytes;
}

ThumbBarPort ThumbBarPort::platformChannel(state::OwnerToken owner) {
    return ThumbBarPort{
        .style = [] { return platform::ThumbBar::style(); },
        .set = [](QList<platform::ThumbBarButton> buttons,
                  QString tag) { return platform::ThumbBar::set(buttons, tag); },
        .clear = [] { return platform::ThumbBar::clear(); },
        .listen = [owner](
                      std::function<void(int)> onClick,
                      std::function<void()> onStyle) { platform::ThumbBar::listen(onClick, onStyle, owner); },
        .stopListening = [owner] { platform::ThumbBar::stopListening(owner); },
    };
}

ThumbBarSync::ThumbBarSync(state::ProviderContainer& container, ThumbBarPort port, Render render)
    : container_(container), port_(std::move(port)), render_(std::move(render)) {
    if (!render_) {
        render_ = [](ui::AppIconName icon, QColor colour,
                     int size) -> QCoro::Task<std::optional<QByteArray>> {
            co_return renderAppIconRgba(icon, colour, size);
        };
    }
}

ThumbBarSync::~ThumbBarSync() {
    dispose();
}

ThumbBarWish ThumbBarSync::wanted() const {
    const auto& auth = container_.read(accounts::authControllerProvider);
    const auto& voice = container_.read(voiceControllerProvider);
    return ThumbBarWish{.idle = auth.user && auth.user->status == QLatin1String("idle"),
                        .deafened = voice.deafened,
                        .guest = auth.user && auth.user->guestAccount,
                        .active = voice.active.has_value(),
                        .listenOnly = voice.listenOnly,
                        .listenOnlyReason = voice.listenOnlyReason,
                        .muted = voice.muted};
}

void ThumbBarSync::start() {
    if (*mounted_) return;
    *mounted_ = true;
    std::weak_ptr<bool> mounted = mounted_;
    if (port_.listen) {
        port_.listen(
            [this, mounted](int id) {
                if (auto m = mounted.lock(); m && *m) onClick(id);
            },
            [this, mounted] {
                if (auto m = mounted.lock(); !m || !*m) return;
                style_.reset();
                repush();
            });
    }
    auto onVoice = container_.listen(
        voiceControllerProvider,
        [this, mounted](const VoiceUiState* previous, const VoiceUiState& next) {
            if (auto m = mounted.lock(); !m || !*m) return;
            if (previous && previous->active.has_value() == next.active.has_value() &&
                previous->muted == next.muted && previous->listenOnly == next.listenOnly &&
                previous->listenOnlyReason == next.listenOnlyReason && previous->deafened == next.deafened)
                return;
            startPush();
        },
        true);
    auto onAuth = container_.listen(accounts::authControllerProvider,
                                    [this, mounted](const accounts::AuthState*, const accounts::AuthState&) {
                                        if (auto m = mounted.lock(); m && *m) startPush();
                                    });
    auto onLanguage = container_.listen(i18n::translatorProvider, [this, mounted](const auto*, const auto&) {
        if (auto m = mounted.lock(); m && *m) repush();
    });
    cancels_.push_back([onVoice] { onVoice.close(); });
    cancels_.push_back([onAuth] { onAuth.close(); });
    cancels_.push_back([onLanguage] { onLanguage.close(); });
}

void ThumbBarSync::dispose() {
    if (!*mounted_) return;
    *mounted_ = false;
    for (auto& cancel : cancels_) cancel();
    cancels_.clear();
    if (port_.stopListening) port_.stopListening();
    if (last_ && last_->active && port_.clear) state::spawn(port_.clear(), QStringLiteral("thumbBar.clear"));
}

void ThumbBarSync::startPush() {
    state::spawnFor(container_.ownerToken())(push(), QStringLiteral("thumbBar.push"));
}

void ThumbBarSync::repush() {
    if (!last_ || !last_->active) return;
    last_.reset();
    startPush();
}

QCoro::Task<> ThumbBarSync::push() {
    const ThumbBarWish wish = wanted();
    if (last_ && *last_ == wish) co_return;
    const bool wasActive = last_ && last_->active;
    last_ = wish;
    const quint64 generation = ++generation_;
    auto mounted = mounted_;
    if (!wish.active) {
        if (wasActive && port_.clear) {
            auto clearing = port_.clear();
            co_await clearing;
        }
        co_return;
    }
    if (!style_) {
        auto asking = port_.style();
        const auto answer = co_await asking;
        if (!*mounted) co_return;
        style_ = answer;
    }
    const auto style = *style_;
    if (!style) {
        // No thumb bar on this host: nothing is sent, and the next change asks again.
        style_.reset();
        co_return;
    }
    if (!*mounted || generation != generation_) co_return;
    const auto& tr = container_.read(i18n::translatorProvider);
    const QColor normal = style->inkDark ? QColor(0x1B, 0x1C, 0x1F) : QColor(0xF2, 0xF3, 0xF5);
    const QColor alert = style->inkDark ? QColor(0xB2, 0x4A, 0x3F) : QColor(0xE5, 0x83, 0x7B);
    struct Wanted {
        int id;
        ui::AppIconName icon;
        QColor colour;
        QString tip;
        bool enabled;
    };
    std::vector<Wanted> list;
    const bool micOff = wish.muted || wish.listenOnly;
    list.push_back({0, micOff ? ui::AppIconName::micSlash : ui::AppIconName::microphone,
                    micOff ? alert : normal,
                    wish.listenOnly ? listenOnlyText(tr, wish.listenOnlyReason)
                                    : tr.t(wish.muted ? "voice.unmute" : "voice.mute"),
                    !wish.deafened});
    list.push_back({1, wish.deafened ? ui::AppIconName::speakerSlash : ui::AppIconName::headphones,
                    wish.deafened ? alert : normal, wish.deafened ? tr.t("undeafen") : tr.t("deafen"), true});
    if (!wish.guest)
        list.push_back({2, wish.idle ? ui::AppIconName::moonFill : ui::AppIconName::moon, normal,
                        wish.idle ? tr.t("afk.turnOff") : tr.t("afk.turnOn"), true});
    list.push_back({3, ui::AppIconName::signOut, alert, tr.t("voice.controls.leave"), true});
    QList<platform::ThumbBarButton> buttons;
    for (const auto& w : list) {
        auto drawing = render_(w.icon, w.colour, style->size);
        const auto rgba = co_await drawing;
        if (!*mounted) co_return;
        if (!rgba) continue;
        buttons.push_back(
            {.id = w.id, .rgba = *rgba, .size = style->size, .tip = w.tip, .enabled = w.enabled});
    }
    if (!*mounted || generation != generation_) co_return;
    auto sending =
        port_.set(buttons, QStringLiteral(" muted=") + flag(wish.muted) + QStringLiteral(" deafened=") +
                               flag(wish.deafened) + QStringLiteral(" afk=") + flag(wish.idle) +
                               QStringLiteral(" inkDark=") + flag(style->inkDark));
    co_await sending;
}

void ThumbBarSync::onClick(int id) {
    auto& voice = container_.read(voiceControllerProvider.notifier());
    switch (id) {
        case 0:
            if (!container_.read(voiceControllerProvider).deafened) voice.toggleMute();
            break;
        case 1:
            voice.toggleDeafen();
            break;
        case 2: {
            const auto& auth = container_.read(accounts::authControllerProvider);
            const bool idle = auth.user && auth.user->status == QLatin1String("idle");
            auto& authController = container_.read(accounts::authControllerProvider.notifier());
            state::spawnFor(authController.aliveToken())(
                authController.setManualStatus(idle ? QStringLiteral("online") : QStringLiteral("idle")),
                QStringLiteral("thumbBar.afk"));
            break;
        }
        case 3:
            voice.leaveChannel();
            break;
        default:
            break;
    }
}

const state::Provider<std::shared_ptr<ThumbBarSync>> thumbBarSyncProvider(
    "thumbBarSyncProvider", [](state::Ref& ref) {
        auto sync =
            std::make_shared<ThumbBarSync>(ref.container(), ThumbBarPort::platformChannel(ref.ownerToken()));
        sync->start();
        ref.onDispose([sync] { sync->dispose(); });
        return sync;
    });

}  // namespace talemo::voice
