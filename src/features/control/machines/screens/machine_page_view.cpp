#include "features/control/machines/screens/machine_page_view.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/net/ops/machine_ops.h"
#include "core/net/ops/machine_results.gen.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/control_grounds.h"
#include "features/control/editor/control_confirm_modal.h"
#include "features/control/editor/control_segment.h"
#include "features/control/machine_terminal/machine_terminal_open.h"
#include "features/control/machines/machine_chart.h"
#include "features/control/machines/machine_page.h"
#include "features/control/machines/machine_rights.h"
#include "features/control/machines/screens/machine_charts.h"
#include "features/control/machines/screens/machine_dialogs.h"
#include "features/control/machines/screens/machine_kit.h"
#include "features/control/machines/screens/machine_phone.h"
#include "features/control/machines/server_machines.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/copyable_tag.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/kit/wrap_layout.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::control {

namespace {

using contracts::MachinePayload;
using contracts::MachineSample;

// A box on the control card ground with a hairline border.
class CardBox : public QWidget {
public:
    explicit CardBox(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintMachineCard(p, this, machineCardGround(ui::tokensOf(this)));
    }
};

// The square icon buttons of the header and the rename row.
ui::ChromeButton* square(const QString& key, ui::AppIconName icon, const QString& tip, QWidget* parent,
                         bool filled = false, bool rimmed = false) {
    auto* b = new ui::ChromeButton(parent);
    b->setObjectName(key);
    b->setFixedSize(32, 32);
    b->setRadius(8);
    b->setFeedback(ui::ChromeFeedback::underlay);
    b->setTooltip(tip);
    b->setDimWhenDisabled(true);
    auto* i = new ui::AppIcon(icon, 16, std::nullopt, b);
    if (filled) i->setColor(QColor(Qt::white));
    b->contentLayout()->setContentsMargins(0, 0, 0, 0);
    b->contentLayout()->addWidget(i, 0, Qt::AlignCenter);
    b->setBackgroundOf([filled, rimmed](const ui::Tokens& t) -> std::optional<QColor> {
        if (filled) return t.accent;
        if (rimmed) return std::nullopt;
        return ui::tint(t.text, 0.05);
    });
    if (rimmed) b->setBorderColorOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.divider; });
    return b;
}

// One facts card: a title and rows of a label in a fixed column and a value.
class FactsCard : public CardBox {
public:
    struct Row {
        QString label;
        QString key;
        QString value;
        QString plate;      // a plate after the value; empty: none
        QString note;       // a muted note after the plate
        int plateTint = 0;  // 0 neutral, 1 idle, 2 green
        Row(QString l, QString k, QString v) : label(std::move(l)), key(std::move(k)), value(std::move(v)) {}
        bool operator==(const Row&) const = default;
    };
    explicit FactsCard(QWidget* parent) : CardBox(parent) {
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(16, 14, 16, 14);
        column_->setSpacing(8);
        title_ = new ui::TextBox({}, ui::TextStyle::of(13, 600).lines(1), this);
        column_->addWidget(title_);
        grid_ = new QGridLayout;
        grid_->setHorizontalSpacing(12);
        grid_->setVerticalSpacing(8);
        grid_->setColumnMinimumWidth(0, 110);
        grid_->setColumnStretch(1, 1);
        column_->addLayout(grid_);
        column_->addStretch(1);
    }
    void set(const QString& title, std::vector<Row> rows) {
        title_->setText(title);
        if (rows == rows_) return;
        rows_ = std::move(rows);
        while (QLayoutItem* item = grid_->takeAt(0)) {
            if (QWidget* w = item->widget()) w->deleteLater();
            if (QLayout* l = item->layout()) {
                while (QLayoutItem* inner = l->takeAt(0)) {
                    if (inner->widget()) inner->widget()->deleteLater();
                    delete inner;
                }
            }
            delete item;
        }
        int r = 0;
        for (const Row& row : rows_) {
            grid_->addWidget(
                new ui::TextBox(row.label, ui::TextStyle::of(13.5).lines(1).ink(ui::Ink::n400), this), r, 0,
                Qt::AlignTop);
            auto* cell = new QHBoxLayout;
            cell->setSpacing(8);
            auto* value = new ui::TextBox(row.value, ui::TextStyle::of(13.5, 400, 1.35), this);
            if (!row.key.isEmpty()) value->setObjectName(row.key);
            cell->addWidget(value, row.plate.isEmpty() ? 1 : 0, Qt::AlignTop);
            if (!row.plate.isEmpty()) {
                auto* plate = new MachinePlate(20, this);
                const int tint = row.plateTint;
                plate->set(
                    row.plate,
                    [tint](const ui::Tokens& t) -> std::optional<QColor> {
                        if (tint == 1) return t.afk;
                        if (tint == 2) return t.online;
                        return std::nullopt;
                    },
                    false);
                cell->addWidget(plate, 0, Qt::AlignTop);
            }
            if (!row.note.isEmpty())
                cell->addWidget(
                    new ui::TextBox(row.note, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n500), this), 0,
                    Qt::AlignTop);
            if (!row.plate.isEmpty()) cell->addStretch(1);
            grid_->addLayout(cell, r, 1);
            ++r;
        }
    }

private:
    QVBoxLayout* column_;
    ui::TextBox* title_;
    QGridLayout* grid_;
    std::vector<Row> rows_;
};

// The control channels a machine is lent to, with a switch each.
class ControlsCard : public CardBox {
public:
    explicit ControlsCard(QWidget* parent) : CardBox(parent) {
        setObjectName(QStringLiteral("machine-controls"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 14, 16, 10);
        column->setSpacing(4);
        title_ = new ui::TextBox({}, ui::TextStyle::of(13, 600).lines(1), this);
        hint_ = new ui::TextBox({}, ui::TextStyle::of(12, 400, 1.4).ink(ui::Ink::n400), this);
        none_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::n400), this);
        none_->setObjectName(QStringLiteral("machine-controls-none"));
        column->addWidget(title_);
        column->addWidget(hint_);
        column->addSpacing(6);
        column->addWidget(none_);
        rows_ = new QVBoxLayout;
        rows_->setSpacing(0);
        column->addLayout(rows_);
    }
    struct Channel {
        QString id;
        QString name;
        bool operator==(const Channel&) const = default;
    };
    std::function<void(const QString& id, bool on)> onFlip;

    void set(const i18n::Translator& tr, const std::vector<Channel>& channels, const QStringList& lent,
             bool manage) {
        title_->setText(tr.t("machines.controls.title"));
        hint_->setText(tr.t("machines.controls.hint"));
        none_->setText(tr.t("machines.controls.none"));
        none_->setVisible(channels.empty());
        if (channels != channels_) {
            for (auto* w : rowWidgets_) w->deleteLater();
            rowWidgets_.clear();
            switches_.clear();
            channels_ = channels;
            for (const auto& c : channels_) {
                auto* row = new QWidget(this);
                row->setFixedHeight(36);
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(0, 0, 0, 0);
                line->setSpacing(10);
                line->addWidget(new ui::AppIcon(ui::AppIconName::plugsConnected, 15, std::nullopt, row));
                line->addWidget(new ui::TextBox(c.name, ui::TextStyle::of(13.5).lines(1), row), 1);
                const QString id = c.id;
                auto* sw = new ui::ClassicSwitch(
                    false,
                    [this, id](bool on) {
                        if (onFlip) onFlip(id, on);
                    },
                    row);
                sw->setObjectName(QStringLiteral("machine-control:") + id);
                line->addWidget(sw);
                rows_->addWidget(row);
                rowWidgets_.push_back(row);
                switches_.push_back(sw);
            }
        }
        for (std::size_t i = 0; i < channels_.size(); ++i) {
            switches_[i]->setValue(lent.contains(channels_[i].id));
            switches_[i]->setEnabled(manage);
        }
    }

