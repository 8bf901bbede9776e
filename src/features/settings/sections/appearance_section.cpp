#include "features/settings/sections/appearance_section.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/platform/spell_check.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "core/theme/color.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/settings/kit/scheme_color_dialog.h"
#include "features/settings/kit/settings_kit.h"
#include "features/settings/sections/account_rules.h"
#include "features/settings/sections/scheme_screen.h"
#include "features/settings/sections/section_column.h"
#include "features/shell/frame/scheme_icon_sync.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/kit/wrap_layout.h"

namespace talemo::settings {

using i18n::trKey;

namespace {

using theme::CustomSchemeColor;
using theme::CustomSchemeSpec;
using theme::SchemeSpec;

QColor mix(QRgb from, QRgb to, double share) {
    return theme::lerpColor(theme::Color::fromArgb(from), theme::Color::fromArgb(to), share).toQColor();
}

// A miniature window in the scheme's own colours (the border follows the scheme in effect).
class TilePreview : public QWidget {
public:
    TilePreview(SchemeSpec scheme, bool selected) : scheme_(std::move(scheme)), selected_(selected) {
        setFixedHeight(56);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p.fillPath(clip, QColor::fromRgba(scheme_.bg));
        p.setClipPath(clip);
        p.setPen(Qt::NoPen);
        p.setBrush(schemeSurfaceOf(scheme_));
        p.drawRoundedRect(QRectF(8, 8, 22, 40), 4, 4);
        p.setBrush(QColor::fromRgba(scheme_.accent));
        p.drawRoundedRect(QRectF(36, 8, 40, 6), 3, 3);
        p.setBrush(mix(scheme_.bg, scheme_.text, 0.3));
        p.drawRoundedRect(QRectF(36, 20, 30, 5), 3, 3);
        p.setClipping(false);
        p.setPen(QPen(selected_ ? t.accent : t.step(800), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(clip);
    }

private:
    SchemeSpec scheme_;
    bool selected_;
};

// The dashed "add" area of the custom tile while another scheme is in effect.
class AddArea : public QWidget {
public:
    AddArea() {
        setFixedHeight(56);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        QPen pen(t.step(500), 1);
        pen.setDashPattern({4, 3.5});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        ui::AppIcon plus(ui::AppIconName::plus, 18, t.step(400));
        plus.resize(18, 18);
        p.translate(width() / 2.0 - 9, height() / 2.0 - 9);
        plus.render(&p, {}, {}, QWidget::DrawChildren);
    }
};

ui::ChromeButton* schemeTile(const SchemeSpec& scheme, const QString& label, bool selected, bool add,
                             std::function<void()> onTap) {
    auto* tile = new ui::ChromeButton;
    tile->setObjectName(QStringLiteral("scheme-card-") + scheme.id);
    tile->setRadius(10);
    tile->setFeedback(ui::ChromeFeedback::underlay);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (add)
        column->addWidget(new AddArea);
    else
        column->addWidget(new TilePreview(scheme, selected));
    auto* text = new ui::TextBox(label, ui::TextStyle::of(12)
                                            .lines(1)
                                            .aligned(Qt::AlignHCenter)
                                            .ink(selected ? ui::Ink::text : ui::Ink::n300));
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(text);
    tile->contentLayout()->setContentsMargins(0, 0, 0, 0);
    tile->contentLayout()->addLayout(column);
    tile->setOnTap(std::move(onTap));
    return tile;
}

// The strip of a base card: ground, accent dot, bar, and the away and danger dots.
class SchemeStrip : public QWidget {
public:
    explicit SchemeStrip(SchemeSpec scheme, bool dots = true) : scheme_(std::move(scheme)), dots_(dots) {
        setFixedHeight(36);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(t.divider, 1));
        p.setBrush(QColor::fromRgba(scheme_.bg));
        p.drawRoundedRect(box, 5, 5);
        const double cy = height() / 2.0;
        double x = 6;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(scheme_.accent));
        p.drawEllipse(QRectF(x, cy - 6, 12, 12));
        x += 16;
        const double dots = dots_ ? 4 + 6 + 3 + 6 : 0;
        const double bar = std::max(0.0, width() - 6 - x - dots);
        p.setPen(QPen(QColor(0x80, 0x80, 0x80, 0x40), 1));
        p.setBrush(mix(scheme_.bg, scheme_.accent, 0.12));
        p.drawRoundedRect(QRectF(x, cy - 5, bar, 10), 3, 3);
        if (!dots_) return;
        x += bar + 4;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(scheme_.afk));
        p.drawEllipse(QRectF(x, cy - 3, 6, 6));
        x += 9;
        p.setBrush(QColor::fromRgba(scheme_.danger));
        p.drawEllipse(QRectF(x, cy - 3, 6, 6));
    }

private:
    SchemeSpec scheme_;
    bool dots_;
};

class BaseCard : public ui::ChromeButton {
public:
    BaseCard(const SchemeSpec& preset, const QString& label, bool selected, bool touch,
             std::function<void()> onTap)
        : selected_(selected) {
        setObjectName(QStringLiteral("scheme-base-") + preset.id);
        if (!touch) setFixedWidth(70);
        setRadius(8);
        auto* column = new QVBoxLayout;
        column->setContentsMargins(3, 3, 3, 4);
        column->setSpacing(3);
        column->addWidget(new SchemeStrip(preset, !touch));
        auto* text = new ui::TextBox(label, ui::TextStyle::of(10.5)
                                                .lines(1)
                                                .aligned(Qt::AlignHCenter)
                                                .ink(selected ? ui::Ink::accent100 : ui::Ink::n400));
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(text);
        contentLayout()->setContentsMargins(0, 0, 0, 0);
        contentLayout()->addLayout(column);
        setOnTap(std::move(onTap));
        setBorderColorOf([this](const ui::Tokens& t) -> std::optional<QColor> {
            if (selected_) return t.accent;
            if (state().hovered) return t.step(700);
            return std::nullopt;
        });
    }

private:
    bool selected_;
};

class ColorRow : public ui::ChromeButton {
public:
    ColorRow(CustomSchemeColor which, const QString& label, QColor colour, bool touch,
             std::function<void()> onTap) {
        static const char* names[] = {"bg", "accent", "text", "danger", "afk", "voice"};
        setObjectName(QStringLiteral("scheme-color-") + QLatin1String(names[int(which)]));
        setRadius(8);
        setMinimumHeight(touch ? 48 : 34);
        setGroundOf([this](const ui::ChromeState& s) -> std::optional<QColor> {
            if (!s.hovered) return std::nullopt;
            const ui::Tokens& t = ui::tokensOf(this);
            // The phone shell's rows light up in the accent.
            return platform::isMobileShell(this) ? ui::tint(t.accent, 0.08) : ui::tint(t.text, 0.07);
        });
        auto* row = contentLayout();
        row->setContentsMargins(6, touch ? 0 : 2, 6, touch ? 0 : 2);
        row->setSpacing(12);
        auto* swatch = new Swatch(colour, touch ? 32 : 26);
        row->addWidget(swatch, 0, Qt::AlignVCenter);
        auto* name = new ui::TextBox(label, ui::TextStyle::of(touch ? 15 : 14).lines(1).ink(ui::Ink::n300));
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(name, 1, Qt::AlignVCenter);
        auto style = ui::TextStyle::of(touch ? 12.5 : 12).ink(ui::Ink::n500);
        style.mono = true;
        auto* hex = new ui::TextBox(QLatin1Char('#') + schemeHex(colour), style);
        hex->setObjectName(objectName() + QStringLiteral("-hex"));
        hex->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(hex, 0, Qt::AlignVCenter);
        setOnTap(std::move(onTap));
    }

private:
    class Swatch : public QWidget {
    public:
        Swatch(QColor c, int size) : colour_(c) {
            setFixedSize(size, size);
            setAttribute(Qt::WA_TransparentForMouseEvents);
        }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(ui::tokensOf(this).step(700), 1));
            p.setBrush(colour_);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }

