#include "features/control/machine_terminal/screens/terminal_lead.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

#include "core/state/clock.h"
#include "features/control/machine_terminal/machine_terminal_session.h"
#include "features/control/machine_terminal/terminal_rules.h"
#include "features/control/machines/machine_format.h"
#include "features/control/machines/screens/machine_kit.h"
#include "features/control/terminal/terminal_header.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

namespace {

constexpr qreal kNameCap = 160;

}  // namespace

TerminalDot::TerminalDot(qreal size, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(static_cast<int>(std::ceil(size)), static_cast<int>(std::ceil(size)));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TerminalDot::setOnline(bool online) {
    if (online_ == online) return;
    online_ = online;
    update();
}

void TerminalDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    p.setPen(Qt::NoPen);
    p.setBrush(online_ ? t.online : t.step(500));
    p.drawEllipse(QRectF(0, 0, size_, size_));
}

// ---- picker

void showTerminalMachines(QWidget* context, const QRectF& anchor, TerminalPickerOptions options,
                          const i18n::Translator& tr) {
    const std::vector<contracts::MachinePayload> machines = terminalPickerOrder(options.machines);
    const std::int64_t now = ui::kitClock().wallNowMs();
    ui::MenuOptions menu;
    menu.anchorRect = anchor;
    menu.align = ui::AnchoredAlign::start;
    menu.width = 300;
    menu.sheetTitle = tr.t("control.term.title");
    ui::openAdaptiveMenu(
        context,
        [machines, options, tr, now](ui::Layer& layer) {
            QPointer<ui::Layer> open(&layer);
            auto* column = new QWidget;
            column->setObjectName(QStringLiteral("control-term-machines"));
            auto* col = new QVBoxLayout(column);
            col->setContentsMargins(0, 0, 0, 0);
            col->setSpacing(0);
            if (options.onMachinePage) {
                auto page = options.onMachinePage;
                col->addWidget(ui::contextMenuItem({.label = tr.t("control.term.machinePage"),
                                                    .onTap =
                                                        [open, page] {
                                                            if (open) open->close();
                                                            page();
                                                        },
                                                    .icon = ui::AppIconName::arrowSquareOut,
                                                    .key = QStringLiteral("control-term-machine-page")}));
                col->addWidget(ui::contextMenuSeparator());
            }
            for (const auto& m : machines) {
                const bool current = options.current && *options.current == m.id;
                auto* trailing = new QWidget;
                auto* row = new QHBoxLayout(trailing);
                row->setContentsMargins(0, 0, 0, 0);
                row->setSpacing(6);
                auto* dot = new TerminalDot(6, trailing);
                dot->setOnline(m.online);
                row->addWidget(dot, 0, Qt::AlignVCenter);
                auto* line = new ui::TextBox(machineStateLine(m, now, tr),
                                             ui::TextStyle::of(12).lines(1).ink(ui::Ink::n500), trailing);
                row->addWidget(line, 0, Qt::AlignVCenter);
                auto* slot = new QWidget(trailing);
                slot->setFixedSize(16, 16);
                if (current) {
                    auto* check = new ui::AppIcon(ui::AppIconName::check, 14, std::nullopt, slot);
                    check->setInk(ui::Ink::accent);
                    check->setGeometry(1, 1, 14, 14);
                    check->setObjectName(QStringLiteral("control-term-machine-picked"));
                }
                row->addWidget(slot, 0, Qt::AlignVCenter);
                const QString id = m.id;
                const bool locked = options.locked;
                const auto pick = options.onPick;
                const std::optional<QString> was = options.current;
                col->addWidget(ui::contextMenuItem(
                    {.label = m.name,
                     .onTap =
                         [open, id, locked, pick, was] {
                             if (open) open->close();
                             if (locked || (was && *was == id)) return;
                             if (pick) pick(id);
                         },
                     .icon = machineOsIcon(m.facts ? std::optional<QString>(m.facts->os) : std::nullopt),
                     .trailing = trailing,
                     .enabled = !locked || current,
                     .muted = !m.online,
                     .key = QStringLiteral("control-term-machine:") + m.id}));
            }
            if (options.locked) {
                auto* note = new ui::TextBox(tr.t("control.term.locked"),
                                             ui::TextStyle::of(12).ink(ui::Ink::n500), column);
                note->setContentsMargins(12, 6, 12, 6);
                col->addWidget(note);
            }
            if (options.onAllMachines) {
                auto all = options.onAllMachines;
                col->addWidget(ui::contextMenuSeparator());
                col->addWidget(ui::contextMenuItem({.label = tr.t("control.term.allMachines"),
                                                    .onTap =
                                                        [open, all] {
                                                            if (open) open->close();
                                                            all();
                                                        },
                                                    .icon = ui::AppIconName::arrowSquareOut,
                                                    .key = QStringLiteral("control-term-all-machines")}));
            }
            return std::vector<QWidget*>{column};
        },
        menu);
}

