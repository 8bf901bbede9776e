#include "core/platform/taskbar.h"

#include <QGuiApplication>
#include <QIcon>
#include <QVariantList>
#include <algorithm>
#include <memory>
#include <utility>

#include "core/logging/app_logger.h"
#include "core/platform/broadcast.h"
#include "core/platform/channel_client.h"
#include "core/platform/native_modal.h"

namespace talemo::platform {
namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}
const QString kThumbChannel = QStringLiteral("talemo/thumb_bar");

std::optional<std::pair<std::int64_t, bool>>& badgeMemory() {
    static std::optional<std::pair<std::int64_t, bool>> memory;
    return memory;
}

QVariantMap badgeArguments(std::int64_t count, bool dot) {
    return QVariantMap{{QStringLiteral("count"), qlonglong(count)}, {QStringLiteral("dot"), dot}};
}

QVariantMap buttonArguments(const QList<ThumbBarButton>& buttons) {
    QVariantList list;
    for (const auto& b : buttons) {
        list << QVariantMap{{QStringLiteral("id"), b.id},
                            {QStringLiteral("rgba"), b.rgba},
                            {QStringLiteral("size"), b.size},
                            {QStringLiteral("tip"), b.tip},
                            {QStringLiteral("enabled"), b.enabled}};
    }
    return QVariantMap{{QStringLiteral("buttons"), list}};
}

QCoro::Task<> thumbCall(QString method, QVariant arguments, QString tag) {
    auto call = invokeChannel(kThumbChannel, method, arguments,
                              QStringLiteral("thumbBar.") + method + QStringLiteral(".error: "),
                              /*messageOnly=*/true);
    const auto answer = co_await std::move(call);
    if (!answer) co_return;
    const QVariantMap m = answer->toMap();
    log().info(QStringLiteral("thumbBar.") + method + tag + QStringLiteral(" ok=") + sentText(m, "ok") +
               QStringLiteral(" pending=") + sentText(m, "pending") + QStringLiteral(" hr=") +
               sentText(m, "hr"));
}

struct ThumbListener {
    state::OwnerToken owner;
    bool listening = false;
    std::function<void(int)> onClick;
    std::function<void()> onStyleChanged;
    ChannelRegistration registration;
    Broadcast<int>::Subscription modalClosed;
};
ThumbListener& thumbListener() {
    static auto* listener = new ThumbListener;
    return *listener;
}

}  // namespace

QCoro::Task<> TaskbarBadge::apply(std::int64_t count, bool dot) {
    count = std::max<std::int64_t>(count, 0);
    const bool clear = count == 0 && !dot;
    auto& memory = badgeMemory();
    const std::pair<std::int64_t, bool> pair{count, dot};
    if (memory == pair) co_return;
    const bool fresh = !memory.has_value();
    memory = pair;
    if (fresh && clear) co_return;  // a fresh window has no badge to clear
    log().fine(QStringLiteral("taskbarBadge.set count=") + QString::number(count) + QStringLiteral(" dot=") +
               boolText(dot));
    const QVariant arguments = clear ? QVariant() : QVariant(badgeArguments(count, dot));
    auto call = invokeChannel(QStringLiteral("talemo/taskbar_badge"),
                              clear ? QStringLiteral("clear") : QStringLiteral("set"), arguments,
                              QStringLiteral("taskbarBadge.error: "), /*messageOnly=*/true);
    co_await std::move(call);
}

void TaskbarBadge::resetForTests() {
    badgeMemory().reset();
}

QCoro::Task<> ThumbBar::set(QList<ThumbBarButton> buttons, QString logTag) {
    return thumbCall(QStringLiteral("set"), buttonArguments(buttons), std::move(logTag));
}

QCoro::Task<> ThumbBar::clear() {
    return thumbCall(QStringLiteral("clear"), {}, QString());
}