private:
    ui::TextBox* title_;
    ui::TextBox* hint_;
    ui::TextBox* none_;
    QVBoxLayout* rows_;
    std::vector<Channel> channels_;
    std::vector<QWidget*> rowWidgets_;
    std::vector<ui::ClassicSwitch*> switches_;
};

// The name field of the inline rename: Escape closes it.
// The controls card: shown only with machine grants, for a machine of the open server that reports its
// controls; its channels are the server's control channels in their order.
void fillControls(ControlsCard* card, const MachinePayload& m, bool manage, const i18n::Translator& tr,
                  bool grants, const servers::DetailPtr& detail) {
    const bool cardShown = grants && m.controls && detail && detail->id == m.serverId;
    card->setVisible(cardShown);
    if (!cardShown) return;
    std::vector<const contracts::ChannelPayload*> list;
    for (const auto& c : detail->channels)
        if (c.type == QLatin1String("control")) list.push_back(&c);
    std::stable_sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->position < b->position; });
    std::vector<ControlsCard::Channel> channels;
    for (const auto* c : list) channels.push_back({c->id, machineOneLine(c->name)});
    QStringList lent;
    for (const auto& id : *m.controls) lent << id;
    card->set(tr, channels, lent, manage);
}

class RenameField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::function<void()> onEscape;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape && onEscape) {
            onEscape();
            e->accept();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }
};

}  // namespace

struct MachinePageView::Parts {
    QWidget* gone = nullptr;
    ui::TextBox* goneText = nullptr;
    QScrollArea* page = nullptr;
    // header
    MachineBadge* badge = nullptr;
    QWidget* nameArea = nullptr;
    ui::TextBox* name = nullptr;
    MachinePlate* plate = nullptr;
    ui::TextBox* system = nullptr;
    QWidget* renameRow = nullptr;
    RenameField* renameField = nullptr;
    ui::ChromeButton* renameOk = nullptr;
    ui::ChromeButton* renameCancel = nullptr;
    ui::TextBox* renameKeys = nullptr;
    ui::ChromeButton* more = nullptr;
    ui::AppButton* terminal = nullptr;
    QWidget* terminalBox = nullptr;  // holds the terminal button and its fade
    QGraphicsOpacityEffect* terminalFade = nullptr;
    // strip
    CardBox* strip = nullptr;
    ui::AppIcon* stripIcon = nullptr;
    ui::TextBox* stripTitle = nullptr;
    ui::TextBox* stripText = nullptr;
    ui::AppButton* revoke = nullptr;
    // numbers
    MachineTileCard* tiles[4] = {};
    MachineChartCard* chart = nullptr;
    FactsCard* machineFacts = nullptr;
    FactsCard* agentFacts = nullptr;
    ControlsCard* controls = nullptr;
    // the phone column
    QScrollArea* phonePage = nullptr;
    ui::TextBox* phoneName = nullptr;
    MachineStateLine* phoneState = nullptr;
    ui::TextBox* phoneSystem = nullptr;
    ui::TextBox* phoneUpdate = nullptr;
    ui::AppButton* phoneRename = nullptr;
    MachinePhoneTile* phoneTiles[4] = {};
    MachinePhoneChart* phoneChart = nullptr;
    QWidget* phoneLive = nullptr;
    ControlSegment* phoneRanges = nullptr;
    FactsCard* phoneFacts = nullptr;
    ControlsCard* phoneControls = nullptr;
    ui::AppButton* phoneRemove = nullptr;
    // view state
    MachineTile tile = MachineTile::cpu;
    bool renaming = false;
    bool saving = false;
    bool shownOnce = false;
    std::optional<bool> wasOnline;
    std::optional<MachinePayload> machine;
};

