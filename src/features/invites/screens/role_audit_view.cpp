#include "features/invites/screens/role_audit_view.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <utility>

#include "core/i18n/i18n_providers.h"
#include "core/net/net_providers.h"
#include "core/net/ops/message_ops.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/invites/audit_log.h"
#include "features/invites/invite_names.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/page_layer.h"
#include "shared/widgets/phone_insets.h"
#include "shared/widgets/selectable_text.h"
#include "shared/widgets/surfaces.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::invites {

namespace {

using contracts::ServerAuditEntryPayload;

void emptyLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        if (QLayout* inner = item->layout()) emptyLayout(inner);
        delete item;
    }
}

// The service's own face: a filled circle with a gear half its size.
class SystemDisc final : public QWidget {
public:
    explicit SystemDisc(int size) {
        setObjectName(QStringLiteral("audit-system-disc"));
        setFixedSize(size, size);
        auto* gear = new ui::AppIcon(ui::AppIconName::gear, size / 2.0, std::nullopt, this);
        gear->setInk(ui::Ink::n200);
        gear->setGeometry(size / 4, size / 4, size / 2, size / 2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::inkOf(ui::envOf(this).tokens(), ui::Ink::n700));
        p.drawEllipse(rect());
    }
};

// A text laid out in lines of at most `width`, the last of `maxLines` cut with an ellipsis (0: any number).
struct Laid {
    std::unique_ptr<QTextLayout> layout;
    QPointF at;
    qreal height = 0;
    QString text;
};

Laid layText(const QString& text, const QFont& font, qreal width, int maxLines, QPointF at,
             const QList<QTextLayout::FormatRange>& formats = {}) {
    Laid out;
    out.at = at;
    QString shown = text;
    const auto build = [&](const QString& t) {
        auto layout = std::make_unique<QTextLayout>(t, font);
        layout->setFormats(formats);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        layout->beginLayout();
        qreal y = 0;
        while (true) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout->endLayout();
        return layout;
    };
    auto layout = build(shown);
    if (maxLines > 0 && layout->lineCount() > maxLines) {
        const QTextLine last = layout->lineAt(maxLines - 1);
        QString cut = shown.left(last.textStart() + last.textLength());
        do {
            cut.chop(1);
            while (cut.endsWith(QLatin1Char(' '))) cut.chop(1);
            shown = cut + QStringLiteral("…");
            layout = build(shown);
        } while (layout->lineCount() > maxLines && !cut.isEmpty());
    }
    qreal height = 0;
    for (int i = 0; i < layout->lineCount(); ++i) height += layout->lineAt(i).height();
    out.height = height;
    out.text = shown;
    out.layout = std::move(layout);
    return out;
}

QRect boxOf(const Laid& laid) {
    qreal width = 0;
    for (int i = 0; i < laid.layout->lineCount(); ++i)
        width = std::max(width, laid.layout->lineAt(i).naturalTextWidth());
    return QRectF(laid.at, QSizeF(width, laid.height)).toAlignedRect();
}

// The time at a row's end, in tabular figures so times line up under each other.
ui::TextStyle timeStyle() {
    return ui::TextStyle::of(12).lines(1).figures();
}

void paintSystemDisc(QPainter& p, const QRectF& box, const ui::Tokens& t) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::inkOf(t, ui::Ink::n700));
    p.drawEllipse(box);
    const qreal half = box.width() / 2;
    ui::paintAppIcon(p, QRectF(box.center() - QPointF(half / 2, half / 2), QSizeF(half, half)),
                     ui::AppIconName::gear, half, ui::inkOf(t, ui::Ink::n200));
    p.restore();
}

// What an entry's row shows, worked out by the view when the row is made.
struct AuditRowLook {
    QString id;
    QString actorName;
    std::vector<AuditPart> parts;
    QString time;
    std::vector<AuditDetail> details;
    bool open = false;
    bool system = false;
    // The phone shell's arrangement: a larger face, the time under the sentence, a border between rows.
    bool phone = false;
    ui::AvatarSpec face;
    // The pinned message of a message detail: none while it loads, empty when it is gone.
    std::optional<QString> pinned;
    QString messageLabel;
    QString messageGone;
    QPointer<QWidget> requester;  // repainted when the face's picture arrives
};

constexpr int kRightInset = 16;
constexpr int kSide = 6;
constexpr int kFace = 28;
constexpr int kPhoneFace = 36;
constexpr int kDetailIndent = 50;
constexpr int kPhoneDetailIndent = 64;
constexpr int kLabelColumn = 92;

// One entry: face, sentence, time and, with details, a caret; unfolded, the details box under it.
class AuditRowItem final : public ui::ListItem {
public:
    explicit AuditRowItem(AuditRowLook look) : look_(std::move(look)) {}

