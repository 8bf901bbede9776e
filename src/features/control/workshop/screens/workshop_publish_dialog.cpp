#include "features/control/workshop/screens/workshop_publish_dialog.h"
#include "features/control/workshop/screens/workshop_dialog_kit.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <optional>

#include "core/i18n/i18n_providers.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/control/control_controller.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/workshop/screens/workshop_widgets.h"
#include "features/control/workshop/workshop_controller.h"
#include "features/control/workshop/workshop_lookups.h"
#include "features/control/workshop/workshop_rules.h"
#include "features/control/workshop/workshop_texts.h"
#include "features/servers/server_channels.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/wrap_layout.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

namespace {

// The set's pick list: a caption per control and a tick row per scenario, one line each. Only the rows in
// or near the view of the scrolling body around it are widgets; the others are room of their height. A
// server of 50 controls × 30 scenarios then shows a few dozen rows instead of 1500, and a tick or a
// keystroke elsewhere in the dialog touches only those.
class PickList final : public QWidget {
public:
    struct Entry {
        bool caption = false;
        QString text;  // plain
        QString key;   // the pick key of a scenario row
        QString scenarioId;
        bool operator==(const Entry&) const = default;
    };
    using OnPick = std::function<void(const QString& key, bool on)>;

    explicit PickList(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("control-workshop-publish-picks"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setFixedHeight(0);
    }

    // Same keys and texts as shown: nothing to make again.
    bool shows(const std::vector<Entry>& entries) const { return entries == entries_; }

    void setEntries(std::vector<Entry> entries) {
        // The row that holds the keyboard's focus stays, at its new place, when its scenario is still listed.
        QPointer<QWidget> focused;
        QString focusedKey;
        for (auto& [index, w] : made_)
            if (w && !entries_[index].caption && hasFocusWithin(w)) {
                focused = w;
                focusedKey = entries_[index].key;
            }
        for (auto& [index, w] : made_)
            if (w && w != focused) w->deleteLater();
        made_.clear();
        entries_ = std::move(entries);
        measure();
        tops_.resize(entries_.size());
        int top = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (i > 0) top += kGap;
            tops_[i] = top;
            top += heightOf(i);
        }
        if (focused) {
            const auto at = std::find_if(entries_.begin(), entries_.end(),
                                         [&](const Entry& e) { return !e.caption && e.key == focusedKey; });
            if (at == entries_.end()) {
                focused->deleteLater();
            } else {
                const auto i = static_cast<std::size_t>(at - entries_.begin());
                auto* row = static_cast<WorkshopCheckRow*>(focused.data());
                row->setLabel(at->text);
                row->setGeometry(0, tops_[i], width(), heightOf(i));
                bindRow(row, i);
                made_.emplace(i, focused);
            }
        }
        setFixedHeight(top);
        place();
    }

    void setState(QSet<QString> picked, bool busy, OnPick onPick) {
        picked_ = std::move(picked);
        busy_ = busy;
        onPick_ = std::move(onPick);
        for (auto& [index, w] : made_)
            if (!entries_[index].caption) bindRow(static_cast<WorkshopCheckRow*>(w.data()), index);
    }

protected:
    void showEvent(QShowEvent*) override {
        follow();
        place();
    }
    void moveEvent(QMoveEvent*) override { place(); }
    void resizeEvent(QResizeEvent*) override {
        for (auto& [index, w] : made_)
            if (w) w->setGeometry(0, tops_[index], width(), heightOf(index));
        place();
    }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Resize) place();
        return QWidget::eventFilter(watched, e);
    }
    // Tab and Shift+Tab from a row go to the next or previous row of the list, made and scrolled into view
    // when it is not there yet; past either end they leave the list as the window's focus chain says.
    bool focusNextPrevChild(bool next) override {
        std::optional<std::size_t> from;
        for (auto& [index, w] : made_)
            if (w && hasFocusWithin(w)) from = index;
        if (!from) return QWidget::focusNextPrevChild(next);
        std::optional<std::size_t> to;
        if (next) {
            for (std::size_t i = *from + 1; i < entries_.size() && !to; ++i)
                if (!entries_[i].caption) to = i;
        } else {
            for (std::size_t i = *from; i-- > 0 && !to;)
                if (!entries_[i].caption) to = i;
        }
        if (!to) return QWidget::focusNextPrevChild(next);
        QWidget* row = make(*to);
        chain();
        row->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        if (auto* scroll = qobject_cast<QScrollArea*>(area_.data())) scroll->ensureWidgetVisible(row);
        place();
        return true;
    }