    private:
        QColor colour_;
    };
};

// The touch form's base cards: four to a row, each floor((width - 24) / 4) wide, 8 apart both ways.
class TouchBaseGrid : public QWidget {
public:
    static constexpr int kColumns = 4;
    static constexpr int kGap = 8;
    TouchBaseGrid() {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void add(QWidget* card) {
        card->setParent(this);
        cards_.push_back(card);
    }
    static int cardWidth(int width) { return std::max(0, (width - kGap * (kColumns - 1)) / kColumns); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const int rows = (int(cards_.size()) + kColumns - 1) / kColumns;
        return rows * cardHeight(width) + std::max(0, rows - 1) * kGap;
    }
    QSize sizeHint() const override { return {344, heightForWidth(344)}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int w = cardWidth(width());
        const int h = cardHeight(width());
        for (std::size_t i = 0; i < cards_.size(); ++i) {
            const int c = int(i) % kColumns;
            const int r = int(i) / kColumns;
            cards_[i]->setGeometry(c * (w + kGap), r * (h + kGap), w, h);
        }
    }

private:
    int cardHeight(int width) const {
        if (cards_.empty()) return 0;
        QWidget* card = cards_.front();
        return card->hasHeightForWidth() ? card->heightForWidth(cardWidth(width)) : card->sizeHint().height();
    }
    std::vector<QWidget*> cards_;
};

}  // namespace