    int layout(int width) override {
        const int inner = std::max(120, width - kRightInset);
        const QFont sentenceFont = ui::fontFor(ui::TextStyle::of(14));
        const QSizeF timeSize = ui::measureText(look_.time, timeStyle(), 0);
        const int face = look_.phone ? kPhoneFace : kFace;
        const qreal timeWidth = timeSize.width();
        qreal right = inner - kSide;
        if (!look_.details.empty()) {
            caret_ = QRectF(right - 14, 0, 14, 14);
            right -= 14 + 12;
        } else {
            caret_ = {};
        }
        if (!look_.phone) {
            timeBox_ = QRectF(right - timeWidth, 0, timeWidth, timeSize.height());
            right -= timeWidth + 12;
        }
        const qreal left = kSide + face + 12;
        QString text = look_.actorName + QLatin1Char(' ');
        QList<QTextLayout::FormatRange> formats;
        QTextCharFormat name;
        QFont nameFont = sentenceFont;
        nameFont.setWeight(QFont::Medium);
        name.setFont(nameFont);
        formats.append({0, static_cast<int>(look_.actorName.size()), name});
        objects_.clear();
        for (const AuditPart& part : look_.parts) {
            if (part.object)
                objects_.push_back({static_cast<int>(text.size()), static_cast<int>(part.text.size())});
            text += part.text;
        }
        plainRanges_ = formats;
        sentence_ = layText(text, sentenceFont, std::max<qreal>(40, right - left), look_.phone ? 4 : 2,
                            QPointF(left, 0), formats);
        int topHeight = 0;
        if (look_.phone) {
            // The sentence with the time under it, the face beside their first line.
            const qreal pad = 10;
            sentence_.at.setY(pad);
            timeBox_ = QRectF(left, pad + sentence_.height + 2, timeWidth, timeSize.height());
            topHeight = std::max(static_cast<int>(pad) * 2 + face,
                                 static_cast<int>(std::ceil(timeBox_.bottom() + pad)));
            faceBox_ = QRectF(kSide, pad, face, face);
        } else {
            const qreal lineTop = 6;
            topHeight = std::max(48, static_cast<int>(std::ceil(sentence_.height + 2 * lineTop)));
            sentence_.at.setY((topHeight - sentence_.height) / 2);
            timeBox_.moveTop((topHeight - timeBox_.height()) / 2);
            faceBox_ = QRectF(kSide, (topHeight - face) / 2.0, face, face);
        }
        caret_.moveTop((topHeight - caret_.height()) / 2);
        top_ = topHeight;
        lines_.clear();
        panel_ = {};
        int height = topHeight;
        if (look_.open) {
            const qreal panelLeft = kSide + (look_.phone ? kPhoneDetailIndent : kDetailIndent);
            const qreal panelWidth = std::max<qreal>(80, inner - kSide - panelLeft);
            const qreal textWidth = panelWidth - 24;
            qreal y = height + 8;
            const QFont detailFont = ui::fontFor(ui::TextStyle::of(13));
            const QFont labelFont = ui::fontFor(ui::TextStyle::of(12.5));
            for (const AuditDetail& d : look_.details) {
                DetailLine line;
                line.kind = d.kind;
                const qreal x = panelLeft + 12;
                switch (d.kind) {
                    case AuditDetailKind::added:
                    case AuditDetailKind::removed: {
                        const bool added = d.kind == AuditDetailKind::added;
                        line.value = layText((added ? QStringLiteral("+ ") : QStringLiteral("− ")) + d.text,
                                             detailFont, textWidth, 0, QPointF(x, y));
                        break;
                    }
                    case AuditDetailKind::change:
                    case AuditDetailKind::note:
                        line.label = layText(d.label.value_or(QString()), labelFont, kLabelColumn - 4, 0,
                                             QPointF(x, y));
                        line.value = layText(d.text, detailFont, textWidth - kLabelColumn, 0,
                                             QPointF(x + kLabelColumn, y));
                        break;
                    case AuditDetailKind::message:
                        line.label =
                            layText(look_.messageLabel, labelFont, kLabelColumn - 4, 0, QPointF(x, y));
                        line.muted = look_.pinned && look_.pinned->isEmpty();
                        line.value = layText(!look_.pinned             ? QStringLiteral("…")
                                             : look_.pinned->isEmpty() ? look_.messageGone
                                                                       : *look_.pinned,
                                             detailFont, textWidth - kLabelColumn, look_.pinned ? 4 : 1,
                                             QPointF(x + kLabelColumn, y));
                        line.muted = line.muted || !look_.pinned;
                        break;
                }
                const qreal h = std::max(line.value.height, line.label.layout ? line.label.height : 0.0);
                line.box = QRectF(x, y, textWidth, h).toAlignedRect();
                y += h + 4;
                lines_.push_back(std::move(line));
            }
            y += 8 - 4;  // the box's bottom inset instead of the last gap
            panel_ = QRectF(panelLeft, height, panelWidth, y - height).toAlignedRect();
            height = panel_.bottom() + 1 + 10;
        }
        if (look_.phone) height += 1;  // the border under the row
        width_ = width;
        height_ = height;
        return height;
    }

    void paint(QPainter& p, const QRect& rect, const ui::ItemState& state, const ui::Tokens& t) override {
        (void)rect;
        const int inner = std::max(120, width_ - kRightInset);
        if (look_.open || (state.hovered && !look_.details.empty())) {
            QColor tint = ui::inkOf(t, ui::Ink::n800);
            tint.setAlphaF(look_.open ? 0.35 : 0.2);
            p.fillRect(QRect(0, 0, inner, height_), tint);
        }
        if (look_.system) {
            paintSystemDisc(p, faceBox_, t);
        } else {
            const int pixels =
                static_cast<int>(std::ceil(faceBox_.width() * p.device()->devicePixelRatioF()));
            const QImage picture =
                look_.face.imageUrl.isEmpty()
                    ? QImage()
                    : ui::paintedAvatarPicture(look_.face.imageUrl, pixels, look_.requester);
            ui::paintLetterAvatar(p, faceBox_, look_.face, t, false, picture);
        }
        // The sentence: the actor's name and the slots in the text colour, the rest in the plain one.
        // (Colours go in at drawing: new formats on the layout would undo its lines.)
        QTextCharFormat strong;
        strong.setForeground(ui::inkOf(t, ui::Ink::text));
        QList<QTextLayout::FormatRange> colours{{0, plainRanges_.front().length, strong}};
        for (const auto& [start, length] : objects_) colours.append({start, length, strong});
        p.setPen(ui::inkOf(t, ui::Ink::n300));
        sentence_.layout->draw(&p, sentence_.at, colours);
        p.setPen(ui::inkOf(t, ui::Ink::n500));
        ui::paintText(p, timeBox_, look_.time, timeStyle(), ui::inkOf(t, ui::Ink::n500));
        if (!look_.details.empty())
            ui::paintAppIcon(p, caret_, look_.open ? ui::AppIconName::caretUp : ui::AppIconName::caretDown,
                             14, ui::inkOf(t, ui::Ink::n400));
        if (look_.phone) p.fillRect(QRect(0, height_ - 1, inner, 1), t.divider);
        if (!look_.open) return;
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ui::inkOf(t, ui::Ink::n700), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(panel_).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.restore();
        for (const DetailLine& line : lines_) {
            QColor ink = ui::inkOf(t, ui::Ink::text);
            if (line.kind == AuditDetailKind::added) ink = QColor(0x3b, 0xa5, 0x5d);
            if (line.kind == AuditDetailKind::removed) ink = ui::inkOf(t, ui::Ink::danger);
            if (line.muted) ink = ui::inkOf(t, ui::Ink::n500);
            if (line.label.layout) {
                p.setPen(ui::inkOf(t, ui::Ink::n500));
                line.label.layout->draw(&p, line.label.at);
            }
            p.setPen(ink);
            line.value.layout->draw(&p, line.value.at);
        }
    }