private:
    static constexpr int kGap = 2;
    static constexpr int kAhead = 240;  // made beyond each edge of the view, so a wheel step finds them

    int heightOf(std::size_t i) const { return entries_[i].caption ? captionHeight_ : rowHeight_; }

    // One line of each kind, measured once.
    void measure() {
        if (rowHeight_ > 0) return;
        WorkshopCheckRow row(QStringLiteral("Xg"), false, {});
        row.setLabelLines(1);
        rowHeight_ = std::max(row.minimumHeight(), row.sizeHint().height());
        ui::TextBox caption(QStringLiteral("Xg"), captionStyle());
        captionHeight_ = caption.sizeHint().height();
    }
    static ui::TextStyle captionStyle() { return ui::TextStyle::of(12, 600).lines(1).ink(ui::Ink::n400); }

    // The scrolling body around the list: its scroll bar and its view move the window of made rows.
    void follow() {
        if (area_) return;
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
                area_ = area;
                break;
            }
        if (!area_) return;
        QPointer<PickList> self(this);
        connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, [self] {
            if (self) self->place();
        });
        area_->viewport()->installEventFilter(this);
    }

    // The part of the list in view, widened by kAhead; the whole list without a scrolling body.
    std::pair<int, int> window() const {
        QRect view = rect();
        if (area_) {
            const QPoint topLeft = mapFrom(area_->viewport(), QPoint(0, 0));
            view = QRect(topLeft, area_->viewport()->size());
        }
        return {view.top() - kAhead, view.bottom() + kAhead};
    }

    void place() {
        if (entries_.empty() || !isVisible()) return;
        const auto [from, to] = window();
        // The first entry whose bottom reaches the window, then on while their tops are inside it.
        const auto first = std::upper_bound(tops_.begin(), tops_.end(), from) - tops_.begin();
        std::size_t lo = first > 0 ? std::size_t(first - 1) : 0;
        while (lo < entries_.size() && tops_[lo] + heightOf(lo) < from) ++lo;
        std::size_t hi = lo;
        while (hi < entries_.size() && tops_[hi] <= to) ++hi;
        for (auto it = made_.begin(); it != made_.end();) {
            const bool keep = it->first >= lo && it->first < hi;
            // A row that holds the keyboard's focus stays until the focus leaves it.
            if (keep || (it->second && hasFocusWithin(it->second))) {
                ++it;
                continue;
            }
            if (it->second) it->second->deleteLater();
            it = made_.erase(it);
        }
        for (std::size_t i = lo; i < hi; ++i) make(i);
        chain();
    }

    QWidget* make(std::size_t i) {
        if (const auto it = made_.find(i); it != made_.end() && it->second) return it->second;
        const Entry& e = entries_[i];
        QWidget* w = nullptr;
        if (e.caption) {
            w = new ui::TextBox(e.text, captionStyle(), this);
        } else {
            auto* row = new WorkshopCheckRow(e.text, false, {}, this);
            row->setLabelLines(1);
            row->setObjectName(QStringLiteral("control-workshop-publish-pick:") + e.scenarioId);
            bindRow(row, i);
            w = row;
        }
        w->setGeometry(0, tops_[i], width(), heightOf(i));
        w->show();
        made_.insert_or_assign(i, w);
        return w;
    }

    // New rows join the window's focus chain at its end; put the made ones in list order right after the
    // focusable widget before the list. The list itself does not move in the chain, so what follows it
    // still follows the last row.
    void chain() {
        std::vector<QWidget*> rows;
        for (auto& [index, w] : made_)
            if (w && w->focusPolicy() & Qt::TabFocus) rows.push_back(w);
        if (rows.empty()) return;
        QWidget* before = previousInFocusChain();
        while (before && before != this &&
               (isAncestorOf(before) || before->window() != QWidget::window() ||
                !(before->focusPolicy() & Qt::TabFocus)))
            before = before->previousInFocusChain();
        if (before && before != this) QWidget::setTabOrder(before, rows.front());
        for (std::size_t i = 1; i < rows.size(); ++i) QWidget::setTabOrder(rows[i - 1], rows[i]);
    }

    static bool hasFocusWithin(QWidget* w) {
        const QWidget* f = QApplication::focusWidget();
        return f && (f == w || w->isAncestorOf(f));
    }

    void bindRow(WorkshopCheckRow* row, std::size_t index) {
        if (!row) return;
        const QString key = entries_[index].key;
        OnPick pick = onPick_;
        row->set(
            picked_.contains(key),
            busy_ || !pick ? std::function<void(bool)>() : [pick, key](bool on) { pick(key, on); });
    }

    std::vector<Entry> entries_;
    std::vector<int> tops_;
    std::map<std::size_t, QPointer<QWidget>> made_;
    QSet<QString> picked_;
    bool busy_ = false;
    OnPick onPick_;
    int rowHeight_ = 0;
    int captionHeight_ = 0;
    QPointer<QAbstractScrollArea> area_;
};

