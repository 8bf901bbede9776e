#include "features/control/control_scenarios/quick_button_form.h"

#include <QKeyEvent>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/i18n/i18n_providers.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/control/buttons/quick_button.h"
#include "features/control/control_controller.h"
#include "features/control/control_scenarios_controller.h"
#include "features/servers/servers_controller.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"

namespace talemo::control {

namespace {

constexpr int kMaxFields = 16;

struct Offered {
    QString id;
    QString name;
};

class QuickButtonFormView : public QWidget {
public:
    QuickButtonFormView(ui::Layer* layer, state::ProviderContainer* container, QString channelId,
                        const QString& controlName, bool phone, std::shared_ptr<bool> held)
        : layer_(layer), container_(container), channelId_(std::move(channelId)), held_(std::move(held)) {
        setObjectName(QStringLiteral("control-quick-button"));
        tr_ = container_->read(i18n::translatorProvider);
        offered_ = offeredOf(container_->read(servers::activeServerDetailProvider));

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        column->addWidget(new ui::ModalHeader(
            tr_.t("control.quickButton.title"),
            tr_.t("control.quickButton.subtitle", {{QStringLiteral("control"), controlName}})));

        ui::InputGroup::Options labelOptions;
        labelOptions.hint = tr_.t("control.quickButton.labelExample");
        labelOptions.maxGraphemes = 40;
        labelOptions.limitUnit = ui::LimitUnit::utf16;
        labelOptions.onChanged = [this](const QString&) { rebuild(); };
        label_ = new ui::InputGroup(tr_.t("control.quickButton.label"), labelOptions);
        label_->setObjectName(QStringLiteral("control-quick-button-label"));
        column->addWidget(label_);

        ui::InputGroup::Options commandOptions;
        commandOptions.maxGraphemes = 500;
        commandOptions.limitUnit = ui::LimitUnit::utf16;
        commandOptions.onChanged = [this](const QString&) { rebuild(); };
        commandOptions.onSubmitted = [this](const QString&) {
            if (filled() && !busy_) save(false);
        };
        command_ = new ui::InputGroup(tr_.t("control.quickButton.command"), commandOptions);
        command_->setObjectName(QStringLiteral("control-quick-button-command"));
        column->addWidget(command_);

        fields_ = new ui::TextBox({}, ui::TextStyle::of(12).ink(ui::Ink::n400));
        fields_->setObjectName(QStringLiteral("control-quick-button-fields"));
        column->addWidget(fields_);

        auto* confirmRow = new QHBoxLayout;
        confirmText_ = new ui::TextBox(tr_.t("control.quickButton.confirm"),
                                       ui::TextStyle::of(14).ink(ui::Ink::text).lines(1));
        confirmRow->addWidget(confirmText_, 1);
        confirm_ = new ui::ClassicSwitch(false, [this](bool on) {
            confirmOn_ = on;
            rebuild();
        });
        confirm_->setObjectName(QStringLiteral("control-quick-button-confirm"));
        confirmRow->addWidget(confirm_, 0, Qt::AlignVCenter);
        column->addLayout(confirmRow);
        byForm_ = new ui::TextBox(tr_.t("control.quickButton.confirmByForm"),
                                  ui::TextStyle::of(12).ink(ui::Ink::n400));
        byForm_->setObjectName(QStringLiteral("control-quick-button-confirm-by-form"));
        column->addWidget(byForm_);

        reply_ = makeReply();
        column->addWidget(reply_);
        // The answer's channels follow the open server while the form is open.
        channels_ = container_->listen(
            servers::activeServerDetailProvider,
            [this](const servers::DetailPtr*, const servers::DetailPtr& detail) { followChannels(detail); });

        error_ = ui::makeModalErrorText({});
        error_->setObjectName(QStringLiteral("control-quick-button-error"));
        error_->hide();
        column->addWidget(error_);

        std::vector<QWidget*> buttons;
        if (!phone) {
            editor_ = ui::makeSecondaryButton(tr_.t("control.quickButton.editor"), [this] { save(true); });
            editor_->setObjectName(QStringLiteral("control-quick-button-editor"));
            buttons.push_back(editor_);
        }
        save_ = ui::makePrimaryButton(tr_.t("control.quickButton.save"), [this] { save(false); });
        save_->setObjectName(QStringLiteral("control-quick-button-save"));
        buttons.push_back(save_);
        column->addWidget(new ui::ModalFooter(buttons));
        rebuild();
        // The layer shows the form after it is built: the label takes the focus once it is on screen.
        QTimer::singleShot(0, label_->field(),
                           [field = label_->field()] { field->setFocus(Qt::OtherFocusReason); });
        state::spawnFor(this)(showExample(), QStringLiteral("control.quickButton.example"));
    }