std::vector<SchemeSpec> schemePickerOrder(const CustomSchemeSpec& custom) {
    std::vector<SchemeSpec> order(theme::schemePresets().begin(), theme::schemePresets().end());
    order.push_back(custom.toSpec());
    return order;
}

// ----- the grid

SchemeGrid::SchemeGrid(std::vector<SchemeSpec> schemes, QString language, QString currentId,
                       std::function<void(QString)> onSelect, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("scheme-grid-desktop"));
    for (const SchemeSpec& s : schemes) {
        const bool selected = s.id == currentId;
        const bool add = s.id == u"custom" && currentId != u"custom";
        const QString id = s.id;
        auto* tile = schemeTile(s, s.name(language), selected, add, [onSelect, id] { onSelect(id); });
        tile->setParent(this);
        tiles_.push_back(tile);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int SchemeGrid::heightForWidth(int width) const {
    const int columns = schemeGridColumns(width);
    const int rows = (int(tiles_.size()) + columns - 1) / columns;
    const int tile = tiles_.empty() ? 80 : tiles_.front()->sizeHint().height();
    return rows * tile + std::max(0, rows - 1) * 14;
}

QSize SchemeGrid::sizeHint() const {
    return {480, heightForWidth(480)};
}

void SchemeGrid::resizeEvent(QResizeEvent*) {
    place();
}

void SchemeGrid::place() {
    columns_ = schemeGridColumns(width());
    const double cell = (width() - 14.0 * (columns_ - 1)) / columns_;
    int y = 0;
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        const int c = int(i) % columns_;
        if (c == 0 && i > 0) y += tiles_.front()->sizeHint().height() + 14;
        const int x = int(std::round(c * (cell + 14)));
        tiles_[i]->setGeometry(x, y, int(std::round(cell)), tiles_[i]->sizeHint().height());
    }
}

// ----- the editor

QString schemeIssueText(const i18n::Translator& tr, theme::SchemeReadabilityIssue issue,
                        const SchemeSpec& scheme) {
    if (issue == theme::SchemeReadabilityIssue::accentOnGround)
        return tr.t("settings.appearance.schemeReadability.accentOnGround",
                    {{"ratio", QString::number(theme::accentGroundRatio(scheme), 'f', 1)}});
    // The keys of the other findings, chosen by name.
    static const char* const keys[] = {trKey("settings.appearance.schemeReadability.lightMismatch"),
                                       trKey("settings.appearance.schemeReadability.textOnGround"),
                                       trKey("settings.appearance.schemeReadability.mutedOnGround"),
                                       trKey("settings.appearance.schemeReadability.ownBubble"),
                                       trKey("settings.appearance.schemeReadability.accentIsDanger")};
    Q_UNUSED(keys);
    return tr.t(QStringLiteral("settings.appearance.schemeReadability.") +
                theme::schemeReadabilityName(issue));
}