MachinePageView::MachinePageView(QString serverId, QString agentId, std::function<void()> onBack,
                                 QWidget* parent, OpenTerminal onTerminal)
    : Screen(parent),
      serverId_(std::move(serverId)),
      agentId_(std::move(agentId)),
      onBack_(std::move(onBack)),
      onTerminal_(std::move(onTerminal)),
      parts_(std::make_unique<Parts>()),
      phone_(platform::isMobileShell(parent)) {
    setObjectName(QStringLiteral("machine-page:") + agentId_);
    watch(i18n::translatorProvider);
    watch(serverMachinesProvider({serverId_, std::nullopt}));
    watch(machinePageProvider({agentId_, serverId_}));
    watch(manageMachinesProvider);
    watch(servers::activeServerDetailProvider);
    watch(servers::selfRightsDetailProvider);
    watch(state::select(view::viewControllerProvider, [](const view::ViewState& v) { return v.channelId; }));
    watch(state::select(net::gatewayConnectionProvider,
                        [](const net::GatewayConnectionState& s) { return s.features; }));
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto& P = *parts_;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Gone: the back link and the reason.
    P.gone = new QWidget(this);
    auto* goneColumn = new QVBoxLayout(P.gone);
    goneColumn->setContentsMargins(0, 0, 0, 0);
    goneColumn->addWidget(backLink(P.gone, tr), 0, Qt::AlignLeft);
    P.goneText =
        new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::n400).aligned(Qt::AlignCenter), P.gone);
    P.goneText->setObjectName(QStringLiteral("machine-gone"));
    goneColumn->addStretch(1);
    goneColumn->addWidget(P.goneText);
    goneColumn->addStretch(1);
    column->addWidget(P.gone, 1);

    // The page.
    P.page = new QScrollArea(this);
    P.page->setObjectName(QStringLiteral("machine-page"));
    P.page->setWidgetResizable(true);
    P.page->setFrameShape(QFrame::NoFrame);
    // The kit's thin bar in the scheme's colours, not the platform's light one with arrows.
    ui::styleThinScrollBar(P.page->verticalScrollBar());
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    P.page->viewport()->setAutoFillBackground(false);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 8, 16);
    col->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* backSquare =
        square(QStringLiteral("machine-back"), ui::AppIconName::caretLeft, tr.t("machines.back"), body);
    backSquare->setOnTap([this] {
        if (onBack_) onBack_();
    });
    header->addWidget(backSquare, 0, Qt::AlignTop);
    P.badge = new MachineBadge(44, body);
    header->addWidget(P.badge, 0, Qt::AlignTop);
    P.nameArea = new QWidget(body);
    auto* nameColumn = new QVBoxLayout(P.nameArea);
    nameColumn->setContentsMargins(0, 0, 0, 0);
    nameColumn->setSpacing(4);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(10);
    P.name = new ui::TextBox({}, ui::TextStyle::of(20, 600, 1.2).lines(1), P.nameArea);
    P.name->setObjectName(QStringLiteral("machine-name"));
    nameRow->addWidget(P.name, 0, Qt::AlignVCenter);
    P.plate = new MachinePlate(22, P.nameArea);
    nameRow->addWidget(P.plate, 0, Qt::AlignVCenter);
    nameRow->addStretch(1);
    nameColumn->addLayout(nameRow);
    P.system = new ui::TextBox({}, ui::TextStyle::of(13).lines(1).ink(ui::Ink::n400), P.nameArea);
    P.system->setObjectName(QStringLiteral("machine-system"));
    nameColumn->addWidget(P.system);
    header->addWidget(P.nameArea, 1);
    P.renameRow = new QWidget(body);
    auto* renameLine = new QHBoxLayout(P.renameRow);
    renameLine->setContentsMargins(0, 0, 0, 0);
    renameLine->setSpacing(8);
    P.renameField = new RenameField(P.renameRow);
    P.renameField->setObjectName(QStringLiteral("machine-rename-field"));
    P.renameField->setMaxLength(64);
    P.renameField->setMinimumWidth(220);
    P.renameField->onEscape = [this] {
        parts_->renaming = false;
        markDirty();
    };
    QObject::connect(P.renameField, &QLineEdit::returnPressed, this, [this] { saveRename(); });
    renameLine->addWidget(P.renameField, 1);
    P.renameOk = square(QStringLiteral("machine-rename-ok"), ui::AppIconName::check, tr.t("common.save"),
                        P.renameRow, true);
    P.renameOk->setOnTap([this] { saveRename(); });
    P.renameCancel = square(QStringLiteral("machine-rename-cancel"), ui::AppIconName::x,
                            tr.t("common.cancel"), P.renameRow, false, true);
    P.renameCancel->setOnTap([this] {
        parts_->renaming = false;
        markDirty();
    });
    renameLine->addWidget(P.renameOk);
    renameLine->addWidget(P.renameCancel);
    P.renameKeys = new ui::TextBox(tr.t("machines.rename.keys"),
                                   ui::TextStyle::of(12).lines(1).ink(ui::Ink::n500), P.renameRow);
    renameLine->addWidget(P.renameKeys);
    header->addWidget(P.renameRow, 1);
    P.terminalBox = new QWidget(body);
    auto* terminalRow = new QHBoxLayout(P.terminalBox);
    terminalRow->setContentsMargins(0, 0, 0, 0);
    P.terminal = new ui::AppButton(tr.t("machines.terminal"), {},
                                   machineButton(ui::AppButtonKind::outline, ui::AppButtonSize::compact,
                                                 ui::AppIconName::terminalWindow),
                                   P.terminalBox);
    P.terminal->setObjectName(QStringLiteral("machine-terminal"));
    P.terminal->setDimWhenDisabled(false);
    terminalRow->addWidget(P.terminal);
    P.terminalFade = new QGraphicsOpacityEffect(P.terminalBox);
    P.terminalBox->setGraphicsEffect(P.terminalFade);
    P.terminalBox->hide();
    header->addWidget(P.terminalBox, 0, Qt::AlignTop);
    P.more =
        square(QStringLiteral("machine-more"), ui::AppIconName::dotsThree, tr.t("control.header.more"), body);
    P.more->setOnTap([this] { openMenu(); });
    header->addWidget(P.more, 0, Qt::AlignTop);
    col->addLayout(header);

    P.strip = new CardBox(body);
    auto* stripRow = new QHBoxLayout(P.strip);
    stripRow->setContentsMargins(16, 12, 16, 12);
    stripRow->setSpacing(12);
    P.stripIcon = new ui::AppIcon(ui::AppIconName::plugs, 20, std::nullopt, P.strip);
    stripRow->addWidget(P.stripIcon, 0, Qt::AlignTop);
    auto* stripText = new QVBoxLayout;
    stripText->setSpacing(2);
    P.stripTitle = new ui::TextBox({}, ui::TextStyle::of(13.5, 600).lines(1), P.strip);
    P.stripText = new ui::TextBox({}, ui::TextStyle::of(12.5, 400, 1.4).ink(ui::Ink::n400), P.strip);
    stripText->addWidget(P.stripTitle);
    stripText->addWidget(P.stripText);
    stripRow->addLayout(stripText, 1);
    P.revoke = new ui::AppButton(
        tr.t("machines.revokeShort"), [this] { removeMachine(); },
        machineButton(ui::AppButtonKind::dangerOutline, ui::AppButtonSize::compact), P.strip);
    P.revoke->setObjectName(QStringLiteral("machine-strip-revoke"));
    stripRow->addWidget(P.revoke, 0, Qt::AlignVCenter);
    col->addWidget(P.strip);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    for (int i = 0; i < 4; ++i) {
        const MachineTile tile = kMachineTiles[i];
        P.tiles[i] = new MachineTileCard(tile, body);
        P.tiles[i]->setOnTap([this, tile] {
            parts_->tile = tile;
            markDirty();
        });
        tiles->addWidget(P.tiles[i], 1, Qt::AlignTop);
    }
    col->addLayout(tiles);
    P.chart = new MachineChartCard(body);
    col->addWidget(P.chart);
    auto* facts = new QHBoxLayout;
    facts->setSpacing(12);
    P.machineFacts = new FactsCard(body);
    P.agentFacts = new FactsCard(body);
    facts->addWidget(P.machineFacts, 1);
    facts->addWidget(P.agentFacts, 1);
    col->addLayout(facts);
    P.controls = new ControlsCard(body);
    P.controls->onFlip = [this](const QString& id, bool on) { flip(id, on); };
    col->addWidget(P.controls);
    col->addStretch(1);
    P.page->setWidget(body);
    body->setAutoFillBackground(false);
    column->addWidget(P.page, 1);
    if (phone_) buildPhone(column);
    refresh();
}