class PublishForm final : public ui::Screen {
public:
    PublishForm(ui::Layer& layer, QWidget* context, QString channelId, QStringList scenarioIds, bool set,
                std::shared_ptr<bool> held)
        : ui::Screen(OpenedFrom{context}),
          layer_(&layer),
          channelId_(std::move(channelId)),
          set_(set),
          held_(std::move(held)) {
        setObjectName(QStringLiteral("control-workshop-publish-dialog"));
        for (const QString& id : scenarioIds) picked_ << workshopPickKey(channelId_, id);
        const i18n::Translator tr = container().read(i18n::translatorProvider);
        auto* column = workshopColumn(this, 12);
        // The header stays above the scrolling items.
        ui::pinAppModalHeader(layer, new ui::ModalHeader(tr.t(set ? "control.workshop.publish.setTitle"
                                                                  : "control.workshop.publish.title"),
                                                         tr.t("control.workshop.publish.subtitle"), 18));
        if (set) {
            pickTitle_ = ui::makeModalFieldLabel({});
            pickTitle_->setObjectName(QStringLiteral("control-workshop-publish-picked"));
            column->addWidget(pickTitle_);
            pickList_ = new PickList(this);
            column->addWidget(pickList_);
        }
        target_ = new QWidget(this);
        workshopColumn(target_);
        target_->hide();
        column->addWidget(target_);
        QPointer<PublishForm> self(this);
        const auto field = [&](const char* key, const char* label, const char* hint, int lines) {
            ui::InputGroup::Options o;
            if (hint) o.hint = tr.t(hint);
            o.maxLines = lines;
            if (lines > 1) o.minLines = 3;
            o.onChanged = [self](const QString&) {
                if (self) self->markDirty();
            };
            auto* g = new ui::InputGroup(tr.t(label), o, this);
            g->field()->setObjectName(QStringLiteral("control-workshop-publish-field:") + QLatin1String(key));
            return g;
        };
        const auto count = [&](const char* key) {
            auto* c =
                new ui::TextBox({}, ui::TextStyle::of(11.5).aligned(Qt::AlignRight).ink(ui::Ink::n500), this);
            c->setObjectName(QStringLiteral("control-workshop-publish-count:") + QLatin1String(key));
            return c;
        };
        name_ = field("name", "control.workshop.field.name", nullptr, 1);
        column->addWidget(name_);
        nameCount_ = count("name");
        column->addWidget(nameCount_);
        description_ = field("description", "control.workshop.field.description",
                             "control.workshop.publish.descriptionHint", 5);
        column->addWidget(description_);
        descriptionCount_ = count("description");
        column->addWidget(descriptionCount_);
        games_ = field("games", "control.workshop.field.games", "control.workshop.publish.gamesHint", 1);
        column->addWidget(games_);
        column->addWidget(ui::makeModalFieldLabel(tr.t("control.workshop.field.purposes")));
        auto* chipsBox = new QWidget(this);
        auto* chips = new ui::WrapLayout(6, chipsBox);
        for (const QString& p : workshopPurposes()) {
            auto* chip = new WorkshopChip(QStringLiteral("control-workshop-publish-purpose:") + p, chipsBox);
            chips->addWidget(chip);
            chips_.push_back({p, chip});
        }
        column->addWidget(chipsBox);
        auto* pair = new QHBoxLayout;
        pair->setSpacing(10);
        version_ = field("version", "control.workshop.field.version", nullptr, 1);
        version_->setText(QStringLiteral("1.0"));
        version_->setFixedWidth(140);
        changelog_ = field("changelog", "control.workshop.field.changelog", nullptr, 1);
        pair->addWidget(version_, 0);
        pair->addWidget(changelog_, 1);
        column->addLayout(pair);
        auto* counts = new QHBoxLayout;
        counts->setSpacing(10);
        versionCount_ = count("version");
        versionCount_->setFixedWidth(140);
        changelogCount_ = count("changelog");
        counts->addWidget(versionCount_, 0);
        counts->addWidget(changelogCount_, 1);
        column->addLayout(counts);
        column->addWidget(ui::makeModalFieldLabel(tr.t("control.workshop.publish.preview")));
        preview_ = new QWidget(this);
        workshopColumn(preview_);
        column->addWidget(preview_);
        column->addWidget(new ui::TextBox(tr.t("control.workshop.publish.clean"),
                                          ui::TextStyle::of(12.5, 400, 1.4).ink(ui::Ink::n400), this));
        issues_ = new QWidget(this);
        workshopColumn(issues_, 4);
        column->addWidget(issues_);
        error_ = ui::makeModalErrorText({});
        error_->setObjectName(QStringLiteral("control-workshop-publish-error"));
        error_->hide();
        column->addWidget(error_);
        QPointer<ui::Layer> modal(&layer);
        cancel_ = ui::makeSecondaryButton(tr.t("common.cancel"), [modal] {
            if (modal) modal->close();
        });
        cancel_->setObjectName(QStringLiteral("control-workshop-publish-cancel"));
        go_ = ui::makePrimaryButton(
            tr.t("control.workshop.publish.go"),
            [self] {
                if (self) self->go();
            },
            false, ui::AppIconName::shareFat);
        go_->setObjectName(QStringLiteral("control-workshop-publish-go"));
        // The reason line and the buttons stay under the scrolling body.
        why_ = workshopPinnedWhy(layer, QStringLiteral("control-workshop-publish-why"), {cancel_, go_});
        bindWhenPlaced();
    }

protected:
    void bind() override {
        watch(i18n::translatorProvider);
        watch(controlControllerProvider);
        watch(controlScenariosControllerProvider);
        watch(servers::serverChannelsProvider);
        watch(servers::serversControllerProvider);
        watch(accounts::authControllerProvider);
        QPointer<PublishForm> self(this);
        state::scheduleMicrotask([self] {
            if (self && !self->shut()) self->prepare();
        });
        markDirty();
    }