    ui::ItemHit hitTest(QPoint) const override {
        ui::ItemHit hit;
        if (!look_.details.empty()) hit.cursor = Qt::PointingHandCursor;
        return hit;
    }

    QString accessibleName() const override {
        QString spoken = look_.actorName + QLatin1Char(' ');
        for (const AuditPart& part : look_.parts) spoken += part.text;
        return spoken;
    }

    std::vector<Part> parts() const override {
        std::vector<Part> out;
        out.push_back({QStringLiteral("audit-sentence:") + look_.id, boxOf(sentence_), sentence_.text});
        out.push_back({QStringLiteral("audit-time:") + look_.id, timeBox_.toAlignedRect(), look_.time});
        if (look_.system) out.push_back({QStringLiteral("audit-system-disc"), faceBox_.toAlignedRect(), {}});
        if (!look_.details.empty())
            out.push_back({QStringLiteral("audit-caret:") + look_.id, caret_.toAlignedRect(), {}});
        if (look_.open) {
            QStringList texts;
            for (const DetailLine& line : lines_) {
                const QString one = line.label.layout && !line.label.text.isEmpty()
                                        ? line.label.text + QLatin1Char(' ') + line.value.text
                                        : line.value.text;
                texts << one;
                if (line.kind == AuditDetailKind::message)
                    out.push_back({QStringLiteral("audit-pinned:") + look_.id, line.box, line.value.text});
            }
            out.push_back(
                {QStringLiteral("audit-details:") + look_.id, panel_, texts.join(QLatin1Char('\n'))});
        }
        return out;
    }

    int accessibleRole() const override {
        return look_.details.empty() ? ListItem::accessibleRole() : QAccessible::Button;
    }

private:
    struct DetailLine {
        AuditDetailKind kind = AuditDetailKind::note;
        Laid label;
        Laid value;
        QRect box;
        bool muted = false;
    };
    AuditRowLook look_;
    Laid sentence_;
    QList<QTextLayout::FormatRange> plainRanges_;
    std::vector<std::pair<int, int>> objects_;
    QRectF faceBox_, timeBox_, caret_;
    QRect panel_;
    std::vector<DetailLine> lines_;
    int top_ = 0;
    int width_ = 0;
    int height_ = 0;
};

// A line of text alone in a row: a day's head, the end of the log, the loading row.
class AuditTextItem final : public ui::ListItem {
public:
    enum class Kind { day, end, loading };
    AuditTextItem(Kind kind, QString text, bool first) : kind_(kind), text_(std::move(text)), first_(first) {}

    int layout(int width) override {
        const int inner = std::max(120, width - kRightInset);
        switch (kind_) {
            case Kind::day: {
                font_ = ui::fontFor(ui::TextStyle::of(10, 600));
                font_.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
                const int top = first_ ? 0 : 14;
                laid_ = layText(text_.toUpper(), font_, inner, 1, QPointF(0, top));
                height_ = top + static_cast<int>(std::ceil(std::max<qreal>(laid_.height, 13))) + 6;
                break;
            }
            case Kind::end: {
                font_ = ui::fontFor(ui::TextStyle::of(12));
                laid_ = layText(text_, font_, inner, 0, QPointF(0, 12));
                const qreal w = boxOf(laid_).width();
                laid_.at.setX((inner - w) / 2);
                height_ = static_cast<int>(std::ceil(laid_.height)) + 24;
                break;
            }
            case Kind::loading: {
                font_ = ui::fontFor(ui::TextStyle::of(14));
                laid_ = layText(text_, font_, inner, 1, QPointF(0, 0));
                const qreal w = boxOf(laid_).width();
                laid_.at = QPointF((inner - w) / 2, (48 - laid_.height) / 2);
                height_ = 48;
                break;
            }
        }
        return height_;
    }
    void paint(QPainter& p, const QRect&, const ui::ItemState&, const ui::Tokens& t) override {
        p.setPen(ui::inkOf(t, ui::Ink::n500));
        laid_.layout->draw(&p, laid_.at);
    }
    QString accessibleName() const override { return text_; }
    int accessibleRole() const override { return QAccessible::StaticText; }
    std::vector<Part> parts() const override {
        const char* key = kind_ == Kind::day   ? "audit-day"
                          : kind_ == Kind::end ? "audit-end"
                                               : "audit-loading";
        return {{QString::fromLatin1(key), boxOf(laid_), text_}};
    }

private:
    Kind kind_;
    QString text_;
    bool first_;
    QFont font_;
    Laid laid_;
    int height_ = 0;
};

ui::Avatar* faceOf(const QString& name, const QString& userId, const QString& url, int size) {
    ui::AvatarSpec look;
    look.imageUrl = url;
    look.name = name;
    look.userId = userId;
    look.size = size;
    return new ui::Avatar(look);
}