CustomSchemeEditor::CustomSchemeEditor(CustomSchemeSpec scheme, const i18n::Translator& tr,
                                       std::function<void(const CustomSchemeSpec&)> preview,
                                       std::function<void(const CustomSchemeSpec&)> commit, QString language,
                                       bool touch, QWidget* parent)
    : QWidget(parent),
      scheme_(std::move(scheme)),
      preview_(std::move(preview)),
      commit_(std::move(commit)),
      language_(std::move(language)) {
    setObjectName(QStringLiteral("custom-scheme-editor"));
    const SchemeSpec spec = scheme_.toSpec();
    const SchemeSpec* found = theme::presetById(scheme_.baseId);
    const SchemeSpec base = found ? *found : *theme::presetById(u"graphite");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(3);
    heading->addWidget(settingsGroupLabel(tr.t("settings.appearance.schemeBase")));
    heading->addWidget(new ui::TextBox(tr.t("settings.appearance.schemeBaseHint"),
                                       ui::TextStyle::of(touch ? 12.5 : 12).ink(ui::Ink::n500)));
    column->addLayout(heading);
    QPointer<CustomSchemeEditor> self(this);
    const auto card = [&](const SchemeSpec& preset) {
        const SchemeSpec chosen = preset;
        return new BaseCard(preset, preset.name(language_), preset.id == scheme_.baseId, touch,
                            [self, chosen] {
                                if (self) self->commit_(CustomSchemeSpec::fromPreset(chosen));
                            });
    };
    if (touch) {
        auto* bases = new TouchBaseGrid;
        bases->setObjectName(QStringLiteral("scheme-base-grid"));
        for (const SchemeSpec& preset : theme::schemePresets()) bases->add(card(preset));
        column->addWidget(bases);
    } else {
        auto* bases = new QWidget;
        bases->setObjectName(QStringLiteral("scheme-base-grid"));
        auto* flow = new ui::WrapLayout(6, bases);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const SchemeSpec& preset : theme::schemePresets()) flow->addWidget(card(preset));
        column->addWidget(bases);
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("scheme-editor-line"));
        line->setFixedHeight(1);
        line->setStyleSheet(
            QStringLiteral("background: %1;").arg(ui::tokensOf(this).divider.name(QColor::HexArgb)));
        column->addWidget(line);
    }
    column->addWidget(settingsGroupLabel(tr.t("settings.appearance.schemeColors")));
    auto* rows = new QVBoxLayout;
    rows->setSpacing(2);
    rows->setContentsMargins(-6, 0, -6, 0);
    static const char* keys[] = {
        trKey("settings.appearance.schemeColor.bg"),   trKey("settings.appearance.schemeColor.accent"),
        trKey("settings.appearance.schemeColor.text"), trKey("settings.appearance.schemeColor.danger"),
        trKey("settings.appearance.schemeColor.afk"),  trKey("settings.appearance.schemeColor.voice")};
    for (int i = 0; i < 6; ++i) {
        const auto which = CustomSchemeColor(i);
        rows->addWidget(new ColorRow(
            which, tr.t(keys[i]), QColor::fromRgba(scheme_.colorOf(which)), touch, [self, which] {
                if (self) {
                    const state::Owner owner(self.data());
                    state::spawnFor(owner)(self->pick(which), QStringLiteral("scheme.pick"));
                }
            }));
    }
    column->addLayout(rows);
    auto* light = new SettingsToggle(
        scheme_.light,
        [self](bool on) {
            if (!self) return;
            CustomSchemeSpec::Changes changes;
            changes.light = on;
            self->commit_(self->scheme_.copyWith(changes));
        },
        touch ? SettingsToggleSize::touch : SettingsToggleSize::mini);
    light->setObjectName(QStringLiteral("scheme-light"));
    auto* lightRow = new SettingsRow(tr.t("settings.appearance.schemeLight"),
                                     tr.t("settings.appearance.schemeLightHint"), light);
    if (touch) {
        lightRow->setTouch(true);
        lightRow->setMinimumHeight(48);
    }
    column->addWidget(lightRow);
    const auto resetToBase = [self, base] {
        if (self) self->commit_(CustomSchemeSpec::fromPreset(base));
    };
    const bool phone = touch || (parent && platform::isMobileShell(parent));
    if (touch) {
        auto* reset = settingsOutlineButton(tr.t("settings.appearance.schemeResetToBase"), resetToBase,
                                            {.height = 44, .fillWidth = true});
        reset->setFixedHeight(44);
        reset->phoneButton()->setFixedHeight(44);
        reset->desktopButton()->setObjectName(QStringLiteral("scheme-reset-base"));
        reset->phoneButton()->setObjectName(QStringLiteral("scheme-reset-base"));
        column->addWidget(reset);
    } else {
        auto* resetLine = new QHBoxLayout;
        resetLine->setSpacing(10);
        auto* reset =
            settingsOutlineButton(tr.t("settings.appearance.schemeResetToBase"), resetToBase, {.height = 32});
        reset->desktopButton()->setObjectName(QStringLiteral("scheme-reset-base"));
        reset->phoneButton()->setObjectName(QStringLiteral("scheme-reset-base"));
        resetLine->addWidget(reset);
        auto* note = new ui::TextBox(
            tr.t("settings.appearance.schemeResetToBaseNote", {{"base", baseNameGenitive(base, language_)}}),
            ui::TextStyle::of(11.5).ink(phone ? ui::Ink::n600 : ui::Ink::n500));
        note->setObjectName(QStringLiteral("scheme-reset-note"));
        resetLine->addWidget(note, 1);
        column->addLayout(resetLine);
    }
    for (const auto issue : theme::schemeReadability(spec)) {
        auto* warning = new ui::TextBox(
            QStringLiteral("⚠ ") + schemeIssueText(tr, issue, spec),
            ui::TextStyle::of(12, 400, 1.45).ink(phone ? ui::Ink::danger : ui::Ink::dangerInk));
        warning->setObjectName(QStringLiteral("scheme-readability-") + theme::schemeReadabilityName(issue));
        column->addWidget(warning);
    }
}