void MachinePageView::buildPhone(QVBoxLayout* column) {
    auto& P = *parts_;
    const i18n::Translator tr = read(i18n::translatorProvider);
    P.page->hide();
    P.page->setObjectName(QString());
    P.phonePage = new QScrollArea(this);
    P.phonePage->setObjectName(QStringLiteral("machine-page"));
    P.phonePage->setWidgetResizable(true);
    P.phonePage->setFrameShape(QFrame::NoFrame);
    ui::styleThinScrollBar(P.phonePage->verticalScrollBar());
    P.phonePage->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(16, 8, 16, 16);
    col->setSpacing(16);
    col->addWidget(backLink(body, tr), 0, Qt::AlignLeft);

    // Header: the mark, the name with the state line, the system line, the update line, rename.
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(new MachineMark(48, body), 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(10);
    P.phoneName = new ui::TextBox({}, ui::TextStyle::of(22, 600, 1.2).lines(1), body);
    P.phoneName->setObjectName(QStringLiteral("machine-name"));
    nameRow->addWidget(P.phoneName, 0, Qt::AlignVCenter);
    P.phoneState = new MachineStateLine(14, body);
    nameRow->addWidget(P.phoneState, 1, Qt::AlignVCenter);
    words->addLayout(nameRow);
    P.phoneSystem = new ui::TextBox({}, ui::TextStyle::of(13, 400, 1.35).ink(ui::Ink::n400), body);
    P.phoneSystem->setObjectName(QStringLiteral("machine-system"));
    words->addWidget(P.phoneSystem);
    P.phoneUpdate = new ui::TextBox({}, ui::TextStyle::of(13, 400, 1.35), body);
    P.phoneUpdate->setObjectName(QStringLiteral("machine-update"));
    words->addWidget(P.phoneUpdate);
    header->addLayout(words, 1);
    col->addLayout(header);
    P.phoneRename = new ui::AppButton(
        tr.t("machines.rename"), [this] { renameByDialog(); },
        machineButton(ui::AppButtonKind::outline, ui::AppButtonSize::medium, ui::AppIconName::pencilSimple),
        body);
    P.phoneRename->setObjectName(QStringLiteral("machine-rename"));
    col->addWidget(P.phoneRename, 0, Qt::AlignLeft);

    // Numbers: the section head, the tiles two by two, the chart of the chosen tile with its ranges.
    // The section head: the words, then the live mark and the range selector, wrapping when narrow.
    auto* head = new QWidget(body);
    auto* headRow = new ui::WrapLayout(10, head);
    headRow->addWidget(
        new ui::TextBox(tr.t("machines.numbers"),
                        ui::TextStyle::of(11.5, 600).caps().spacing(0.9).lines(1).ink(ui::Ink::n400), head));
    P.phoneLive = new QWidget(head);
    P.phoneLive->setObjectName(QStringLiteral("machine-live"));
    auto* liveRow = new QHBoxLayout(P.phoneLive);
    liveRow->setContentsMargins(0, 0, 0, 0);
    liveRow->setSpacing(6);
    liveRow->addWidget(new MachineLiveDot(P.phoneLive), 0, Qt::AlignVCenter);
    liveRow->addWidget(new ui::TextBox(tr.t("machines.live"), ui::TextStyle::of(12.5).lines(1), P.phoneLive));
    headRow->addWidget(P.phoneLive);
    P.phoneRanges = new ControlSegment(ControlSegmentSize::compact, false, head);
    headRow->addWidget(P.phoneRanges);
    col->addWidget(head);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    for (int i = 0; i < 4; ++i) {
        const MachineTile tile = kMachineTiles[i];
        P.phoneTiles[i] = new MachinePhoneTile(body);
        P.phoneTiles[i]->setObjectName(QStringLiteral("machine-tile:") + machineTileName(tile));
        P.phoneTiles[i]->setOnTap([this, tile] {
            parts_->tile = tile;
            markDirty();
        });
        grid->addWidget(P.phoneTiles[i], i / 2, i % 2);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    col->addLayout(grid);
    P.phoneChart = new MachinePhoneChart(body);
    col->addWidget(P.phoneChart);
    P.phoneFacts = new FactsCard(body);
    col->addWidget(P.phoneFacts);
    P.phoneControls = new ControlsCard(body);
    P.phoneControls->onFlip = [this](const QString& id, bool on) { flip(id, on); };
    col->addWidget(P.phoneControls);
    P.phoneRemove = new ui::AppButton(
        {}, [this] { removeMachine(); },
        machineButton(ui::AppButtonKind::dangerOutline, ui::AppButtonSize::medium), body);
    P.phoneRemove->setObjectName(QStringLiteral("machine-remove"));
    col->addWidget(P.phoneRemove);
    col->addStretch(1);
    P.phonePage->setWidget(body);
    column->addWidget(P.phonePage, 1);
}

void MachinePageView::refreshPhone(const MachinePayload& m, const MachinePageState& page, bool manage,
                                   std::int64_t now, const i18n::Translator& tr) {
    auto& P = *parts_;
    P.page->hide();
    P.phonePage->show();
    const contracts::MachineFacts* facts = m.facts ? &*m.facts : nullptr;
    // Everything of the sample reads as empty while the machine is away.
    const MachineSample* sample =
        m.online ? (page.latest() ? page.latest() : (m.last ? &*m.last : nullptr)) : nullptr;
    P.phoneName->setText(machineOneLine(m.name));
    P.phoneState->set(m, machineStateLine(m, now, tr));
    const contracts::MachineDiskSample* disk = machineMainDisk(sample);
    QStringList system;
    for (const QString& part : {machineOs(facts), machineHardware(facts, tr)})
        if (part != QStringLiteral("—")) system << part;
    if (disk) system << tr.t("machines.diskTotal", {{"size", machineBytes(disk->total.toDouble(), tr)}});
    if (sample && sample->uptimeS.toDouble() > 0)
        system << tr.t("machines.uptime",
                       {{"span", machineSpan(std::llround(sample->uptimeS.toDouble()), tr)}});
    P.phoneSystem->setText(system.join(QStringLiteral(" · ")));
    P.phoneSystem->setVisible(!system.isEmpty());
    const std::optional<QString> update = machineUpdateLine(m, tr);
    P.phoneUpdate->setText(update.value_or(QString()));
    P.phoneUpdate->setStyle(ui::TextStyle::of(13, 400, 1.35).ink(ui::tokensOf(this).afk));
    P.phoneUpdate->setVisible(update.has_value());
    P.phoneRename->setLabel(tr.t("machines.rename"));
    P.phoneRename->setVisible(manage);

    // Tiles: one value per point of the range, oldest first, whether or not a sample is shown.
    const std::vector<MachineSample> points = page.points();
    const QString dash = QStringLiteral("—");
    const QString noData = tr.t("machines.noData");
    std::vector<double> cpu, memory, network;
    for (const auto& point : points) {
        cpu.push_back(point.cpu.toDouble());
        const double total = point.memTotal.toDouble();
        memory.push_back(total > 0 ? std::clamp(point.memUsed.toDouble() / total * 100, 0.0, 100.0) : 0.0);
        const auto [rx, tx] = machineNet(&point);
        network.push_back(rx + tx);
    }
    QStringList cpuDetail;
    if (sample && sample->load1)
        cpuDetail << tr.t("machines.load", {{"n", machineNumber(sample->load1->toDouble(), tr)}});
    const int cores = facts ? facts->cores : 0;
    if (sample && cores > 0) cpuDetail << tr.plural("machines.cores", cores, {{"count", cores}});
    const auto selected = [&](MachineTile tile) { return tile == P.tile; };
    P.phoneTiles[0]->set(tr.t("machines.cpu"),
                         sample ? machineNumber(sample->cpu.toDouble(), tr) + QStringLiteral(" %") : dash,
                         sample ? cpuDetail.join(QStringLiteral(" · ")) : noData, cpu, std::nullopt,
                         selected(MachineTile::cpu));
    P.phoneTiles[1]->set(
        tr.t("machines.memory"), sample ? machineBytes(sample->memUsed.toDouble(), tr) : dash,
        sample ? tr.t("machines.memorySub",
                      {{"total", machineBytes(sample->memTotal.toDouble(), tr)},
                       {"swap", machineBytes(sample->swapUsed ? sample->swapUsed->toDouble() : 0.0, tr)}})
               : noData,
        memory, std::nullopt, selected(MachineTile::memory));
    P.phoneTiles[2]->set(
        tr.t("machines.diskLabel", {{"mount", disk ? machineOneLine(disk->mount) : QString()}}),
        disk ? machineBytes(disk->used.toDouble(), tr) : dash,
        disk ? tr.t("machines.diskSub",
                    {{"total", machineBytes(disk->total.toDouble(), tr)},
                     {"free", machineBytes(disk->total.toDouble() - disk->used.toDouble(), tr)}})
             : noData,
        {},
        disk ? std::optional<double>(machineShare(disk->used.toDouble(), disk->total.toDouble()))
             : std::nullopt,
        selected(MachineTile::disk));
    const auto [rx, tx] = machineNet(sample);
    P.phoneTiles[3]->set(
        tr.t("machines.network"), sample ? machineRate(rx + tx, tr) : dash,
        sample ? QStringLiteral("↓ ") + machineRate(rx, tr) + QStringLiteral(" · ↑ ") + machineRate(tx, tr)
               : noData,
        network, std::nullopt, selected(MachineTile::network));

    const bool live = m.online && page.range == QLatin1String("hour");
    P.phoneLive->setVisible(live);
    QPointer<MachinePageView> self(this);
    P.phoneRanges->set(machineRangeItems(tr), page.range, [self](const QString& range) {
        if (!self) return;
        auto& notifier = self->read(machinePageProvider({self->agentId_, self->serverId_}).notifier());
        {
            const state::Owner owner(self);
            state::spawnFor(owner)(notifier.setRange(range), QStringLiteral("machine range"));
        }
    });
    // The chart of the chosen tile: one value per point, placed by order.
    std::vector<double> diskValues;
    if (P.tile == MachineTile::disk)
        for (const auto& point : points) {
            const auto* d = machineMainDisk(&point);
            diskValues.push_back(d ? machineShare(d->used.toDouble(), d->total.toDouble()) : 0.0);
        }
    const std::vector<double>& chosen = P.tile == MachineTile::cpu      ? cpu
                                        : P.tile == MachineTile::memory ? memory
                                        : P.tile == MachineTile::disk   ? diskValues
                                                                        : network;
    std::vector<QString> times;
    times.reserve(points.size());
    for (const auto& point : points) times.push_back(point.at);
    P.phoneChart->setObjectName(QStringLiteral("machine-chart:") + machineTileName(P.tile));
    P.phoneChart->set(machineTileName(P.tile), chosen, std::move(times), page.historyLoaded, page.range, tr);

    // The agent's facts.
    std::vector<FactsCard::Row> rows;
    const QString agent = tr.t("machines.agent");
    rows.emplace_back(agent, QStringLiteral("machine-fact:") + agent, machineVersionLine(m, tr));
    if (const auto rights = machineRights(facts, tr)) {
        const QString label = tr.t("machines.rights");
        rows.emplace_back(label, QStringLiteral("machine-fact:") + label, *rights);
    }
    QStringList paired;
    if (const auto at = machineTimeMs(m.pairedAt)) paired << machineDate(*at);
    if (m.pairedBy) paired << machineOneLine(m.pairedBy->username);
    const QString pairedLabel = tr.t("machines.pairedLabel");
    rows.emplace_back(pairedLabel, QStringLiteral("machine-fact:") + pairedLabel,
                      paired.join(QStringLiteral(", ")));
    P.phoneFacts->set(QString(), std::move(rows));

    fillControls(
        P.phoneControls, m, manage, tr,
        read(net::gatewayConnectionProvider).features.contains(QStringLiteral("controlMachineGrants")),
        read(servers::activeServerDetailProvider));
    P.phoneRemove->setLabel(tr.t(m.online ? "machines.remove.online" : "machines.remove.offline"));
    P.phoneRemove->setVisible(manage);
}

void MachinePageView::renameByDialog() {
    if (!parts_->machine) return;
    auto run = [](QPointer<MachinePageView> self, MachinePayload machine) -> QCoro::Task<> {
        auto asked = askMachineName(self, machine.name);
        const std::optional<QString> typed = co_await std::move(asked);
        if (!self || !typed) co_return;
        const QString name = typed->trimmed();
        if (name.isEmpty() || name == machine.name) co_return;
        const i18n::Translator tr = self->read(i18n::translatorProvider);
        try {
            auto renaming = self->read(serverMachinesProvider({machine.serverId, std::nullopt}).notifier())
                                .rename(machine.id, name);
            co_await std::move(renaming);
        } catch (...) {
            if (self) ui::showStatusToast(self, tr.t(machineErrorKey(std::current_exception())));
        }
    };
    state::spawnFor(this)(run(QPointer<MachinePageView>(this), *parts_->machine),
                          QStringLiteral("machine rename"));
}

MachinePageView::~MachinePageView() = default;

// The back link: the left caret and "machines.title"; it runs the back action.
ui::ChromeButton* MachinePageView::backLink(QWidget* parent, const i18n::Translator& tr) {
    auto* back = new ui::ChromeButton(parent);
    back->setObjectName(QStringLiteral("machine-back"));
    back->setRadius(6);
    back->setFeedback(ui::ChromeFeedback::underlay);
    back->contentLayout()->setContentsMargins(4, 4, 8, 4);
    back->contentLayout()->setSpacing(4);
    back->contentLayout()->addWidget(new ui::AppIcon(ui::AppIconName::caretLeft, 14, std::nullopt, back));
    back->contentLayout()->addWidget(
        new ui::TextBox(tr.t("machines.title"), ui::TextStyle::of(13, 500).lines(1), back));
    back->setOnTap([this] {
        if (onBack_) onBack_();
    });
    return back;
}

void MachinePageView::refresh() {
    auto& P = *parts_;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const MachinesState machines = read(serverMachinesProvider({serverId_, std::nullopt}));
    const MachinePageState page = read(machinePageProvider({agentId_, serverId_}));
    const bool manage = read(manageMachinesProvider);
    const std::int64_t now = read(state::clockProvider)->wallNowMs();
    const MachinePayload* found = machines.byId(agentId_);
    if (page.lost || machines.failure == MachinesFailure::forbidden || !found) {
        P.page->hide();
        if (P.phonePage) P.phonePage->hide();
        P.gone->show();
        P.goneText->setText(page.lost || machines.failure == MachinesFailure::forbidden
                                ? tr.t("machines.failed.forbidden")
                            : machines.loaded ? tr.t("machines.gone")
                                              : tr.t("common.loading"));
        P.machine.reset();
        return;
    }
    P.gone->hide();
    const MachinePayload& m = *found;
    P.machine = m;
    if (phone_) {
        refreshPhone(m, page, manage, now, tr);
        return;
    }
    P.page->show();
    const MachineLink link = machineLinkOf(m);
    const contracts::MachineFacts* facts = m.facts ? &*m.facts : nullptr;
    const MachineSample* sample = page.latest() ? page.latest() : (m.last ? &*m.last : nullptr);
    const auto seen = machineTimeMs(m.lastSeenAt);
    const auto sampleAt = sample ? machineTimeMs(sample->at) : std::nullopt;

    // Away machines open on the day range; one that goes away while shown switches once.
    const bool wentAway = P.wasOnline && *P.wasOnline && !m.online;
    if ((!P.shownOnce || wentAway) && !m.online && page.range == QLatin1String("hour")) {
        QPointer<MachinePageView> self(this);
        ui::afterNextFrame(this, [self] {
            if (!self || !self->parts_->machine || self->parts_->machine->online) return;
            auto& notifier = self->read(machinePageProvider({self->agentId_, self->serverId_}).notifier());
            if (notifier.state().range == QLatin1String("hour")) {
                const state::Owner owner(self);
                state::spawnFor(owner)(notifier.setRange(QStringLiteral("day")),
                                       QStringLiteral("machine range"));
            }
        });
    }
    P.shownOnce = true;
    P.wasOnline = m.online;

    // Header.
    P.badge->set(facts ? std::optional<QString>(facts->os) : std::nullopt, link,
                 [](const ui::Tokens& t) { return t.bg; });
    P.name->setText(machineOneLine(m.name));
    P.plate->setObjectName(QStringLiteral("machine-state:") + m.id);
    if (link == MachineLink::removed) {
        P.plate->set(
            tr.t("machines.state.removedOnMachine"),
            [](const ui::Tokens& t) -> std::optional<QColor> { return t.afk; }, false);
    } else if (link == MachineLink::offline) {
        P.plate->set(
            seen ? tr.t("machines.state.offlineFor", {{"span", machineAwaySpan((now - *seen) / 1000, tr)}})
                 : tr.t("machines.state.neverLinked"),
            nullptr, false);
    } else {
        P.plate->set(
            tr.t("machines.state.online"),
            [](const ui::Tokens& t) -> std::optional<QColor> { return t.online; }, true);
    }
    QStringList system;
    for (const QString& part : {machineOs(facts), machineHardware(facts, tr)})
        if (!part.isEmpty() && part != QStringLiteral("—")) system << part;
    if (link == MachineLink::online && sample && sample->uptimeS.toDouble() > 0)
        system << tr.t("machines.uptime",
                       {{"span", machineSpan(std::llround(sample->uptimeS.toDouble()), tr)}});
    P.system->setText(system.join(QStringLiteral(" · ")));
    P.system->setVisible(!system.isEmpty());
    P.nameArea->setVisible(!P.renaming);
    P.renameRow->setVisible(P.renaming);
    P.more->setVisible(!P.renaming);
    // The terminal opens in the channel the machine is lent to where the user may use it.
    const std::optional<QString> terminalChannel =
        onTerminal_ ? machineTerminalControl(terminalChannelInputs(container(), serverId_), m) : std::nullopt;
    P.terminalBox->setVisible(terminalChannel && !P.renaming);
    if (terminalChannel) {
        const bool online = link == MachineLink::online;
        P.terminal->setTooltip(online ? QString() : tr.t("machines.terminal.offline"));
        P.terminalFade->setOpacity(online ? 1.0 : 0.45);
        const QString channel = *terminalChannel;
        P.terminal->setOnTap(online ? std::function<void()>([this, channel] {
            if (onTerminal_) onTerminal_(channel, agentId_);
        })
                                    : std::function<void()>());
    }
    P.renameField->setReadOnly(P.saving);
    P.renameOk->setEnabled(!P.saving);
    P.renameCancel->setEnabled(!P.saving);

    // Strip.
    const ControlGrounds& grounds = ControlGrounds::of(ui::tokensOf(this).steps());
    P.strip->setVisible(link != MachineLink::online);
    if (link == MachineLink::removed) {
        P.strip->setObjectName(QStringLiteral("machine-strip-removed"));
        P.stripIcon->setIcon(ui::AppIconName::warning);
        P.stripIcon->setColor(QColor::fromRgba(grounds.signal(ui::tokensOf(this).afk.rgba())));
        P.stripTitle->setText(tr.t("machines.removedOnMachine"));
        P.stripText->setText(tr.t("machines.removedText"));
        P.revoke->setVisible(manage);
    } else {
        P.strip->setObjectName(QStringLiteral("machine-strip-away"));
        P.stripIcon->setIcon(ui::AppIconName::plugs);
        P.stripIcon->setColor(ui::tokensOf(this).step(400));
        P.stripTitle->setText(seen ? tr.t("machines.noLinkSince", {{"time", machineClock(*seen, now)}})
                                   : tr.t("machines.neverLinked"));
        P.stripText->setText(tr.t("machines.noLinkText"));
        P.revoke->setVisible(false);
    }

    // Tiles and chart, from the points of the range.
    // The dots of each metric are computed once; the chosen one's also make the chart.
    const MachinePoints points = page.timedPoints();
    const MachineRangeSteps steps = machineRangeOf(page.range);
    const bool away = link != MachineLink::online;
    const QString caption =
        away && sampleAt ? tr.t("machines.at", {{"time", machineClock(*sampleAt, now)}}) : QString();
    std::vector<MachineDot> chosen;
    for (int i = 0; i < 4; ++i) {
        const MachineTile tile = kMachineTiles[i];
        auto dots = machinePointDots(points, tile, steps.spanS * 1000, now);
        const double max = machineScaleMax(tile, dots);
        if (tile == P.tile) chosen = dots;
        P.tiles[i]->set(machineTileTexts(tile, m, sample, caption, tr), std::move(dots), max, tile == P.tile,
                        !caption.isEmpty());
    }
    const bool live = link == MachineLink::online && page.range == QLatin1String("hour");
    QPointer<MachinePageView> self(this);
    P.chart->set(
        tr, P.tile, machineChartOf(std::move(chosen), P.tile, page.range, live), page.range,
        page.historyLoaded, live, link == MachineLink::online ? 170 : 124, now, [self](const QString& range) {
            if (!self) return;
            auto& notifier = self->read(machinePageProvider({self->agentId_, self->serverId_}).notifier());
            {
                const state::Owner owner(self);
                state::spawnFor(owner)(notifier.setRange(range), QStringLiteral("machine range"));
            }
        });

    // Facts.
    std::vector<FactsCard::Row> machineRows;
    QString systemFact = machineOs(facts);
    if (facts && facts->kernel && !facts->kernel->trimmed().isEmpty())
        systemFact += QStringLiteral(" · ") +
                      tr.t("machines.kernel", {{"v", machineOneLine(facts->kernel->trimmed())}});
    machineRows.emplace_back(tr.t("machines.fact.system"), QStringLiteral("machine-fact:system"), systemFact);
    QStringList hardware;
    if (facts && facts->cpuModel && !facts->cpuModel->trimmed().isEmpty())
        hardware << machineOneLine(facts->cpuModel->trimmed());
    if (machineHardware(facts, tr) != QStringLiteral("—")) hardware << machineHardware(facts, tr);
    machineRows.emplace_back(tr.t("machines.fact.hardware"), QStringLiteral("machine-fact:hardware"),
                             hardware.isEmpty() ? QStringLiteral("—") : hardware.join(QStringLiteral(" · ")));
    if (sample && sample->disks.size() > 0) {
        QStringList disks;
        for (const auto& d : sample->disks) {
            const double total = d.total.toDouble();
            const double unit = machineUnitOf(total);
            QString line =
                machineOneLine(d.mount) + QStringLiteral("  ") +
                machineNumber(machineShare(d.used.toDouble(), total), tr) + QStringLiteral(" %  ") +
                tr.t("machines.usedOf", {{"used", machineNumber(std::max(0.0, d.used.toDouble()) / unit, tr)},
                                         {"total", machineBytes(total, tr)}});
            if (facts) {
                for (const auto& f : facts->disks)
                    if (f.mount == d.mount && f.fs && !f.fs->isEmpty())
                        line += QStringLiteral("  ") + machineOneLine(*f.fs);
            }
            disks << line;
        }
        machineRows.emplace_back(tr.t("machines.fact.disks"), QStringLiteral("machine-fact:disks"),
                                 disks.join(u'\n'));
    }
    if (m.online && sample && sample->uptimeS.toDouble() > 0) {
        const auto up = std::llround(sample->uptimeS.toDouble());
        machineRows.emplace_back(tr.t("machines.fact.uptime"), QStringLiteral("machine-fact:uptime"),
                                 machineSpan(up, tr) + QStringLiteral(" · ") +
                                     tr.t("machines.since", {{"date", machineDate(now - up * 1000)}}));
    }
    P.machineFacts->set(tr.t("machines.card.machine"), std::move(machineRows));
    std::vector<FactsCard::Row> agentRows;
    const QString version = machineOneLine(m.version.value_or(QString()));
    const QString latest = machineOneLine(m.latestVersion.value_or(QString()));
    const bool behind = !version.isEmpty() && !latest.isEmpty() && version != latest;
    FactsCard::Row versionRow{tr.t("machines.fact.version"), QStringLiteral("machine-fact:version"),
                              version.isEmpty() ? QStringLiteral("—") : version};
    if (!version.isEmpty() && !latest.isEmpty()) {
        versionRow.plate = behind ? tr.t("machines.behind", {{"v", latest}}) : tr.t("machines.latest");
        versionRow.plateTint = behind ? 1 : 2;
        if (behind && !m.online) versionRow.note = tr.t("machines.updateWhenBack");
    }
    agentRows.push_back(versionRow);
    if (facts && facts->account && !facts->account->trimmed().isEmpty()) {
        FactsCard::Row account{tr.t("machines.fact.account"), QStringLiteral("machine-fact:account"),
                               machineOneLine(facts->account->trimmed())};
        account.plate = tr.t(facts->admin ? "machines.admin" : "machines.limited");
        agentRows.push_back(account);
    }
    agentRows.emplace_back(
        tr.t("machines.fact.service"), QStringLiteral("machine-fact:service"),
        QStringLiteral("talemo-agent · ") + tr.t(link == MachineLink::removed  ? "machines.serviceRemoved"
                                                 : link == MachineLink::online ? "machines.serviceRunning"
                                                                               : "machines.noLink"));
    QStringList paired;
    if (const auto at = machineTimeMs(m.pairedAt)) paired << machineDate(*at);
    if (m.pairedBy) paired << machineOneLine(m.pairedBy->username);
    agentRows.emplace_back(tr.t("machines.fact.paired"), QStringLiteral("machine-fact:paired"),
                           paired.join(QStringLiteral(" · ")));
    P.agentFacts->set(tr.t("machines.card.agent"), std::move(agentRows));

    // Controls card.
    fillControls(
        P.controls, m, manage, tr,
        read(net::gatewayConnectionProvider).features.contains(QStringLiteral("controlMachineGrants")),
        read(servers::activeServerDetailProvider));
}

void MachinePageView::startRename() {
    auto& P = *parts_;
    if (!P.machine) return;
    P.renaming = true;
    P.renameField->setText(P.machine->name);
    P.renameField->selectAll();
    markDirty();
    QPointer<MachinePageView> self(this);
    ui::afterNextFrame(this, [self] {
        if (self && self->parts_->renaming) self->parts_->renameField->setFocus();
    });
}

void MachinePageView::saveRename() {
    auto& P = *parts_;
    if (P.saving || !P.machine) return;
    const QString name = P.renameField->text().trimmed();
    if (name.isEmpty() || name == P.machine->name) {
        P.renaming = false;
        markDirty();
        return;
    }
    P.saving = true;
    markDirty();
    auto run = [](QPointer<MachinePageView> self, QString agentId, QString name) -> QCoro::Task<> {
        const i18n::Translator tr = self->read(i18n::translatorProvider);
        bool ok = false;
        try {
            auto renaming = self->read(serverMachinesProvider({self->serverId_, std::nullopt}).notifier())
                                .rename(agentId, name);
            co_await std::move(renaming);
            ok = true;
        } catch (...) {
            if (self) ui::showStatusToast(self, tr.t(machineErrorKey(std::current_exception())));
        }
        if (!self) co_return;
        self->parts_->saving = false;
        if (ok) self->parts_->renaming = false;
        self->markDirty();
    };
    state::spawnFor(this)(run(QPointer<MachinePageView>(this), P.machine->id, name),
                          QStringLiteral("machine rename"));
}

void MachinePageView::removeMachine() {
    if (!parts_->machine) return;
    auto run = [](QPointer<MachinePageView> self, MachinePayload machine) -> QCoro::Task<> {
        auto asked = confirmMachineRemove(self, machine);
        const bool removed = co_await std::move(asked);
        if (removed && self && self->onBack_) self->onBack_();
    };
    state::spawnFor(this)(run(QPointer<MachinePageView>(this), *parts_->machine),
                          QStringLiteral("machine remove"));
}

void MachinePageView::openMenu() {
    if (!parts_->machine) return;
    enum class Pick { rename, copy, remove };
    const i18n::Translator tr = read(i18n::translatorProvider);
    const bool manage = read(manageMachinesProvider);
    const bool online = parts_->machine->online;
    ui::MenuRows rows = [tr, manage, online](ui::Layer& menu) {
        QPointer<ui::Layer> layer(&menu);
        std::vector<QWidget*> out;
        auto entry = [&](QString label, ui::AppIconName icon, const char* key, Pick pick,
                         bool danger = false) {
            ui::MenuItem item;
            item.label = std::move(label);
            item.icon = icon;
            item.key = QString::fromLatin1(key);
            item.danger = danger;
            item.onTap = [layer, pick] {
                if (layer) layer->close(pick);
            };
            out.push_back(ui::contextMenuItem(std::move(item)));
        };
        if (manage)
            entry(tr.t("machines.rename"), ui::AppIconName::pencilSimple, "machine-menu-rename",
                  Pick::rename);
        entry(tr.t("machines.copyName"), ui::AppIconName::copy, "machine-menu-copy", Pick::copy);
        if (manage) {
            out.push_back(ui::contextMenuSeparator());
            entry(tr.t(online ? "machines.remove.online" : "machines.remove.offline"), ui::AppIconName::plugs,
                  "machine-menu-remove", Pick::remove, true);
        }
        return out;
    };
    ui::MenuOptions options;
    options.anchorRect = ui::globalRectOf(parts_->more);
    options.align = ui::AnchoredAlign::end;
    options.width = 236;
    auto run = [](QPointer<MachinePageView> self, ui::MenuRows rows, ui::MenuOptions options,
                  i18n::Translator tr) -> QCoro::Task<> {
        auto shown = ui::showAdaptiveMenu<Pick>(self, std::move(rows), options);
        const std::optional<Pick> pick = co_await std::move(shown);
        if (!self || !pick || !self->parts_->machine) co_return;
        switch (*pick) {
            case Pick::rename:
                self->startRename();
                break;
            case Pick::copy:
                ui::copyPlainText(self, self->parts_->machine->name, tr.t("machines.copied"));
                break;
            case Pick::remove:
                self->removeMachine();
                break;
        }
    };
    state::spawnFor(this)(run(QPointer<MachinePageView>(this), std::move(rows), options, tr),
                          QStringLiteral("machine menu"));
}

void MachinePageView::flip(const QString& channelId, bool on) {
    if (!parts_->machine) return;
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    if (!detail) return;
    std::vector<const contracts::ChannelPayload*> list;
    for (const auto& c : detail->channels)
        if (c.type == QLatin1String("control")) list.push_back(&c);
    std::stable_sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->position < b->position; });
    QStringList order;
    QString channelName;
    for (const auto* c : list) {
        order << c->id;
        if (c->id == channelId) channelName = machineOneLine(c->name);
    }
    const bool ask =
        on && read(net::gatewayConnectionProvider).features.contains(QStringLiteral("machineRights"));
    auto run = [](QPointer<MachinePageView> self, MachinePayload machine, QString channelId,
                  QString channelName, bool on, bool ask, QStringList order) -> QCoro::Task<> {
        const i18n::Translator tr = self->read(i18n::translatorProvider);
        if (ask) {
            QStringList names;
            try {
                const net::MachineOps ops = self->read(net::machineOpsProvider);
                auto asked = ops.machineTerminalHolders(channelId);
                const net::MachineTerminalHolders holders = co_await std::move(asked);
                if (holders.owner)
                    names << tr.t("machines.controls.holders.owner",
                                  {{"name", machineOneLine(*holders.owner)}});
                for (const auto& r : holders.roles) names << machineOneLine(r);
                for (const auto& u : holders.members) names << machineOneLine(u);
            } catch (...) {
                if (self)
                    ui::showStatusToast(self, error_texts::controlErrorText(tr, std::current_exception()));
                if (self) self->markDirty();
                co_return;
            }
            if (!self) co_return;
            const QString title = tr.t("machines.controls.give.title",
                                       {{"machine", machineOneLine(machine.name)}, {"control", channelName}});
            const QString body =
                tr.t("machines.controls.give.body", {{"names", names.join(QStringLiteral(", "))}});
            auto confirm = showControlConfirm(self, tr, tr.t("machines.controls.give.action"), title, body);
            const std::optional<bool> yes = co_await std::move(confirm);
            if (!self) co_return;
            if (!yes.value_or(false)) {
                self->markDirty();
                co_return;
            }
        }
        QPointer<MachinePageView> guard = self;
        self->read(serverMachinesProvider({machine.serverId, std::nullopt}).notifier())
            .lend(machine.id, channelId, on, order, [guard, tr](std::exception_ptr failure) {
                if (guard) ui::showStatusToast(guard, error_texts::controlErrorText(tr, failure));
            });
    };
    state::spawnFor(this)(
        run(QPointer<MachinePageView>(this), *parts_->machine, channelId, channelName, on, ask, order),
        QStringLiteral("machine lend"));
}

}  // namespace talemo::control
