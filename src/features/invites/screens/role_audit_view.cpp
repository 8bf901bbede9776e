#include "features/invites/screens/role_audit_view.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/i18n/i18n_providers.h"
#include "core/net/net_providers.h"
#include "core/net/ops/message_ops.h"
#include "core/state/spawn.h"
#include "features/invites/audit_log.h"
#include "features/invites/invite_names.h"
#include "features/servers/servers_controller.h"
#include "features/settings/settings_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/selectable_text.h"
#include "shared/widgets/surfaces.h"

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

// An entry's row: when it has details the whole row folds or unfolds them on a press.
class AuditRow final : public QWidget {
public:
    AuditRow(std::function<void()> toggle, bool unfolded) : toggle_(std::move(toggle)), unfolded_(unfolded) {
        if (toggle_) setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!unfolded_) return;
        QPainter p(this);
        QColor tint = ui::inkOf(ui::envOf(this).tokens(), ui::Ink::n800);
        tint.setAlphaF(0.35);
        p.fillRect(rect(), tint);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (toggle_ && event->button() == Qt::LeftButton) pressed_ = true;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const bool tap = pressed_ && rect().contains(event->position().toPoint());
        pressed_ = false;
        if (tap && toggle_) QTimer::singleShot(0, this, [t = toggle_] { t(); });
    }

private:
    std::function<void()> toggle_;
    bool unfolded_;
    bool pressed_ = false;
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

RoleAuditView::RoleAuditView(QString serverId, QWidget* parent)
    : Screen(parent), serverId_(std::move(serverId)) {
    setObjectName(QStringLiteral("role-audit"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    filters_ = new QWidget;
    filters_->setObjectName(QStringLiteral("audit-filters"));
    filtersColumn_ = new QVBoxLayout(filters_);
    filtersColumn_->setContentsMargins(0, 0, 16, 0);
    column_->addWidget(filters_);
    failedLine_ = new QWidget;
    auto* failedColumn = new QVBoxLayout(failedLine_);
    failedColumn->setContentsMargins(0, 8, 0, 0);
    auto* failedText = ui::makeModalErrorText(QString());
    failedText->setObjectName(QStringLiteral("audit-page-failed"));
    failedColumn->addWidget(failedText);
    column_->addWidget(failedLine_);
    column_->addSpacing(18);
    body_ = new QWidget;
    bodyColumn_ = new QVBoxLayout(body_);
    bodyColumn_->setContentsMargins(0, 0, 0, 0);
    bodyColumn_->setSpacing(0);
    column_->addWidget(body_, 1);

    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("audit-list"));
    ui::makePlainScroll(scroll_);
    scroll_->setWidgetResizable(true);
    scroll_->hide();
    QPointer<RoleAuditView> self(this);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [self] {
        if (self) self->maybeMore(true);
    });
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [self] {
        if (self) self->maybeMore(false);
    });

    watch(i18n::translatorProvider);
    watch(servers::activeServerDetailProvider);
    watch(serverAuditLogProvider(serverId_));
    watch(state::select(settings::settingsControllerProvider,
                        [](const settings::SettingsState& s) { return s.localNicknames; }));
    refresh();
}

