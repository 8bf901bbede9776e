#include "features/control/machines/screens/machines_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/machines/machine_format.h"
#include "features/control/machines/machine_rights.h"
#include "features/control/machines/screens/machine_dialogs.h"
#include "features/control/machines/screens/machine_kit.h"
#include "features/control/machines/screens/machine_page_view.h"
#include "features/control/machines/server_machines.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::control {

namespace {

using contracts::MachinePayload;

// One machine of the table; the whole row opens it. It paints its badge, texts and gauges itself (a table of
// many machines would otherwise hold some fifteen widgets a row); only the revoke button of a machine removed
// on its side is a widget. Laid out again only when what it shows changed.
class MachineRow : public ui::ChromeButton {
public:
    explicit MachineRow(QWidget* parent = nullptr) : ChromeButton(parent) {
        setFixedHeight(kHeight);
        setRadius(0);
        setFeedback(ui::ChromeFeedback::underlay);
        setGroundOf([](const ui::ChromeState& s) -> std::optional<QColor> {
            return s.hovered ? std::optional<QColor>(QColor(128, 128, 128, 0)) : std::nullopt;
        });
    }
    std::function<void(const MachinePayload&)> onRemove;

    void set(const MachinePayload& m, std::int64_t now, const i18n::Translator& tr) {
        const std::int64_t minute = now / 60000;
        if (shown_ && *shown_ == m && minute == minute_ && tr == tr_) return;
        shown_ = m;
        minute_ = minute;
        tr_ = tr;
        id_ = m.id;
        link_ = machineLinkOf(m);
        const contracts::MachineFacts* facts = m.facts ? &*m.facts : nullptr;
        os_ = facts ? std::optional<QString>(facts->os) : std::nullopt;
        name_ = machineOneLine(m.name);
        const bool updating = m.update && m.update->state == QLatin1String("downloading");
        plate_ = updating
                     ? tr.t("machines.updatingTo", {{"to", machineOneLine(m.update->to.value_or(QString()))}})
                     : QString();
        QStringList parts;
        for (const QString& part : {machineOs(facts), machineHardware(facts, tr)})
            if (!part.isEmpty() && part != QStringLiteral("—")) parts << part;
        facts_ = parts.join(QStringLiteral(" · "));
        const contracts::MachineSample* sample = m.online && m.last ? &*m.last : nullptr;
        gauges_ = 0;
        words_.clear();
        if (link_ == MachineLink::removed) {
            words_ = tr.t("machines.removedOnMachine");
        } else if (link_ == MachineLink::offline) {
            const auto seen = machineTimeMs(m.lastSeenAt);
            words_ = seen
                         ? tr.t("machines.offlineSince", {{"span", machineAwaySpan((now - *seen) / 1000, tr)},
                                                          {"time", machineClock(*seen, now)}})
                         : tr.t("machines.neverLinked");
        } else if (!sample) {
            words_ = tr.t("machines.noData");
        } else {
            const double cpu = sample->cpu.toDouble();
            loads_[0] = {
                cpu, machineNumber(cpu, tr) + QStringLiteral(" %"),
                tr.t("machines.load",
                     {{"n", sample->load1 ? machineNumber(sample->load1->toDouble(), tr) : QString()}})};
            const double used = sample->memUsed.toDouble();
            const double total = sample->memTotal.toDouble();
            const double share = machineShare(used, total);
            const double unit = machineUnitOf(total);
            loads_[1] = {share, machineNumber(share, tr) + QStringLiteral(" %"),
                         tr.t("machines.usedOf",
                              {{"used", machineBytesIn(used, unit, tr)},
                               {"total", machineUnitText(unit, machineBytesIn(total, unit, tr), tr)}})};
            gauges_ = 2;
            if (const auto* disk = machineMainDisk(sample)) {
                const double dshare = machineShare(disk->used.toDouble(), disk->total.toDouble());
                loads_[2] = {
                    dshare, machineNumber(dshare, tr) + QStringLiteral(" %"),
                    tr.t("machines.diskFree",
                         {{"size", machineBytes(disk->total.toDouble() - disk->used.toDouble(), tr)}})};
                gauges_ = 3;
            } else {
                words_ = tr.t("machines.noData");
            }
        }
        if (link_ == MachineLink::removed && !revoke_) {
            revoke_ = new ui::AppButton(
                {}, nullptr, machineButton(ui::AppButtonKind::outline, ui::AppButtonSize::compact), this);
            revoke_->setOnTap([this] {
                if (onRemove && shown_) onRemove(*shown_);
            });
        }
        if (revoke_) {
            revoke_->setObjectName(QStringLiteral("machine-row-revoke:") + m.id);
            revoke_->setLabel(tr.t("machines.revokeShort"));
            revoke_->setVisible(link_ == MachineLink::removed);
        }
        place();
        update();
        ++updates;
    }
    int updates = 0;