ui::TextBox* muted(const QString& text, qreal size, const QString& key = {}) {
    auto* box = new ui::TextBox(text, ui::TextStyle::of(size).ink(ui::Ink::n500));
    if (!key.isEmpty()) box->setObjectName(key);
    return box;
}

}  // namespace

// The list's keys: a day's head before the first entry of each day, the entries, then the end or the
// loading row.
class AuditListSource final : public ui::VirtualListSource {
public:
    std::vector<QString> keys;
    std::unordered_map<QString, std::size_t> index;
    std::function<std::unique_ptr<ui::ListItem>(const QString&)> make;

    void set(std::vector<QString> next) {
        keys = std::move(next);
        index.clear();
        index.reserve(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) index.emplace(keys[i], i);
    }
    std::size_t count() const override { return keys.size(); }
    QString keyAt(std::size_t i) const override { return keys[i]; }
    std::optional<std::size_t> indexOf(const QString& key) const override {
        const auto it = index.find(key);
        if (it == index.end()) return std::nullopt;
        return it->second;
    }
    std::unique_ptr<ui::ListItem> makeItem(const QString& key) override { return make(key); }
    int estimatedHeightAt(std::size_t i) const override {
        return keys[i].startsWith(u"audit-day:") ? 33 : 48;
    }
};

RoleAuditView::RoleAuditView(QString serverId, QWidget* parent)
    : Screen(parent), serverId_(std::move(serverId)) {
    setObjectName(QStringLiteral("role-audit"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    filters_ = new QWidget;
    filters_->setObjectName(QStringLiteral("audit-filters"));
    filtersColumn_ = new QVBoxLayout(filters_);
    const bool phone = platform::isMobileShell(parent);
    filtersColumn_->setContentsMargins(0, phone ? 8 : 0, 16, 0);
    column_->addWidget(filters_);
    failedLine_ = new QWidget;
    auto* failedColumn = new QVBoxLayout(failedLine_);
    failedColumn->setContentsMargins(0, 8, 0, 0);
    auto* failedText = ui::makeModalErrorText(QString());
    failedText->setObjectName(QStringLiteral("audit-page-failed"));
    failedColumn->addWidget(failedText);
    column_->addWidget(failedLine_);
    column_->addSpacing(phone ? 8 : 18);
    body_ = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body_);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    column_->addWidget(body_, 1);
    other_ = new QWidget;
    otherColumn_ = new QVBoxLayout(other_);
    otherColumn_->setContentsMargins(0, 0, 0, 0);
    otherColumn_->setSpacing(0);
    bodyColumn->addWidget(other_, 1);

    source_ = std::make_unique<AuditListSource>();
    source_->make = [this](const QString& key) { return makeItem(key); };
    list_ = new ui::VirtualList;
    list_->setObjectName(QStringLiteral("audit-list"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSource(source_.get());
    list_->onActivated = [this](const QString& key) { toggle(key); };
    list_->hide();
    bodyColumn->addWidget(list_, 1);
    QPointer<RoleAuditView> self(this);
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [self] {
        if (self) self->maybeMore(true);
    });
    connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [self] {
        if (self) self->maybeMore(false);
    });

    watch(i18n::translatorProvider);
    watch(servers::activeServerDetailProvider);
    watch(serverAuditLogProvider(serverId_));
    watch(state::select(preferences::settingsControllerProvider,
                        [](const preferences::SettingsState& s) { return s.localNicknames; }));
    refresh();
}

RoleAuditView::~RoleAuditView() {
    // The list goes before its source.
    delete list_;
    list_ = nullptr;
}

QString RoleAuditView::personName(const std::optional<QString>& userId) const {
    const i18n::Translator tr = read(i18n::translatorProvider);
    if (!userId) return tr.t("audit.system");
    const ServerAuditState& log = read(serverAuditLogProvider(serverId_));
    const auto known = log.users.find(*userId);
    const QString fallback = known == log.users.end() ? *userId : QString(known->second.displayName);
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    const contracts::ServerDetailPayload* here = detail && detail->id == serverId_ ? detail.get() : nullptr;
    return invitePersonName(*userId, fallback, read(preferences::settingsControllerProvider).localNicknames,
                            here);
}

void RoleAuditView::refresh() {
    const ServerAuditState log = read(serverAuditLogProvider(serverId_));
    const bool filtered = log.group || log.actorId;
    filters_->setVisible(!(log.loaded && !log.failed && !filtered && log.entries.empty()));
    failedLine_->setVisible(log.failed && !log.entries.empty());
    if (auto* text = failedLine_->findChild<ui::TextBox*>(QStringLiteral("audit-page-failed")))
        text->setText(read(i18n::translatorProvider).t("audit.loadFailed"));
    fillFilters();
    fillBody();
    QPointer<RoleAuditView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->maybeMore(false);
    });
}

void RoleAuditView::maybeMore(bool fromScroll) {
    if (!list_ || !list_->isVisible()) return;
    QScrollBar* bar = list_->verticalScrollBar();
    if (bar->maximum() - bar->value() >= 240) return;
    const ServerAuditState& log = read(serverAuditLogProvider(serverId_));
    if (!fromScroll && log.failed) return;
    state::spawnFor(this)(container().read(serverAuditLogProvider(serverId_).notifier()).loadMore(),
                          QStringLiteral("invites audit.more"));
}

void RoleAuditView::refilter(std::function<QCoro::Task<>()> action) {
    if (list_->isVisible() && source_->count() > 0) list_->scrollTo(source_->keyAt(0));
    state::spawnFor(this)(action(), QStringLiteral("invites audit.filter"));
}