    ~QuickButtonFormView() override { channels_.close(); }

    // The example command in the command field, once the catalog is read.
    QString example() const {
        const auto* line = qobject_cast<const QLineEdit*>(command_->field());
        return line ? line->placeholderText() : QString();
    }

private:
    // The command field's placeholder: the first catalog command of the game of the control's first RCON
    // connection; nothing without a catalog, an RCON connection or a known game.
    QCoro::Task<> showExample() {
        QPointer<QuickButtonFormView> self(this);
        auto reading = container_->read(controlScenariosControllerProvider.notifier()).catalog();
        const std::shared_ptr<const contracts::ControlCatalog> catalog = co_await std::move(reading);
        if (!self || !catalog) co_return;
        const ControlState controls = container_->read(controlControllerProvider);
        const contracts::ControlPayload* control = controls.of(channelId_);
        if (!control) co_return;
        const contracts::ControlConnectionPayload* rcon = nullptr;
        for (const auto& c : control->connections)
            if (c.kind == u"rcon") {
                rcon = &c;
                break;
            }
        const contracts::CatalogGame* game = catalog->gameOf(rcon);
        if (!game || game->commands.empty() || game->commands.front().command.isEmpty()) co_return;
        if (auto* line = qobject_cast<QLineEdit*>(command_->field()))
            line->setPlaceholderText(game->commands.front().command);
    }

    // The text channels of the open server, in their order.
    static std::vector<Offered> offeredOf(const servers::DetailPtr& detail) {
        std::vector<Offered> out;
        if (detail)
            for (const auto& c : detail->channels)
                if (c.type == u"text") out.push_back({c.id, c.name});
        return out;
    }

    // The answer select: the feed, then each offered channel; it shows the chosen channel while it is
    // offered, else the feed.
    ui::AppSelectField* makeReply() {
        std::vector<ui::AppSelectOption> options{{QVariant(), tr_.t("control.quickButton.toFeed")}};
        QVariant shown;
        for (const Offered& c : offered_) {
            options.push_back(
                {c.id, tr_.t("control.quickButton.toChannel", {{QStringLiteral("name"), c.name}})});
            if (replyTo_ && c.id == *replyTo_) shown = c.id;
        }
        auto* select = new ui::AppSelectField(
            shown, options,
            [this](QVariant value) {
                replyTo_ = value.isValid() && !value.toString().isEmpty()
                               ? std::optional<QString>(value.toString())
                               : std::nullopt;
                // The select shows what it is given: the choice shows once taken.
                reply_->setValue(value);
            },
            tr_.t("control.quickButton.reply"));
        select->setObjectName(QStringLiteral("control-quick-button-reply"));
        return select;
    }

    void followChannels(const servers::DetailPtr& detail) {
        std::vector<Offered> now = offeredOf(detail);
        const auto same = [](const Offered& a, const Offered& b) { return a.id == b.id && a.name == b.name; };
        if (std::ranges::equal(now, offered_, same)) return;
        offered_ = std::move(now);
        auto* column = static_cast<QVBoxLayout*>(layout());
        const int at = column->indexOf(reply_);
        ui::AppSelectField* select = makeReply();
        column->insertWidget(at, select);
        reply_->hide();
        reply_->deleteLater();
        reply_ = select;
    }

    bool filled() const {
        return !label_->text().trimmed().isEmpty() && !command_->text().trimmed().isEmpty();
    }

    void rebuild() {
        const QStringList fields = quickButtonFields(command_->text());
        fields_->setText(
            fields.isEmpty()
                ? tr_.t("control.quickButton.commandHint",
                        {{QStringLiteral("field"),
                          QLatin1Char('{') + tr_.t("control.quickButton.fieldExample") + QLatin1Char('}')}})
                : tr_.t("control.quickButton.fields",
                        {{QStringLiteral("names"), fields.join(QStringLiteral(", "))}}));
        const bool withFields = !fields.isEmpty();
        confirm_->setValue(withFields ? false : confirmOn_);
        confirm_->setEnabled(!withFields);
        confirmText_->setStyle(
            ui::TextStyle::of(14).ink(withFields ? ui::Ink::n400 : ui::Ink::text).lines(1));
        byForm_->setVisible(withFields);
        const auto stray = quickButtonStrayGroup(command_->text());
        command_->setError(
            stray ? tr_.t("control.quickButton.strayGroup", {{QStringLiteral("group"), *stray}}) : QString());
        // A kit button without a tap handler is the disabled one, and looks it.
        if (filled() && !busy_ && !stray)
            save_->setOnTap([this] { save(false); });
        else
            save_->setOnTap({});
        if (editor_) {
            if (busy_)
                editor_->setOnTap({});
            else
                editor_->setOnTap([this] { save(true); });
        }
    }