    // What the row shows by key, with each piece's place in the row.
    std::vector<MachineRowPart> parts() const {
        std::vector<MachineRowPart> out;
        if (!plate_.isEmpty())
            out.push_back({QStringLiteral("machine-updating:") + id_, plateBox_.toAlignedRect(), plate_});
        if (!words_.isEmpty())
            out.push_back({QStringLiteral("machine-state:") + id_, wordsBox_.toAlignedRect(), words_});
        static const char* const loadKeys[] = {
            "machine-load-cpu:", "machine-load-memory:", "machine-load-disk:"};
        for (int i = 0; i < gauges_; ++i)
            out.push_back({QLatin1String(loadKeys[i]) + id_, loadBox(i).toAlignedRect(),
                           loads_[i].label + QLatin1Char(' ') + loads_[i].sub});
        return out;
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        ChromeButton::resizeEvent(e);
        place();
    }
    void paintEvent(QPaintEvent* e) override {
        const ui::Tokens& t = ui::tokensOf(this);
        {
            QPainter p(this);
            if (state().hovered) p.fillRect(rect(), ui::tint(t.text, 0.035));
        }
        ChromeButton::paintEvent(e);
        QPainter p(this);
        paintMachineBadge(p, QPointF(kLeft, (kHeight - kBadge - 2) / 2.0), kBadge, os_, link_,
                          QColor::fromRgba(t.surface.rgba()), t);
        ui::paintText(p, nameBox_, name_, nameStyle(), t.step(200));
        if (!plate_.isEmpty())
            paintMachinePlate(p, plateBox_, plate_, t.afk, false, ui::AppIconName::arrowsClockwise, t);
        if (!facts_.isEmpty()) ui::paintText(p, factsBox_, facts_, factsStyle(), ui::inkOf(t, ui::Ink::n400));
        if (link_ != MachineLink::online) {
            const bool removed = link_ == MachineLink::removed;
            ui::paintAppIcon(p, QRectF(stateLeft(), (kHeight - 16) / 2.0, 16, 16),
                             removed ? ui::AppIconName::warning : ui::AppIconName::plugs, 16,
                             removed ? t.afk : t.step(400));
        }
        if (!words_.isEmpty()) ui::paintText(p, wordsBox_, words_, wordsStyle(), ui::inkOf(t, ui::Ink::n400));
        for (int i = 0; i < gauges_; ++i) {
            const QRectF box = loadBox(i);
            paintMachineBar(p, QRectF(box.x(), box.y() + 5, 72, 6), loads_[i].percent, t);
            const qreal x = box.x() + 82;
            ui::paintText(p, QRectF(x, box.y(), box.right() - x, labelH_), loads_[i].label, labelStyle(),
                          ui::inkOf(t, ui::Ink::n100));
            ui::paintText(p, QRectF(x, box.y() + labelH_ + 4, box.right() - x, subH_), loads_[i].sub,
                          subStyle(), ui::inkOf(t, ui::Ink::n400));
        }
        ui::paintAppIcon(p, QRectF(width() - 8 - 32, 0, 32, kHeight), ui::AppIconName::caretRight, 16,
                         t.step(400));
    }

private:
    static constexpr int kHeight = 64;
    static constexpr int kLeft = 16;
    static constexpr int kBadge = 36;
    // The gauges sit under the header's columns: 168 each, 16 apart, 56 from the right edge.
    static constexpr int kGauge = 168;
    static constexpr int kGap = 16;
    static constexpr int kRight = 56;
    struct Load {
        double percent = 0;
        QString label;
        QString sub;
    };
    static ui::TextStyle nameStyle() { return ui::TextStyle::of(14, 600).lines(1); }
    static ui::TextStyle factsStyle() { return ui::TextStyle::of(12.5).lines(1); }
    static ui::TextStyle wordsStyle() { return ui::TextStyle::of(13).lines(1); }
    static ui::TextStyle labelStyle() { return ui::TextStyle::of(13, 500).figures().lines(1); }
    static ui::TextStyle subStyle() { return ui::TextStyle::of(12).lines(1); }
    // Line heights of the styles, measured once.
    static qreal lineOf(const ui::TextStyle& style) {
        return ui::measureText(QStringLiteral("Ag"), style, 0).height();
    }