void RoleAuditView::fillFilters() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const ServerAuditState& log = read(serverAuditLogProvider(serverId_));
    const QString groupLabel =
        log.group ? tr.t(QStringLiteral("audit.group.") + *log.group) : tr.t("audit.filterAll");
    const QString actorLabel = !log.actorId                                      ? tr.t("audit.actorAll")
                               : *log.actorId == QLatin1String(auditSystemActor) ? tr.t("audit.system")
                                                                                 : personName(log.actorId);
    const bool filtered = log.group || log.actorId;
    const QString key =
        groupLabel + QLatin1Char('|') + actorLabel + QLatin1Char('|') + QString::number(filtered);
    if (key == shownFilters_) return;
    shownFilters_ = key;
    emptyLayout(filtersColumn_);
    QPointer<RoleAuditView> self(this);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // The phone shell has pill-shaped chips without the labels beside them.
    const bool phone = platform::isMobileShell(this);
    const auto field = [&](const char* labelKey, const QString& shown, const QString& objectName, int width,
                           QWidget* leading, std::function<void(QRectF)> open) {
        auto* button = new ui::ChromeButton;
        button->setObjectName(objectName);
        if (phone) {
            button->setFixedHeight(36);
            button->setMaximumWidth(width);
            button->setCircle(true);
        } else {
            row->addWidget(muted(tr.t(labelKey), 13), 0, Qt::AlignVCenter);
            button->setFixedSize(width, 34);
        }
        button->setBorderColor(ui::inkOf(ui::envOf(this).tokens(), ui::Ink::n700));
        QHBoxLayout* inside = button->contentLayout();
        inside->setContentsMargins(10, 0, 8, 0);
        inside->setSpacing(8);
        if (leading) inside->addWidget(leading, 0, Qt::AlignVCenter);
        inside->addWidget(new ui::TextBox(shown, ui::TextStyle::of(13.5).ink(ui::Ink::text).lines(1)), 1,
                          Qt::AlignVCenter);
        auto* caret = new ui::AppIcon(ui::AppIconName::caretDown, 14);
        caret->setInk(ui::Ink::n400);
        caret->setFixedSize(14, 14);
        inside->addWidget(caret, 0, Qt::AlignVCenter);
        QPointer<ui::ChromeButton> at(button);
        button->setOnTap([at, open] {
            if (at) open(QRectF(at->mapToGlobal(QPoint(0, 0)), at->size()));
        });
        row->addWidget(button, 0, Qt::AlignVCenter);
        row->addSpacing(8);
    };
    field("audit.filterLabel", groupLabel, QStringLiteral("audit-filter"), 240, nullptr,
          [self](QRectF anchor) {
              if (self) {
                  const state::Owner owner(self.data());
                  state::spawnFor(owner)(pickGroup(self, anchor), QStringLiteral("invites audit.group"));
              }
          });
    QWidget* face = nullptr;
    if (log.actorId && *log.actorId == QLatin1String(auditSystemActor)) {
        face = new SystemDisc(20);
    } else if (log.actorId) {
        const auto known = log.users.find(*log.actorId);
        if (known != log.users.end())
            face = faceOf(actorLabel, known->first,
                          net::mediaObjectUrlIn(container(), known->second.avatarId), 20);
    }
    field("audit.actorLabel", actorLabel, QStringLiteral("audit-actor"), 200, face, [self](QRectF anchor) {
        if (self) {
            const state::Owner owner(self.data());
            state::spawnFor(owner)(pickActor(self, anchor), QStringLiteral("invites audit.actor"));
        }
    });
    if (filtered) {
        ui::AppButton::Options options;
        options.kind = ui::AppButtonKind::text;
        options.size = ui::AppButtonSize::compact;
        auto* reset = new ui::AppButton(
            tr.t("audit.reset"),
            [self] {
                if (!self) return;
                self->refilter([self]() -> QCoro::Task<> {
                    return self->container().read(serverAuditLogProvider(self->serverId_).notifier()).reset();
                });
            },
            options);
        reset->setObjectName(QStringLiteral("audit-reset"));
        row->addWidget(reset, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    filtersColumn_->addLayout(row);
}

QCoro::Task<> RoleAuditView::pickGroup(QPointer<RoleAuditView> self, QRectF anchor) {
    if (!self) co_return;
    const i18n::Translator tr = self->read(i18n::translatorProvider);
    const std::optional<QString> current = self->read(serverAuditLogProvider(self->serverId_)).group;
    ui::MenuRows rows = [tr, current](ui::Layer& menu) {
        std::vector<QWidget*> out;
        ui::MenuItem all{
            .label = tr.t("audit.filterAll"), .checked = !current, .key = QStringLiteral("audit-group:all")};
        all.onTap = [&menu] { menu.close(QString()); };
        out.push_back(ui::contextMenuItem(all));
        for (const char* group : auditGroups) {
            const QString name = QString::fromLatin1(group);
            ui::MenuItem item{.label = tr.t(QStringLiteral("audit.group.") + name),
                              .checked = current == name,
                              .key = QStringLiteral("audit-group:") + name};
            item.onTap = [&menu, name] { menu.close(name); };
            out.push_back(ui::contextMenuItem(item));
        }
        return out;
    };
    ui::MenuOptions options;
    options.anchorRect = anchor;
    options.align = ui::AnchoredAlign::start;
    options.width = 240;
    options.sheetTitle = tr.t("audit.filterLabel");
    auto shown = ui::showAdaptiveMenu<QString>(self, std::move(rows), options);
    const std::optional<QString> picked = co_await std::move(shown);
    if (!self || !picked) co_return;
    const std::optional<QString> group = picked->isEmpty() ? std::nullopt : std::optional<QString>(*picked);
    QPointer<RoleAuditView> view = self;
    self->refilter([view, group]() -> QCoro::Task<> {
        return view->container().read(serverAuditLogProvider(view->serverId_).notifier()).setGroup(group);
    });
}

QCoro::Task<> RoleAuditView::pickActor(QPointer<RoleAuditView> self, QRectF anchor) {
    if (!self) co_return;
    const i18n::Translator tr = self->read(i18n::translatorProvider);
    const ServerAuditState log = self->read(serverAuditLogProvider(self->serverId_));
    struct Person {
        QString id;
        QString name;
        QString url;
    };
    std::vector<Person> people;
    for (const auto& u : log.actors)
        people.push_back(
            {u.id, self->personName(u.id), net::mediaObjectUrlIn(self->container(), u.avatarId)});
    const std::optional<QString> current = log.actorId;
    ui::MenuRows rows = [tr, people, current](ui::Layer& menu) {
        auto* picker = new QWidget;
        auto* col = new QVBoxLayout(picker);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(2);
        // The kit's field, drawn as the client's other fields are; what is typed narrows the list.
        ui::InputGroup::Options searchOptions;
        searchOptions.hint = tr.t("search");
        searchOptions.leading = ui::AppIconName::search;
        searchOptions.fontSize = 13;
        searchOptions.minHeight = 34;
        auto* searchBox = new ui::InputGroup(QString(), searchOptions);
        auto* search = qobject_cast<QLineEdit*>(searchBox->field());
        search->setObjectName(QStringLiteral("audit-actor-search"));
        col->addWidget(searchBox);
        col->addSpacing(4);
        auto* list = new QWidget;
        auto* listColumn = new QVBoxLayout(list);
        listColumn->setContentsMargins(0, 0, 0, 0);
        listColumn->setSpacing(0);
        col->addWidget(list);
        // A narrowed list keeps to the top of the picker.
        col->addStretch(1);
        ui::Layer* layer = &menu;
        const auto fill = [=](const QString& typed) {
            emptyLayout(listColumn);
            const QString query = typed.trimmed().toLower();
            if (query.isEmpty()) {
                ui::MenuItem all{.label = tr.t("audit.actorAll"),
                                 .checked = !current,
                                 .key = QStringLiteral("audit-actor:all")};
                all.onTap = [layer] { layer->close(QString()); };
                listColumn->addWidget(ui::contextMenuItem(all));
            }
            bool any = false;
            for (const Person& p : people) {
                if (!p.name.toLower().contains(query)) continue;
                any = true;
                ui::MenuItem item{.label = p.name,
                                  .leading = faceOf(p.name, p.id, p.url, 20),
                                  .checked = current == p.id,
                                  .key = QStringLiteral("audit-actor:") + p.id};
                const QString id = p.id;
                item.onTap = [layer, id] { layer->close(id); };
                listColumn->addWidget(ui::contextMenuItem(item));
            }
            const bool systemMatches = query.isEmpty() || tr.t("audit.system").toLower().contains(query);
            if (systemMatches) {
                ui::MenuItem system{.label = tr.t("audit.system"),
                                    .leading = new SystemDisc(20),
                                    .checked = current == QLatin1String(auditSystemActor),
                                    .key = QStringLiteral("audit-actor:system")};
                system.onTap = [layer] { layer->close(QString::fromLatin1(auditSystemActor)); };
                listColumn->addWidget(ui::contextMenuItem(system));
            }
            if (!any && !query.isEmpty() && !systemMatches)
                listColumn->addWidget(
                    muted(tr.t("audit.filteredTitle"), 13, QStringLiteral("audit-actor-none")));
        };
        fill(QString());
        QObject::connect(search, &QLineEdit::textChanged, picker, fill);
        QTimer::singleShot(0, search, [search] { search->setFocus(Qt::OtherFocusReason); });
        return std::vector<QWidget*>{picker};
    };
    ui::MenuOptions options;
    options.anchorRect = anchor;
    options.align = ui::AnchoredAlign::start;
    options.width = 240;
    options.requestFocus = false;
    options.sheetTitle = tr.t("audit.actorLabel");
    auto shown = ui::showAdaptiveMenu<QString>(self, std::move(rows), options);
    const std::optional<QString> picked = co_await std::move(shown);
    if (!self || !picked) co_return;
    const std::optional<QString> actor = picked->isEmpty() ? std::nullopt : std::optional<QString>(*picked);
    QPointer<RoleAuditView> view = self;
    self->refilter([view, actor]() -> QCoro::Task<> {
        return view->container().read(serverAuditLogProvider(view->serverId_).notifier()).setActor(actor);
    });
}

void RoleAuditView::fillBody() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const ServerAuditState log = read(serverAuditLogProvider(serverId_));
    const bool filtered = log.group || log.actorId;
    QString key;
    if (log.loading && !log.loaded)
        key = QStringLiteral("loading");
    else if (log.entries.empty() && log.failed)
        key = QStringLiteral("failed");
    else if (log.entries.empty())
        key = filtered ? QStringLiteral("filtered") : QStringLiteral("empty");
    else
        key = QStringLiteral("list");
    const QString full = key + tr.language();
    if (key == u"list") return fillList(full);
    if (full == shownBody_) return;
    shownBody_ = full;
    list_->hide();
    other_->show();
    emptyLayout(otherColumn_);
    QVBoxLayout* bodyColumn = otherColumn_;
    QPointer<RoleAuditView> self(this);
    const auto blank = [&](const QString& text) {
        auto* box = muted(text, 14);
        box->setObjectName(QStringLiteral("audit-blank"));
        bodyColumn->addWidget(box, 0, Qt::AlignHCenter | Qt::AlignTop);
        bodyColumn->addStretch(1);
    };
    const auto emptyState = [&](const char* objectName, ui::AppIconName icon, const char* title,
                                const char* text, bool reset) {
        auto* box = new QWidget;
        box->setObjectName(QString::fromLatin1(objectName));
        auto* col = new QVBoxLayout(box);
        col->setContentsMargins(0, 40, 0, 0);
        col->setSpacing(8);
        auto* glyph = new ui::AppIcon(icon, 40);
        glyph->setInk(ui::Ink::n500);
        glyph->setFixedSize(40, 40);
        col->addWidget(glyph, 0, Qt::AlignHCenter);
        col->addWidget(new ui::TextBox(tr.t(title), ui::TextStyle::of(16, 600).ink(ui::Ink::text)), 0,
                       Qt::AlignHCenter);
        col->addWidget(muted(tr.t(text), 13.5), 0, Qt::AlignHCenter);
        if (reset) {
            ui::AppButton::Options options;
            options.kind = ui::AppButtonKind::outline;
            options.size = ui::AppButtonSize::medium;
            auto* button = new ui::AppButton(
                tr.t("audit.resetAll"),
                [self] {
                    if (!self) return;
                    self->refilter([self]() -> QCoro::Task<> {
                        return self->container()
                            .read(serverAuditLogProvider(self->serverId_).notifier())
                            .reset();
                    });
                },
                options);
            button->setObjectName(QStringLiteral("audit-reset-all"));
            col->addSpacing(6);
            col->addWidget(button, 0, Qt::AlignHCenter);
        }
        bodyColumn->addWidget(box);
        bodyColumn->addStretch(1);
    };
    if (key == u"loading") return blank(tr.t("common.loading"));
    if (key == u"failed") return blank(tr.t("audit.loadFailed"));
    if (key == u"empty")
        return emptyState("audit-empty", ui::AppIconName::scroll, "audit.emptyTitle", "audit.emptyText",
                          false);
    if (key == u"filtered")
        return emptyState("audit-filtered-empty", ui::AppIconName::funnel, "audit.filteredTitle",
                          "audit.filteredText", true);
}