QCoro::Task<> CustomSchemeEditor::pick(CustomSchemeColor which) {
    const CustomSchemeSpec record = scheme_;
    auto preview = preview_;
    auto commit = commit_;
    static const char* keys[] = {
        trKey("settings.appearance.schemeColor.bg"),   trKey("settings.appearance.schemeColor.accent"),
        trKey("settings.appearance.schemeColor.text"), trKey("settings.appearance.schemeColor.danger"),
        trKey("settings.appearance.schemeColor.afk"),  trKey("settings.appearance.schemeColor.voice")};
    state::ProviderContainer* graph = ui::envOf(this).container();
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    // The answer's commit builds the section again: this editor is gone by the icon's flush.
    const state::Owner account(graph->ownerToken());
    auto asked = showSchemeColorDialog(
        this, QColor::fromRgba(record.colorOf(which)),
        [preview, record, which](QColor c) { preview(record.withColor(which, c.rgba())); }, tr,
        tr.t(keys[int(which)]));
    const std::optional<QColor> chosen = co_await std::move(asked);
    if (chosen)
        commit(record.withColor(which, chosen->rgba()));
    else
        preview(record);
    state::spawnFor(account)(shell::SchemeIconSync::flushPending(), QStringLiteral("scheme.icon"));
}

// ----- the scale

UiScaleSegment::UiScaleSegment(double current, std::function<void(double)> onChanged, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settings-ui-scale"));
    const int now = uiScalePercent(current);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    for (const double step : kUiScaleSteps) {
        const int p = uiScalePercent(step);
        const bool selected = p == now;
        if (selected) selected_ = p;
        auto* cell = new ui::ChromeButton;
        cell->setObjectName(QStringLiteral("settings-scale:") + QString::number(p));
        cell->setRadius(6);
        cell->setFeedback(ui::ChromeFeedback::underlay);
        if (selected) {
            cell->setBackgroundOf(
                [](const ui::Tokens& t) { return std::optional<QColor>(ui::tint(t.accent, 0.14)); });
            cell->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.accent); });
        }
        auto* text =
            new ui::TextBox(QString::number(p), ui::TextStyle::of(13)
                                                    .figures()
                                                    .aligned(Qt::AlignHCenter)
                                                    .ink(selected ? ui::Ink::accent100 : ui::Ink::n300));
        text->setObjectName(QStringLiteral("settings-scale-cell:") + QString::number(p));
        text->setFixedHeight(32);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        cell->contentLayout()->setContentsMargins(0, 8, 0, 0);
        cell->contentLayout()->addWidget(text);
        cell->setOnTap([onChanged, step] { onChanged(step); });
        row->addWidget(cell, 1);
    }
}

void UiScaleSegment::paintEvent(QPaintEvent*) {
    paintGroundBox(this);
}

// ----- the section