    qreal stateLeft() const { return width() - kRight - 3 * kGauge - 2 * kGap; }
    QRectF loadBox(int i) const {
        const qreal loadH = labelH_ + 4 + subH_;
        return QRectF(stateLeft() + i * (kGauge + kGap), (kHeight - loadH) / 2, kGauge, loadH);
    }
    // Places the texts for the row's width and what it shows.
    void place() {
        static const qreal nameH = lineOf(nameStyle());
        static const qreal factsH = lineOf(factsStyle());
        static const qreal wordsH = lineOf(wordsStyle());
        static const qreal labelH = lineOf(labelStyle());
        static const qreal subH = lineOf(subStyle());
        labelH_ = labelH;
        subH_ = subH;
        const qreal left = kLeft + kBadge + 2 + 14;
        const qreal column = std::max<qreal>(0, stateLeft() - 14 - left);
        const qreal blockH =
            facts_.isEmpty() ? std::max<qreal>(nameH, 20) : std::max<qreal>(nameH, 20) + 3 + factsH;
        const qreal top = (kHeight - blockH) / 2;
        const qreal lineH = std::max<qreal>(nameH, 20);
        qreal plateW = 0;
        if (!plate_.isEmpty())
            plateW = std::min(machinePlateWidth(plate_, false, ui::AppIconName::arrowsClockwise),
                              std::max<qreal>(0, column * 0.6 - 8));
        const qreal nameW = std::min(ui::measureText(name_, nameStyle(), 0).width() + 1,
                                     column - (plateW > 0 ? plateW + 8 : 0));
        nameBox_ = QRectF(left, top + (lineH - nameH) / 2, std::max<qreal>(0, nameW), nameH);
        plateBox_ = QRectF(nameBox_.right() + 8, top + (lineH - 20) / 2, plateW, 20);
        factsBox_ = QRectF(left, top + lineH + 3, column, factsH);
        qreal x = stateLeft();
        if (link_ != MachineLink::online) x += 16 + 8;
        qreal wordsW = std::max<qreal>(0, width() - kRight - x);
        if (revoke_ && revoke_->isVisibleTo(this)) {
            const QSize hint = revoke_->sizeHint();
            wordsW = std::min(wordsW, ui::measureText(words_, wordsStyle(), 0).width() + 1);
            revoke_->setGeometry(qRound(x + wordsW + 12), (kHeight - hint.height()) / 2, hint.width(),
                                 hint.height());
        }
        // Without the disk gauge the words stand in its column.
        if (gauges_ == 2) x = stateLeft() + 2 * (kGauge + kGap), wordsW = kGauge;
        wordsBox_ = QRectF(x, (kHeight - wordsH) / 2, wordsW, wordsH);
    }

    QString id_;
    MachineLink link_ = MachineLink::offline;
    std::optional<QString> os_;
    QString name_;
    QString plate_;
    QString facts_;
    QString words_;
    Load loads_[3];
    int gauges_ = 0;
    qreal labelH_ = 0;
    qreal subH_ = 0;
    QRectF nameBox_, plateBox_, factsBox_, wordsBox_;
    ui::AppButton* revoke_ = nullptr;
    std::optional<MachinePayload> shown_;
    std::int64_t minute_ = -1;
    i18n::Translator tr_;
};

// One machine of the phone list: the mark, the name over the update sentence or the state line, and the
// details line; the whole row opens the machine.
class PhoneRow : public ui::ChromeButton {
public:
    explicit PhoneRow(QWidget* parent = nullptr) : ChromeButton(parent) {
        setRadius(0);
        setFeedback(ui::ChromeFeedback::underlay);
        auto* row = contentLayout();
        row->setContentsMargins(16, 12, 12, 12);
        row->setSpacing(14);
        row->addWidget(new MachineMark(36, this), 0, Qt::AlignVCenter);
        auto* column = new QVBoxLayout;
        column->setSpacing(3);
        name_ = new ui::TextBox({}, ui::TextStyle::of(16, 600).lines(1), this);
        column->addWidget(name_);
        update_ = new ui::TextBox({}, ui::TextStyle::of(13).lines(1), this);
        column->addWidget(update_);
        state_ = new MachineStateLine(13, this);
        column->addWidget(state_);
        details_ = new ui::TextBox({}, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n400), this);
        column->addWidget(details_);
        row->addLayout(column, 1);
        row->addWidget(new ui::AppIcon(ui::AppIconName::caretRight, 16, std::nullopt, this), 0,
                       Qt::AlignVCenter);
    }

