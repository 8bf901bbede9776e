#include "features/expressions/panel/emoji_panel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/expressions/emoji/custom_emoji.h"
#include "features/expressions/emoji/emoji_catalog.h"
#include "features/expressions/emoji/emoji_spans.h"
#include "features/expressions/emoji/frequent_emoji.h"
#include "features/expressions/emoji/twemoji_image.h"
#include "features/expressions/expression_pictures.h"
#include "features/expressions/expressions_metrics.h"
#include "features/expressions/panel/own_emoji.h"
#include "features/expressions/panel/painted_grid.h"
#include "features/expressions/panel/panel_search_field.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "features/preferences/settings_controller.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::expressions {

namespace {

constexpr int kFrequentLimit = 24;

// The tab icon of a catalog group in the picker.
QString tabIconOf(const QString& key) {
    static const QHash<QString, QString> icons{
        {QStringLiteral("frequent"), QStringLiteral("1f552")},
        {QStringLiteral("smileys"), QStringLiteral("1f600")},
        {QStringLiteral("people"), QStringLiteral("1f44b")},
        {QStringLiteral("nature"), QStringLiteral("1f43b")},
        {QStringLiteral("food"), QStringLiteral("1f354")},
        {QStringLiteral("travel"), QStringLiteral("1f697")},
        {QStringLiteral("activities"), QStringLiteral("26bd")},
        {QStringLiteral("objects"), QStringLiteral("1f4a1")},
        {QStringLiteral("symbols"), QStringLiteral("1f523")},
        {QStringLiteral("flags"), QStringLiteral("1f6a9")},
    };
    return icons.value(key);
}

// The title key of a section of the catalog (or of the frequent emoji).
const char* groupTitleKey(const QString& key) {
    static const QHash<QString, const char*> keys{
        {QStringLiteral("frequent"), i18n::trKey("emoji.group.frequent")},
        {QStringLiteral("smileys"), i18n::trKey("emoji.group.smileys")},
        {QStringLiteral("people"), i18n::trKey("emoji.group.people")},
        {QStringLiteral("nature"), i18n::trKey("emoji.group.nature")},
        {QStringLiteral("food"), i18n::trKey("emoji.group.food")},
        {QStringLiteral("travel"), i18n::trKey("emoji.group.travel")},
        {QStringLiteral("activities"), i18n::trKey("emoji.group.activities")},
        {QStringLiteral("objects"), i18n::trKey("emoji.group.objects")},
        {QStringLiteral("symbols"), i18n::trKey("emoji.group.symbols")},
        {QStringLiteral("flags"), i18n::trKey("emoji.group.flags")},
    };
    return keys.value(key, nullptr);
}

QString groupTitle(const i18n::Translator& tr, const QString& key) {
    const char* k = groupTitleKey(key);
    return k ? tr.t(k) : key;
}

// One picture of the emoji set, centred.
class TwemojiFace : public QWidget {
public:
    TwemojiFace(QString file, int edge, QWidget* parent) : QWidget(parent), file_(std::move(file)) {
        setFixedSize(edge, edge);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (file_.isEmpty()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        paintTwemoji(p, QRectF(rect()), file_);
    }

private:
    QString file_;
};

// The swatch of the skin tone: a filled circle in the tone's colour.
class ToneSwatch : public QWidget {
public:
    ToneSwatch(int diameter, QWidget* parent) : QWidget(parent), diameter_(diameter) {
        setFixedSize(diameter + EmojiPanelMetrics::toneSwatchRoom,
                     diameter + EmojiPanelMetrics::toneSwatchRoom);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setTone(int tone) {
        if (tone_ == tone) return;
        tone_ = tone;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(toneSwatchColour(tone_));
        const qreal d = diameter_;
        p.drawEllipse(QRectF((width() - d) / 2, (height() - d) / 2, d, d));
    }

private:
    int diameter_;
    int tone_ = 0;
};

// The picker's tone selector: the waving hand in the chosen tone (untoned at 0).
class ToneHand : public QWidget {
public:
    explicit ToneHand(QWidget* parent) : QWidget(parent) {
        setFixedSize(EmojiPanelMetrics::toneHand, EmojiPanelMetrics::toneHand);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setTone(0);
    }
    void setTone(int tone) {
        const QString hand = QStringLiteral("\U0001F44B");
        file_ = EmojiCatalog::fileNameFor(
            tone > 0 ? EmojiCatalog::applyTone(hand, char32_t(0x1F3FB + tone - 1)) : hand);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        paintTwemoji(p, QRectF(rect()), file_);
    }

private:
    QString file_;
};

}  // namespace

QColor toneSwatchColour(int tone) {
    static const QRgb colours[6] = {0xFFFFCC4D, 0xFFF7DECE, 0xFFF3D2A2, 0xFFD5AB88, 0xFFAF7E57, 0xFF7C533E};
    return QColor::fromRgba(colours[std::clamp(tone, 0, 5)]);
}

EmojiPanel::EmojiPanel(EmojiPanelOptions options, QWidget* parent)
    : Screen(parent), options_(std::move(options)) {
    setObjectName(QStringLiteral("emoji-panel"));
    if (options_.picker) options_.withCustom = false;
    auto* column = new QVBoxLayout(this);
    using M = EmojiPanelMetrics;
    const int margin = options_.picker && options_.embedded ? M::embeddedInset : 0;
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(M::spacing);
    // The framed panel heads itself; a bare one leaves that to its owner's surface.
    const bool framed = !options_.bare && !options_.picker;
    tone_ = new ui::ChromeButton;
    tone_->setObjectName(QStringLiteral("emoji-tone"));
    tone_->setRadius(M::toneRadius);
    tone_->contentLayout()->setContentsMargins(0, 0, 0, 0);
    if (options_.picker) {
        // The waving hand at 20 with a 5-pixel margin.
        tone_->setFixedSize(M::pickerToneButton, M::pickerToneButton);
        tone_->contentLayout()->addWidget(new ToneHand(tone_), 0, Qt::AlignCenter);
    } else {
        const int swatch = framed ? M::headerSwatch : M::toneSwatch;
        tone_->setFixedSize(swatch + M::toneButton - M::toneSwatch, swatch + M::toneButton - M::toneSwatch);
        tone_->contentLayout()->addWidget(new ToneSwatch(swatch, tone_), 0, Qt::AlignCenter);
    }
    tone_->setOnTap([this] { cycleTone(); });
    // The stand-alone picker's row is 30 high: a plain field, then the tone selector 6 after it. The field
    // is the panel's first child widget: owners look it up as such.
    // The bare panel's field ends with the tone's label and swatch (the clear button there while it holds
    // text).
    QWidget* trailing = nullptr;
    if (!options_.picker && !framed) {
        trailing = new QWidget;
        auto* row = new QHBoxLayout(trailing);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        toneLabel_ =
            new ui::TextBox({}, ui::TextStyle::of(M::statusText).ink(ui::Ink::n300).lines(1), trailing);
        toneLabel_->setObjectName(QStringLiteral("emoji-tone-label"));
        row->addWidget(toneLabel_, 0, Qt::AlignVCenter);
        row->addWidget(tone_, 0, Qt::AlignVCenter);
    }
    search_ = new PanelSearchField(
        {.hint = {},
         .fieldKey = QStringLiteral("emojiSearch"),
         .framed = !options_.picker && !framed,
         .large = options_.largeSearch,
         .autofocus = options_.autofocus,
         .trailing = trailing,
         .height = options_.picker ? M::pickerSearchHeight : 0},
        [this](const QString& text) {
            if (text == query_) return;
            query_ = text;
            rebuild();
        },
        this);
    if (options_.checkedMax > 0) {
        checkedCount_ =
            new ui::TextBox({}, ui::TextStyle::of(M::statusText).ink(ui::Ink::n300).lines(1), this);
        checkedCount_->setObjectName(QStringLiteral("emoji-panel-checked-count"));
    }
    if (framed) {
        auto* header = new QWidget(this);
        header->setObjectName(QStringLiteral("emoji-panel-header"));
        header->setFixedHeight(M::headerHeight);
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(M::headerSide, 0, M::headerSide - (M::toneButton - M::toneSwatch) / 2, 0);
        row->setSpacing(M::headerSpacing);
        row->addWidget(new ui::AppIcon(ui::AppIconName::emoji, M::headerIcon, std::nullopt, header), 0,
                       Qt::AlignVCenter);
        title_ = new ui::TextBox({}, ui::TextStyle::of(M::headerTitle, 600).lines(1), header);
        title_->setObjectName(QStringLiteral("emoji-panel-title"));
        row->addWidget(title_, 0, Qt::AlignVCenter);
        row->addStretch(1);
        if (checkedCount_) row->addWidget(checkedCount_, 0, Qt::AlignVCenter);
        toneLabel_ =
            new ui::TextBox({}, ui::TextStyle::of(M::statusText).ink(ui::Ink::n300).lines(1), header);
        toneLabel_->setObjectName(QStringLiteral("emoji-tone-label"));
        row->addWidget(toneLabel_, 0, Qt::AlignVCenter);
        row->addWidget(tone_, 0, Qt::AlignVCenter);
        column->addWidget(header);
    }
    if (options_.allowed) search_->hide();
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(options_.picker ? 0 : M::searchSide,
                                  options_.picker || framed ? 0 : M::searchTop,
                                  options_.picker ? 0 : M::searchSide, 0);
    searchRow->setSpacing(M::searchSpacing);
    searchRow->addWidget(search_);
    if (options_.picker) searchRow->addWidget(tone_, 0, Qt::AlignVCenter);
    if (checkedCount_ && !framed) searchRow->addWidget(checkedCount_, 0, Qt::AlignVCenter);
    column->addLayout(searchRow);
    grid_ = new PaintedGrid(this);
    grid_->setObjectName(QStringLiteral("emoji-grid"));
    GridMetrics m;
    m.headerPrefix = QStringLiteral("emoji-section:");
    if (options_.picker) {
        m.gap = 0;
        m.side = 0;
        m.headerHeight = M::pickerHeading;
        m.firstHeaderHeight = M::pickerHeading;
        m.endGap = 0;
    } else {
        using H = GridHeadingMetrics;
        m.gap = M::gap;
        m.side = M::side;
        m.headerHeight = H::above + H::plainLine + H::below;
        m.firstHeaderHeight = H::firstAbove + H::plainLine + H::below;
    }
    grid_->setMetrics(m);
    grid_->paintCell = [this](QPainter& p, const QRectF& box, const QString& key, bool hovered) {
        const auto it = cells_.constFind(key);
        if (it == cells_.constEnd()) return;
        const ui::Tokens& t = ui::tokensOf(this);
        if (hovered)
            ui::paintRoundedBox(
                p, box,
                options_.picker ? EmojiPanelMetrics::pickerHoverRadius : EmojiPanelMetrics::hoverRadius,
                ui::tint(t.text, 0.07), std::nullopt);
        // A checked text: a 12-pixel filled check in the accent colour on a disc of the panel's ground,
        // 1 pixel in from the cell's bottom right corner.
        const auto checkMark = [&] {
            if (!checkedNow_.contains(it->pick)) return;
            const qreal mark = EmojiPanelMetrics::checkMark;
            const QRectF disc(box.right() - 1 - mark - 2, box.bottom() - 1 - mark - 2, mark + 2, mark + 2);
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(t.surface);
            p.drawEllipse(disc);
            p.restore();
            ui::paintAppIcon(p, disc.adjusted(1, 1, -1, -1), ui::AppIconName::checkCircleFill, mark,
                             t.accent);
        };
        if (it->custom) {
            const qreal edge = EmojiPanelMetrics::custom;
            const QRectF inner(box.center().x() - edge / 2, box.center().y() - edge / 2, edge, edge);
            ExpressionEnv env{&container(), lifetime_.token()};
            p.save();
            QPainterPath clip;
            clip.addRoundedRect(inner, EmojiPanelMetrics::customRadius, EmojiPanelMetrics::customRadius);
            p.setClipPath(clip, Qt::IntersectClip);
            paintSticker(p, inner, *it->custom, env, std::nullopt, &*it);
            p.restore();
            checkMark();
            return;
        }
        const qreal edge = options_.picker ? EmojiPanelMetrics::pickerEmoji : EmojiPanelMetrics::emoji;
        paintTwemoji(p, QRectF(box.center().x() - edge / 2, box.center().y() - edge / 2, edge, edge),
                     it->file);
        checkMark();
    };
    grid_->tooltipOf = [this](const QString& key) { return cells_.value(key).name; };
    grid_->onTap = [this](const QString& key) { pickCell(key); };
    column->addWidget(grid_, 1);
    // While the catalog loads: a 22-pixel ring; when it failed: the error in 12-pixel error text.
    loading_ = new ui::SpinningIcon(ui::AppIconName::circleNotch, M::loading, ui::tokensOf(this).n[3],
                                    std::chrono::seconds(1), this);
    loading_->setObjectName(QStringLiteral("emoji-loading"));
    loading_->hide();
    column->addWidget(loading_, 1, Qt::AlignCenter);
    status_ = new ui::TextBox(
        {}, ui::TextStyle::of(M::statusText).aligned(Qt::AlignHCenter).ink(ui::Ink::danger), this);
    status_->setObjectName(QStringLiteral("emoji-status"));
    status_->hide();
    column->addWidget(status_, 1);
    if (options_.picker) {
        tabs_ = new QWidget(this);
        tabs_->setObjectName(QStringLiteral("emoji-tabs"));
        tabs_->setFixedHeight(M::tabHeight);
        auto* row = new QHBoxLayout(tabs_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        column->addWidget(tabs_);
    }
    if (options_.footer) {
        options_.footer->setParent(this);
        column->addWidget(options_.footer);
        options_.footer->show();
    }

    watch(i18n::translatorProvider);
    watch(emojiCatalogProvider);
    watch(state::select(preferences::settingsControllerProvider,
                        [](const preferences::SettingsState& s) { return s.emojiSkinTone; }));
    watch(frequentEmojiProvider);
    watch(accounts::selfUserIdProvider);
    if (options_.withCustom) {
        watch(stickersControllerProvider);
        // Load the packs as the panel opens; it fills in as the sticker state changes.
        state::scheduleMicrotask([self = QPointer<EmojiPanel>(this)] {
            if (!self) return;
            auto& controller = self->container().read(stickersControllerProvider.notifier());
            state::spawnFor(controller.aliveToken())(controller.ensureLoaded(),
                                                     QStringLiteral("emoji panel stickers"));
            if (self->options_.serverId)
                state::spawnFor(controller.aliveToken())(
                    [](QCoro::Task<std::optional<contracts::ServerExpressionsPayload>> t) -> QCoro::Task<> {
                        co_await std::move(t);
                    }(controller.ensureServerPacks(*self->options_.serverId)),
                    QStringLiteral("emoji panel server packs"));
        });
    }
    if (!options_.initialQuery.isEmpty()) {
        query_ = options_.initialQuery;
        search_->setText(options_.initialQuery);
    }
    refresh();
}

EmojiPanel::~EmojiPanel() {
    lifetime_.end();
}

void EmojiPanel::refresh() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    search_->setHint(tr.t("emoji.search"));
    tone_->setTooltip(tr.t("emoji.skinTone"));
    if (title_) title_->setText(tr.t("expression.emoji"));
    if (toneLabel_) toneLabel_->setText(tr.t("emoji.skinTone"));
    updateCheckedCount();
    rebuild();
}

void EmojiPanel::updateCheckedCount() {
    checkedNow_ = options_.checked ? options_.checked() : QSet<QString>{};
    if (!checkedCount_) return;
    const auto n = checkedNow_.size();
    const i18n::Translator tr = read(i18n::translatorProvider);
    checkedCount_->setText(tr.t("stickers.panel.favesCount",
                                {{"n", QString::number(n)}, {"max", QString::number(options_.checkedMax)}}));
}

bool EmojiPanel::isChecked(const QString& cellKey) const {
    const auto text = pickTextOf(cellKey);
    return text && checkedNow_.contains(*text);
}

std::optional<QString> EmojiPanel::pickTextOf(const QString& cellKey) const {
    const auto it = cells_.constFind(cellKey);
    if (it == cells_.constEnd()) return std::nullopt;
    return it->pick;
}

void EmojiPanel::pickCell(const QString& cellKey) {
    const auto text = pickTextOf(cellKey);
    if (!text || !options_.onPick) return;
    QPointer<EmojiPanel> self(this);
    options_.onPick(*text);
    // With several picks the panel stays and shows the owner's set as it now is.
    if (!self || !options_.checked) return;
    updateCheckedCount();
    grid_->viewport()->update();
}

void EmojiPanel::cycleTone() {
    auto& settings = container().read(preferences::settingsControllerProvider.notifier());
    const auto tone = container().read(preferences::settingsControllerProvider).emojiSkinTone;
    settings.setEmojiSkinTone((std::clamp<std::int64_t>(tone, 0, 5) + 1) % 6);
}

void EmojiPanel::jumpTo(const QString& sectionKey) {
    // 200 ms along the ease-out curve, to the offset of the current layout.
    if (const auto offset = grid_->sectionOffset(sectionKey))
        grid_->animateToOffset(static_cast<int>(*offset), std::chrono::milliseconds(200));
}

void EmojiPanel::rebuild() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const auto catalogValue = read(emojiCatalogProvider);
    const auto catalog = loadedCatalog(catalogValue);
    const int tone = static_cast<int>(
        std::clamp<std::int64_t>(read(preferences::settingsControllerProvider).emojiSkinTone, 0, 5));
    // The face of the selector (these small widgets carry no meta-object of their own).
    for (QWidget* face : tone_->findChildren<QWidget*>()) {
        if (auto* swatch = dynamic_cast<ToneSwatch*>(face)) swatch->setTone(tone);
        if (auto* hand = dynamic_cast<ToneHand*>(face)) hand->setTone(tone);
    }
    if (!catalog) {
        grid_->hide();
        const bool failed = catalogValue.hasError();
        if (failed) status_->setText(state::errorText(catalogValue.error()));
        status_->setVisible(failed);
        loading_->setVisible(!failed);
        return;
    }
    status_->hide();
    loading_->hide();
    grid_->show();