namespace {

// The switches, in their order; the phone has no taskbar dot and takes touch rows.
void addSwitchRows(QVBoxLayout* rows, const preferences::SettingsState& s,
                   preferences::SettingsController& settings, const i18n::Translator& tr, bool phone) {
    struct Switch {
        const char* title;
        const char* hint;
        const char* key;
        bool value;
        void (preferences::SettingsController::*set)(bool);
        bool onPhone;
    };
    const Switch switches[] = {
        {trKey("settings.appearance.animateAvatars"), trKey("settings.appearance.animateAvatarsHint"),
         "settings-animate-avatars", s.animateAvatars, &preferences::SettingsController::setAnimateAvatars,
         true},
        {trKey("settings.appearance.gifsOnlyWhenFocused"),
         trKey("settings.appearance.gifsOnlyWhenFocusedHint"), "settings-gifs-focused", s.gifsOnlyWhenFocused,
         &preferences::SettingsController::setGifsOnlyWhenFocused, true},
        {trKey("settings.appearance.taskbarDot"), trKey("settings.appearance.taskbarDotHint"),
         "settings-taskbar-dot", s.taskbarUnreadDot, &preferences::SettingsController::setTaskbarUnreadDot,
         false},
        {trKey("settings.appearance.animateSpeakingBars"),
         trKey("settings.appearance.animateSpeakingBarsHint"), "toggle-speaking-bars", s.animateSpeakingBars,
         &preferences::SettingsController::setAnimateSpeakingBars, true},
        {trKey("settings.appearance.openVoiceViewOnJoin"),
         trKey("settings.appearance.openVoiceViewOnJoinHint"), "settings-open-voice-view",
         s.openVoiceViewOnJoin, &preferences::SettingsController::setOpenVoiceViewOnJoin, true},
    };
    bool first = true;
    for (const Switch& sw : switches) {
        if (phone && !sw.onPhone) continue;
        if (phone && !first) rows->addSpacing(16);
        first = false;
        const auto set = sw.set;
        auto* toggle = new SettingsToggle(
            sw.value, [&settings, set](bool on) { (settings.*set)(on); },
            phone ? SettingsToggleSize::touch : SettingsToggleSize::regular);
        toggle->setObjectName(QString::fromLatin1(sw.key));
        auto* row = new SettingsRow(tr.t(sw.title), tr.t(sw.hint), toggle);
        row->setTouch(phone);
        rows->addWidget(row);
    }
}

SettingsSlider* glassSlider(double glass, preferences::SettingsController& settings) {
    return new SettingsSlider(glass, 0, 1, [&settings](double v) { settings.setGlassTransparency(v); },
                              {.divisions = 20, .key = QStringLiteral("glass-transparency")});
}

QString percentText(double share) {
    return QString::number(std::lround(share * 100)) + u'%';
}

}  // namespace

QWidget* makeAppearanceSection(QWidget* parent) {
    return new AppearanceSection(parent);
}

AppearanceSection::AppearanceSection(QWidget* parent)
    : SectionColumn(QStringLiteral("settings-appearance-section"), 0, parent) {
    bindWhenPlaced();
}

void AppearanceSection::bind() {
    watch(i18n::translatorProvider);
    watch(preferences::settingsControllerProvider);
    watch(i18n::localeControllerProvider);
    watch(platform::spellCheckerProvider);
    watch(platform::spellLanguagesProvider);
    // The system colours never offer a scheme here; watched so that a change rebuilds all the same.
    watch(platform::systemThemeColorsProvider);
    refresh();
}

