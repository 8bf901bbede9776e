// The journal and role preview panes of the control settings.
#include "features/control/dialogs/control_settings_panes.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/net/ops/control_card_ops.h"
#include "core/net/ops/control_ops.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/console/run_texts.h"
#include "features/control/control_journal.h"
#include "features/control/control_role_preview.h"
#include "features/control/control_scenarios_controller.h"
#include "features/servers/dialogs/dialog_common.h"
#include "features/servers/servers_controller.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

namespace {

ui::TextStyle mono(ui::TextStyle style) {
    style.mono = true;
    return style;
}

ui::AppIconName kindIcon(const contracts::ControlJournalRow& row) {
    if (row.kind == u"run") return consoleRunIcon(row.what == u"card" ? QStringLiteral("button") : row.what);
    if (row.kind == u"console" || row.kind == u"terminal") return ui::AppIconName::terminalWindow;
    if (row.kind == u"rights") return ui::AppIconName::shieldCheck;
    if (row.kind == u"connection") return ui::AppIconName::plugsConnected;
    return ui::AppIconName::flowArrow;
}

QColor outcomeColour(const ui::Tokens& t, const QString& outcome) {
    if (outcome == u"done") return t.online;
    if (outcome == u"failed") return t.dangerInk;
    if (outcome == u"running") return t.accent;
    return t.step(400);
}

QString rightLabel(const i18n::Translator& tr, const QString& key) {
    static const std::pair<const char*, const char*> kLabels[] = {
        {"control_view", i18n::trKey("control.right.control_view")},
        {"control_feed", i18n::trKey("control.right.control_feed")},
        {"control_console", i18n::trKey("control.right.control_console")},
        {"control_run", i18n::trKey("control.right.control_run")},
        {"control_create", i18n::trKey("control.right.control_create")},
        {"control_edit", i18n::trKey("control.right.control_edit")},
        {"control_machine", i18n::trKey("control.right.control_machine")},
        {"control_manage", i18n::trKey("control.right.control_manage")},
    };
    for (const auto& [k, label] : kLabels)
        if (key == QLatin1String(k)) return tr.t(label);
    return key;
}

QWidget* mark(bool on, QWidget* parent = nullptr) {
    auto* icon =
        new ui::AppIcon(on ? ui::AppIconName::check : ui::AppIconName::minus, 14, std::nullopt, parent);
    icon->setFixedSize(14, 14);
    if (on)
        icon->setColor(ui::tokensOf(parent).online);
    else
        icon->setInk(ui::Ink::n500);
    return icon;
}

// The thin rule above a journal row or a line of the preview's scenario table.
QWidget* thinRule(const QWidget* of) {
    auto* rule = new QWidget;
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, ui::tokensOf(of).divider);
    rule->setPalette(palette);
    return rule;
}

}  // namespace

// ---- journal

ControlJournalPane::ControlJournalPane(QWidget* context, QString channelId, bool wide, QWidget* parent)
    : ui::Screen(OpenedFrom{context}, parent), channelId_(std::move(channelId)), wide_(wide) {
    setObjectName(QStringLiteral("control-journal:") + channelId_);
    pager_ = std::make_unique<ControlJournalPager>(read(net::controlOpsProvider), channelId_);
    pager_->changed = [this] { markDirty(); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The selects side by side and the refresh after them; on the phone one under the other.
    if (wide_)
        filters_ = new QHBoxLayout;
    else
        filters_ = new QVBoxLayout;
    filters_->setSpacing(wide_ ? 12 : 8);
    column->addLayout(filters_);
    const i18n::Translator tr = read(i18n::translatorProvider);
    refresh_ = ui::makeSecondaryButton(tr.t("control.journal.refresh"), nullptr, true,
                                       ui::AppIconName::arrowClockwise);
    refresh_->setObjectName(QStringLiteral("control-journal-refresh"));
    if (wide_) {
        filters_->addStretch(0);
    }
    error_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::dangerInk));
    error_->setObjectName(QStringLiteral("control-journal-error"));
    column->addWidget(error_);
    empty_ = new ui::TextBox(tr.t("control.journal.empty"), ui::TextStyle::of(13).ink(ui::Ink::n400));
    empty_->setObjectName(QStringLiteral("control-journal-empty"));
    column->addWidget(empty_);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(0);
    column->addLayout(rows_);
    spinner_ = new ui::SpinningIcon(ui::AppIconName::circleNotch, 16, ui::tokensOf(this).step(400));
    spinner_->setFixedSize(16, 16);
    column->addWidget(spinner_, 0, Qt::AlignHCenter);
    more_ = ui::makeSecondaryButton(
        tr.t("control.journal.more"),
        [this] {
            {
                const state::Owner owner(this);
                state::spawnFor(owner)(pager_->load(true), QStringLiteral("control.journal.more"));
            }
        },
        true);
    more_->setObjectName(QStringLiteral("control-journal-more"));
    column->addWidget(more_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    watch(controlScenariosControllerProvider);
    refresh();
    state::spawnFor(this)(pager_->load(), QStringLiteral("control.journal.load"));
}