QString RoleAuditView::personName(const std::optional<QString>& userId) const {
    const i18n::Translator tr = read(i18n::translatorProvider);
    if (!userId) return tr.t("audit.system");
    const ServerAuditState& log = read(serverAuditLogProvider(serverId_));
    const auto known = log.users.find(*userId);
    const QString fallback = known == log.users.end() ? *userId : known->second.displayName;
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    const contracts::ServerDetailPayload* here = detail && detail->id == serverId_ ? detail.get() : nullptr;
    return invitePersonName(*userId, fallback, read(settings::settingsControllerProvider).localNicknames,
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
    if (!scroll_->isVisible()) return;
    QScrollBar* bar = scroll_->verticalScrollBar();
    if (bar->maximum() - bar->value() >= 240) return;
    const ServerAuditState& log = read(serverAuditLogProvider(serverId_));
    if (!fromScroll && log.failed) return;
    state::spawn(container().read(serverAuditLogProvider(serverId_).notifier()).loadMore(),
                 QStringLiteral("invites audit.more"));
}

void RoleAuditView::refilter(std::function<QCoro::Task<>()> action) {
    if (scroll_->isVisible()) scroll_->verticalScrollBar()->setValue(0);
    state::spawn(action(), QStringLiteral("invites audit.filter"));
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
    const auto field = [&](const char* labelKey, const QString& shown, const QString& objectName, int width,
                           QWidget* leading, std::function<void(QRectF)> open) {
        row->addWidget(muted(tr.t(labelKey), 13), 0, Qt::AlignVCenter);
        auto* button = new ui::ChromeButton;
        button->setObjectName(objectName);
        button->setFixedSize(width, 34);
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
              if (self) state::spawn(pickGroup(self, anchor), QStringLiteral("invites audit.group"));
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
        if (self) state::spawn(pickActor(self, anchor), QStringLiteral("invites audit.actor"));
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
        auto* search = new QLineEdit;
        search->setObjectName(QStringLiteral("audit-actor-search"));
        search->setPlaceholderText(tr.t("search"));
        col->addWidget(search);
        auto* list = new QWidget;
        auto* listColumn = new QVBoxLayout(list);
        listColumn->setContentsMargins(0, 0, 0, 0);
        listColumn->setSpacing(0);
        col->addWidget(list);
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
    QString full = key + tr.language();
    if (key == u"list") {
        full +=
            QString::number(log.entries.size()) + QLatin1Char('|') + QString::number(log.next.has_value());
        for (const QString& id : unfolded_) full += QLatin1Char('|') + id;
        for (const auto& [id, text] : pinned_)
            full += QLatin1Char('|') + id + text.value_or(QStringLiteral("…"));
        full += QLatin1Char('|') + QDate::currentDate().toString(Qt::ISODate);
        if (!log.entries.empty()) full += log.entries.front().id;
    }
    if (full == shownBody_) return;
    shownBody_ = full;
    const int kept = scroll_->verticalScrollBar()->value();
    bodyColumn_->removeWidget(scroll_);
    scroll_->hide();
    emptyLayout(bodyColumn_);
    QPointer<RoleAuditView> self(this);
    const auto blank = [&](const QString& text) {
        auto* box = muted(text, 14);
        box->setObjectName(QStringLiteral("audit-blank"));
        bodyColumn_->addWidget(box, 0, Qt::AlignHCenter | Qt::AlignTop);
        bodyColumn_->addStretch(1);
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
        bodyColumn_->addWidget(box);
        bodyColumn_->addStretch(1);
    };
    if (key == u"loading") return blank(tr.t("common.loading"));
    if (key == u"failed") return blank(tr.t("audit.loadFailed"));
    if (key == u"empty")
        return emptyState("audit-empty", ui::AppIconName::scroll, "audit.emptyTitle", "audit.emptyText",
                          false);
    if (key == u"filtered")
        return emptyState("audit-filtered-empty", ui::AppIconName::funnel, "audit.filteredTitle",
                          "audit.filteredText", true);

    auto* rows = new QWidget;
    auto* col = new QVBoxLayout(rows);
    col->setContentsMargins(0, 0, 16, 0);
    col->setSpacing(0);
    const QDateTime now = QDateTime::currentDateTime();
    std::optional<QString> lastDay;
    for (const ServerAuditEntryPayload& entry : log.entries) {
        const QString day = auditDayLabel(tr, auditLocalTime(entry), now);
        if (!lastDay || *lastDay != day || day.isEmpty()) {
            auto* header =
                new ui::TextBox(day, ui::TextStyle::of(10, 600).caps().spacing(1.2).ink(ui::Ink::n500));
            header->setObjectName(QStringLiteral("audit-day"));
            header->setContentsMargins(0, lastDay ? 14 : 0, 0, 6);
            col->addWidget(header);
        }
        lastDay = day;
        col->addWidget(makeRow(entry));
    }
    if (!log.next) {
        auto* end = new ui::TextBox(tr.t("audit.end"),
                                    ui::TextStyle::of(12).ink(ui::Ink::n500).aligned(Qt::AlignHCenter));
        end->setObjectName(QStringLiteral("audit-end"));
        end->setContentsMargins(0, 12, 0, 12);
        col->addWidget(end);
    } else {
        auto* spinner = new QWidget;
        spinner->setObjectName(QStringLiteral("audit-loading"));
        spinner->setFixedHeight(48);
        auto* ring = new QHBoxLayout(spinner);
        ring->addWidget(muted(QStringLiteral("…"), 14), 0, Qt::AlignCenter);
        col->addWidget(spinner);
    }
    col->addStretch(1);
    QWidget* old = scroll_->takeWidget();
    if (old) old->deleteLater();
    scroll_->setWidget(rows);
    rows->setAutoFillBackground(false);  // the scroll area's setWidget turns it on
    bodyColumn_->addWidget(scroll_, 1);
    scroll_->show();
    scroll_->verticalScrollBar()->setValue(kept);
}

QWidget* RoleAuditView::makeRow(const ServerAuditEntryPayload& entry) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const ServerAuditState& log = read(serverAuditLogProvider(serverId_));
    const auto& tokens = ui::envOf(this).tokens();
    const AuditPersonName name = [this](const std::optional<QString>& id) { return personName(id); };
    const AuditLine line = auditLine(tr, entry, name);
    const std::vector<AuditPart> parts = fillAuditTemplate(auditTemplate(tr, line.key), line.slots);
    const std::vector<AuditDetail> details = auditDetails(tr, entry);
    const bool open = !details.empty() && unfolded_.contains(entry.id);
    QPointer<RoleAuditView> self(this);
    std::function<void()> toggle;
    if (!details.empty()) {
        const QString id = entry.id;
        toggle = [self, id] {
            if (!self) return;
            if (self->unfolded_.contains(id))
                self->unfolded_.remove(id);
            else
                self->unfolded_.insert(id);
            self->refresh();
        };
    }
    auto* row = new AuditRow(toggle, open);
    row->setObjectName(QStringLiteral("audit-row:") + entry.id);
    auto* outer = new QVBoxLayout(row);
    outer->setContentsMargins(6, 0, 6, open ? 10 : 0);
    outer->setSpacing(0);
    auto* top = new QWidget;
    top->setAttribute(Qt::WA_TransparentForMouseEvents);
    top->setMinimumHeight(48);
    auto* line1 = new QHBoxLayout(top);
    line1->setContentsMargins(0, 6, 0, 6);
    line1->setSpacing(12);
    QWidget* face = nullptr;
    const QString actorName = personName(entry.actorId);
    if (!entry.actorId) {
        face = new SystemDisc(28);
    } else {
        const auto known = log.users.find(*entry.actorId);
        const QString url =
            known == log.users.end() ? QString() : net::mediaObjectUrlIn(container(), known->second.avatarId);
        face = faceOf(actorName, *entry.actorId, url, 28);
    }
    face->setFixedSize(28, 28);
    line1->addWidget(face, 0, Qt::AlignVCenter);
    std::vector<ui::InlineRun> runs;
    runs.push_back(ui::InlineRun::words(actorName + QLatin1Char(' '), ui::inkOf(tokens, ui::Ink::text)));
    for (const AuditPart& part : parts)
        runs.push_back(
            ui::InlineRun::words(part.text, ui::inkOf(tokens, part.object ? ui::Ink::text : ui::Ink::n300)));
    QString spoken = actorName + QLatin1Char(' ');
    for (const AuditPart& part : parts) spoken += part.text;
    row->setAccessibleName(spoken);
    auto* sentence = new ui::SelectableText(std::move(runs), ui::TextStyle::of(14).ink(ui::Ink::n300));
    sentence->setObjectName(QStringLiteral("audit-sentence:") + entry.id);
    line1->addWidget(sentence, 1, Qt::AlignVCenter);
    auto* time = new ui::TextBox(auditClock(auditLocalTime(entry)),
                                 ui::TextStyle::of(12).figures().ink(ui::Ink::n500));
    time->setObjectName(QStringLiteral("audit-time:") + entry.id);
    line1->addWidget(time, 0, Qt::AlignVCenter);
    if (!details.empty()) {
        auto* caret = new ui::AppIcon(open ? ui::AppIconName::caretUp : ui::AppIconName::caretDown, 14);
        caret->setObjectName(QStringLiteral("audit-caret:") + entry.id);
        caret->setInk(ui::Ink::n400);
        caret->setFixedSize(14, 14);
        line1->addWidget(caret, 0, Qt::AlignVCenter);
    }
    outer->addWidget(top);
    if (!open) return row;

    auto* panel = new ui::RoundedBox(
        8, [](const ui::Tokens&) { return std::optional<QColor>(); },
        [](const ui::Tokens& t) { return std::optional<QColor>(ui::inkOf(t, ui::Ink::n700)); });
    panel->setObjectName(QStringLiteral("audit-details:") + entry.id);
    panel->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* lines = new QVBoxLayout(panel);
    lines->setContentsMargins(12, 8, 12, 8);
    lines->setSpacing(4);
    const auto labelled = [&](const std::optional<QString>& label, QWidget* value,
                              QWidget* holder = nullptr) {
        auto* line = holder ? holder : new QWidget;
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        auto* labelBox = muted(label.value_or(QString()), 12.5);
        labelBox->setFixedWidth(92);
        h->addWidget(labelBox, 0, Qt::AlignTop);
        h->addWidget(value, 1);
        lines->addWidget(line);
    };
    for (const AuditDetail& d : details) {
        switch (d.kind) {
            case AuditDetailKind::added:
            case AuditDetailKind::removed: {
                const bool added = d.kind == AuditDetailKind::added;
                const QColor ink = added ? QColor(0x3b, 0xa5, 0x5d) : ui::inkOf(tokens, ui::Ink::danger);
                auto* text = new ui::TextBox((added ? QStringLiteral("+ ") : QStringLiteral("− ")) + d.text,
                                             ui::TextStyle::of(13).ink(ink));
                lines->addWidget(text);
                break;
            }
            case AuditDetailKind::change:
            case AuditDetailKind::note:
                labelled(d.label, new ui::TextBox(d.text, ui::TextStyle::of(13).ink(ui::Ink::text)));
                break;
            case AuditDetailKind::message: {
                const auto known = pinned_.find(entry.id);
                if (known == pinned_.end()) {
                    pinned_[entry.id] = std::nullopt;
                    const Json* conversation = nullptr;
                    if (entry.changes) {
                        if (const json::Value* v = entry.changes->find(u"conversationId"))
                            conversation = &v->json();
                    }
                    const QString conversationId =
                        conversation && conversation->is_string()
                            ? QString::fromStdString(conversation->get<std::string>())
                            : QString();
                    state::spawn(loadPinned(self, entry.id, conversationId, d.text),
                                 QStringLiteral("invites audit.pinned"));
                }
                const std::optional<QString> shown = pinned_[entry.id];
                ui::TextBox* value =
                    !shown ? new ui::TextBox(QStringLiteral("…"), ui::TextStyle::of(13).ink(ui::Ink::n500))
                    : shown->isEmpty()
                        ? muted(tr.t("audit.detail.messageGone"), 13)
                        : new ui::TextBox(*shown, ui::TextStyle::of(13).ink(ui::Ink::text).lines(4));
                auto* holder = new QWidget;
                holder->setObjectName(QStringLiteral("audit-pinned:") + entry.id);
                labelled(tr.t("audit.detail.message"), value, holder);
                break;
            }
        }
    }
    auto* indent = new QHBoxLayout;
    indent->setContentsMargins(50, 0, 0, 0);
    indent->addWidget(panel);
    outer->addLayout(indent);
    return row;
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

}  // namespace talemo::invites