void AppearanceSection::refresh() {
    if (!bound()) return;
    const preferences::SettingsState s = read(preferences::settingsControllerProvider);
    const i18n::Translator tr = read(i18n::translatorProvider);
    const auto languages = read(platform::spellLanguagesProvider);
    const auto* tags = languages.value();
    QString tagText = tags && tags->has_value() ? (*tags)->join(u',') : QStringLiteral("?");
    rebuildFor(
        {tr.language(), read(i18n::localeControllerProvider), s.schemeId,
         QString::number(s.customScheme.hash()),
         // The phone's scale is a slider, shown in place; the desktop's segment is built anew.
         platform::isMobileShell(this) ? QString() : QString::number(s.uiScale),
         QString::fromLatin1(s.spellCheck ? "1" : "0"), QString::fromLatin1(s.animateAvatars ? "1" : "0"),
         QString::fromLatin1(s.gifsOnlyWhenFocused ? "1" : "0"),
         QString::fromLatin1(s.taskbarUnreadDot ? "1" : "0"),
         QString::fromLatin1(s.animateSpeakingBars ? "1" : "0"),
         QString::fromLatin1(s.openVoiceViewOnJoin ? "1" : "0"), QString::fromLatin1(editorOpen_ ? "e" : "-"),
         QString::fromLatin1(read(platform::spellCheckerProvider) ? "c" : "-"), tagText,
         QString::fromLatin1(platform::isMobileShell(this) ? "m" : "d")});
    showSliderValues();
}

void AppearanceSection::showSliderValues() {
    const preferences::SettingsState s = read(preferences::settingsControllerProvider);
    const double glass = std::clamp(s.glassTransparency, 0.0, 1.0);
    if (glass_) glass_->setValue(glass);
    if (glassLevel_) glassLevel_->setValueText(percentText(glass));
    if (glassBlock_) glassBlock_->setValueText(percentText(glass));
    if (scaleBlock_) {
        scaleBlock_->slider()->setValue(std::clamp(s.uiScale, 0.8, 1.4));
        scaleBlock_->setValueText(percentText(s.uiScale));
    }
}

void AppearanceSection::rebuild() {
    if (platform::isMobileShell(this))
        buildPhone();
    else
        buildDesktop();
}

void AppearanceSection::buildDesktop() {
    QVBoxLayout* rows = column();
    const preferences::SettingsState s = read(preferences::settingsControllerProvider);
    const i18n::Translator tr = read(i18n::translatorProvider);
    const QString language = read(i18n::localeControllerProvider);
    auto& settings = container().read(preferences::settingsControllerProvider.notifier());
    QPointer<AppearanceSection> self(this);
    // The scheme picker.
    rows->addWidget(settingsGroupLabel(tr.t("settings.appearance.scheme")));
    rows->addSpacing(20);
    rows->addWidget(new SchemeGrid(schemePickerOrder(s.customScheme), language, s.schemeId,
                                   [&settings](QString id) { settings.setSchemeId(id); }));
    if (s.schemeId == u"custom") {
        rows->addSpacing(10);
        auto* toggle = new ui::ChromeButton;
        toggle->setObjectName(QStringLiteral("scheme-edit-toggle"));
        auto* text = new ui::TextBox(
            editorOpen_ ? tr.t("settings.appearance.schemeHide") : tr.t("settings.appearance.schemeEdit"),
            ui::TextStyle::of(12).ink(ui::Ink::accent200));
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        toggle->contentLayout()->setContentsMargins(0, 2, 0, 2);
        toggle->contentLayout()->addWidget(text);
        toggle->setOnTap([self] {
            if (!self) return;
            self->editorOpen_ = !self->editorOpen_;
            self->refresh();
        });
        rows->addWidget(toggle, 0, Qt::AlignLeft);
        if (editorOpen_) {
            rows->addSpacing(16);
            rows->addWidget(new CustomSchemeEditor(
                s.customScheme, tr,
                [&settings](const theme::CustomSchemeSpec& c) { settings.previewCustomScheme(c); },
                [&settings](const theme::CustomSchemeSpec& c) { settings.commitCustomScheme(c); }, language));
        }
    }
    // The glass.
    rows->addSpacing(26);
    const double glass = std::clamp(s.glassTransparency, 0.0, 1.0);
    glass_ = glassSlider(glass, settings);
    glassLevel_ = new SettingsLevelBlock(tr.t("settings.appearance.glass"), percentText(glass), glass_,
                                         tr.t("settings.appearance.glassHint"));
    glassBlock_ = nullptr;
    scaleBlock_ = nullptr;
    rows->addWidget(glassLevel_);
    // The language and the scale.
    rows->addSpacing(20);
    auto* left = new QWidget;
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(0);
    leftColumn->addWidget(settingsFieldLabel(tr.t("settings.appearance.language")));
    auto& authController = container().read(accounts::authControllerProvider.notifier());
    auto* select = new SettingsSelect(
        language,
        {{QStringLiteral("ru"), tr.t("language.name.ru")}, {QStringLiteral("en"), tr.t("language.name.en")}},
        [&authController](QVariant v) {
            if (!v.isValid()) return;
            const state::Owner owner(authController.aliveToken());
            state::spawnFor(owner)(authController.chooseLanguage(v.toString()),
                                   QStringLiteral("settings.language"));
        });
    select->setObjectName(QStringLiteral("settings-language"));
    leftColumn->addWidget(select);
    auto* right = new QWidget;
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(0);
    rightColumn->addWidget(settingsFieldLabel(tr.t("settings.appearance.uiScale")));
    rightColumn->addWidget(new UiScaleSegment(s.uiScale, [&settings](double v) { settings.setUiScale(v); }));
    rows->addWidget(new SettingsPairRow({left, right}));
    // Spelling: the note never offers a link (no system page for it here).
    if (read(platform::spellCheckerProvider)) {
        const auto languages = read(platform::spellLanguagesProvider);
        const auto* tags = languages.value();
        const SpellNote note = spellCheckNote(tr, tr.t("settings.appearance.spellCheckHint"),
                                              tags ? *tags : std::optional<QStringList>(), s.spellCheck);
        auto* spell = new SettingsToggle(s.spellCheck, [&settings](bool on) { settings.setSpellCheck(on); });
        spell->setObjectName(QStringLiteral("settings-spell-check"));
        auto* row = new SettingsRow(tr.t("settings.appearance.spellCheck"), note.text, spell);
        row->setObjectName(QStringLiteral("settings-spell-row"));
        rows->addWidget(row);
    }
    rows->addSpacing(20);
    addSwitchRows(rows, s, settings, tr, false);
}