ControlJournalPane::~ControlJournalPane() = default;

void ControlJournalPane::pickPerson(const QString& id) {
    if (id == pager_->view().person) return;
    state::spawnFor(this)(pager_->filter(id, std::nullopt), QStringLiteral("control.journal.filter"));
}

void ControlJournalPane::pickScenario(const QString& id) {
    if (id == pager_->view().scenario) return;
    state::spawnFor(this)(pager_->filter(std::nullopt, id), QStringLiteral("control.journal.filter"));
}

void ControlJournalPane::replaceSelect(ui::AppSelectField*& select, const QString& key, const QString& label,
                                       const QString& value,
                                       const std::vector<std::pair<QString, QString>>& choices, bool person) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    std::vector<ui::AppSelectOption> options{{QString(), tr.t("control.journal.all")}};
    bool known = false;
    for (const auto& [id, name] : choices) {
        options.push_back({id, name});
        known = known || id == value;
    }
    auto* made = new ui::AppSelectField(
        known ? value : QString(), options,
        [this, person](QVariant v) {
            if (person)
                pickPerson(v.toString());
            else
                pickScenario(v.toString());
        },
        label);
    made->setObjectName(key);
    if (select) {
        delete filters_->replaceWidget(select, made);
        select->hide();
        select->deleteLater();
    } else {
        filters_->addWidget(made, 1);
    }
    select = made;
}

QWidget* ControlJournalPane::makeRow(int index) {
    const JournalView& v = pager_->view();
    const contracts::ControlJournalRow& row = v.rows[static_cast<std::size_t>(index)];
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("control-journal-row:") + row.id);
    auto* outer = new QVBoxLayout(box);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(thinRule(this));
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 8, 0, 8);
    line->setSpacing(10);
    outer->addLayout(line);
    auto* time = new ui::TextBox(journalWhen(row.at, QDateTime::currentDateTime()),
                                 mono(ui::TextStyle::of(12).lines(1).ink(ui::Ink::n400)));
    auto* icon = new ui::AppIcon(kindIcon(row), 14);
    icon->setFixedSize(14, 14);
    icon->setInk(ui::Ink::n400);
    const QString actorName = row.actorName.isEmpty() ? QStringLiteral("—") : row.actorName;
    QWidget* actor = nullptr;
    if (row.actorId && *row.actorId != v.person) {
        auto* button = new ui::ChromeButton;
        button->setObjectName(QStringLiteral("control-journal-actor:") + row.id);
        button->setRadius(4);
        button->contentLayout()->setContentsMargins(2, 0, 2, 0);
        auto* name = new ui::TextBox(actorName, ui::TextStyle::of(13, 500).lines(1).ink(ui::Ink::n200));
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        button->contentLayout()->addWidget(name);
        button->setCursor(Qt::PointingHandCursor);
        const QString id = *row.actorId;
        button->setOnTap([this, id] { pickPerson(id); });
        actor = button;
    } else {
        actor = new ui::TextBox(actorName, ui::TextStyle::of(13, 500).lines(1).ink(ui::Ink::n200));
        actor->setObjectName(QStringLiteral("control-journal-actor-name:") + row.id);
    }
    auto* words = new QWidget;
    auto* wordsColumn = new QVBoxLayout(words);
    wordsColumn->setContentsMargins(0, 0, 0, 0);
    wordsColumn->setSpacing(2);
    auto* sentenceLine = new QHBoxLayout;
    sentenceLine->setSpacing(6);
    auto* sentence = new ui::TextBox(controlJournalWords(tr, row), ui::TextStyle::of(13).ink(ui::Ink::n200));
    sentence->setObjectName(QStringLiteral("control-journal-words:") + row.id);
    sentenceLine->addWidget(sentence, row.kind == u"console" ? 0 : 1);
    if (row.kind == u"console")
        sentenceLine->addWidget(new ui::TextBox(row.what, mono(ui::TextStyle::of(12.5).ink(ui::Ink::n100))),
                                1);
    wordsColumn->addLayout(sentenceLine);
    if (row.outcome) {
        auto* outcome =
            new ui::TextBox(journalOutcomeLine(tr, row),
                            ui::TextStyle::of(12).ink(outcomeColour(ui::tokensOf(this), *row.outcome)));
        outcome->setObjectName(QStringLiteral("control-journal-outcome:") + row.id);
        wordsColumn->addWidget(outcome);
    }
    if (wide_) {
        time->setFixedWidth(118);
        actor->setFixedWidth(150);
        line->addWidget(time, 0, Qt::AlignTop);
        line->addWidget(icon, 0, Qt::AlignTop);
        line->addWidget(actor, 0, Qt::AlignTop);
        line->addWidget(words, 1);
    } else {
        line->addWidget(icon, 0, Qt::AlignTop);
        auto* right = new QVBoxLayout;
        auto* head = new QHBoxLayout;
        head->addWidget(actor);
        head->addWidget(time);
        head->addStretch(1);
        right->addLayout(head);
        right->addWidget(words);
        line->addLayout(right, 1);
    }
    return box;
}

