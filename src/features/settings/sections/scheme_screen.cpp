#include "features/settings/sections/scheme_screen.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "core/theme/color.h"
#include "features/preferences/settings_controller.h"
#include "features/settings/kit/settings_kit.h"
#include "features/settings/sections/appearance_section.h"
#include "features/settings/sections/section_column.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/page_layer.h"

namespace talemo::settings {

using theme::SchemeSpec;

QColor schemeSurfaceOf(const SchemeSpec& s) {
    return theme::lerpColor(theme::Color::fromArgb(s.bg),
                            theme::Color::fromArgb(s.light ? 0xFF101216 : 0xFFFFFFFF), 0.07)
        .toQColor();
}

SchemeSpec currentSchemeSpec(const preferences::SettingsState& settings) {
    return theme::schemeById(settings.schemeId, settings.customScheme);
}

// ----- stripes

SchemeStripes::SchemeStripes(SchemeSpec scheme, qreal radius, std::function<QColor(const ui::Tokens&)> border,
                             std::array<int, 3> weights, QWidget* parent)
    : QWidget(parent),
      scheme_(std::move(scheme)),
      radius_(radius),
      border_(std::move(border)),
      weights_(weights) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SchemeStripes::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(box, radius_, radius_);
    p.setClipPath(clip);
    const QColor colours[] = {QColor::fromRgba(scheme_.bg), schemeSurfaceOf(scheme_),
                              QColor::fromRgba(scheme_.accent)};
    const int total = std::max(1, weights_[0] + weights_[1] + weights_[2]);
    qreal x = 0;
    for (int i = 0; i < 3; ++i) {
        const qreal w = width() * qreal(weights_[i]) / total;
        p.fillRect(QRectF(x, 0, i == 2 ? width() - x : w, height()), colours[i]);
        x += w;
    }
    p.setClipping(false);
    p.setPen(QPen(border_(ui::tokensOf(this)), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(clip);
}

// ----- the bubbles

namespace {

// One bubble: rounded 14 except the corner at its tail, 4.
class Bubble : public QWidget {
public:
    Bubble(const QString& text, bool own) : own_(own) {
        setObjectName(own ? QStringLiteral("scheme-preview-own") : QStringLiteral("scheme-preview-peer"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->addWidget(new ui::TextBox(text, ui::TextStyle::of(14).ink(ui::Ink::text)));
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        const QRectF r = rect();
        const qreal big = 14, small = 4;
        const qreal bl = own_ ? big : small, br = own_ ? small : big;
        QPainterPath path;
        path.moveTo(r.left() + big, r.top());
        path.arcTo(QRectF(r.right() - 2 * big, r.top(), 2 * big, 2 * big), 90, -90);
        path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
        path.arcTo(QRectF(r.left(), r.top(), 2 * big, 2 * big), 180, -90);
        path.closeSubpath();
        p.fillPath(path, own_ ? ui::over(t.accent, t.bg, 0.34) : t.surface);
    }

private:
    bool own_;
};

}  // namespace

SchemeBubblesPreview::SchemeBubblesPreview(const QString& peerText, const QString& ownText, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("scheme-preview"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addWidget(new Bubble(peerText, false), 0, Qt::AlignLeft);
    column->addWidget(new Bubble(ownText, true), 0, Qt::AlignRight);
}

void paintGroundBox(QWidget* widget) {
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(widget);
    p.setPen(QPen(t.step(800), 1));
    p.setBrush(t.bg);
    p.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

void SchemeBubblesPreview::paintEvent(QPaintEvent*) {
    paintGroundBox(this);
}

// ----- the phone row

ui::ChromeButton* phoneSchemeRow(QWidget* host, const preferences::SettingsState& settings,
                                 const QString& title, const QString& language) {
    const SchemeSpec scheme = currentSchemeSpec(settings);
    auto* row = new ui::ChromeButton;
    row->setObjectName(QStringLiteral("appearance-scheme-row"));
    row->setRadius(8);
    row->setMinimumHeight(56);
    row->setBackgroundOf([](const ui::Tokens& t) { return std::optional<QColor>(t.surface); });
    auto* line = row->contentLayout();
    line->setContentsMargins(14, 8, 14, 8);
    line->setSpacing(12);
    auto* icon = new ui::AppIcon(ui::AppIconName::palette, 20);
    icon->setFixedSize(20, 20);
    icon->setInk(ui::Ink::n400);
    line->addWidget(icon);
    auto* name = new ui::TextBox(title, ui::TextStyle::of(15).lines(1).ink(ui::Ink::text));
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(name, 1, Qt::AlignVCenter);
    auto* swatch = new SchemeStripes(scheme, 5, [](const ui::Tokens& t) { return t.step(800); }, {1, 1, 1});
    swatch->setObjectName(QStringLiteral("appearance-scheme-swatch"));
    swatch->setFixedSize(30, 20);
    line->addWidget(swatch);
    auto* shown = new ui::TextBox(scheme.name(language), ui::TextStyle::of(14).lines(1).ink(ui::Ink::n500));
    shown->setObjectName(QStringLiteral("appearance-scheme-name"));
    shown->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(shown, 0, Qt::AlignVCenter);
    auto* caret = new ui::AppIcon(ui::AppIconName::caretRight, 16);
    caret->setFixedSize(16, 16);
    caret->setInk(ui::Ink::n500);
    line->addWidget(caret);
    QPointer<QWidget> from(host);
    row->setOnTap([from] {
        if (from) {
            const state::Owner owner(from.data());
            state::spawnFor(owner)(showSchemeScreen(from), QStringLiteral("settings.schemeScreen"));
        }
    });
    return row;
}

// ----- the pages

namespace {

// A page over the window, filled with the ground, holding one screen.
class SchemePageLayer : public ui::PageLayer {
public:
    explicit SchemePageLayer(const QString& name) : ui::PageLayer(name) {
        setObjectName(name);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
    }
    void hold(QWidget* screen) { static_cast<QVBoxLayout*>(layout())->addWidget(screen); }
};

QWidget* pageHeader(const i18n::Translator& tr, const QString& title, const QString& key,
                    std::function<void()> onBack) {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 8, 16, 8);
    row->setSpacing(12);
    auto* back = new SettingsIconButton(ui::AppIconName::caretLeft, std::move(onBack), tr.t("common.back"),
                                        {.boxSize = 44, .iconSize = 20});
    back->setObjectName(key + QStringLiteral("-back"));
    row->addWidget(back);
    auto* text = new ui::TextBox(title, ui::TextStyle::of(20, 500).lines(1).ink(ui::Ink::text));
    text->setObjectName(key + QStringLiteral("-title"));
    row->addWidget(text, 1, Qt::AlignVCenter);
    return header;
}

QScrollArea* pageScroll(QWidget* body) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(body);
    // The page's ground shows through (the scroll area would fill its widget).
    body->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    return scroll;
}

// A cell of the phone grid: the stripes over the name, a 2-unit accent border when selected.
class SchemeCell : public ui::ChromeButton {
public:
    SchemeCell(const SchemeSpec& scheme, const QString& label, bool selected, bool custom,
               std::function<void()> onTap)
        : selected_(selected) {
        setObjectName(QStringLiteral("scheme-cell-") + scheme.id);
        setRadius(10);
        setFixedHeight(86);
        auto* column = new QVBoxLayout;
        column->setContentsMargins(6, 6, 6, 6);
        column->setSpacing(6);
        column->addWidget(
            new SchemeStripes(scheme, 6, [](const ui::Tokens& t) { return t.divider; }, {2, 1, 1}), 1);
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        const ui::Ink ink = selected ? ui::Ink::n100 : ui::Ink::n400;
        std::optional<ui::AppIconName> mark;
        if (custom)
            mark = ui::AppIconName::pencilSimple;
        else if (selected)
            mark = ui::AppIconName::check;
        if (mark) {
            auto* icon = new ui::AppIcon(*mark, 12);
            icon->setObjectName(objectName() + QStringLiteral("-mark"));
            icon->setFixedSize(12, 12);
            icon->setInk(ink);
            line->addWidget(icon);
        }
        auto* name = new ui::TextBox(label, ui::TextStyle::of(12.5).lines(1).ink(ink));
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(name, 1);
        column->addLayout(line);
        contentLayout()->setContentsMargins(0, 0, 0, 0);
        contentLayout()->addLayout(column);
        setOnTap(std::move(onTap));
    }
    bool selected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent* event) override {
        ui::ChromeButton::paintEvent(event);
        if (!selected_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ui::tokensOf(this).accent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    }

private:
    bool selected_;
};

QCoro::Task<> pushPage(QWidget* context, SchemePage::Kind kind, QString name) {
    QPointer<QWidget> from(context);
    if (!from) co_return;
    auto* layer = new SchemePageLayer(name);
    QPointer<SchemePageLayer> page(layer);
    ui::envOf(from).layers().push(layer);
    layer->hold(new SchemePage(kind, [page] {
        if (page && !page->isClosed()) page->close();
    }));
    auto done = layer->result<bool>();
    co_await std::move(done);
}

}  // namespace

SchemePage::SchemePage(Kind kind, std::function<void()> onBack, QWidget* parent)
    : SectionColumn(
          kind == Kind::schemes ? QStringLiteral("scheme-screen") : QStringLiteral("custom-scheme-page"), 0,
          parent),
      kind_(kind),
      onBack_(std::move(onBack)) {
    bindWhenPlaced();
}

void SchemePage::bind() {
    watch(i18n::translatorProvider);
    watch(i18n::localeControllerProvider);
    watch(preferences::settingsControllerProvider);
    watch(platform::systemThemeColorsProvider);
    refresh();
}

void SchemePage::refresh() {
    if (!bound()) return;
    const preferences::SettingsState s = read(preferences::settingsControllerProvider);
    // The editor's page follows the custom scheme only; the schemes' page the choice too.
    rebuildFor({read(i18n::translatorProvider).language(), read(i18n::localeControllerProvider),
                kind_ == Kind::schemes ? s.schemeId : QString(), QString::number(s.customScheme.hash())});
}

void SchemePage::rebuild() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    QPointer<SchemePage> self(this);
    const bool schemes = kind_ == Kind::schemes;
    column()->addWidget(pageHeader(
        tr, tr.t(schemes ? "settings.appearance.schemeTitle" : "settings.appearance.customSchemeTitle"),
        objectName(), [self] {
            if (self && self->onBack_) self->onBack_();
        }));
    auto* body = new QWidget;
    auto* inner = new QVBoxLayout(body);
    inner->setContentsMargins(16, 8, 16, 34);
    inner->setSpacing(16);
    if (schemes)
        fillSchemes(inner);
    else
        fillEditor(inner);
    inner->addStretch(1);
    column()->addWidget(pageScroll(body), 1);
}

void SchemePage::fillSchemes(QVBoxLayout* inner) {
    const preferences::SettingsState s = read(preferences::settingsControllerProvider);
    const i18n::Translator tr = read(i18n::translatorProvider);
    const QString language = read(i18n::localeControllerProvider);
    auto& settings = container().read(preferences::settingsControllerProvider.notifier());
    QPointer<SchemePage> self(this);
    inner->addWidget(new SchemeBubblesPreview(tr.t("settings.appearance.schemePreviewPeer"),
                                              tr.t("settings.appearance.schemePreviewOwn")));
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("scheme-grid"));
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(8);
    const std::vector<SchemeSpec> order = schemePickerOrder(s.customScheme);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const SchemeSpec& scheme = order[i];
        const QString id = scheme.id;
        const bool custom = id == u"custom";
        cells->addWidget(new SchemeCell(scheme, scheme.name(language), id == s.schemeId, custom,
                                        [self, &settings, id, custom] {
                                            settings.setSchemeId(id);
                                            if (custom && self) {
                                                const state::Owner owner(self.data());
                                                state::spawnFor(owner)(
                                                    showCustomSchemePage(self),
                                                    QStringLiteral("settings.customScheme"));
                                            }
                                        }),
                         int(i) / 3, int(i) % 3);
    }
    for (int c = 0; c < 3; ++c) cells->setColumnStretch(c, 1);
    inner->addWidget(grid);
}

void SchemePage::fillEditor(QVBoxLayout* inner) {
    const preferences::SettingsState s = read(preferences::settingsControllerProvider);
    auto& settings = container().read(preferences::settingsControllerProvider.notifier());
    inner->addWidget(new CustomSchemeEditor(
        s.customScheme, read(i18n::translatorProvider),
        [&settings](const theme::CustomSchemeSpec& c) { settings.previewCustomScheme(c); },
        [&settings](const theme::CustomSchemeSpec& c) { settings.commitCustomScheme(c); },
        read(i18n::localeControllerProvider), true, this));
}

QCoro::Task<> showSchemeScreen(QWidget* context) {
    return pushPage(context, SchemePage::Kind::schemes, QStringLiteral("scheme-screen-page"));
}

QCoro::Task<> showCustomSchemePage(QWidget* context) {
    return pushPage(context, SchemePage::Kind::customScheme, QStringLiteral("custom-scheme-page-route"));
}

}  // namespace talemo::settings
