#include "features/composer/phone_attach_menu.h"

#include <QPainter>
#include <QWidget>

#include "core/i18n/translator.h"
#include "core/platform/file_picker.h"
#include "core/platform/native_modal.h"
#include "features/composer/composer_metrics.h"
#include "shared/markdown/message_color_palette.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/phone_menu.h"

namespace talemo::composer {

namespace {

// The colour item's trailing swatch: an 18 × 18 disc in the remembered colour, or an empty ring in the
// outline tone when no colour is remembered.
class ColorSwatch : public QWidget {
public:
    explicit ColorSwatch(std::optional<QColor> fill) : fill_(fill) {
        setObjectName(fill ? QStringLiteral("attach-menu-swatch")
                           : QStringLiteral("attach-menu-swatch-empty"));
        setFixedSize(PhoneAttachMenuMetrics::swatch, PhoneAttachMenuMetrics::swatch);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    std::optional<QColor> fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (fill_) {
            p.setPen(Qt::NoPen);
            p.setBrush(*fill_);
            p.drawEllipse(QRectF(0, 0, PhoneAttachMenuMetrics::swatch, PhoneAttachMenuMetrics::swatch));
        } else {
            p.setPen(QPen(ui::tokensOf(this).step(500), 1));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }

private:
    std::optional<QColor> fill_;
};

}  // namespace

QPointF phoneAttachMenuAnchor(const QRectF& window, const PhoneAttachMenuSetup& setup) {
    return {window.left() + 8, setup.composer.top() - setup.lift};
}

QRectF phoneAttachMenuDim(const QRectF& window, const PhoneAttachMenuSetup& setup) {
    const qreal top = window.top() + 56;
    const qreal bottom = phoneAttachMenuAnchor(window, setup).y();
    return {window.left(), top, window.width(), std::max<qreal>(0, bottom - top)};
}

QCoro::Task<std::optional<PhoneAttachPick>> showPhoneAttachMenu(QWidget* context,
                                                                PhoneAttachMenuSetup setup) {
    const i18n::Translator* tr = ui::envOf(context).translator();
    const auto text = [tr](const char* key) { return tr ? tr->t(key) : QString::fromLatin1(key); };
    const QWidget* top = context->window();
    const QRectF window(top->mapToGlobal(QPoint()), top->size());
    ui::PhoneMenuOptions options;
    options.place = ui::PhoneMenuPlace::above;
    options.gap = 8;
    options.dim = phoneAttachMenuDim(window, setup);
    const std::optional<QColor> swatch =
        setup.color ? markdown::messageColorBase(*setup.color) : std::optional<QColor>();
    ui::PhoneMenuContent content = [setup, swatch, text](ui::Layer& menu) -> QWidget* {
        ui::Layer* layer = &menu;
        std::vector<QWidget*> rows;
        const auto item = [&](ui::AppIconName icon, const char* label, const char* key, PhoneAttachPick pick,
                              QWidget* trailing = nullptr) {
            ui::PhoneMenuItemSetup row;
            row.label = text(label);
            row.icon = icon;
            row.height = PhoneAttachMenuMetrics::rowHeight;
            row.key = QString::fromLatin1(key);
            row.trailing = trailing;
            row.onTap = [layer, pick] { layer->close(pick); };
            rows.push_back(ui::makePhoneMenuItem(std::move(row)));
        };
        item(ui::AppIconName::image, i18n::trKey("composer.attach.photos"), "attach-menu-photos",
             PhoneAttachPick::photos);
        item(ui::AppIconName::camera, i18n::trKey("composer.attach.camera"), "attach-menu-camera",
             PhoneAttachPick::camera);
        item(ui::AppIconName::file, i18n::trKey("composer.attach.file"), "attach-menu-file",
             PhoneAttachPick::file);
        if (!setup.vault) {
            auto* divider = ui::makePhoneMenuDivider();
            divider->setObjectName(QStringLiteral("attach-menu-divider"));
            rows.push_back(divider);
            item(ui::AppIconName::palette, i18n::trKey("message.colorPick"), "attach-menu-color",
                 PhoneAttachPick::color, new ColorSwatch(swatch));
        }
        QWidget* column = ui::makePhoneMenuColumn(rows);
        column->setObjectName(QStringLiteral("attach-menu-items"));
        return column;
    };
    const QPointF at = phoneAttachMenuAnchor(window, setup);
    auto shown = ui::showPhoneMenu<PhoneAttachPick>(context, QRectF(at, QSizeF(0, 0)), content,
                                                    QStringLiteral("attach-menu"), 236, options);
    co_return co_await std::move(shown);
}

QCoro::Task<QStringList> pickAttachFiles() {
    auto dialog = [] { return platform::FilePicker::openFiles(); };
    const QList<platform::PickedFile> files = co_await platform::NativeModal::run(dialog);
    QStringList paths;
    for (const auto& f : files) paths << f.path;
    co_return paths;
}

QCoro::Task<QStringList> pickAttachMedia() {
    auto dialog = [] {
        const platform::FileTypeGroup media(
            QStringLiteral("photos and videos"),
            {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("webp"),
             QStringLiteral("avif"), QStringLiteral("gif"), QStringLiteral("heic"), QStringLiteral("mp4"),
             QStringLiteral("mov"), QStringLiteral("webm"), QStringLiteral("mkv")});
        return platform::FilePicker::openFiles({media});
    };
    const QList<platform::PickedFile> files = co_await platform::NativeModal::run(dialog);
    QStringList paths;
    for (const auto& f : files) paths << f.path;
    co_return paths;
}

}  // namespace talemo::composer