    void set(const MachinePayload& m, std::int64_t now, const i18n::Translator& tr) {
        const contracts::MachineFacts* facts = m.facts ? &*m.facts : nullptr;
        name_->setText(machineOneLine(m.name));
        const std::optional<QString> updating = machineUpdateLine(m, tr);
        update_->setObjectName(QStringLiteral("machine-updating:") + m.id);
        update_->setVisible(updating.has_value());
        update_->setText(updating.value_or(QString()));
        update_->setStyle(ui::TextStyle::of(13).lines(1).ink(ui::tokensOf(this).afk));
        state_->setVisible(!updating);
        state_->set(m, machineStateLine(m, now, tr));
        // Every part stays, "—" included.
        QStringList parts{machineOs(facts)};
        const contracts::MachineSample* sample = m.online && m.last ? &*m.last : nullptr;
        if (sample) {
            parts << QStringLiteral("CPU ") + machineNumber(sample->cpu.toDouble(), tr) +
                         QStringLiteral(" %");
            if (const auto* disk = machineMainDisk(sample))
                parts << tr.t("machines.diskFree",
                              {{"size", machineBytes(disk->total.toDouble() - disk->used.toDouble(), tr)}});
            else
                parts << machineHardware(facts, tr);
        }
        details_->setObjectName(QStringLiteral("machine-details:") + m.id);
        details_->setText(parts.join(QStringLiteral(" · ")));
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        if (state().hovered || state().pressed) {
            QPainter p(this);
            p.fillRect(rect(), ui::tint(ui::tokensOf(this).text, 0.05));
        }
        ChromeButton::paintEvent(e);
    }

private:
    ui::TextBox* name_;
    ui::TextBox* update_;
    MachineStateLine* state_;
    ui::TextBox* details_;
};

// The phone list's rows divided by hairlines.
class PhoneList : public QWidget {
public:
    explicit PhoneList(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QPen(ui::tokensOf(this).divider, 1));
        for (const QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!child->isVisible() || child->y() <= 1) continue;
            p.drawLine(QPointF(16, child->y() - 0.5), QPointF(width(), child->y() - 0.5));
        }
    }
};

// The table's card: a hairline border, the header line and the rows divided by hairlines.
class TableCard : public QWidget {
public:
    explicit TableCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        paintMachineCard(p, this, machineCard(t));
        p.setPen(QPen(t.divider, 1));
        for (const QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!child->isVisible() || child->y() <= 1) continue;
            p.drawLine(QPointF(1, child->y() - 0.5), QPointF(width() - 1, child->y() - 0.5));
        }
    }
};

}  // namespace

std::vector<MachineRowPart> machineRowParts(const QWidget* row) {
    const auto* machine = dynamic_cast<const MachineRow*>(row);
    return machine ? machine->parts() : std::vector<MachineRowPart>{};
}

struct MachinesView::Parts {
    QWidget* list = nullptr;
    QVBoxLayout* column = nullptr;
    ui::TextBox* count = nullptr;
    ui::TextBox* about = nullptr;
    ui::AppButton* pairButton = nullptr;
    QWidget* centred = nullptr;
    ui::TextBox* centredText = nullptr;
    ui::AppButton* retry = nullptr;
    TableCard* table = nullptr;
    QVBoxLayout* rows = nullptr;
    QScrollArea* listScroll = nullptr;
    // What shows while no machine is open: the scrolling desktop list, or the phone column.
    QWidget* body = nullptr;
    std::unique_ptr<ui::KeyedList<MachineRow>> keyed;
    ui::TextBox* phoneAbout = nullptr;
    std::unique_ptr<ui::KeyedList<PhoneRow>> phoneKeyed;
    ui::TextBox* head[4] = {};
    QWidget* note = nullptr;
    ui::TextBox* noteText = nullptr;
    QWidget* pageHost = nullptr;
    QVBoxLayout* pageColumn = nullptr;
    QPointer<MachinePageView> page;
};