    cells_.clear();
    const QString language = tr.language();
    const auto cellFor = [&](const EmojiEntry& entry, const QString& prefix) {
        Cell cell;
        if (entry.tones && tone > 0) {
            cell.pick = EmojiCatalog::applyTone(entry.emoji, EmojiCatalog::kTones[tone - 1]);
            cell.file = EmojiCatalog::fileNameFor(cell.pick);
        } else {
            cell.pick = entry.emoji;
            cell.file = entry.file;
        }
        cell.name = entry.nameIn(language);
        const QString key = prefix + cell.pick;
        cells_.insert(key, cell);
        return key;
    };
    const auto customKey = [&](const contracts::StickerPayload& sticker) {
        Cell cell;
        cell.pick = customEmojiMarkup(sticker);
        cell.custom = sticker;
        cell.name = sticker.name.value_or(QString());
        const QString key = QStringLiteral("customEmoji:") + sticker.id;
        cells_.insert(key, cell);
        return key;
    };

    OwnEmoji own;
    if (options_.withCustom) {
        own = ownEmojiOf(read(stickersControllerProvider), options_.serverId);
        if (!options_.personalCustom) own = serverEmojiOnly(own);
    }

    std::vector<GridSection> sections;
    const QString query = options_.allowed ? QString() : query_.trimmed();
    allowedShown_.clear();
    if (options_.allowed) {
        GridSection s;
        s.key = QStringLiteral("allowed");
        s.title = tr.t("reactions.title");
        for (const QString& text : *options_.allowed) {
            Cell cell;
            cell.pick = text;
            if (const auto match = customEmojiRe().match(text); match.hasMatch()) {
                const auto known = own.byToken.constFind(text);
                cell.custom = known != own.byToken.constEnd()
                                  ? *known
                                  : customEmojiPayload(match.captured(1), match.captured(2));
            } else if (const auto file = catalog->fileFor(text)) {
                cell.file = *file;
            } else {
                continue;
            }
            const QString key = QStringLiteral("allowed:") + text;
            if (cells_.contains(key)) continue;
            cells_.insert(key, cell);
            s.cells.push_back(key);
            allowedShown_.push_back(text);
        }
        sections.push_back(std::move(s));
        grid_->setEmptyText({});
    } else if (!query.isEmpty()) {
        GridSection results;
        results.key = QStringLiteral("results");
        for (const EmojiEntry* entry : catalog->search(query))
            results.cells.push_back(cellFor(*entry, QStringLiteral("emoji:")));
        if (options_.withCustom && !own.empty())
            for (const auto& sticker : ownEmojiFor(own, query, true))
                results.cells.push_back(customKey(sticker));
        sections.push_back(std::move(results));
        grid_->setEmptyText(tr.t("emoji.noResults"));
    } else {
        // Frequent: the account's emoji, most used first, topped up from the fixed list.
        const auto self = read(accounts::selfUserIdProvider);
        const auto uses = read(frequentEmojiProvider).usesOf(self);
        const bool withCustom = options_.withCustom;
        const QStringList frequent = frequentEmojiOrder(
            uses,
            [&](const QString& text) {
                if (customEmojiRe().match(text).hasMatch()) return withCustom && own.byToken.contains(text);
                return catalog->fileFor(text).has_value();
            },
            kFrequentLimit);
        GridSection freq;
        freq.key = QStringLiteral("frequent");
        freq.title = tr.t("emoji.group.frequent");
        for (const QString& text : frequent) {
            if (const auto it = own.byToken.constFind(text); withCustom && it != own.byToken.constEnd()) {
                Cell cell;
                cell.pick = text;
                cell.custom = *it;
                const QString key = QStringLiteral("frequent:") + text;
                cells_.insert(key, cell);
                freq.cells.push_back(key);
            } else if (const auto file = catalog->fileFor(text)) {
                Cell cell;
                cell.pick = text;
                cell.file = *file;
                const QString key = QStringLiteral("frequent:") + text;
                cells_.insert(key, cell);
                freq.cells.push_back(key);
            }
        }
        sections.push_back(std::move(freq));
        const QString self_ = self.value_or(QString());
        for (const auto& pack : own.serverPacks) {
            GridSection s;
            s.key = QStringLiteral("server:") + pack.id;
            s.title = pack.title;
            s.chip = tr.t("stickers.panel.serverEmoji");
            for (const auto& sticker : pack.stickers) s.cells.push_back(customKey(sticker));
            sections.push_back(std::move(s));
        }
        for (const auto& pack : own.ownPacks) {
            GridSection s;
            s.key = QStringLiteral("pack:") + pack.id;
            s.title = pack.title;
            if (pack.ownerId && *pack.ownerId == self_ && !self_.isEmpty())
                s.chip = tr.t("stickers.window.yours");
            for (const auto& sticker : pack.stickers) s.cells.push_back(customKey(sticker));
            sections.push_back(std::move(s));
        }
        for (const EmojiGroup& group : catalog->groups()) {
            GridSection s;
            s.key = group.key;
            s.title = groupTitle(tr, group.key);
            s.cells.reserve(group.entries.size());
            for (const EmojiEntry* entry : group.entries)
                s.cells.push_back(cellFor(*entry, QStringLiteral("emoji:")));
            sections.push_back(std::move(s));
        }
        grid_->setEmptyText({});
    }
    if (options_.picker) {
        // Picker rows are 41 pixels: eight equal columns over the width.
        GridMetrics m = grid_->metrics();
        m.cellSize = 0;
        grid_->setMetrics(m);
    }
    const bool hadSearch = !sections.empty() && sections.front().key == QLatin1String("results");
    grid_->setSections(std::move(sections));
    if (hadSearch) grid_->scrollToOffset(0);
    if (tabs_) {
        tabs_->setVisible(query.isEmpty());
        if (!built_) {
            auto* row = static_cast<QHBoxLayout*>(tabs_->layout());
            QStringList keys{QStringLiteral("frequent")};
            for (const auto& group : catalog->groups()) keys << group.key;
            for (const QString& key : keys) {
                auto* tab = new ui::ChromeButton(tabs_);
                tab->setObjectName(QStringLiteral("emoji-tab:") + key);
                tab->setRadius(EmojiPanelMetrics::tabRadius);
                tab->setFixedHeight(EmojiPanelMetrics::tabHeight);
                tab->setTooltip(groupTitle(tr, key));
                const QString icon = tabIconOf(key);
                auto* face = new TwemojiFace(icon, icon.isEmpty() ? 0 : EmojiPanelMetrics::tabFace, tab);
                tab->contentLayout()->setContentsMargins(0, 0, 0, 0);
                tab->contentLayout()->addWidget(face, 0, Qt::AlignCenter);
                tab->setOnTap([this, key] { jumpTo(key); });
                row->addWidget(tab, 1);
            }
        }
    }
    built_ = true;
}

}  // namespace talemo::expressions