void ControlJournalPane::refresh() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const JournalView& v = pager_->view();
    // The person choice: every actor seen; the scenario choice: those seen, named as the list names them
    // now, then the list's others.
    QStringList people;
    for (const auto& p : v.people) people.push_back(p.first + u'\x1f' + p.second);
    if (people != shownPeople_ || !person_) {
        shownPeople_ = people;
        replaceSelect(person_, QStringLiteral("control-journal-person"), tr.t("control.journal.person"),
                      v.person, v.people, true);
    } else {
        person_->setValue(v.person);
    }
    std::vector<std::pair<QString, QString>> scenarios = v.scenarios;
    const ControlScenariosState& list = read(controlScenariosControllerProvider);
    for (auto& [id, name] : scenarios)
        for (const auto& s : list.of(channelId_))
            if (s.id == id) name = s.name;
    for (const auto& s : list.of(channelId_)) {
        const bool seen =
            std::any_of(scenarios.begin(), scenarios.end(), [&](const auto& p) { return p.first == s.id; });
        if (!seen) scenarios.emplace_back(s.id, s.name);
    }
    QStringList scenarioKeys;
    for (const auto& p : scenarios) scenarioKeys.push_back(p.first + u'\x1f' + p.second);
    if (scenarioKeys != shownScenarios_ || !scenario_) {
        shownScenarios_ = scenarioKeys;
        replaceSelect(scenario_, QStringLiteral("control-journal-scenario"), tr.t("control.journal.scenario"),
                      v.scenario, scenarios, false);
    } else {
        scenario_->setValue(v.scenario);
    }
    if (filters_->indexOf(refresh_) < 0)
        filters_->addWidget(refresh_, 0, wide_ ? Qt::AlignBottom : Qt::AlignLeft);
    refresh_->setOnTap(v.loading ? std::function<void()>() : [this] {
        {
            const state::Owner owner(this);
            state::spawnFor(owner)(pager_->load(), QStringLiteral("control.journal.refresh"));
        }
    });
    error_->setText(v.error ? error_texts::controlErrorText(tr, *v.error) : QString());
    error_->setVisible(v.error.has_value());
    empty_->setVisible(v.rows.empty() && !v.loading && !v.error);
    // Rows: a page added at the end keeps the rows shown; any other change shows them again.
    QStringList ids;
    for (const auto& r : v.rows) ids.push_back(r.id);
    const bool appended = shownPerson_ == v.person && ids.size() >= shownRows_.size() &&
                          ids.mid(0, static_cast<int>(shownRows_.size())) == shownRows_;
    if (!appended) {
        for (QWidget* w : rowWidgets_) {
            w->hide();
            w->deleteLater();
        }
        rowWidgets_.clear();
        shownRows_.clear();
    }
    for (int i = static_cast<int>(shownRows_.size()); i < ids.size(); ++i) {
        QWidget* row = makeRow(i);
        rows_->addWidget(row);
        rowWidgets_.push_back(row);
    }
    shownRows_ = ids;
    shownPerson_ = v.person;
    spinner_->setVisible(v.loading);
    more_->setVisible(!v.loading && v.more);
}