MachinesView::MachinesView(QString serverId, std::optional<QString> openAgentId, QWidget* parent,
                           ToTerminal toTerminal)
    : Screen(parent),
      serverId_(std::move(serverId)),
      toTerminal_(std::move(toTerminal)),
      open_(std::move(openAgentId)),
      parts_(std::make_unique<Parts>()),
      phone_(platform::isMobileShell(parent)) {
    setObjectName(QStringLiteral("machines-view"));
    watch(servers::activeServerDetailProvider);
    watch(i18n::translatorProvider);
    watch(serverMachinesProvider({serverId_, std::nullopt}));
    watch(manageMachinesProvider);
    auto& P = *parts_;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The whole list scrolls when it is longer than the window; the table takes only the height it needs.
    auto* listScroll = new QScrollArea(this);
    listScroll->setObjectName(QStringLiteral("machines-scroll"));
    listScroll->setWidgetResizable(true);
    listScroll->setFrameShape(QFrame::NoFrame);
    listScroll->viewport()->setAutoFillBackground(false);
    ui::styleThinScrollBar(listScroll->verticalScrollBar());
    P.list = new QWidget;
    listScroll->setWidget(P.list);
    // The scroll area fills its widget's ground by default; the settings window's ground shows through.
    P.list->setAutoFillBackground(false);
    P.listScroll = listScroll;
    outer->addWidget(listScroll, 1);
    P.pageHost = new QWidget(this);
    P.pageColumn = new QVBoxLayout(P.pageHost);
    P.pageColumn->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(P.pageHost, 1);

    P.column = new QVBoxLayout(P.list);
    P.column->setContentsMargins(0, 0, 0, 0);
    P.column->setSpacing(16);
    auto* header = new QHBoxLayout;
    header->setSpacing(24);
    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    P.count = new ui::TextBox({}, ui::TextStyle::of(15, 600).lines(1), P.list);
    P.count->setObjectName(QStringLiteral("machines-count"));
    P.about = new ui::TextBox({}, ui::TextStyle::of(13, 400, 1.4).lines(2).ink(ui::Ink::n400), P.list);
    words->addWidget(P.count);
    words->addWidget(P.about);
    header->addLayout(words, 1);
    P.pairButton = new ui::AppButton(
        {}, [this] { pair(); },
        machineButton(ui::AppButtonKind::primary, ui::AppButtonSize::medium, ui::AppIconName::plus), P.list);
    P.pairButton->setObjectName(QStringLiteral("machines-pair"));
    header->addWidget(P.pairButton, 0, Qt::AlignTop);
    P.column->addLayout(header);

    P.centred = new QWidget(P.list);
    auto* centred = new QVBoxLayout(P.centred);
    centred->addStretch(1);
    P.centredText =
        new ui::TextBox({}, ui::TextStyle::of(13.5).ink(ui::Ink::n400).aligned(Qt::AlignCenter), P.centred);
    P.centredText->setObjectName(QStringLiteral("machines-empty"));
    centred->addWidget(P.centredText);
    centred->addSpacing(12);
    P.retry = new ui::AppButton(
        {},
        [this] {
            {
                const state::Owner owner(this);
                state::spawnFor(owner)(
                    read(serverMachinesProvider({serverId_, std::nullopt}).notifier()).refresh(),
                    QStringLiteral("machines refresh"));
            }
        },
        machineButton(ui::AppButtonKind::outline, ui::AppButtonSize::compact), P.centred);
    P.retry->setObjectName(QStringLiteral("machines-retry"));
    centred->addWidget(P.retry, 0, Qt::AlignHCenter);
    centred->addStretch(2);
    P.column->addWidget(P.centred, 1);

    P.table = new TableCard(P.list);
    P.table->setObjectName(QStringLiteral("machines-list"));
    P.rows = new QVBoxLayout(P.table);
    P.rows->setContentsMargins(1, 0, 1, 1);
    P.rows->setSpacing(1);
    auto* head = new QWidget(P.table);
    head->setFixedHeight(34);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(66, 0, 56, 0);
    headRow->setSpacing(16);
    for (int i = 0; i < 4; ++i) {
        P.head[i] = new ui::TextBox(
            {}, ui::TextStyle::of(11.5, 600).caps().spacing(0.6).lines(1).ink(ui::Ink::n500), head);
        if (i > 0) P.head[i]->setFixedWidth(168);
        headRow->addWidget(P.head[i], i == 0 ? 1 : 0);
    }
    P.rows->addWidget(head);
    P.keyed = std::make_unique<ui::KeyedList<MachineRow>>(P.rows, 1);
    P.column->addWidget(P.table);
    P.note = new QWidget(P.list);
    auto* noteRow = new QHBoxLayout(P.note);
    noteRow->setContentsMargins(2, 0, 0, 0);
    noteRow->setSpacing(8);
    noteRow->addWidget(new ui::AppIcon(ui::AppIconName::info, 14, std::nullopt, P.note), 0, Qt::AlignTop);
    P.noteText = new ui::TextBox({}, ui::TextStyle::of(12.5, 400, 1.4).ink(ui::Ink::n500), P.note);
    noteRow->addWidget(P.noteText, 1);
    P.column->addWidget(P.note);
    P.column->addStretch(1);
    P.body = listScroll;
    if (phone_) {
        // The phone column: the introduction, the list (or its centred message) filling the height, and the
        // pair button at the bottom.
        listScroll->hide();
        auto* phone = new QWidget(this);
        auto* phoneColumn = new QVBoxLayout(phone);
        phoneColumn->setContentsMargins(0, 0, 0, 0);
        phoneColumn->setSpacing(12);
        P.phoneAbout = new ui::TextBox({}, ui::TextStyle::of(13.5, 400, 1.4).ink(ui::Ink::n400), phone);
        P.phoneAbout->setContentsMargins(16, 0, 16, 0);
        phoneColumn->addWidget(P.phoneAbout);
        P.column->removeWidget(P.centred);
        P.centred->setParent(phone);
        phoneColumn->addWidget(P.centred, 1);
        auto* scroll = new QScrollArea(phone);
        scroll->setObjectName(QStringLiteral("machines-list"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->viewport()->setAutoFillBackground(false);
        auto* rows = new PhoneList;
        rows->setAutoFillBackground(false);
        auto* rowsColumn = new QVBoxLayout(rows);
        rowsColumn->setContentsMargins(0, 0, 0, 0);
        rowsColumn->setSpacing(1);
        rowsColumn->addStretch(1);
        scroll->setWidget(rows);
        phoneColumn->addWidget(scroll, 1);
        P.phoneKeyed = std::make_unique<ui::KeyedList<PhoneRow>>(rowsColumn, 0);
        P.pairButton = new ui::AppButton(
            {}, [this] { pair(); },
            machineButton(ui::AppButtonKind::primary, ui::AppButtonSize::field, ui::AppIconName::plus),
            phone);
        P.pairButton->setObjectName(QStringLiteral("machines-pair"));
        auto* pairRow = new QHBoxLayout;
        pairRow->setContentsMargins(16, 0, 16, 12);
        pairRow->addWidget(P.pairButton);
        phoneColumn->addLayout(pairRow);
        outer->insertWidget(0, phone, 1);
        P.body = phone;
    }
    refresh();
}

MachinesView::~MachinesView() = default;

void MachinesView::showEvent(QShowEvent* e) {
    Screen::showEvent(e);
    if (!minute_) minute_ = read(state::clockProvider)->createTimer([this] { markDirty(); });
    minute_->start(std::chrono::minutes(1), true);
    markDirty();
}

void MachinesView::hideEvent(QHideEvent* e) {
    Screen::hideEvent(e);
    if (minute_) minute_->stop();
}

void MachinesView::openMachine(const std::optional<QString>& agentId) {
    open_ = agentId;
    markDirty();
}

void MachinesView::pair() {
    auto run = [](QPointer<MachinesView> self, QString serverId) -> QCoro::Task<> {
        auto shown = showMachinePairDialog(self, serverId);
        const std::optional<QString> agent = co_await std::move(shown);
        if (self && agent) self->openMachine(agent);
    };
    state::spawnFor(this)(run(QPointer<MachinesView>(this), serverId_), QStringLiteral("machines pair"));
}

void MachinesView::refresh() {
    auto& P = *parts_;
    const i18n::Translator tr = read(i18n::translatorProvider);
    if (open_) {
        P.body->hide();
        P.pageHost->show();
        if (!P.page || P.page->agentId() != *open_) {
            if (P.page) P.page->deleteLater();
            QPointer<MachinesView> self(this);
            P.page = new MachinePageView(
                serverId_, *open_,
                [self] {
                    if (self) self->openMachine(std::nullopt);
                },
                P.pageHost, toTerminal_);
            P.pageColumn->addWidget(P.page);
        }
        return;
    }
    if (P.page) {
        P.page->deleteLater();
        P.page = nullptr;
    }
    P.pageHost->hide();
    P.body->show();
    const MachinesState s = read(serverMachinesProvider({serverId_, std::nullopt}));
    const bool manage = read(manageMachinesProvider);
    const std::int64_t now = read(state::clockProvider)->wallNowMs();
    const bool any = !s.machines.empty();
    int online = 0;
    for (const auto& m : s.machines) online += m.online ? 1 : 0;
    const auto n = static_cast<std::int64_t>(s.machines.size());
    P.count->setText(tr.plural("machines.count", n, {{"n", n}}) + QStringLiteral(" · ") +
                     tr.t("machines.countOnline", {{"n", online}}));
    P.count->setVisible(any);
    P.about->setText(tr.t("machines.about.desktop"));
    P.pairButton->setLabel(tr.t("machines.pair"));
    P.pairButton->setVisible(manage);
    P.pairButton->setOnTap(s.failure == MachinesFailure::forbidden ? std::function<void()>()
                                                                   : [this] { pair(); });
    std::optional<QString> centred;
    bool retry = false;
    if (s.loading && !s.loaded) {
        centred = tr.t("common.loading");
    } else if (s.failure && !any) {
        static const char* const keys[] = {
            i18n::trKey("machines.failed.link"), i18n::trKey("machines.failed.forbidden"),
            i18n::trKey("machines.failed.disabled"), i18n::trKey("machines.failed.refused")};
        centred = tr.t(keys[static_cast<int>(*s.failure)]);
        // Rights may come back: a refused list can be asked again.
        retry = true;
    } else if (!any) {
        centred = tr.t("machines.empty");
    }
    P.centred->setVisible(centred.has_value());
    P.centredText->setText(centred.value_or(QString()));
    P.retry->setLabel(tr.t("invite.retry"));
    P.retry->setVisible(retry);
    P.table->setVisible(any);
    P.note->setVisible(any);
    P.noteText->setText(tr.t("machines.note"));
    P.head[0]->setText(tr.t("machines.col.machine"));
    P.head[1]->setText(tr.t("machines.col.cpu"));
    P.head[2]->setText(tr.t("machines.col.memory"));
    P.head[3]->setText(tr.t("machines.col.disk"));
    std::vector<QString> keys;
    keys.reserve(s.machines.size());
    for (const auto& m : s.machines) keys.push_back(QStringLiteral("machine-row:") + m.id);
    QPointer<MachinesView> self(this);
    if (phone_) {
        const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
        P.phoneAbout->setText(tr.t(
            "machines.about", {{"server", detail && detail->id == serverId_ ? detail->name : QString()}}));
        P.phoneKeyed->update(
            any && !centred ? keys : std::vector<QString>{}, [](const QString&) { return new PhoneRow; },
            [&](PhoneRow* row, const QString& key) {
                const QString id = key.mid(12);
                const MachinePayload* m = s.byId(id);
                if (!m) return;
                row->setObjectName(key);
                row->set(*m, now, tr);
                row->setOnTap([self, id] {
                    if (self) self->openMachine(id);
                });
            });
        return;
    }
    P.keyed->update(
        keys,
        [self](const QString&) {
            auto* row = new MachineRow;
            row->onRemove = [self](const MachinePayload& m) {
                if (!self) return;
                {
                    const state::Owner owner(self);
                    state::spawnFor(owner)(confirmMachineRemove(self, m), QStringLiteral("machines remove"));
                }
            };
            return row;
        },
        [&](MachineRow* row, const QString& key) {
            const QString id = key.mid(12);
            const MachinePayload* m = s.byId(id);
            if (!m) return;
            row->set(*m, now, tr);
            row->setOnTap([self, id] {
                if (self) self->openMachine(id);
            });
        });
}

}  // namespace talemo::control
