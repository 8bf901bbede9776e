#include "features/control/workshop/screens/workshop_widgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "features/control/workshop/workshop_lookups.h"
#include "features/control/workshop/workshop_texts.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/kit/wrap_layout.h"
#include "shared/widgets/selectable_text.h"

namespace talemo::control {

QColor workshopWarning(const ui::Tokens&) {
    return QColor(0xe0, 0x9b, 0x24);
}

namespace {

ui::AppIcon* glyph(ui::AppIconName name, qreal size, ui::Ink ink) {
    auto* i = new ui::AppIcon(name, size);
    i->setFixedSize(int(size), int(size));
    i->setInk(ink);
    i->setAttribute(Qt::WA_TransparentForMouseEvents);
    return i;
}

ui::TextBox* passive(ui::TextBox* t) {
    t->setAttribute(Qt::WA_TransparentForMouseEvents);
    return t;
}

}  // namespace

// ---- chip

WorkshopChip::WorkshopChip(const QString& key, QWidget* parent) : ChromeButton(parent) {
    setObjectName(key);
    setRadius(15);
    setFixedHeight(30);
    contentLayout()->setContentsMargins(12, 0, 12, 0);
    contentLayout()->setSpacing(6);
    icon_ = glyph(ui::AppIconName::user, 14, ui::Ink::n400);
    icon_->hide();
    contentLayout()->addWidget(icon_, 0, Qt::AlignVCenter);
    text_ = passive(new ui::TextBox({}, ui::TextStyle::of(13, 500).lines(1).ink(ui::Ink::n300)));
    contentLayout()->addWidget(text_, 0, Qt::AlignVCenter);
}

void WorkshopChip::set(const QString& label, bool selected, std::function<void()> onTap,
                       std::optional<ui::AppIconName> icon) {
    selected_ = selected;
    text_->setText(workshopPlain(label));
    text_->setStyle(ui::TextStyle::of(13, 500).lines(1).ink(selected ? ui::Ink::accent : ui::Ink::n300));
    if (icon) {
        icon_->setIcon(*icon);
        icon_->setInk(selected ? ui::Ink::accent : ui::Ink::n400);
    }
    icon_->setVisible(icon.has_value());
    setBackgroundOf([selected](const ui::Tokens& t) -> std::optional<QColor> {
        if (!selected) return std::nullopt;
        QColor c = t.accent;
        c.setAlphaF(0.16);
        return c;
    });
    setBorderColorOf(
        [selected](const ui::Tokens& t) -> std::optional<QColor> { return selected ? t.accent : t.n[6]; });
    setAccessibleDescription(selected ? QStringLiteral("on") : QStringLiteral("off"));
    setOnTap(std::move(onTap));
}

QString WorkshopChip::label() const {
    return text_->text();
}

// ---- badge, tag, button

QWidget* makeWorkshopOfficialBadge(const i18n::Translator& tr, const QString& key, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(key);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(glyph(ui::AppIconName::sealCheckFill, 14, ui::Ink::accent), 0, Qt::AlignVCenter);
    row->addWidget(passive(new ui::TextBox(tr.t("control.workshop.official"),
                                           ui::TextStyle::of(12, 600).lines(1).ink(ui::Ink::accent))),
                   0, Qt::AlignVCenter);
    return box;
}

namespace {
class TagBox : public QWidget {
public:
    explicit TagBox(const QString& text, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(7, 2, 7, 2);
        row->addWidget(passive(
            new ui::TextBox(workshopPlain(text), ui::TextStyle::of(11.5, 500).lines(1).ink(ui::Ink::n300))));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::tokensOf(this).sunken);
        p.drawRoundedRect(QRectF(rect()), 5, 5);
    }
};
}  // namespace

QWidget* makeWorkshopTag(const QString& text, QWidget* parent) {
    return new TagBox(text, parent);
}

ui::AppButton* makeWorkshopButton(const QString& key, const QString& label, std::function<void()> onTap,
                                  ui::AppButtonKind kind, ui::AppButtonSize size,
                                  std::optional<ui::AppIconName> icon) {
    ui::AppButton::Options o;
    o.kind = kind;
    o.size = size;
    o.icon = icon;
    auto* b = new ui::AppButton(label, std::move(onTap), o);
    b->setObjectName(key);
    b->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return b;
}

// ---- tile

// The statuses the catalogue sends besides "published", by the keys of their words.
[[maybe_unused]] constexpr const char* kStatusKeys[] = {i18n::trKey("control.workshop.status.unpublished"),
                                                        i18n::trKey("control.workshop.status.hidden")};

QString workshopCardMeta(const i18n::Translator& tr, const contracts::WorkshopItemCard& card) {
    QStringList parts;
    if (card.author) parts << workshopPlain(card.author->name);
    if (!card.version.isEmpty()) parts << workshopPlain(card.version);
    if (card.isSet())
        parts << tr.plural("control.workshop.setOf", card.scenarios,
                           {{QStringLiteral("n"), QString::number(card.scenarios)}});
    else
        parts << tr.t("control.workshop.kind.scenario");
    return parts.join(QStringLiteral(" · "));
}