    void refresh() override {
        if (!bound()) return;
        syncScenarios();
        const i18n::Translator tr = read(i18n::translatorProvider);
        if (set_) buildPickList(tr);
        const bool busy = busy_;
        for (auto* f : {name_, description_, games_, version_, changelog_}) f->setEnabled(!busy);
        QPointer<PublishForm> self(this);
        for (const auto& [p, chip] : chips_) {
            const QString purpose = p;
            chip->set(tr.t(QStringLiteral("control.workshop.purpose.") + p), purposes_.contains(p),
                      [self, purpose] {
                          if (!self || self->busy_) return;
                          if (self->purposes_.contains(purpose))
                              self->purposes_.removeAll(purpose);
                          else
                              self->purposes_ << purpose;
                          self->markDirty();
                      });
            chip->setEnabled(!busy);
        }
        const WorkshopPublishFields f = fields();
        const auto setCount = [&](ui::TextBox* box, const QString& text, int max) {
            const auto n = text.trimmed().size();
            box->setText(QString::number(n) + QStringLiteral(" / ") + QString::number(max));
            box->setStyle(ui::TextStyle::of(11.5)
                              .aligned(Qt::AlignRight)
                              .ink(n > max ? ui::Ink::dangerInk : ui::Ink::n500));
        };
        setCount(nameCount_, f.name, kWorkshopNameMax);
        setCount(descriptionCount_, f.description, kWorkshopDescriptionMax);
        setCount(versionCount_, f.version, kWorkshopVersionMax);
        setCount(changelogCount_, f.changelog, kWorkshopChangelogMax);
        buildTarget(tr);
        buildPreview(tr, f);
        const auto why = workshopPublishWhy(picked_, channelId_, f, targetVersion());
        why_->setVisible(why && !busy);
        if (why) {
            i18n::TrArgs args;
            if (!why->field.isEmpty()) args.push_back({QStringLiteral("name"), tr.t(why->field)});
            if (why->max) args.push_back({QStringLiteral("max"), QString::number(why->max)});
            why_->setText(tr.t(why->key, args));
        }
        workshopClear(issues_->layout());
        for (const auto& i : issues_list_) {
            const QString line =
                i.scenario ? workshopPlain(*i.scenario) + QStringLiteral(": ") + workshopPlain(i.text)
                           : workshopPlain(i.text);
            auto* e = ui::makeModalErrorText(line);
            e->setObjectName(QStringLiteral("control-workshop-publish-issue:") + i.rule);
            issues_->layout()->addWidget(e);
        }
        error_->setVisible(!errorText_.isEmpty());
        error_->setText(errorText_);
        cancel_->setEnabled(!busy);
        go_->setLabel(tr.t(targetId_ ? "control.workshop.publish.goVersion" : "control.workshop.publish.go"));
        go_->setEnabled(!busy && !why);
    }

private:
    bool shut() const { return !layer_ || layer_->isClosed(); }