// ---- role preview

ControlRolePreviewPane::ControlRolePreviewPane(QWidget* context, QString channelId, bool wide,
                                               QWidget* parent)
    : ui::Screen(OpenedFrom{context}, parent), channelId_(std::move(channelId)), wide_(wide) {
    setObjectName(QStringLiteral("control-preview"));
    loader_ = std::make_unique<ControlRolePreviewLoader>(read(net::controlCardOpsProvider), channelId_);
    loader_->changed = [this] {
        ++previewSeq_;
        markDirty();
    };
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* note = new ui::TextBox(tr.t("control.preview.note"), ui::TextStyle::of(12.5).ink(ui::Ink::n400));
    column_->addWidget(note);
    spinner_ = new ui::SpinningIcon(ui::AppIconName::circleNotch, 16, ui::tokensOf(this).step(400));
    spinner_->setFixedSize(16, 16);
    column_->addWidget(spinner_, 0, Qt::AlignLeft);
    error_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::dangerInk));
    error_->setObjectName(QStringLiteral("control-preview-error"));
    column_->addWidget(error_);
    column_->addStretch(1);
    watch(servers::activeServerDetailProvider);
    refresh();
}

ControlRolePreviewPane::~ControlRolePreviewPane() = default;

void ControlRolePreviewPane::refresh() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    const RolePreviewView& v = loader_->view();
    std::vector<ui::AppSelectOption> options{{QString(), tr.t("control.preview.pick")}};
    QStringList ids;
    if (detail)
        for (const auto& role : previewRoleOrder(detail->roles)) {
            options.push_back({role.id, role.isDefault ? QStringLiteral("@everyone") : role.name});
            ids.push_back(role.id + u'\x1f' + options.back().label);
        }
    const bool known = std::any_of(options.begin(), options.end(),
                                   [&](const auto& o) { return o.value.toString() == v.picked; });
    if (ids != shownRoles_ || !role_) {
        shownRoles_ = ids;
        auto* made = new ui::AppSelectField(
            known ? v.picked : QString(), options,
            [this](QVariant value) {
                const QString id = value.toString();
                if (!loader_->wantsPick(id)) return;
                {
                    const state::Owner owner(this);
                    state::spawnFor(owner)(loader_->pick(id), QStringLiteral("control.preview.pick"));
                }
            },
            tr.t("control.preview.role"));
        made->setObjectName(QStringLiteral("control-preview-role"));
        if (wide_) made->setFixedWidth(360);
        if (role_) {
            delete column_->replaceWidget(role_, made);
            role_->hide();
            role_->deleteLater();
        } else {
            column_->insertWidget(0, made);
        }
        role_ = made;
    } else {
        role_->setValue(known ? v.picked : QString());
    }
    spinner_->setVisible(v.loading);
    error_->setText(v.error ? error_texts::controlErrorText(tr, *v.error) : QString());
    error_->setVisible(v.error.has_value());
    if (shownPreview_ != previewSeq_ || (!preview_ && v.preview)) {
        shownPreview_ = previewSeq_;
        rebuildPreview();
    }
}