WorkshopCardTile::WorkshopCardTile(const i18n::Translator& tr, const contracts::WorkshopItemCard& card,
                                   std::function<void()> onTap, QWidget* footer, QWidget* parent)
    : ChromeButton(parent), card_(card) {
    setRadius(10);
    setBorderColorOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.n[6]; });
    setBackgroundOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.surface; });
    setTooltip(ui::plainToolTip(workshopPlain(card.name)));
    auto* column = new QVBoxLayout;
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);
    contentLayout()->setContentsMargins(0, 0, 0, 0);
    contentLayout()->addLayout(column, 1);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* name = passive(
        new ui::TextBox(workshopPlain(card.name), ui::TextStyle::of(14.5, 600).lines(1).ink(ui::Ink::text)));
    name->setObjectName(QStringLiteral("control-workshop-card-name:") + card.id);
    head->addWidget(name, 1);
    if (card.official) {
        QWidget* badge =
            makeWorkshopOfficialBadge(tr, QStringLiteral("control-workshop-official:") + card.id);
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        head->addWidget(badge, 0, Qt::AlignVCenter);
    }
    if (card.status != u"published") {
        // The status's own words ("control.workshop.status." + status).
        const QString key = QStringLiteral("control.workshop.status.") + workshopPlain(card.status);
        auto* status =
            passive(new ui::TextBox(tr.t(key), ui::TextStyle::of(12, 500).lines(1).ink(ui::Ink::n400)));
        status->setObjectName(QStringLiteral("control-workshop-card-status:") + card.id);
        head->addWidget(status, 0, Qt::AlignVCenter);
    }
    column->addLayout(head);
    column->addWidget(passive(
        new ui::TextBox(workshopCardMeta(tr, card), ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n400))));
    if (!card.description.isEmpty()) {
        auto* description = passive(new ui::TextBox(workshopPlain(workshopCut(card.description, 400)),
                                                    ui::TextStyle::of(13).lines(2).ink(ui::Ink::n200)));
        description->setObjectName(QStringLiteral("control-workshop-card-description:") + card.id);
        column->addWidget(description);
    }
    auto* foot = new QHBoxLayout;
    foot->setSpacing(10);
    auto* tagsBox = new QWidget;
    tagsBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* tags = new ui::WrapLayout(4, tagsBox);
    for (const QString& k : card.connections) tags->addWidget(makeWorkshopTag(workshopKindLabel(k)));
    for (int i = 0; i < int(card.games.size()) && i < 2; ++i) tags->addWidget(makeWorkshopTag(card.games[i]));
    foot->addWidget(tagsBox, 1);
    foot->addWidget(glyph(ui::AppIconName::downloadSimple, 13, ui::Ink::n400), 0, Qt::AlignVCenter);
    foot->addWidget(passive(new ui::TextBox(QString::number(card.installs),
                                            ui::TextStyle::of(12).lines(1).figures().ink(ui::Ink::n400))),
                    0, Qt::AlignVCenter);
    foot->addWidget(glyph(ui::AppIconName::starFill, 13, ui::Ink::accent), 0, Qt::AlignVCenter);
    auto* rating = passive(new ui::TextBox(workshopRating(tr, card.rating),
                                           ui::TextStyle::of(12).lines(1).figures().ink(ui::Ink::n400)));
    rating->setObjectName(QStringLiteral("control-workshop-card-rating:") + card.id);
    foot->addWidget(rating, 0, Qt::AlignVCenter);
    column->addLayout(foot);
    if (footer) column->addWidget(footer);
    setOnTap(std::move(onTap));
}

// ---- command line

WorkshopCommandLine::WorkshopCommandLine(const contracts::WorkshopCommand& command,
                                         std::optional<QColor> colour, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(6);
    auto* kind = new ui::TextBox(workshopPlain(workshopKindLabel(command.kind)),
                                 ui::TextStyle::of(11.5).lines(1).ink(ui::Ink::n500));
    kind->setFixedWidth(64);
    row->addWidget(kind, 0, Qt::AlignTop);
    if (command.destructive) {
        auto* w = glyph(ui::AppIconName::warning, 14, ui::Ink::danger);
        w->setObjectName(QStringLiteral("control-workshop-command-danger"));
        row->addWidget(w, 0, Qt::AlignTop);
    }
    ui::TextStyle style = ui::TextStyle::of(12.5);
    style.mono = true;
    if (command.destructive)
        style = style.ink(ui::Ink::danger);
    else if (colour)
        style = style.ink(*colour);
    else
        style = style.ink(ui::Ink::n200);
    ui::InlineRun run;
    run.text = command.text.isEmpty() ? QStringLiteral("—") : workshopPlain(workshopCut(command.text, 2000));
    auto* text = new ui::SelectableText({run}, style);
    text->setObjectName(QStringLiteral("control-workshop-command"));
    row->addWidget(text, 1);
}

}  // namespace talemo::control