QCoro::Task<std::optional<ThumbBarStyle>> ThumbBar::style() {
    auto call =
        invokeChannel(kThumbChannel, QStringLiteral("style"), {}, QStringLiteral("thumbBar.style.error: "),
                      /*messageOnly=*/true);
    const auto answer = co_await std::move(call);
    if (!answer) co_return std::nullopt;
    const QVariantMap m = answer->toMap();
    const auto size = channelInteger(m.value(QStringLiteral("size")));
    if (!size || *size <= 0 || *size > std::numeric_limits<int>::max()) co_return std::nullopt;
    co_return ThumbBarStyle{channelFlag(m.value(QStringLiteral("inkDark"))).value_or(false), int(*size)};
}

void ThumbBar::listen(std::function<void(int id)> onClick, std::function<void()> onStyleChanged,
                      const state::OwnerToken& owner) {
    auto& l = thumbListener();
    l.owner = owner;
    l.listening = true;
    l.onClick = std::move(onClick);
    l.onStyleChanged = std::move(onStyleChanged);
    l.registration = NativeChannels::instance().setAppHandler(
        kThumbChannel, owner, [](const ChannelCall& call, ChannelResponder reply) {
            reply.success();
            auto& now = thumbListener();
            if (!now.listening) return;
            if (call.method == QLatin1String("click")) {
                const auto id = call.integer(QStringLiteral("id"));
                if (id && now.onClick) {
                    auto onClick = now.onClick;
                    onClick(int(*id));
                }
            } else if (call.method == QLatin1String("styleChanged") && now.onStyleChanged) {
                auto onStyleChanged = now.onStyleChanged;
                onStyleChanged();
            }
        });
    l.modalClosed = NativeModal::closed().listen([](const int&) {
        auto& now = thumbListener();
        if (now.listening && now.onStyleChanged) {
            auto onStyleChanged = now.onStyleChanged;
            onStyleChanged();
        }
    });
}

void ThumbBar::stopListening(const state::OwnerToken& owner) {
    auto& l = thumbListener();
    if (!l.listening || !(l.owner == owner)) return;
    l.listening = false;
    l.onClick = {};
    l.onStyleChanged = {};
    l.registration.reset();
    l.modalClosed.reset();
}

namespace {
std::function<void(const QIcon&)>& iconTaker() {
    static std::function<void(const QIcon&)> taker;
    return taker;
}
}  // namespace

void WindowIconBase::set(const QIcon& icon) {
    if (const auto& taker = iconTaker()) {
        taker(icon);
    } else {
        QGuiApplication::setWindowIcon(icon);
    }
}

void WindowIconBase::setTaker(std::function<void(const QIcon&)> taker) {
    iconTaker() = std::move(taker);
}

namespace {
QVariantMap schemeKeyArguments(const QString& appKey, const QVariantMap& values) {
    return QVariantMap{{QStringLiteral("appKey"), appKey}, {QStringLiteral("values"), values}};
}
QVariantMap schemeIconArguments(const QString& appKey, const QString& icon) {
    return QVariantMap{{QStringLiteral("appKey"), appKey}, {QStringLiteral("icon"), icon}};
}
}  // namespace

QCoro::Task<bool> SchemeIconChannel::writeKey(QString appKey, QVariantMap values) {
    auto call =
        invokeChannel(QStringLiteral("talemo/scheme_icon"), QStringLiteral("writeKey"),
                      schemeKeyArguments(appKey, values), QStringLiteral("schemeIcon.writeKey.error: "));
    const auto answer = co_await std::move(call);
    co_return answer.has_value();
}

QCoro::Task<std::optional<QVariantMap>> SchemeIconChannel::applyIcon(QString appKey, QString iconPath) {
    auto call =
        invokeChannel(QStringLiteral("talemo/scheme_icon"), QStringLiteral("applyIcon"),
                      schemeIconArguments(appKey, iconPath), QStringLiteral("schemeIcon.applyIcon.error: "));
    const auto answer = co_await std::move(call);
    if (!answer) co_return std::nullopt;
    co_return answer->toMap();
}

}  // namespace talemo::platform
