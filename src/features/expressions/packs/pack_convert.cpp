#include "features/expressions/packs/pack_convert.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <chrono>
#include <memory>
#include <vector>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/expressions/expression_pictures.h"
#include "features/expressions/expressions_metrics.h"
#include "features/expressions/pack_opener.h"
#include "features/expressions/stickers/sticker_links.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::expressions {

using contracts::StickerPackPayload;
using contracts::StickerPayload;

namespace {

constexpr auto kConvertWait = std::chrono::hours(1);

// The pack's first stickers large, an arrow, and the same stickers at emoji size; scaled down to fit.
class ConvertPreview : public QWidget {
public:
    ConvertPreview(ExpressionEnv env, std::vector<StickerPayload> stickers)
        : env_(std::move(env)), stickers_(std::move(stickers)) {
        setObjectName(QStringLiteral("sticker-convert-preview"));
        setFixedHeight(PackConvertMetrics::preview);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The row's natural width: the large stickers, the arrow with its gaps, the small stickers.
    qreal naturalWidth() const {
        const auto n = static_cast<qreal>(stickers_.size());
        const qreal large = n > 0 ? n * 48 + (n - 1) * 2 : 0;
        const qreal small = n > 0 ? n * 26 + (n - 1) * 6 : 0;
        return large + 14 + 18 + 14 + small;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const qreal natural = naturalWidth();
        const qreal scale = natural > width() && natural > 0 ? width() / natural : 1.0;
        painter.scale(scale, scale);
        const qreal middle = 24;
        qreal x = 0;
        for (std::size_t i = 0; i < stickers_.size(); ++i) {
            paintSticker(painter, QRectF(x, middle - 24, 48, 48), stickers_[i], env_, std::nullopt,
                         &stickers_[i]);
            x += 48 + 2;
        }
        if (!stickers_.empty()) x -= 2;
        x += 14;
        ui::paintAppIcon(painter, QRectF(x, middle - 9, 18, 18), ui::AppIconName::arrowRight, 18,
                         ui::tokensOf(this).step(400));
        x += 18 + 14;
        for (std::size_t i = 0; i < stickers_.size(); ++i) {
            // A view id of its own for the small copy: both rows count against the sticker budget apart.
            paintSticker(painter, QRectF(x, middle - 13, 26, 26), stickers_[i], env_, std::nullopt,
                         reinterpret_cast<const char*>(&stickers_[i]) + 1);
            x += 26 + 6;
        }
    }

private:
    ExpressionEnv env_;
    std::vector<StickerPayload> stickers_;
};

QWidget* convertConfirm(ui::Layer& layer, const i18n::Translator& tr, ExpressionEnv env,
                        const StickerPackPayload& pack) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("sticker-convert-confirm"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(PackConvertMetrics::spacing);
    column->addWidget(new ui::ModalHeader(tr.t("stickers.convert.title")));
    std::vector<StickerPayload> first;
    for (const StickerPayload& s : pack.stickers) {
        if (first.size() >= 4) break;
        first.push_back(s);
    }
    column->addWidget(new ConvertPreview(std::move(env), std::move(first)));
    auto* body = new ui::TextBox(
        tr.t("stickers.convert.body",
             {{"title", pack.title}, {"count", QString::number(static_cast<int>(pack.stickers.size()))}}),
        ui::TextStyle::of(PackConvertMetrics::bodyText, 400, PackConvertMetrics::bodyLine)
            .ink(ui::Ink::n300));
    body->setObjectName(QStringLiteral("sticker-convert-body"));
    column->addWidget(body);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, PackConvertMetrics::buttonsTop, 0, 0);
    row->setSpacing(PackConvertMetrics::buttonSpacing);
    row->addStretch(1);
    auto* cancel = ui::makeSecondaryButton(
        tr.t("common.cancel"), [l = &layer] { l->close(false); }, false);
    cancel->setObjectName(QStringLiteral("sticker-convert-cancel"));
    auto* confirm = ui::makePrimaryButton(tr.t("stickers.convert.confirm"), [l = &layer] { l->close(true); });
    confirm->setObjectName(QStringLiteral("sticker-convert-confirm-button"));
    row->addWidget(cancel);
    row->addWidget(confirm);
    column->addLayout(row);
    return box;
}

// One conversion's wait for its end: records that came before the new pack's id was known, the id, the
// subscription and the one-hour limit. Kept alive by the subscription's listener until the announcement,
// the time-out or the end of the account's container.
struct ConvertWait {
    std::vector<ConvertReady> early;
    std::optional<QString> newPackId;
    platform::Broadcast<ConvertReady>::Subscription subscription;
    std::unique_ptr<state::ClockTimer> timer;
    i18n::Translator tr;
    state::ProviderContainer* container = nullptr;  // used only from the listener, while the container lives
    QPointer<QWidget> root;                         // the window the toast's action opens the pack over
    QString sourceTitle;
    bool done = false;