void ControlRolePreviewPane::rebuildPreview() {
    if (preview_) {
        preview_->hide();
        preview_->deleteLater();
        preview_ = nullptr;
    }
    const RolePreviewView& v = loader_->view();
    if (!v.preview) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const contracts::ControlRolePreview& p = *v.preview;
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("control-preview-result"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(6);
    const auto holds = [&](const QString& key) {
        return std::find(p.rights.begin(), p.rights.end(), key) != p.rights.end();
    };
    const bool sees = holds(QStringLiteral("control_view"));
    QString summary;
    if (sees) {
        const QStringList names = previewButtonNames(p);
        summary = names.isEmpty()
                      ? tr.t("control.preview.noButtons")
                      : tr.t("control.preview.buttons", {{"names", names.join(QStringLiteral(", "))}});
    } else {
        summary = tr.t("control.preview.hidden");
    }
    auto* summaryText = new ui::TextBox(summary, ui::TextStyle::of(13.5).ink(ui::Ink::n200));
    summaryText->setObjectName(QStringLiteral("control-preview-summary"));
    column->addWidget(summaryText);
    const auto heading = [&](const QString& text) {
        return new ui::TextBox(text.toUpper(), ui::TextStyle::of(11, 600).spacing(1.1).ink(ui::Ink::n400));
    };
    column->addWidget(heading(tr.t("control.preview.rights")));
    bool firstGroup = true;
    for (const QStringList& group : controlRightGroups()) {
        if (!firstGroup) column->addSpacing(6);
        firstGroup = false;
        for (const QString& key : group) {
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            const bool held = holds(key);
            QWidget* m = mark(held, box);
            m->setObjectName(QStringLiteral("control-preview-right:") + key +
                             (held ? QStringLiteral(":on") : QStringLiteral(":off")));
            line->addWidget(m);
            line->addWidget(new ui::TextBox(rightLabel(tr, key),
                                            ui::TextStyle::of(13).ink(held ? ui::Ink::n200 : ui::Ink::n500)),
                            1);
            column->addLayout(line);
        }
    }
    if (sees) {
        column->addSpacing(6);
        column->addWidget(heading(tr.t("control.preview.scenarios")));
        if (p.scenarios.empty()) {
            column->addWidget(new ui::TextBox(tr.t("control.preview.noScenarios"),
                                              ui::TextStyle::of(13).ink(ui::Ink::n400)));
        } else {
            const int cell = wide_ ? 92 : 64;
            auto* head = new QHBoxLayout;
            head->addStretch(1);
            for (const char* key : {i18n::trKey("control.preview.run"), i18n::trKey("control.preview.edit"),
                                    i18n::trKey("control.preview.delete")}) {
                auto* t = new ui::TextBox(
                    tr.t(key),
                    ui::TextStyle::of(12, 500).lines(1).aligned(Qt::AlignHCenter).ink(ui::Ink::n400));
                t->setFixedWidth(cell);
                head->addWidget(t);
            }
            column->addLayout(head);
            for (const auto& s : p.scenarios) {
                QWidget* rule = thinRule(this);
                rule->setObjectName(QStringLiteral("control-preview-rule:") + s.id);
                column->addWidget(rule);
                auto* line = new QHBoxLayout;
                line->setContentsMargins(0, 4, 0, 4);
                QString name = s.name;
                auto* nameBox = new QHBoxLayout;
                nameBox->addWidget(new ui::TextBox(name, ui::TextStyle::of(13).lines(2).ink(ui::Ink::n200)));
                if (s.button)
                    nameBox->addWidget(new ui::TextBox(tr.t("control.preview.button"),
                                                       ui::TextStyle::of(11).ink(ui::Ink::n400)));
                nameBox->addStretch(1);
                line->addLayout(nameBox, 1);
                const std::pair<const char*, bool> flags[] = {
                    {"run", s.run}, {"edit", s.edit}, {"delete", s.delete_}};
                for (const auto& [word, on] : flags) {
                    auto* holder = new QWidget;
                    holder->setFixedWidth(cell);
                    auto* hl = new QHBoxLayout(holder);
                    hl->setContentsMargins(0, 0, 0, 0);
                    QWidget* m = mark(on, holder);
                    m->setObjectName(QStringLiteral("control-preview-cell:") + s.id + u':' +
                                     QLatin1String(word) +
                                     (on ? QStringLiteral(":on") : QStringLiteral(":off")));
                    hl->addWidget(m, 0, Qt::AlignCenter);
                    line->addWidget(holder);
                }
                column->addLayout(line);
            }
        }
    }
    column_->insertWidget(column_->count() - 1, box);
    preview_ = box;
}

}  // namespace talemo::control
