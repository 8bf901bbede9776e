#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_providers.h"
#include "core/json/instant.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/screens/profile_actions.h"
#include "features/control/control_grounds.h"
#include "features/control/machines/machine_format.h"
#include "features/control/machines/screens/machine_dialogs.h"
#include "features/control/machines/screens/machine_kit.h"
#include "features/control/machines/server_machines.h"
#include "shared/markdown/message_tokens.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/copyable_tag.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

namespace {

// The system chosen last in this run; a new dialog starts with it.
QString& rememberedOs() {
    static QString os = QStringLiteral("linux");
    return os;
}

// The dialog body: its own state (the code on display, the error, busy, the paired machine, the system),
// the one-second tick while a code waits, and the subscription to the paired event. Codes, hub and install
// lines are shown here only, never logged or put in a toast.
// The track behind the operating-system switch, drawn as the other segmented switches draw theirs: the
// chosen item's surface stands out against it.
class OsTrack : public QWidget {
public:
    explicit OsTrack(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(controlSegmentTrack(t.steps())));
        const QRect box = childrenRect().adjusted(-3, -3, 3, 3);
        p.drawRoundedRect(QRectF(box), 10, 10);
    }
};

class MachinePairBody : public QWidget {
public:
    MachinePairBody(ui::Layer& layer, state::ProviderContainer& container, QString serverId,
                    i18n::Translator tr, bool phone)
        : phone_(phone),
          layer_(&layer),
          container_(&container),
          serverId_(std::move(serverId)),
          tr_(std::move(tr)),
          os_(rememberedOs()) {
        setObjectName(QStringLiteral("machine-pair"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        waiting_ = new QWidget(this);
        paired_ = new QWidget(this);
        column->addWidget(waiting_);
        column->addWidget(paired_);
        if (phone_) {
            makePhoneWaiting();
        } else {
            makeWaiting();
        }
        makePaired();
        const auto port = container.read(net::gatewayPortProvider);
        if (port) {
            QPointer<MachinePairBody> self(this);
            unsubscribe_ = port->on(QStringLiteral("control:machine:paired"), [self](const Json& payload) {
                if (self) self->onPaired(payload);
            });
        }
        tick_ = container.read(state::clockProvider)->createTimer([this] {
            if (code_ && !machine_) rebuild();
        });
        tick_->start(std::chrono::seconds(1), true);
        newCode();
        rebuild();
    }
    ~MachinePairBody() override {
        if (unsubscribe_) unsubscribe_();
        tick_.reset();
    }

private:
    // ---- state

    bool expired() const {
        if (!code_) return false;
        const auto at = json::Instant::tryParse(code_->expiresAt);
        if (!at) return false;
        return container_->read(state::clockProvider)->wallNowMs() > at->millisecondsSinceEpoch();
    }
    QString expiryTime() const {
        if (!code_) return {};
        const auto at = json::Instant::tryParse(code_->expiresAt);
        if (!at) return {};
        return QDateTime::fromMSecsSinceEpoch(at->millisecondsSinceEpoch())
            .toLocalTime()
            .toString(QStringLiteral("HH:mm"));
    }
    ServerMachines& machines() const {
        return container_->read(serverMachinesProvider({serverId_, std::nullopt}).notifier());
    }

    void newCode() {
        if (busy_) return;
        busy_ = true;
        error_.reset();
        rebuild();
        auto run = [](QPointer<MachinePairBody> self) -> QCoro::Task<> {
            try {
                auto asked = self->machines().newCode();
                contracts::MachinePairingCode code = co_await std::move(asked);
                if (!self) co_return;
                self->code_ = std::move(code);
            } catch (...) {
                if (!self) co_return;
                self->error_ = QString::fromLatin1(machineErrorKey(std::current_exception()));
            }
            self->busy_ = false;
            self->rebuild();
        };
        state::spawnFor(this)(run(QPointer<MachinePairBody>(this)), QStringLiteral("machines code"));
    }

    void onPaired(const Json& p) {
        if (!p.is_object() || !code_) return;
        const auto text = [&](const char* key) {
            const auto it = p.find(key);
            return it != p.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                    : QString();
        };
        if (text("serverId") != serverId_ || text("code") != code_->code) return;
        const auto m = p.find("machine");
        if (m == p.end() || !m->is_object()) return;
        machine_ = contracts::MachinePayload::fromJson(*m);
        name_->setText(machine_->name);
        rebuild();
    }

    void choose(const QString& os) {
        os_ = os;
        rememberedOs() = os;
        exeOpen_ = false;
        rebuild();
    }

    void done(bool open) {
        auto run = [](QPointer<MachinePairBody> self, bool open) -> QCoro::Task<> {
            const QString name = self->name_->text().trimmed();
            if (self->machine_ && !name.isEmpty() && name != self->machine_->name) {
                try {
                    auto renaming = self->machines().rename(self->machine_->id, name);
                    co_await std::move(renaming);
                } catch (...) {
                    if (self)
                        ui::showStatusToast(self, self->tr_.t(machineErrorKey(std::current_exception())));
                    co_return;
                }
                if (!self) co_return;
            }
            if (!self || !self->layer_) co_return;
            if (open && self->machine_) {
                self->layer_->close(self->machine_->id);
            } else {
                self->layer_->close();
            }
        };
        state::spawnFor(this)(run(QPointer<MachinePairBody>(this), open), QStringLiteral("machines paired"));
    }

    void download() {
        if (!code_) return;
        auto run = [](QPointer<MachinePairBody> self, QString address, i18n::Translator tr) -> QCoro::Task<> {
            if (markdown::classifyExternalLink(address) != markdown::ExternalLink::open) co_return;
            if (!markdown::isTrustedAppLink(address)) {
                auto asked = accounts::confirmExternalLink(self, tr, address);
                const bool chosen = co_await std::move(asked);
                if (!chosen || !self) co_return;
            }
            markdown::openExternalUrl(address);
        };
        state::spawnFor(this)(run(QPointer<MachinePairBody>(this), code_->windowsDownload, tr_),
                              QStringLiteral("machines download"));
    }

    // ---- views

    ui::ChromeButton* osButton(const QString& os, ui::AppIconName icon, const QString& label) {
        auto* b = new ui::ChromeButton(waiting_);
        if (phone_) {
            // The phone's switch: two halves, the chosen one filled and its words semibold.
            b->setRadius(8);
            b->setFixedHeight(36);
            b->setObjectName(QStringLiteral("machine-os:") + os);
            b->setFeedback(ui::ChromeFeedback::underlay);
            auto* words = new ui::TextBox(label, ui::TextStyle::of(13.5, os_ == os ? 600 : 400).lines(1), b);
            words->setObjectName(QStringLiteral("machine-os-label:") + os);
            b->contentLayout()->addWidget(words, 1, Qt::AlignCenter);
            b->setOnTap([this, os] { choose(os); });
            b->setBackgroundOf([this, os](const ui::Tokens& t) -> std::optional<QColor> {
                return os_ == os ? std::optional<QColor>(t.surface) : std::nullopt;
            });
            return b;
        }
        b->setObjectName(QStringLiteral("machine-os:") + os);
        b->setRadius(8);
        b->setFixedHeight(32);
        b->setFeedback(ui::ChromeFeedback::underlay);
        b->contentLayout()->setContentsMargins(12, 0, 14, 0);
        b->contentLayout()->setSpacing(8);
        b->contentLayout()->addWidget(new ui::AppIcon(icon, 16, std::nullopt, b));
        b->contentLayout()->addWidget(new ui::TextBox(label, ui::TextStyle::of(13, 500).lines(1), b));
        b->setOnTap([this, os] { choose(os); });
        b->setBackgroundOf([this, os](const ui::Tokens& t) -> std::optional<QColor> {
            return os_ == os ? std::optional<QColor>(t.surface) : std::nullopt;
        });
        return b;
    }

    void makeWaiting() {
        auto* column = new QVBoxLayout(waiting_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);
        column->addWidget(new ui::ModalHeader(tr_.t("machines.pair"), tr_.t("machines.pair.line")));
        osRow_ = new OsTrack(waiting_);
        auto* osRow = new QHBoxLayout(osRow_);
        osRow->setContentsMargins(3, 3, 3, 3);
        osRow->setSpacing(4);
        osRow->addWidget(
            osButton(QStringLiteral("linux"), ui::AppIconName::linuxLogo, QStringLiteral("Linux")));
        osRow->addWidget(
            osButton(QStringLiteral("windows"), ui::AppIconName::windowsLogo, QStringLiteral("Windows")));
        osRow->addStretch(1);
        column->addWidget(osRow_);
        where_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::n300), waiting_);
        column->addWidget(where_);
        error_text_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::dangerInk), waiting_);
        error_text_->setObjectName(QStringLiteral("machine-code-error"));
        spacer_ = new QWidget(waiting_);
        spacer_->setFixedHeight(44);
        block_ = new MachineCommandBlock(waiting_);
        column->addWidget(spacer_);
        column->addWidget(block_);
        expiredBox_ = new QWidget(waiting_);
        expiredBox_->setObjectName(QStringLiteral("machine-code-expired"));
        expiredBox_->setFixedHeight(64);
        auto* ex = new QHBoxLayout(expiredBox_);
        ex->setContentsMargins(16, 0, 12, 0);
        ex->setSpacing(10);
        ex->addWidget(new ui::AppIcon(ui::AppIconName::clock, 18, std::nullopt, expiredBox_));
        until_ = new ui::TextBox({}, ui::TextStyle::of(13).lines(2), expiredBox_);
        until_->setObjectName(QStringLiteral("machine-code-until"));
        ex->addWidget(until_, 1);
        newCode_ = new ui::AppButton(
            tr_.t("machines.codeNew"), [this] { newCode(); },
            machineButton(ui::AppButtonKind::primary, ui::AppButtonSize::medium), expiredBox_);
        newCode_->setObjectName(QStringLiteral("machine-code-new"));
        ex->addWidget(newCode_);
        column->addWidget(expiredBox_);
        column->addWidget(error_text_);
        codeLine_ = new ui::TextBox({}, ui::TextStyle::of(12.5, 400, 1.4).ink(ui::Ink::n400), waiting_);
        column->addWidget(codeLine_);
        exeToggle_ = new ui::ChromeButton(waiting_);
        exeToggle_->setObjectName(QStringLiteral("machine-exe-toggle"));
        exeToggle_->setRadius(6);
        exeToggle_->setFeedback(ui::ChromeFeedback::underlay);
        exeToggle_->contentLayout()->setContentsMargins(4, 4, 8, 4);
        exeCaret_ = new ui::AppIcon(ui::AppIconName::caretRight, 14, std::nullopt, exeToggle_);
        exeToggle_->contentLayout()->addWidget(exeCaret_);
        exeToggle_->contentLayout()->addWidget(
            new ui::TextBox(tr_.t("machines.exe.or"), ui::TextStyle::of(13, 500).lines(1), exeToggle_));
        exeToggle_->contentLayout()->addStretch(1);
        exeToggle_->setOnTap([this] {
            exeOpen_ = !exeOpen_;
            rebuild();
        });
        column->addWidget(exeToggle_);
        exe_ = new QWidget(waiting_);
        exe_->setObjectName(QStringLiteral("machine-exe"));
        auto* exeColumn = new QVBoxLayout(exe_);
        exeColumn->setContentsMargins(20, 0, 0, 0);
        exeColumn->setSpacing(8);
        auto* dl = new ui::AppButton(
            tr_.t("machines.exe.download"), [this] { download(); },
            machineButton(ui::AppButtonKind::outline, ui::AppButtonSize::medium,
                          ui::AppIconName::downloadSimple),
            exe_);
        dl->setObjectName(QStringLiteral("machine-exe-download"));
        exeColumn->addWidget(dl, 0, Qt::AlignLeft);
        auto* asksRow = new QHBoxLayout;
        asksRow->addWidget(new ui::TextBox(tr_.t("machines.exe.asks"), ui::TextStyle::of(13).lines(1), exe_));
        exeCode_ = new ui::TextBox({}, ui::TextStyle::of(18, 600).lines(1), exe_);
        exeCode_->setObjectName(QStringLiteral("machine-exe-code"));
        QFont mono = machineMonoFont(18);
        exeCode_->setFont(mono);
        asksRow->addWidget(exeCode_);
        auto* copyCode = new ui::ChromeButton(exe_);
        copyCode->setObjectName(QStringLiteral("machine-code-copy"));
        copyCode->setFixedSize(30, 30);
        copyCode->setRadius(7);
        copyCode->setFeedback(ui::ChromeFeedback::underlay);
        copyCode->setTooltip(tr_.t("machines.codeCopy"));
        copyCode->contentLayout()->addWidget(
            new ui::AppIcon(ui::AppIconName::copy, 14, std::nullopt, copyCode), 0, Qt::AlignCenter);
        copyCode->setOnTap([this] {
            if (code_) ui::copyPlainText(this, code_->code, tr_.t("machines.copied"));
        });
        asksRow->addWidget(copyCode);
        asksRow->addStretch(1);
        exeColumn->addLayout(asksRow);
        exeColumn->addWidget(
            new ui::TextBox(tr_.t("machines.exe.unsigned"), ui::TextStyle::of(12).ink(ui::Ink::n500), exe_));
        column->addWidget(exe_);
        addBottom(column, tr_.t("machines.waiting.close"),
                  ui::makeSecondaryButton(
                      tr_.t("common.close"),
                      [this] {
                          if (layer_) layer_->close();
                      },
                      false));
    }

    // The divider, then the waiting words over their hint and, at the right, the close button.
    void addBottom(QVBoxLayout* column, const QString& hint, QWidget* close) {
        auto* divider = new QWidget(waiting_);
        divider->setFixedHeight(1);
        divider->setObjectName(QStringLiteral("machine-pair-divider"));
        column->addWidget(divider);
        auto* bottom = new QHBoxLayout;
        auto* waitColumn = new QVBoxLayout;
        waitColumn->setSpacing(2);
        waitingText_ = new ui::TextBox({}, ui::TextStyle::of(13, 500).lines(1), waiting_);
        waitingText_->setObjectName(QStringLiteral("machine-waiting"));
        waitingHint_ = new ui::TextBox(hint, ui::TextStyle::of(12).lines(2).ink(ui::Ink::n500), waiting_);
        waitColumn->addWidget(waitingText_);
        waitColumn->addWidget(waitingHint_);
        bottom->addLayout(waitColumn, 1);
        close->setObjectName(QStringLiteral("machine-pair-close"));
        bottom->addWidget(close, 0, Qt::AlignRight | Qt::AlignVCenter);
        column->addLayout(bottom);
    }

    // The code in large monospace.
    static ui::TextStyle phoneCodeStyle(ui::Ink ink) {
        ui::TextStyle style = ui::TextStyle::of(24, 600).lines(1).ink(ink);
        style.mono = true;
        return style;
    }

    void makePhoneWaiting() {
        auto* column = new QVBoxLayout(waiting_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);
        column->addWidget(new ui::ModalHeader(tr_.t("machines.pair")));
        auto* codeBox = new QHBoxLayout;
        codeBox->setSpacing(12);
        auto* codeColumn = new QVBoxLayout;
        codeColumn->setSpacing(4);
        codeColumn->addWidget(new ui::TextBox(
            tr_.t("machines.code"),
            ui::TextStyle::of(11.5, 600).caps().spacing(0.6).lines(1).ink(ui::Ink::n400), waiting_));
        phoneCode_ = new ui::TextBox({}, phoneCodeStyle(ui::Ink::text), waiting_);
        phoneCode_->setObjectName(QStringLiteral("machine-code"));
        codeColumn->addWidget(phoneCode_);
        codeBox->addLayout(codeColumn, 1);
        auto* right = new QVBoxLayout;
        right->setSpacing(6);
        until_ = new ui::TextBox({}, ui::TextStyle::of(13).lines(1), waiting_);
        until_->setObjectName(QStringLiteral("machine-code-until"));
        right->addWidget(until_, 0, Qt::AlignRight);
        newCode_ = new ui::AppButton(
            tr_.t("machines.codeNew"), [this] { newCode(); },
            machineButton(ui::AppButtonKind::primary, ui::AppButtonSize::medium), waiting_);
        newCode_->setObjectName(QStringLiteral("machine-code-new"));
        right->addWidget(newCode_, 0, Qt::AlignRight);
        codeBox->addLayout(right);
        column->addLayout(codeBox);
        error_text_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::dangerInk), waiting_);
        error_text_->setObjectName(QStringLiteral("machine-code-error"));
        column->addWidget(error_text_);
        osRow_ = new OsTrack(waiting_);
        auto* osRow = new QHBoxLayout(osRow_);
        osRow->setContentsMargins(3, 3, 3, 3);
        osRow->setSpacing(4);
        osRow->addWidget(
            osButton(QStringLiteral("linux"), ui::AppIconName::linuxLogo, QStringLiteral("Linux")), 1);
        osRow->addWidget(
            osButton(QStringLiteral("windows"), ui::AppIconName::windowsLogo, QStringLiteral("Windows")), 1);
        column->addWidget(osRow_);
        // The install block, dimmed while the code is expired.
        phoneBlock_ = new QWidget(waiting_);
        phoneBlock_->setObjectName(QStringLiteral("machine-install"));
        phoneDim_ = new QGraphicsOpacityEffect(phoneBlock_);
        phoneDim_->setOpacity(1);
        phoneBlock_->setGraphicsEffect(phoneDim_);
        auto* block = new QVBoxLayout(phoneBlock_);
        block->setContentsMargins(0, 0, 0, 0);
        block->setSpacing(10);
        where_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::n300), phoneBlock_);
        block->addWidget(where_);
        phoneLine_ =
            new MachineCommandLine({}, tr_.t("machines.copy"), tr_.t("machines.copied"), phoneBlock_);
        block->addWidget(phoneLine_);
        phoneExe_ = new QWidget(phoneBlock_);
        phoneExe_->setObjectName(QStringLiteral("machine-exe"));
        auto* exeRow = new QHBoxLayout(phoneExe_);
        exeRow->setContentsMargins(0, 0, 0, 0);
        exeRow->setSpacing(8);
        exeRow->addWidget(new ui::AppIcon(ui::AppIconName::downloadSimple, 16, std::nullopt, phoneExe_), 0,
                          Qt::AlignTop);
        exeRow->addWidget(new ui::TextBox(tr_.t("machines.exe"), ui::TextStyle::of(13).lines(1), phoneExe_),
                          0, Qt::AlignTop);
        phoneAddress_ = new QLabel(phoneExe_);
        phoneAddress_->setObjectName(QStringLiteral("machine-exe-address"));
        phoneAddress_->setTextFormat(Qt::PlainText);
        phoneAddress_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        phoneAddress_->setWordWrap(true);
        exeRow->addWidget(phoneAddress_, 1);
        block->addWidget(phoneExe_);
        codeLine_ = new ui::TextBox({}, ui::TextStyle::of(12.5, 400, 1.4).ink(ui::Ink::n400), phoneBlock_);
        block->addWidget(codeLine_);
        column->addWidget(phoneBlock_);
        addBottom(column, tr_.t("machines.waitingHint"),
                  new ui::AppButton(
                      tr_.t("common.close"),
                      [this] {
                          if (layer_) layer_->close();
                      },
                      machineButton(ui::AppButtonKind::outline, ui::AppButtonSize::medium), waiting_));
    }

    void rebuildPhoneWaiting() {
        const bool windows = os_ == QLatin1String("windows");
        const bool isExpired = expired();
        const bool hasError = error_.has_value();
        phoneCode_->setText(code_      ? code_->code
                            : hasError ? QStringLiteral("—")
                                       : QStringLiteral("····-····"));
        phoneCode_->setStyle(phoneCodeStyle(isExpired ? ui::Ink::n500 : ui::Ink::text));
        until_->setVisible(code_.has_value());
        until_->setText(isExpired ? tr_.t("machines.codeExpired")
                                  : tr_.t("machines.codeUntil", {{"time", expiryTime()}}));
        until_->setStyle(ui::TextStyle::of(13).lines(1).ink(isExpired ? ui::Ink::dangerInk : ui::Ink::n400));
        newCode_->setVisible(code_ && isExpired);
        newCode_->setOnTap(busy_ ? std::function<void()>() : [this] { newCode(); });
        error_text_->setText(error_ ? tr_.t(*error_) : QString());
        error_text_->setVisible(hasError);
        for (auto* b : osRow_->findChildren<ui::ChromeButton*>()) {
            const QString os = b->objectName().mid(11);
            if (auto* words = b->findChild<ui::TextBox*>(QStringLiteral("machine-os-label:") + os))
                words->setStyle(ui::TextStyle::of(13.5, os_ == os ? 600 : 400).lines(1));
            b->update();
        }
        phoneDim_->setOpacity(isExpired ? 0.4 : 1);
        where_->setText(windows ? tr_.t("machines.whereWindows1") + tr_.t("machines.whereWindows2") +
                                      QStringLiteral(":")
                                : tr_.t("machines.whereLinux"));
        phoneLine_->setVisible(code_.has_value());
        if (code_) phoneLine_->setLine(windows ? code_->lines.windows : code_->lines.linux);
        phoneExe_->setVisible(windows && code_);
        phoneAddress_->setText(code_ ? code_->windowsDownload : QString());
        codeLine_->setText(tr_.t(windows ? "machines.supportedWindows" : "machines.supportedLinux"));
        const bool valid = code_ && !isExpired;
        if (code_ && isExpired) {
            waitingText_->setObjectName(QStringLiteral("machine-codes-hour"));
            waitingText_->setText(
                tr_.t("machines.codesThisHour", {{"n", code_->usedThisHour}, {"of", code_->perHour}}));
        } else {
            waitingText_->setObjectName(QStringLiteral("machine-waiting"));
            waitingText_->setText(valid ? tr_.t("machines.waiting") : QString());
        }
        waitingHint_->setVisible(valid);
    }

    void makePaired() {
        auto* column = new QVBoxLayout(paired_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        auto* check = new ui::AppIcon(ui::AppIconName::checkCircleFill, 44, std::nullopt, paired_);
        column->addWidget(check, 0, Qt::AlignHCenter);
        pairedTitle_ =
            new ui::TextBox({}, ui::TextStyle::of(19, 600).lines(1).aligned(Qt::AlignHCenter), paired_);
        pairedTitle_->setObjectName(QStringLiteral("machine-paired"));
        column->addWidget(pairedTitle_);
        summary_ =
            new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::n400).aligned(Qt::AlignHCenter), paired_);
        column->addWidget(summary_);
        facts_ = new ui::TextBox({}, ui::TextStyle::of(13, 400, 1.5), paired_);
        facts_->setObjectName(QStringLiteral("machine-paired-facts"));
        column->addWidget(facts_);
        ui::InputGroup::Options options;
        options.onSubmitted = [this](const QString&) { done(false); };
        options.footer = tr_.t(phone_ ? "machines.nameHint" : "machines.name.hint");
        name_ = new ui::InputGroup(tr_.t(phone_ ? "machines.nameLabel" : "machines.name.label"), options,
                                   paired_);
        name_->field()->setObjectName(QStringLiteral("machine-paired-name"));
        column->addWidget(name_);
        auto* open = ui::makeSecondaryButton(tr_.t("machines.paired.open"), [this] { done(true); });
        open->setObjectName(QStringLiteral("machine-paired-open"));
        // The phone's footer has only "done".
        open->setVisible(!phone_);
        auto* finish = ui::makePrimaryButton(tr_.t("machines.done"), [this] { done(false); });
        finish->setObjectName(QStringLiteral("machine-paired-done"));
        column->addWidget(new ui::ModalFooter({open, finish}));
    }

    void rebuild() {
        if (machine_) {
            waiting_->hide();
            paired_->show();
            const auto& m = *machine_;
            const contracts::MachineFacts* facts = m.facts ? &*m.facts : nullptr;
            pairedTitle_->setText(tr_.t(phone_ ? "machines.pairedTitle" : "machines.paired.title",
                                        {{"name", machineOneLine(m.name)}}));
            QStringList parts;
            for (const QString& part :
                 {machineOs(facts), machineHardware(facts, tr_), tr_.t("machines.justNow")})
                if (phone_ || part != QStringLiteral("—")) parts << part;
            QString summary;
            if (phone_) {
                // The phone leaves nothing out and joins every part with ", ".
                if (m.pairedBy) parts << machineOneLine(m.pairedBy->username);
                summary = parts.join(QStringLiteral(", "));
            } else {
                summary = parts.join(QStringLiteral(" · "));
                if (m.pairedBy) summary += QStringLiteral(", ") + machineOneLine(m.pairedBy->username);
            }
            summary_->setText(summary);
            QStringList rows;
            QString system = machineOs(facts);
            if (facts && facts->kernel && !facts->kernel->trimmed().isEmpty())
                system +=
                    QStringLiteral(" · ") + tr_.t("machines.kernel", {{"v", machineOneLine(*facts->kernel)}});
            rows << tr_.t(phone_ ? "machines.facts.system" : "machines.fact.system") + QStringLiteral(":  ") +
                        system;
            if (facts && facts->disks.size() > 0) {
                QStringList disks;
                int n = 0;
                for (const auto& d : facts->disks) {
                    if (n++ == 3) break;
                    QString one = machineOneLine(d.mount) + QStringLiteral(" — ") +
                                  machineBytes(d.total.toDouble(), tr_);
                    if (d.fs) one += QStringLiteral(", ") + machineOneLine(*d.fs);
                    disks << one;
                }
                rows << tr_.t(phone_ ? "machines.facts.disks" : "machines.fact.disks") +
                            QStringLiteral(":  ") + disks.join(QStringLiteral("; "));
            }
            rows << tr_.t(phone_ ? "machines.agent" : "machines.card.agent") + QStringLiteral(":  ") +
                        (m.version && !m.version->isEmpty() ? machineOneLine(*m.version)
                                                            : QStringLiteral("—")) +
                        QStringLiteral(" · ") + tr_.t("machines.serviceName");
            facts_->setText(rows.join(u'\n'));
            return;
        }
        paired_->hide();
        waiting_->show();
        if (phone_) {
            rebuildPhoneWaiting();
            return;
        }
        const bool windows = os_ == QLatin1String("windows");
        const bool isExpired = expired();
        const bool hasError = error_.has_value();
        osRow_->setVisible(!hasError || code_);
        where_->setVisible(!hasError || code_);
        where_->setText(windows ? tr_.t("machines.whereWindows1") + tr_.t("machines.whereWindows2")
                                : tr_.t("machines.where.linux"));
        for (auto* b : osRow_->findChildren<ui::ChromeButton*>()) b->update();
        const bool showArea = !code_ || !isExpired;
        error_text_->setText(error_ ? tr_.t(*error_) : QString());
        error_text_->setVisible(hasError);
        spacer_->setVisible(showArea && !hasError && !code_);
        block_->setVisible(showArea && !hasError && code_);
        if (code_) {
            const QString line = windows ? code_->lines.windows : code_->lines.linux;
            QPointer<MachinePairBody> self(this);
            block_->set(windows ? QStringLiteral("PS>") : QStringLiteral("$"), line, code_->code,
                        tr_.t("machines.copy"), [self, line] {
                            if (self) ui::copyPlainText(self, line, self->tr_.t("machines.copied"));
                        });
            exeCode_->setText(code_->code);
        }
        expiredBox_->setVisible(code_ && isExpired);
        until_->setText(tr_.t("machines.code.expiredAt", {{"time", expiryTime()}}));
        newCode_->setOnTap(busy_ ? std::function<void()>() : [this] { newCode(); });
        if (code_ && isExpired) {
            codeLine_->setObjectName(QStringLiteral("machine-codes-hour"));
            codeLine_->setText(hasError ? QString()
                                        : tr_.t("machines.codes.hour",
                                                {{"n", code_->usedThisHour}, {"of", code_->perHour}}));
            codeLine_->setVisible(!hasError);
        } else if (code_) {
            codeLine_->setObjectName(QStringLiteral("machine-code"));
            codeLine_->setText(
                tr_.t("machines.code.inLine", {{"code", code_->code}, {"time", expiryTime()}}) +
                QStringLiteral(" ") +
                tr_.t(windows ? "machines.supported.windows" : "machines.supported.linux"));
            codeLine_->setVisible(true);
        } else {
            codeLine_->setVisible(false);
        }
        const bool valid = code_ && !isExpired;
        exeToggle_->setVisible(windows && valid);
        exeCaret_->setIcon(exeOpen_ ? ui::AppIconName::caretDown : ui::AppIconName::caretRight);
        exe_->setVisible(windows && valid && exeOpen_);
        waitingText_->setText(!code_      ? QString()
                              : isExpired ? tr_.t("machines.code.dead")
                                          : tr_.t("machines.waiting"));
        waitingHint_->setVisible(valid);
    }

    bool phone_;
    QPointer<ui::Layer> layer_;
    state::ProviderContainer* container_;
    QString serverId_;
    i18n::Translator tr_;
    std::optional<contracts::MachinePairingCode> code_;
    std::optional<QString> error_;
    bool busy_ = false;
    std::optional<contracts::MachinePayload> machine_;
    std::unique_ptr<state::ClockTimer> tick_;
    std::function<void()> unsubscribe_;
    QString os_;
    bool exeOpen_ = false;

    QWidget* waiting_;
    QWidget* paired_;
    QWidget* osRow_ = nullptr;
    ui::TextBox* where_ = nullptr;
    ui::TextBox* error_text_ = nullptr;
    QWidget* spacer_ = nullptr;
    MachineCommandBlock* block_ = nullptr;
    QWidget* expiredBox_ = nullptr;
    ui::TextBox* until_ = nullptr;
    ui::AppButton* newCode_ = nullptr;
    ui::TextBox* codeLine_ = nullptr;
    ui::ChromeButton* exeToggle_ = nullptr;
    ui::AppIcon* exeCaret_ = nullptr;
    QWidget* exe_ = nullptr;
    ui::TextBox* exeCode_ = nullptr;
    ui::TextBox* waitingText_ = nullptr;
    ui::TextBox* waitingHint_ = nullptr;
    ui::TextBox* pairedTitle_ = nullptr;
    ui::TextBox* summary_ = nullptr;
    ui::TextBox* facts_ = nullptr;
    ui::InputGroup* name_ = nullptr;
    // the phone waiting view
    ui::TextBox* phoneCode_ = nullptr;
    QWidget* phoneBlock_ = nullptr;
    QGraphicsOpacityEffect* phoneDim_ = nullptr;
    MachineCommandLine* phoneLine_ = nullptr;
    QWidget* phoneExe_ = nullptr;
    QLabel* phoneAddress_ = nullptr;
};

}  // namespace

QString rememberedPairingOs() {
    return rememberedOs();
}

QCoro::Task<std::optional<QString>> showMachinePairDialog(QWidget* context, QString serverId) {
    state::ProviderContainer* container = ui::envOf(context).container();
    if (!container) co_return std::nullopt;
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    ui::ModalOptions options;
    const bool phone = platform::isMobileShell(context);
    options.width = phone ? 600 : 640;
    auto shown = ui::showAppModal<QString>(
        context,
        [container, serverId, tr, phone](ui::Layer& layer) -> QWidget* {
            return new MachinePairBody(layer, *container, serverId, tr, phone);
        },
        options);
    co_return co_await std::move(shown);
}

}  // namespace talemo::control