void RoleAuditView::fillList(const QString& shown) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const ServerAuditState log = read(serverAuditLogProvider(serverId_));
    // Each key with what it shows: a row made again only when that changed.
    std::vector<QString> keys;
    std::unordered_map<QString, QString> looks;
    keys.reserve(log.entries.size() + log.entries.size() / 8 + 2);
    looks.reserve(keys.capacity());
    const QDateTime now = QDateTime::currentDateTime();
    std::optional<QString> lastDay;
    for (const ServerAuditEntryPayload& entry : log.entries) {
        const QString day = auditDayLabel(tr, auditLocalTime(entry), now);
        if (!lastDay || *lastDay != day || day.isEmpty()) {
            const QString dayKey = QStringLiteral("audit-day:") + entry.id;
            keys.push_back(dayKey);
            looks.emplace(dayKey, day + QLatin1Char('|') + QString::number(!lastDay));
        }
        lastDay = day;
        const QString rowKey = QStringLiteral("audit-row:") + entry.id;
        keys.push_back(rowKey);
        QString look = QString::number(unfolded_.contains(entry.id));
        if (const auto known = pinned_.find(entry.id); known != pinned_.end())
            look += known->second.value_or(QStringLiteral("…"));
        looks.emplace(rowKey, look);
    }
    keys.push_back(log.next ? QStringLiteral("audit-loading") : QStringLiteral("audit-end"));
    looks.emplace(keys.back(), QString());

    const bool fresh = shown != shownBody_ || !list_->isVisible();
    state::KeyedChanges<QString> changes;
    if (!fresh) {
        for (const QString& k : source_->keys) {
            if (!looks.contains(k)) changes.removed.push_back(k);
        }
        for (const QString& k : keys) {
            const auto was = shownLooks_.find(k);
            if (was == shownLooks_.end())
                changes.inserted.push_back(k);
            else if (was->second != looks.at(k))
                changes.updated.push_back({k, 1});
        }
    }
    shownBody_ = shown;
    shownLooks_ = std::move(looks);
    source_->set(std::move(keys));
    if (fresh) {
        emptyLayout(otherColumn_);
        other_->hide();
        list_->show();
        list_->reload();
    } else if (!changes.empty()) {
        list_->apply(changes);
    }
}