    // A copy of the scenario lists (1500 rows on a large server) only when they changed.
    void syncScenarios() {
        const ControlScenariosState& now =
            container().read(controlScenariosControllerProvider.notifier()).state();
        if (!scenariosRead_ || now.revision != scenarios_.revision) scenarios_ = now;
        scenariosRead_ = true;
    }

    WorkshopPublishFields fields() const {
        return {name_->text(), description_->text(), games_->text(), version_->text(), changelog_->text()};
    }

    const contracts::WorkshopItemCard* mineItem(const std::optional<QString>& id) const {
        if (!id) return nullptr;
        for (const auto& m : mine_)
            if (m.id == *id) return &m;
        return nullptr;
    }
    std::optional<QString> targetVersion() const {
        const auto* m = mineItem(targetId_);
        return m ? std::optional<QString>(m->version) : std::nullopt;
    }

    const contracts::ControlScenarioSummary* scenarioOf(const QString& channelId, const QString& id) const {
        const auto& lists = scenarios_.lists;
        const auto it = lists.find(channelId);
        if (it == lists.end()) return nullptr;
        for (const auto& s : it->second)
            if (s.id == id) return &s;
        return nullptr;
    }

    void prepare() {
        if (set_) {
            auto& controls = container().read(controlControllerProvider.notifier());
            auto& scenarios = container().read(controlScenariosControllerProvider.notifier());
            for (const auto& ch : serverControls(container())) {
                if (!controls.state().of(ch.id))
                    state::spawnFor(this)(controls.load(ch.id), QStringLiteral("workshop.publish.control"));
                state::spawnFor(this)(scenarios.load(ch.id), QStringLiteral("workshop.publish.scenarios"));
            }
        } else if (picked_.size() == 1) {
            syncScenarios();
            const auto [ch, id] = workshopPickParts(picked_.front());
            if (const auto* s = scenarioOf(ch, id)) {
                if (name_->text().isEmpty()) name_->setText(s->source ? s->source->itemName : s->name);
                if (s->source) originItem_ = s->source->itemId;
            }
        }
        openingName_ = name_->text();
        auto& workshop = container().read(workshopControllerProvider.notifier());
        state::spawnFor(this)(loadMine(QPointer<PublishForm>(this), &workshop, workshop.aliveToken()),
                              QStringLiteral("workshop.publish.mine"));
    }