    void end() {
        done = true;
        if (timer) timer->stop();
        subscription.reset();  // may destroy this wait: nothing after it
    }
};

void announce(const std::shared_ptr<ConvertWait>& wait, const ConvertReady& record) {
    if (wait->done) return;
    const QString text = convertReadyText(wait->tr, wait->sourceTitle, record.skipped);
    ui::ToastOptions options;
    options.kind = ui::StatusToastKind::success;
    QPointer<QWidget> root = wait->root;
    const QString packId = record.packId;
    options.action = ui::StatusToastAction{wait->tr.t("stickers.convert.open"), [root, packId] {
                                               if (root && root->isVisible())
                                                   openPackWindow(root, {.packId = packId, .shortName = {}});
                                           }};
    state::ProviderContainer* container = wait->container;
    const auto keep = wait;  // the subscription's end below may drop the listener's reference
    keep->end();
    if (container) container->read(ui::statusToastsProvider.notifier()).show(text, std::move(options));
}

}  // namespace

QString convertReadyText(const i18n::Translator& tr, const QString& title, int skipped) {
    if (skipped != 0)
        return tr.t("stickers.convert.readyPartial", {{"title", title}, {"count", QString::number(skipped)}});
    return tr.t("stickers.convert.ready", {{"title", title}});
}

QCoro::Task<> confirmMakeEmojiPack(QWidget* context, StickerPackPayload pack) {
    QPointer<QWidget> guard(context);
    state::ProviderContainer* askedIn = context ? ui::envOf(context).container() : nullptr;
    if (!askedIn) co_return;
    const i18n::Translator tr = askedIn->read(i18n::translatorProvider);
    state::Lifetime previewLife;
    const ExpressionEnv env{askedIn, previewLife.token()};
    ui::ModalOptions options;
    options.width = 440;
    auto shown = ui::showAppModal<bool>(
        context, [tr, env, pack](ui::Layer& layer) { return convertConfirm(layer, tr, env, pack); }, options);
    const std::optional<bool> answer = co_await std::move(shown);
    if (!answer.value_or(false) || !guard || !guard->isVisible()) co_return;
    // The account of the window as it is now: it may have switched while the question was open.
    state::ProviderContainer* account = ui::envOf(guard).container();
    if (!account) co_return;

    auto wait = std::make_shared<ConvertWait>();
    wait->tr = account->read(i18n::translatorProvider);
    wait->container = account;
    wait->root = guard->window();
    wait->sourceTitle = pack.title;
    auto& controller = account->read(stickersControllerProvider.notifier());
    std::weak_ptr<ConvertWait> weak = wait;
    wait->subscription = controller.convertReady().listen([wait](const ConvertReady& record) {
        if (!wait->newPackId) {
            wait->early.push_back(record);
        } else if (record.packId == *wait->newPackId) {
            announce(wait, record);
        }
    });
    // The conversion belongs to the account the user confirmed it in; it ends when that account goes.
    const state::Owner owner(account->ownerToken());
    try {
        auto task = state::owned(owner, controller.convertToEmoji(pack.id));
        const StickerPackPayload made = co_await task;
        wait->newPackId = made.id;
        logging::AppLogger::root().info(QStringLiteral("stickers convert.started from=") + pack.id +
                                        QStringLiteral(" to=") + made.id);
        for (const auto& record : wait->early) {
            if (record.packId != made.id) continue;
            announce(wait, record);
            co_return;
        }
        wait->early.clear();
        wait->timer = account->read(state::clockProvider)->createTimer([weak] {
            if (auto held = weak.lock()) held->end();
        });
        wait->timer->start(std::chrono::duration_cast<std::chrono::milliseconds>(kConvertWait));
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        wait->end();
        const QString code = stickerRefusalCode(std::current_exception());
        logging::AppLogger::root().warning(QStringLiteral("stickers convert.failed from=") + pack.id +
                                           QStringLiteral(": ") + code);
        ui::ToastOptions error;
        error.kind = ui::StatusToastKind::error;
        account->read(ui::statusToastsProvider.notifier())
            .show(stickerRefusalText(wait->tr, code, "stickers.error.failed"), std::move(error));
    }
}

}  // namespace talemo::expressions