std::unique_ptr<ui::ListItem> RoleAuditView::makeItem(const QString& key) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    if (key == u"audit-end")
        return std::make_unique<AuditTextItem>(AuditTextItem::Kind::end, tr.t("audit.end"), false);
    if (key == u"audit-loading")
        return std::make_unique<AuditTextItem>(AuditTextItem::Kind::loading, QStringLiteral("…"), false);
    const ServerAuditState& log = read(serverAuditLogProvider(serverId_));
    const bool day = key.startsWith(u"audit-day:");
    const QString id = key.mid(10);  // "audit-day:" and "audit-row:" are as long
    const auto entry = std::find_if(log.entries.begin(), log.entries.end(),
                                    [&id](const ServerAuditEntryPayload& e) { return e.id == id; });
    if (entry == log.entries.end()) return nullptr;
    if (day) {
        const bool first = entry == log.entries.begin();
        return std::make_unique<AuditTextItem>(
            AuditTextItem::Kind::day, auditDayLabel(tr, auditLocalTime(*entry), QDateTime::currentDateTime()),
            first);
    }
    const AuditPersonName name = [this](const std::optional<QString>& who) { return personName(who); };
    const AuditLine line = auditLine(tr, *entry, name);
    AuditRowLook look;
    look.id = entry->id;
    look.actorName = personName(entry->actorId);
    look.parts = fillAuditTemplate(auditTemplate(tr, line.key), line.slots);
    look.time = auditClock(auditLocalTime(*entry));
    look.details = auditDetails(tr, *entry);
    look.open = !look.details.empty() && unfolded_.contains(entry->id);
    look.system = !entry->actorId;
    look.requester = list_->viewport();
    look.phone = platform::isMobileShell(this);
    if (entry->actorId) {
        look.face.name = look.actorName;
        look.face.userId = *entry->actorId;
        look.face.size = look.phone ? kPhoneFace : kFace;
        const auto known = log.users.find(*entry->actorId);
        if (known != log.users.end())
            look.face.imageUrl = net::mediaObjectUrlIn(container(), known->second.avatarId);
    }
    look.messageLabel = tr.t("audit.detail.message");
    look.messageGone = tr.t("audit.detail.messageGone");
    if (look.open) {
        for (const AuditDetail& d : look.details) {
            if (d.kind != AuditDetailKind::message) continue;
            const auto known = pinned_.find(entry->id);
            if (known == pinned_.end()) {
                pinned_[entry->id] = std::nullopt;
                QString conversationId;
                if (entry->changes) {
                    if (const json::Value* v = entry->changes->find(u"conversationId");
                        v && v->json().is_string())
                        conversationId = QString::fromStdString(v->json().get<std::string>());
                }
                state::spawnFor(this)(
                    loadPinned(QPointer<RoleAuditView>(this), entry->id, conversationId, d.text),
                    QStringLiteral("invites audit.pinned"));
            }
            look.pinned = pinned_[entry->id];
        }
    }
    return std::make_unique<AuditRowItem>(std::move(look));
}