    static QCoro::Task<> loadMine(QPointer<PublishForm> self, WorkshopController* workshop,
                                  state::AliveToken live) {
        try {
            auto call = workshop->mine();
            json::List<contracts::WorkshopItemCard> mine = co_await std::move(call);
            if (!live || !self || self->shut()) co_return;
            self->mine_.assign(mine.begin(), mine.end());
            self->autoTarget();
            self->markDirty();
        } catch (...) {
        }
    }

    void autoTarget() {
        const QString key = name_->text().trimmed().toLower();
        const contracts::WorkshopItemCard* chosen = originItem_ ? mineItem(originItem_) : nullptr;
        if (!chosen && !key.isEmpty()) {
            std::vector<const contracts::WorkshopItemCard*> same;
            for (const auto& m : mine_)
                if (m.name.trimmed().toLower() == key) same.push_back(&m);
            if (same.size() == 1) chosen = same.front();
        }
        if (chosen && !targetId_) target(chosen->id, false);
    }

    // `byHand`: the user picked it, and every field takes the item's texts; the automatic choice fills only
    // fields still at their opening values.
    void target(std::optional<QString> id, bool byHand) {
        targetId_ = id;
        markDirty();
        const auto* m = mineItem(id);
        if (!m) return;
        const auto untouched = [&](ui::InputGroup* g, const QString& opening) {
            return byHand || g->text() == opening;
        };
        if (untouched(name_, openingName_)) name_->setText(m->name);
        if (untouched(description_, QString())) description_->setText(m->description);
        if (untouched(games_, QString()))
            games_->setText(QStringList(m->games.begin(), m->games.end()).join(QStringLiteral(", ")));
        if (byHand || purposes_.isEmpty()) purposes_ = QStringList(m->purposes.begin(), m->purposes.end());
        if (untouched(version_, QStringLiteral("1.0"))) version_->setText(workshopNextVersion(m->version));
    }

    void buildTarget(const i18n::Translator& tr) {
        QString sig = targetId_.value_or(QString()) + u'|' + QString::number(busy_);
        for (const auto& m : mine_) sig += m.id + m.name + m.version;
        if (sig == targetShown_) return;
        targetShown_ = sig;
        workshopClear(target_->layout());
        target_->setVisible(!mine_.empty());
        if (mine_.empty()) return;
        std::vector<ui::AppSelectOption> options{{QVariant(), tr.t("control.workshop.publish.targetNew")}};
        for (const auto& m : mine_)
            options.push_back(
                {QVariant(m.id), tr.t("control.workshop.publish.targetVersion",
                                      {{QStringLiteral("name"), workshopPlain(m.name)},
                                       {QStringLiteral("version"), workshopPlain(m.version)}})});
        QPointer<PublishForm> self(this);
        auto* select = new ui::AppSelectField(
            targetId_ ? QVariant(*targetId_) : QVariant(), std::move(options),
            [self](const QVariant& v) {
                if (self)
                    self->target(v.isNull() ? std::nullopt : std::optional<QString>(v.toString()), true);
            },
            tr.t("control.workshop.publish.target"), target_);
        select->setObjectName(QStringLiteral("control-workshop-publish-item"));
        select->setEnabled(!busy_);
        target_->layout()->addWidget(select);
    }