// ---- lead

TerminalMachineButton::TerminalMachineButton(const Look& look, const QString& key, const QString& nameKey,
                                             QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    button_ = new ui::ChromeButton(this);
    button_->setObjectName(key);
    button_->setFixedHeight(look.height);
    button_->setRadius(8);
    button_->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.divider); });
    button_->contentLayout()->setContentsMargins(look.padLeft, 0, look.padRight, 0);
    button_->contentLayout()->setSpacing(0);
    os_ = new ui::AppIcon(ui::AppIconName::devices, look.icon, std::nullopt, button_);
    os_->setFixedSize(look.icon, look.icon);
    os_->setInk(ui::Ink::n300);
    button_->contentLayout()->addWidget(os_, 0, Qt::AlignVCenter);
    button_->contentLayout()->addSpacing(look.spacing);
    name_ = new ui::TextBox({}, ui::TextStyle::of(look.nameSize, look.nameWeight).lines(1), button_);
    name_->setObjectName(nameKey);
    name_->setMaximumWidth(look.nameCap);
    button_->contentLayout()->addWidget(name_, 0, Qt::AlignVCenter);
    button_->contentLayout()->addSpacing(look.spacing);
    dot_ = new TerminalDot(7, button_);
    button_->contentLayout()->addWidget(dot_, 0, Qt::AlignVCenter);
    button_->contentLayout()->addSpacing(look.caretGap);
    const int caretSize = look.upDown ? 13 : 11;
    auto* caret = new ui::AppIcon(look.upDown ? ui::AppIconName::caretUpDown : ui::AppIconName::caretDown,
                                  caretSize, std::nullopt, button_);
    caret->setFixedSize(caretSize, caretSize);
    caret->setInk(ui::Ink::n400);
    button_->contentLayout()->addWidget(caret, 0, Qt::AlignVCenter);
    row->addWidget(button_);
}

void TerminalMachineButton::setMachine(const QString& name,
                                       const std::optional<contracts::MachinePayload>& listed) {
    name_->setText(name);
    os_->setIcon(
        machineOsIcon(listed && listed->facts ? std::optional<QString>(listed->facts->os) : std::nullopt));
    dot_->setOnline(listed && listed->online);
}

TerminalSessionLead::TerminalSessionLead(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // 1 + 10 + 14 + 7 + name + 7 + 7 + 6 + 11 + 10 + 1: the 74 of widthOf beside the name.
    machine_ = new TerminalMachineButton({30, 11, 11, 7, 6, 14, 13, 400, static_cast<int>(kNameCap), false},
                                         QStringLiteral("control-term-machine"),
                                         QStringLiteral("control-term-machine-name"), this);
    machine_->button()->setOnTap([this] { openPicker(); });
    row->addWidget(machine_, 0, Qt::AlignVCenter);
    words_ = new ui::TextBox({}, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n400), this);
    words_->setObjectName(QStringLiteral("control-term-state"));
    row->addWidget(words_, 0, Qt::AlignVCenter);
    row->addStretch(1);
}

void TerminalSessionLead::setInputs(Inputs inputs) {
    in_ = std::move(inputs);
    machine_->setMachine(in_.name, in_.listed);
    machine_->name()->setFixedWidth(
        static_cast<int>(std::min(kNameCap, std::ceil(measureText(in_.name, ui::TextStyle::of(13))))));
    words_->setText(in_.words);
    words_->setVisible(!in_.words.isEmpty());
}

double TerminalSessionLead::widthOf(const QString& name, const QString& words) {
    double w = std::min(kNameCap, std::ceil(measureText(name, ui::TextStyle::of(13)))) + 74;
    if (!words.isEmpty()) w += 10 + std::ceil(measureText(words, ui::TextStyle::of(12.5)));
    return w;
}

bool TerminalSessionLead::shown(const MachineTerminalSession* session) {
    return terminalLeadShown(session);
}

void TerminalSessionLead::openPicker() {
    ui::ChromeButton* button = machine_->button();
    if (button->width() <= 0) return;
    TerminalPickerOptions options;
    options.machines = in_.machines;
    options.onAllMachines = in_.onAllMachines;
    options.onPick = in_.onPick;
    options.current = in_.agentId;
    options.locked = in_.locked;
    if (in_.agentId && in_.onMachinePage && in_.listed) {
        const auto page = in_.onMachinePage;
        const QString id = *in_.agentId;
        options.onMachinePage = [page, id] { page(id); };
    }
    showTerminalMachines(this, QRectF(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())),
                         std::move(options), in_.tr);
}

}  // namespace talemo::control