void RoleAuditView::toggle(const QString& key) {
    if (!key.startsWith(u"audit-row:")) return;
    const QString id = key.mid(10);
    const ServerAuditState& log = read(serverAuditLogProvider(serverId_));
    const auto entry = std::find_if(log.entries.begin(), log.entries.end(),
                                    [&id](const ServerAuditEntryPayload& e) { return e.id == id; });
    if (entry == log.entries.end() || auditDetails(read(i18n::translatorProvider), *entry).empty()) return;
    if (unfolded_.contains(id))
        unfolded_.remove(id);
    else
        unfolded_.insert(id);
    refresh();
}

QCoro::Task<> RoleAuditView::loadPinned(QPointer<RoleAuditView> self, QString entryId, QString conversationId,
                                        QString messageId) {
    QString text;
    bool ok = false;
    const qulonglong id = messageId.toULongLong(&ok);
    if (self && ok && !conversationId.isEmpty()) {
        try {
            auto history = self->container()
                               .read(net::messageOpsProvider)
                               .getHistory(conversationId, 1, QString::number(id + 1));
            const std::vector<contracts::MessagePayload> found = co_await std::move(history);
            if (!found.empty() && found.front().id == messageId) text = found.front().content;
        } catch (...) {
            text.clear();
        }
    }
    if (!self) co_return;
    self->pinned_[entryId] = text;
    self->refresh();
}

namespace {

// The phone shell's full page of a server's audit log: a header with the way back, the title and the
// server's name, then the log filling the rest.
class ServerAuditPage : public ui::PageLayer {
public:
    ServerAuditPage(QWidget* window, const QString& serverId, const QString& serverName)
        : ui::PageLayer(QStringLiteral("server-audit")) {
        setParent(window);
        setObjectName(QStringLiteral("server-audit"));
        const ui::PhoneInsets insets = ui::phoneInsetsOf(window);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, static_cast<int>(std::round(insets.safeBottom)));
        column->setSpacing(0);
        state::ProviderContainer* graph = ui::envOf(window).container();
        const i18n::Translator tr = graph ? graph->read(i18n::translatorProvider) : i18n::Translator();

        auto* head = new AuditPageHead(this);
        head->setObjectName(QStringLiteral("audit-head"));
        head->setFixedHeight(56);
        auto* row = new QHBoxLayout(head);
        row->setContentsMargins(6, 0, 16, 1);
        row->setSpacing(4);
        auto* back = new ui::ChromeButton(head);
        back->setObjectName(QStringLiteral("audit-back"));
        back->setFixedSize(44, 44);
        back->setCircle(true);
        back->setTooltip(tr.t("common.back"));
        auto* caret = new ui::AppIcon(ui::AppIconName::caretLeft, 20, std::nullopt, back);
        caret->setInk(ui::Ink::text);
        caret->setGeometry(12, 12, 20, 20);
        caret->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPointer<ui::Layer> self(this);
        back->setOnTap([self] {
            if (self) self->close();
        });
        row->addWidget(back, 0, Qt::AlignVCenter);
        auto* titles = new QWidget(head);
        auto* texts = new QVBoxLayout(titles);
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(1);
        auto* title =
            new ui::TextBox(tr.t("role.tabAudit"), ui::TextStyle::of(17, 600).ink(ui::Ink::text).lines(1));
        title->setObjectName(QStringLiteral("audit-title"));
        texts->addWidget(title);
        auto* subtitle = new ui::TextBox(tr.t("audit.screenSubtitle", {{"server", serverName}}),
                                         ui::TextStyle::of(12.5).ink(ui::Ink::n500).lines(1));
        subtitle->setObjectName(QStringLiteral("audit-subtitle"));
        texts->addWidget(subtitle);
        row->addWidget(titles, 1, Qt::AlignVCenter);
        column->addWidget(head);

        // Made inside the window, so that the view finds the account as it is built.
        auto* body = new QWidget(this);
        auto* bodyColumn = new QVBoxLayout(body);
        bodyColumn->setContentsMargins(16, 12, 0, 0);
        bodyColumn->setSpacing(0);
        bodyColumn->addWidget(new RoleAuditView(serverId, body), 1);
        column->addWidget(body, 1);
    }

private:
    // The header's ground with its bottom border.
    class AuditPageHead : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.fillRect(QRect(0, height() - 1, width(), 1), ui::tokensOf(this).divider);
        }
    };
};

}  // namespace

QCoro::Task<> showServerAuditScreen(QWidget* context, QString serverId, QString serverName) {
    if (!context || !context->window()) co_return;
    auto* page = new ServerAuditPage(context->window(), serverId, serverName);
    ui::envOf(context).layers().push(page);
    auto closed = page->result<bool>();
    co_await closed;
}

}  // namespace talemo::invites