    void buildPickList(const i18n::Translator& tr) {
        pickTitle_->setText(tr.t("control.workshop.publish.pick",
                                 {{QStringLiteral("count"), QString::number(picked_.size())},
                                  {QStringLiteral("max"), QString::number(kWorkshopPublishScenarios)}}));
        QPointer<PublishForm> self(this);
        const auto pickState = [&] {
            pickList_->setState(QSet<QString>(picked_.begin(), picked_.end()), busy_,
                                [self](const QString& key, bool on) {
                                    if (!self || self->busy_) return;
                                    self->picked_.removeAll(key);
                                    if (on) self->picked_ << key;
                                    self->markDirty();
                                });
        };
        // The rows are made again only when the channels, scenarios or names they show change; a tick, a
        // keystroke or a run's report only sets the ticks of the rows there are.
        const ControlState& controls = container().read(controlControllerProvider.notifier()).state();
        std::vector<PickList::Entry> entries;
        const auto& lists = scenarios_.lists;
        for (const auto& ch : serverControls(container())) {
            const auto* c = controls.of(ch.id);
            const auto it = lists.find(ch.id);
            if (!c || !c->myRights().contains(QStringLiteral("control_manage")) || it == lists.end() ||
                it->second.empty())
                continue;
            entries.push_back({true, workshopPlain(ch.name), {}, {}});
            for (const auto& s : it->second)
                entries.push_back({false, workshopPlain(s.name), workshopPickKey(ch.id, s.id), s.id});
        }
        pickState();
        if (pickList_->shows(entries)) return;
        pickList_->setEntries(std::move(entries));
    }

    void buildPreview(const i18n::Translator& tr, const WorkshopPublishFields& f) {
        std::vector<QStringList> kinds;
        for (const QString& key : picked_) {
            const auto [ch, id] = workshopPickParts(key);
            if (const auto* s = scenarioOf(ch, id))
                kinds.push_back(QStringList(s->connections.begin(), s->connections.end()));
        }
        const auto& auth = read(accounts::authControllerProvider);
        const QString author = auth.user ? auth.user->displayName : QString();
        const contracts::WorkshopItemCard card =
            workshopPreviewCard(f, purposes_, static_cast<int>(picked_.size()), kinds, author,
                                tr.t("control.workshop.publish.previewName"));
        const QString sig = card.toString();
        if (sig == previewShown_) return;
        previewShown_ = sig;
        workshopClear(preview_->layout());
        auto* tile = new WorkshopCardTile(tr, card, [] {});
        tile->setObjectName(QStringLiteral("control-workshop-publish-preview"));
        tile->setAttribute(Qt::WA_TransparentForMouseEvents);
        preview_->layout()->addWidget(tile);
    }

    void go() {
        if (busy_ || workshopPublishWhy(picked_, channelId_, fields(), targetVersion())) return;
        busy_ = true;
        *held_ = true;
        errorText_.clear();
        issues_list_.clear();
        const WorkshopPublishFields f = fields();
        contracts::WorkshopPublishMeta meta;
        meta.name = f.name.trimmed();
        meta.description = f.description.trimmed();
        const QStringList games = workshopGameList(f.games);
        meta.games = json::List<QString>(std::vector<QString>(games.begin(), games.end()));
        std::vector<QString> purposes;
        for (const QString& p : workshopPurposes())
            if (purposes_.contains(p)) purposes.push_back(p);
        meta.purposes = json::List<QString>(std::move(purposes));
        meta.version = f.version.trimmed();
        meta.changelog = f.changelog.trimmed();
        auto& workshop = container().read(workshopControllerProvider.notifier());
        state::spawnFor(this)(run(QPointer<PublishForm>(this), &container(), workshop.aliveToken(), targetId_,
                                  std::move(meta), workshopPublishSources(picked_, channelId_)),
                              QStringLiteral("workshop.publish"));
        refresh();
    }