void AppearanceSection::buildPhone() {
    QVBoxLayout* rows = column();
    const preferences::SettingsState s = read(preferences::settingsControllerProvider);
    const i18n::Translator tr = read(i18n::translatorProvider);
    const QString language = read(i18n::localeControllerProvider);
    auto& settings = container().read(preferences::settingsControllerProvider.notifier());
    auto& authController = container().read(accounts::authControllerProvider.notifier());
    const auto gap = [rows] { rows->addSpacing(16); };
    rows->addWidget(phoneSchemeRow(this, s, tr.t("settings.appearance.schemeTitle"), language));
    gap();
    const double glass = std::clamp(s.glassTransparency, 0.0, 1.0);
    glass_ = glassSlider(glass, settings);
    glassBlock_ = new SettingsSliderBlock(tr.t("settings.appearance.glass"), percentText(glass), glass_,
                                          tr.t("settings.appearance.glassHint"));
    glassLevel_ = nullptr;
    rows->addWidget(glassBlock_);
    gap();
    // Every tap chooses, the language already shown too.
    auto* segment = new SettingsSegment(
        language,
        {{QStringLiteral("ru"), QStringLiteral("RU")}, {QStringLiteral("en"), QStringLiteral("EN")}},
        [&authController](QVariant v) {
            if (!v.isValid()) return;
            const state::Owner owner(authController.aliveToken());
            state::spawnFor(owner)(authController.chooseLanguage(v.toString()),
                                   QStringLiteral("settings.language"));
        });
    segment->setObjectName(QStringLiteral("settings-language"));
    auto* languageRow = new SettingsRow(tr.t("settings.appearance.language"),
                                        tr.t("settings.appearance.languageHint"), segment);
    languageRow->setTouch(true);
    rows->addWidget(languageRow);
    gap();
    const double scale = std::clamp(s.uiScale, 0.8, 1.4);
    const int steps = int(std::lround((1.4 - 0.8) / 0.05));
    auto* scaleSlider = new SettingsSlider(scale, 0.8, 1.4, [&settings](double v) { settings.setUiScale(v); },
                                           {.divisions = steps, .key = QStringLiteral("ui-scale")});
    scaleBlock_ = new SettingsSliderBlock(tr.t("settings.appearance.uiScale"), percentText(s.uiScale),
                                          scaleSlider, tr.t("settings.appearance.uiScaleHint"));
    rows->addWidget(scaleBlock_);
    gap();
    addSwitchRows(rows, s, settings, tr, true);
    rows->addStretch(1);
}

}  // namespace talemo::settings