    // While held (the kit modal's hold-open switch), Escape, the barrier and the close button leave the form
    // open.
    void holdOpen(bool held) {
        if (held_) *held_ = held;
    }

    void showError(const QString& text) {
        error_->setText(text);
        error_->setVisible(!text.isEmpty());
    }

    void save(bool editor) { state::spawnFor(this)(run(editor)); }

    QCoro::Task<> run(bool editor) {
        if (busy_) co_return;
        const QString label = label_->text().trimmed();
        const QString command = command_->text().trimmed();
        if (label.isEmpty() || command.isEmpty()) {
            if (editor) layer_->close(QuickButtonFormResult{.editor = true, .scenarioId = std::nullopt});
            co_return;
        }
        const QStringList fields = quickButtonFields(command);
        if (fields.size() > kMaxFields) {
            showError(tr_.t("control.quickButton.tooMany",
                            {{QStringLiteral("count"), QString::number(kMaxFields)}}));
            co_return;
        }
        if (const auto stray = quickButtonStrayGroup(command)) {
            showError(tr_.t("control.quickButton.strayGroup", {{QStringLiteral("group"), *stray}}));
            co_return;
        }
        // A channel no longer offered is what the select shows instead: the feed.
        std::optional<QString> replyTo;
        QString channelName;
        if (replyTo_)
            for (const Offered& c : offered_)
                if (c.id == *replyTo_) {
                    replyTo = c.id;
                    channelName = c.name;
                }
        ScenarioGraph graph =
            quickButtonGraph(replyTo, channelName, command, tr_.t("control.quickButton.failedText"), label,
                             {.confirm = confirmOn_ && fields.isEmpty()});
        busy_ = true;
        // The form stays until the store answers, so the button never appears unannounced.
        holdOpen(true);
        showError({});
        rebuild();
        QPointer<QuickButtonFormView> self(this);
        contracts::ControlScenarioSaveResult result;
        std::exception_ptr failure;
        try {
            auto saving =
                container_->read(controlScenariosControllerProvider.notifier()).addButton(channelId_, graph);
            result = co_await std::move(saving);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        busy_ = false;
        holdOpen(false);
        if (failure) {
            showError(error_texts::controlErrorText(tr_, failure));
        } else if (!result.saved) {
            QString text = tr_.t("control.quickButton.notSaved");
            for (const auto& issue : result.issues)
                if (issue.severity == u"error") {
                    text = issue.text;
                    break;
                }
            showError(text);
        } else {
            layer_->close(QuickButtonFormResult{
                .editor = editor,
                .scenarioId =
                    result.scenario ? std::optional<QString>(result.scenario->summary.id) : std::nullopt});
            co_return;
        }
        rebuild();
    }

    ui::Layer* layer_;
    state::ProviderContainer* container_;
    QString channelId_;
    i18n::Translator tr_;
    std::vector<Offered> offered_;
    ui::InputGroup* label_ = nullptr;
    ui::InputGroup* command_ = nullptr;
    ui::TextBox* fields_ = nullptr;
    ui::TextBox* confirmText_ = nullptr;
    ui::ClassicSwitch* confirm_ = nullptr;
    ui::TextBox* byForm_ = nullptr;
    ui::AppSelectField* reply_ = nullptr;
    ui::TextBox* error_ = nullptr;
    ui::AppButton* editor_ = nullptr;
    ui::AppButton* save_ = nullptr;
    std::optional<QString> replyTo_;
    bool confirmOn_ = false;
    bool busy_ = false;
    std::shared_ptr<bool> held_;
    state::ProviderSubscription channels_;
};

}  // namespace

QCoro::Task<std::optional<QuickButtonFormResult>> showQuickButtonForm(QWidget* context,
                                                                      state::ProviderContainer* container,
                                                                      QString channelId,
                                                                      QString controlName) {
    ui::ModalOptions options;
    options.width = 520;
    options.heldOpen = std::make_shared<bool>(false);
    const bool phone = platform::isMobileShell(context);
    auto asked = ui::showAppModal<QuickButtonFormResult>(
        context,
        [container, channelId, controlName, phone, held = options.heldOpen](ui::Layer& modal) {
            return new QuickButtonFormView(&modal, container, channelId, controlName, phone, held);
        },
        options);
    const std::optional<QuickButtonFormResult> result = co_await std::move(asked);
    co_return result;
}

}  // namespace talemo::control