    static QCoro::Task<> run(QPointer<PublishForm> self, state::ProviderContainer* c, state::AliveToken live,
                             std::optional<QString> itemId, contracts::WorkshopPublishMeta meta,
                             std::vector<net::WorkshopPublishSource> sources) {
        const i18n::Translator tr = c->read(i18n::translatorProvider);
        auto& workshop = c->read(workshopControllerProvider.notifier());
        try {
            auto call = workshop.publish(itemId, std::move(meta), std::move(sources));
            contracts::WorkshopPublishResult r = co_await std::move(call);
            if (!live || !self || self->shut()) co_return;
            *self->held_ = false;
            if (!r.published) {
                self->busy_ = false;
                self->issues_list_.assign(r.issues.begin(), r.issues.end());
                self->markDirty();
                co_return;
            }
            QPointer<QWidget> host(self->window());
            const QString name = r.item ? r.item->name : QString();
            self->layer_->close(std::move(r));
            ui::ToastOptions options;
            options.kind = ui::StatusToastKind::success;
            if (host)
                ui::showStatusToast(
                    host,
                    tr.t("control.workshop.publish.done", {{QStringLiteral("name"), workshopPlain(name)}}),
                    options);
        } catch (...) {
            if (!live || !self || self->shut()) co_return;
            self->busy_ = false;
            *self->held_ = false;
            self->errorText_ = workshopErrorText(tr, std::current_exception());
            self->markDirty();
        }
    }

    QPointer<ui::Layer> layer_;
    QString channelId_;
    bool set_;
    ControlScenariosState scenarios_;
    bool scenariosRead_ = false;
    std::shared_ptr<bool> held_;
    QStringList picked_;
    QStringList purposes_;
    std::vector<contracts::WorkshopItemCard> mine_;
    std::optional<QString> targetId_;
    std::optional<QString> originItem_;
    QString openingName_;
    bool busy_ = false;
    QString errorText_;
    std::vector<contracts::WorkshopIssue> issues_list_;
    QString targetShown_, previewShown_;
    ui::TextBox* pickTitle_ = nullptr;
    PickList* pickList_ = nullptr;
    QWidget* target_ = nullptr;
    ui::InputGroup* name_ = nullptr;
    ui::InputGroup* description_ = nullptr;
    ui::InputGroup* games_ = nullptr;
    ui::InputGroup* version_ = nullptr;
    ui::InputGroup* changelog_ = nullptr;
    ui::TextBox* nameCount_ = nullptr;
    ui::TextBox* descriptionCount_ = nullptr;
    ui::TextBox* versionCount_ = nullptr;
    ui::TextBox* changelogCount_ = nullptr;
    std::vector<std::pair<QString, WorkshopChip*>> chips_;
    QWidget* preview_ = nullptr;
    QWidget* issues_ = nullptr;
    ui::TextBox* error_ = nullptr;
    ui::TextBox* why_ = nullptr;
    ui::AppButton* cancel_ = nullptr;
    ui::AppButton* go_ = nullptr;
};

}  // namespace

QCoro::Task<std::optional<contracts::WorkshopPublishResult>> showWorkshopPublishDialog(
    QWidget* context, QString channelId, QStringList scenarioIds, bool set) {
    if (!context || !ui::envOf(context).container()) co_return std::nullopt;
    const ui::ModalOptions options = workshopModalOptions(true);
    QPointer<QWidget> from(context);
    auto shown = ui::showAppModal<contracts::WorkshopPublishResult>(
        context,
        [from, channelId, scenarioIds, set, held = options.heldOpen](ui::Layer& modal) -> QWidget* {
            return new PublishForm(modal, from, channelId, scenarioIds, set, held);
        },
        options);
    std::optional<contracts::WorkshopPublishResult> result = co_await std::move(shown);
    co_return result;
}

}  // namespace talemo::control
