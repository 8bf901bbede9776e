#include "features/control/workshop/screens/workshop_item_view.h"

#include <QHBoxLayout>
#include <QHash>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_providers.h"
#include "core/net/ops/notification_results.gen.h"
#include "core/platform/window_state.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/chat/actions/report_dialog.h"
#include "features/control/workshop/screens/workshop_install_dialog.h"
#include "features/control/workshop/screens/workshop_installed.h"
#include "features/control/workshop/screens/workshop_preview.h"
#include "features/control/workshop/screens/workshop_widgets.h"
#include "features/control/workshop/workshop_controller.h"
#include "features/control/workshop/workshop_lookups.h"
#include "features/control/workshop/workshop_texts.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/kit/wrap_layout.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/selectable_text.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::control {

namespace {

constexpr int kColumnMax = 900;
constexpr int kPreviewHeight = 380;

void clear(QWidget* box) {
    for (QObject* child : box->children())
        if (auto* w = qobject_cast<QWidget*>(child)) w->deleteLater();
    delete box->layout();
}

QWidget* section(const QString& title, QWidget* child, const QString& key = {}) {
    auto* box = new QWidget;
    if (!key.isEmpty()) box->setObjectName(key);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new ui::TextBox(title, ui::TextStyle::of(15, 600).lines(1).ink(ui::Ink::text)));
    if (child) column->addWidget(child);
    return box;
}

QString settingValue(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

const char* settingTypeKey(const QString& type) {
    static const std::pair<const char*, const char*> keys[] = {
        {"string", i18n::trKey("control.workshop.setting.type.string")},
        {"number", i18n::trKey("control.workshop.setting.type.number")},
        {"boolean", i18n::trKey("control.workshop.setting.type.boolean")},
        {"channel", i18n::trKey("control.workshop.setting.type.channel")},
        {"json", i18n::trKey("control.workshop.setting.type.json")},
        {"array", i18n::trKey("control.workshop.setting.type.array")},
        {"any", i18n::trKey("control.workshop.setting.type.any")},
    };
    for (const auto& [v, k] : keys)
        if (type == QLatin1String(v)) return k;
    return nullptr;
}

ui::TextBox* muted(const QString& text, qreal size = 13) {
    return new ui::TextBox(text, ui::TextStyle::of(size).ink(ui::Ink::n400));
}

}  // namespace

WorkshopItemView::WorkshopItemView(QString itemId, QString channelId, std::function<void()> onBack,
                                   QWidget* parent)
    : Screen(parent),
      itemId_(std::move(itemId)),
      channelId_(std::move(channelId)),
      onBack_(std::move(onBack)) {
    setObjectName(QStringLiteral("control-workshop-page:") + itemId_);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_);
    bindWhenPlaced();
}

WorkshopItemView::~WorkshopItemView() {
    *alive_ = false;
    if (!bound()) return;
    // The page stops viewing its item after the current work (the state it changes is watched by others).
    WorkshopController& workshop = container().read(workshopControllerProvider.notifier());
    const state::AliveToken alive = workshop.aliveToken();
    const QString id = itemId_;
    state::scheduleMicrotask([&workshop, alive, id] {
        if (alive) workshop.release(id);
    });
}

void WorkshopItemView::bind() {
    phone_ = platform::isMobileShell(this);
    const i18n::Translator tr = watch(i18n::translatorProvider);
    const QString id = itemId_;
    watch(state::select(workshopControllerProvider, [id](const WorkshopState& s) {
        const auto it = s.pages.find(id);
        return std::tuple{it == s.pages.end() ? nullptr : it->second, s.pageErrorOf(id),
                          s.reviewsLoading.contains(id)};
    }));
    ui::styleThinScrollBar(scroll_->verticalScrollBar(), ui::tokensOf(this).step(700));
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(phone_ ? 12 : 28, 8, phone_ ? 12 : 28, 32);
    content_ = new QWidget;
    content_->setMaximumWidth(kColumnMax);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(22);
    row->addWidget(content_, 1);
    row->addStretch(0);
    scroll_->setWidget(holder);
    // The scroll area fills its content by default; the page's ground shows through instead.
    holder->setAutoFillBackground(false);
    spinner_ = new ui::SpinningIcon(ui::AppIconName::circleNotch, 22, ui::tokensOf(this).step(400));
    spinner_->setFixedSize(22, 22);
    column_->addWidget(spinner_, 0, Qt::AlignHCenter);
    status_ = new ui::TextBox({}, ui::TextStyle::of(14).ink(ui::Ink::n400).aligned(Qt::AlignHCenter));
    status_->setObjectName(QStringLiteral("control-workshop-page-error"));
    status_->hide();
    column_->addWidget(status_);
    upper_ = new QWidget;
    column_->addWidget(upper_);
    graphs_ = new QWidget;
    graphs_->setObjectName(QStringLiteral("control-workshop-graphs"));
    {
        auto* g = new QVBoxLayout(graphs_);
        g->setContentsMargins(0, 0, 0, 0);
        g->setSpacing(10);
        g->addWidget(new ui::TextBox(tr.t("control.workshop.graphs"),
                                     ui::TextStyle::of(15, 600).lines(1).ink(ui::Ink::text)));
        previewChips_ = new QWidget;
        new ui::WrapLayout(8, previewChips_);
        g->addWidget(previewChips_);
        auto* frame = new QWidget;
        frame->setObjectName(QStringLiteral("control-workshop-preview-frame"));
        frame->setFixedHeight(kPreviewHeight);
        auto* f = new QVBoxLayout(frame);
        f->setContentsMargins(1, 1, 1, 1);
        preview_ = new WorkshopGraphPreview;
        f->addWidget(preview_);
        frame->setStyleSheet(
            QStringLiteral("#control-workshop-preview-frame { border: 1px solid %1; border-radius: 10px; }")
                .arg(ui::tokensOf(this).n[6].name()));
        g->addWidget(frame);
    }
    graphs_->hide();
    column_->addWidget(graphs_);
    lower_ = new QWidget;
    column_->addWidget(lower_);
    // The reviews: the title, the user's editor, the loaded reviews and more.
    reviewsHead_ = new QWidget;
    auto* rv = new QVBoxLayout(reviewsHead_);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->setSpacing(10);
    reviewsTitle_ = new ui::TextBox({}, ui::TextStyle::of(15, 600).lines(1).ink(ui::Ink::text));
    rv->addWidget(reviewsTitle_);
    editor_ = new QWidget;
    auto* ed = new QVBoxLayout(editor_);
    ed->setContentsMargins(0, 0, 0, 0);
    ed->setSpacing(8);
    auto* starsRow = new QHBoxLayout;
    starsRow->setSpacing(2);
    for (int n = 1; n <= 5; ++n) {
        auto* star = new ui::ChromeButton;
        star->setObjectName(QStringLiteral("control-workshop-review-star:") + QString::number(n));
        star->setFixedSize(30, 30);
        star->setRadius(6);
        auto* icon = new ui::AppIcon(ui::AppIconName::star, 18);
        icon->setFixedSize(18, 18);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        star->contentLayout()->addWidget(icon, 0, Qt::AlignCenter);
        starsRow->addWidget(star);
        starButtons_.push_back(star);
    }
    starsRow->addStretch(1);
    ed->addLayout(starsRow);
    ui::InputGroup::Options o;
    o.hint = tr.t("control.workshop.reviewHint");
    o.maxLines = 3;
    o.minLines = 2;
    o.maxGraphemes = 2000;
    reviewText_ = new ui::InputGroup({}, o);
    reviewText_->field()->setObjectName(QStringLiteral("control-workshop-review-text"));
    // Two to three lines.
    reviewText_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    reviewText_->setMaximumHeight(96);
    ed->addWidget(reviewText_);
    auto* saveRow = new QHBoxLayout;
    saveRow->setSpacing(8);
    save_ = makeWorkshopButton(QStringLiteral("control-workshop-review-save"),
                               tr.t("control.workshop.reviewSend"), {}, ui::AppButtonKind::primary);
    delete_ = makeWorkshopButton(QStringLiteral("control-workshop-review-delete"),
                                 tr.t("control.workshop.reviewDelete"), {}, ui::AppButtonKind::text);
    saveRow->addWidget(save_);
    saveRow->addWidget(delete_);
    saveRow->addStretch(1);
    ed->addLayout(saveRow);
    rv->addWidget(editor_);
    reviewList_ = new QWidget;
    rv->addWidget(reviewList_);
    moreReviews_ = makeWorkshopButton(QStringLiteral("control-workshop-reviews-more"),
                                      tr.t("control.workshop.more"), {}, ui::AppButtonKind::text);
    rv->addWidget(moreReviews_, 0, Qt::AlignLeft);
    reviewsHead_->hide();
    column_->addWidget(reviewsHead_);
    column_->addStretch(1);
    // Viewing starts after the current work: the state it changes is watched by this page and others.
    std::weak_ptr<bool> alive = alive_;
    state::scheduleMicrotask([this, alive] {
        if (alive.expired() || !*alive.lock()) return;
        container().read(workshopControllerProvider.notifier()).acquire(itemId_);
        readServerControls(container());
    });
    refresh();
}

void WorkshopItemView::refresh() {
    if (!column_) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const WorkshopState& s = read(workshopControllerProvider);
    const auto it = s.pages.find(itemId_);
    const std::shared_ptr<const contracts::WorkshopItemPage> page =
        it == s.pages.end() ? nullptr : it->second;
    if (!page) {
        const auto error = s.pageErrorOf(itemId_);
        spinner_->setVisible(!error);
        status_->setVisible(error.has_value());
        if (error) status_->setText(workshopErrorText(tr, *error));
        upper_->hide();
        graphs_->hide();
        lower_->hide();
        reviewsHead_->hide();
        return;
    }
    spinner_->hide();
    status_->hide();
    // Seeding: once per page instance, from the first loaded page that carries the user's review.
    if (!seeded_ && page->myReview) {
        seeded_ = true;
        stars_ = int(page->myReview->rating);
        reviewText_->setText(page->myReview->text);
    }
    if (page != shown_) {
        shown_ = page;
        build(page);
    }
    syncEditor(page.get());
}

void WorkshopItemView::build(const std::shared_ptr<const contracts::WorkshopItemPage>& pagePtr) {
    const contracts::WorkshopItemPage& page = *pagePtr;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const contracts::WorkshopItemCard& card = page.card;
    QPointer<WorkshopItemView> self(this);
    guarded_.clear();
    // ---- header and the first sections
    clear(upper_);
    auto* up = new QVBoxLayout(upper_);
    up->setContentsMargins(0, 0, 0, 0);
    up->setSpacing(18);
    auto* head = new QVBoxLayout;
    head->setSpacing(8);
    if (onBack_ && !phone_) {
        auto* back = makeWorkshopButton(
            QStringLiteral("control-workshop-back"), tr.t("control.workshop.back"),
            [self] {
                if (self && self->onBack_) self->onBack_();
            },
            ui::AppButtonKind::text, ui::AppButtonSize::compact, ui::AppIconName::arrowLeft);
        head->addWidget(back, 0, Qt::AlignLeft);
    }
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto* title = new ui::TextBox(workshopPlain(card.name), ui::TextStyle::of(22, 650).ink(ui::Ink::text));
    title->setObjectName(QStringLiteral("control-workshop-title"));
    titleRow->addWidget(title, 0);
    if (card.official)
        titleRow->addWidget(makeWorkshopOfficialBadge(tr, QStringLiteral("control-workshop-official")), 0,
                            Qt::AlignVCenter);
    titleRow->addStretch(1);
    head->addLayout(titleRow);
    QStringList meta;
    if (card.author)
        meta << tr.t("control.workshop.by", {{QStringLiteral("name"), workshopIsolated(card.author->name)}});
    meta << tr.t("control.workshop.versionOf",
                 {{QStringLiteral("version"), workshopIsolated(page.current.version)}});
    meta << tr.plural("control.workshop.installs", card.installs,
                      {{QStringLiteral("n"), QString::number(card.installs)}});
    if (card.rating)
        meta << QStringLiteral("★ ") + workshopRating(tr, card.rating) + QStringLiteral(" (") +
                    QString::number(card.ratings) + QStringLiteral(")");
    auto* metaLine = muted(meta.join(QStringLiteral(" · ")));
    metaLine->setObjectName(QStringLiteral("control-workshop-meta"));
    head->addWidget(metaLine);
    if (page.hiddenReason) {
        auto* hidden =
            new ui::TextBox(tr.t("control.workshop.hiddenByStaff",
                                 {{QStringLiteral("reason"), workshopIsolated(*page.hiddenReason)}}),
                            ui::TextStyle::of(13.5, 500).ink(workshopWarning(ui::tokensOf(this))));
        hidden->setObjectName(QStringLiteral("control-workshop-hidden"));
        head->addWidget(hidden);
    } else if (card.status == u"unpublished") {
        auto* notice = muted(tr.t("control.workshop.status.unpublished"));
        notice->setObjectName(QStringLiteral("control-workshop-status"));
        head->addWidget(notice);
    }
    // Where the package is installed already.
    head->addWidget(new WorkshopInstalledBlock(card.id));
    // The actions: install (a published package, or one's own), visibility for the owner, report for
    // everyone else.
    auto* actionsBox = new QWidget;
    auto* actions = new ui::WrapLayout(8, actionsBox);
    if (card.status == u"published" || page.mine) {
        auto* install = makeWorkshopButton(
            QStringLiteral("control-workshop-install"), tr.t("control.workshop.install.go"),
            [self, pagePtr] {
                if (self) {
                    const state::Owner owner(self);
                    state::spawnFor(owner)(showWorkshopInstallDialog(self, self->channelId_, pagePtr),
                                           QStringLiteral("workshop.install.dialog"));
                }
            },
            ui::AppButtonKind::primary, ui::AppButtonSize::compact, ui::AppIconName::downloadSimple);
        guarded_.push_back(install);
        actions->addWidget(install);
    }
    // The owner's visibility switch: Unpublish while published, Republish while unpublished.
    const auto visibility = [&](const QString& key, const char* label, bool published) {
        auto* b = makeWorkshopButton(key, tr.t(label), {}, ui::AppButtonKind::outline);
        const QString id = card.id;
        b->setOnTap([self, id, published] {
            if (self)
                self->guard([self, id, published]() -> QCoro::Task<> {
                    return self->container()
                        .read(workshopControllerProvider.notifier())
                        .setVisibility(id, published);
                });
        });
        guarded_.push_back(b);
        actions->addWidget(b);
    };
    if (page.mine && card.status == u"published")
        visibility(QStringLiteral("control-workshop-unpublish"), i18n::trKey("control.workshop.unpublish"),
                   false);
    if (page.mine && card.status == u"unpublished")
        visibility(QStringLiteral("control-workshop-republish"), i18n::trKey("control.workshop.republish"),
                   true);
    if (!page.mine) {
        auto* b = makeWorkshopButton(
            QStringLiteral("control-workshop-report"), tr.t("control.workshop.report"),
            [self, pagePtr] {
                if (self) self->report(*pagePtr);
            },
            ui::AppButtonKind::text, ui::AppButtonSize::compact, ui::AppIconName::flag);
        actions->addWidget(b);
    }
    if (actions->count() > 0)
        head->addWidget(actionsBox);
    else
        delete actionsBox;
    up->addLayout(head);
    if (!card.description.isEmpty()) {
        ui::InlineRun run;
        run.text = workshopPlain(card.description, true);
        auto* d = new ui::SelectableText({run}, ui::TextStyle::of(14).ink(ui::Ink::n200));
        d->setObjectName(QStringLiteral("control-workshop-description"));
        up->addWidget(d);
    }
    up->addWidget(section(tr.t("control.workshop.does"), makeWorkshopWhatItDoes(tr, page),
                          QStringLiteral("control-workshop-does")));
    if (!page.whatItDoes.settings.empty()) {
        auto* list = new QWidget;
        auto* l = new QVBoxLayout(list);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(4);
        for (const auto& st : page.whatItDoes.settings) {
            const char* typeKey = settingTypeKey(st.type);
            QString text = workshopPlain(st.scenarioName) + QStringLiteral(" · «") + workshopPlain(st.name) +
                           QStringLiteral("» — ") + (typeKey ? tr.t(typeKey) : workshopPlain(st.type));
            const Json& def = st.defaultValue.json();
            if (!def.is_null() && st.type != u"channel")
                text += QStringLiteral(" = ") + workshopPlain(workshopCut(settingValue(def), 256));
            l->addWidget(new ui::TextBox(text, ui::TextStyle::of(13.5).ink(ui::Ink::n200)));
        }
        up->addWidget(
            section(tr.t("control.workshop.settings"), list, QStringLiteral("control-workshop-settings")));
    }
    upper_->show();
    // ---- previews (not on the phone)
    const bool previews = !phone_ && !page.payload.scenarios.empty();
    graphs_->setVisible(previews);
    if (previews) {
        if (chosen_ && !page.payload.scenario(*chosen_)) chosen_.reset();
        const QString key = chosen_.value_or(page.payload.scenarios.front().key);
        // A scenario's chip stays across rebuilds (a pressed chip keeps the focus); the others go.
        QLayout* chips = previewChips_->layout();
        QHash<QString, WorkshopChip*> had;
        while (chips->count() > 0) {
            QLayoutItem* item = chips->takeAt(0);
            if (auto* c = dynamic_cast<WorkshopChip*>(item->widget())) had.insert(c->objectName(), c);
            delete item;
        }
        for (const auto& sc : page.payload.scenarios) {
            const QString chipKey = QStringLiteral("control-workshop-preview:") + sc.key;
            WorkshopChip* chip = had.take(chipKey);
            if (!chip) chip = new WorkshopChip(chipKey);
            const QString k = sc.key;
            chip->set(sc.name, sc.key == key, [self, k] {
                if (!self) return;
                self->chosen_ = k;
                self->shown_.reset();
                self->markDirty();
            });
            chips->addWidget(chip);
        }
        for (WorkshopChip* gone : std::as_const(had)) gone->deleteLater();
        preview_->set(pagePtr, key);
    }
    // ---- versions
    clear(lower_);
    auto* low = new QVBoxLayout(lower_);
    low->setContentsMargins(0, 0, 0, 0);
    auto* versions = new QWidget;
    auto* v = new QVBoxLayout(versions);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    for (const auto& ver : page.versions) {
        const bool current = ver.id == page.current.id;
        auto* line =
            new ui::TextBox(workshopPlain(ver.version) + QStringLiteral("  ·  ") + workshopDay(ver.createdAt),
                            ui::TextStyle::of(13.5, current ? 600 : 400).ink(ui::Ink::text));
        line->setObjectName(QStringLiteral("control-workshop-version:") + ver.id);
        v->addWidget(line);
        if (!ver.changelog.isEmpty())
            v->addWidget(muted(workshopPlain(workshopCut(ver.changelog, 4000), true)));
    }
    low->addWidget(
        section(tr.t("control.workshop.versions"), versions, QStringLiteral("control-workshop-versions")));
    lower_->show();
    // ---- reviews
    reviewsTitle_->setText(tr.plural("control.workshop.reviews", card.ratings,
                                     {{QStringLiteral("n"), QString::number(card.ratings)}}));
    editor_->setVisible(!page.mine);
    syncReviews(page);
    reviewsHead_->show();
}

void WorkshopItemView::syncReviews(const contracts::WorkshopItemPage& page) {
    clear(reviewList_);
    auto* l = new QVBoxLayout(reviewList_);
    l->setContentsMargins(0, 4, 0, 0);
    l->setSpacing(12);
    for (const auto& r : page.reviews) {
        auto* block = new QWidget;
        block->setObjectName(QStringLiteral("control-workshop-review:") + r.user.id);
        auto* b = new QVBoxLayout(block);
        b->setContentsMargins(0, 0, 0, 0);
        b->setSpacing(3);
        // The stars are drawn as icons: at this size the fonts draw "☆" as full as "★".
        const int rating = std::clamp(int(r.rating), 0, 5);
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(1);
        auto* stars = new QWidget;
        stars->setObjectName(QStringLiteral("control-workshop-review-stars:") + r.user.id);
        stars->setAccessibleName(QString(rating, QChar(u'★')) + QString(5 - rating, QChar(u'☆')));
        auto* sl = new QHBoxLayout(stars);
        sl->setContentsMargins(0, 0, 0, 0);
        sl->setSpacing(1);
        for (int n = 1; n <= 5; ++n) {
            const bool on = n <= rating;
            auto* star = new ui::AppIcon(on ? ui::AppIconName::starFill : ui::AppIconName::star, 13);
            star->setFixedSize(13, 13);
            star->setInk(on ? ui::Ink::accent : ui::Ink::n400);
            sl->addWidget(star);
        }
        line->addWidget(stars, 0, Qt::AlignVCenter);
        line->addSpacing(8);
        line->addWidget(
            new ui::TextBox(workshopPlain(r.user.name) + QStringLiteral(" · ") + workshopDay(r.updatedAt),
                            ui::TextStyle::of(13, 500).lines(1).ink(ui::Ink::n300)),
            1);
        b->addLayout(line);
        if (!r.text.isEmpty())
            b->addWidget(new ui::TextBox(workshopPlain(workshopCut(r.text, 2000), true),
                                         ui::TextStyle::of(13.5).ink(ui::Ink::n200)));
        l->addWidget(block);
    }
}

void WorkshopItemView::syncEditor(const contracts::WorkshopItemPage* page) {
    if (!page) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const WorkshopState& s = read(workshopControllerProvider);
    QPointer<WorkshopItemView> self(this);
    for (int n = 1; n <= 5; ++n) {
        ui::ChromeButton* star = starButtons_[std::size_t(n - 1)];
        auto* icon = star->findChild<ui::AppIcon*>();
        const bool on = n <= stars_;
        icon->setIcon(on ? ui::AppIconName::starFill : ui::AppIconName::star);
        icon->setInk(on ? ui::Ink::accent : ui::Ink::n600);
        star->setOnTap(busy_ ? std::function<void()>() : std::function<void()>([self, n] {
            if (!self) return;
            self->stars_ = n;
            self->markDirty();
        }));
    }
    reviewText_->field()->setEnabled(!busy_);
    const QString id = page->card.id;
    save_->setLabel(tr.t(page->myReview ? "control.workshop.reviewUpdate" : "control.workshop.reviewSend"));
    save_->setOnTap(busy_ || stars_ == 0 ? std::function<void()>() : std::function<void()>([self, id] {
        if (!self) return;
        const int rating = self->stars_;
        const QString text = self->reviewText_->text().trimmed();
        self->guard([self, id, rating, text]() -> QCoro::Task<> {
            return self->container().read(workshopControllerProvider.notifier()).review(id, rating, text);
        });
    }));
    delete_->setVisible(page->myReview.has_value());
    delete_->setOnTap(busy_ ? std::function<void()>() : std::function<void()>([self, id] {
        if (!self) return;
        self->guard([self, id]() -> QCoro::Task<> {
            QPointer<WorkshopItemView> view = self;
            co_await view->container().read(workshopControllerProvider.notifier()).deleteReview(id);
            if (!view) co_return;
            view->stars_ = 0;
            view->reviewText_->setText({});
        });
    }));
    for (const auto& b : guarded_) {
        if (!b) continue;
        b->setDimWhenDisabled(true);
        b->setEnabled(!busy_);
        b->setAttribute(Qt::WA_TransparentForMouseEvents, busy_);
    }
    // More reviews: one load at a time, the button disabled meanwhile.
    moreReviews_->setVisible(page->reviewsNext.has_value());
    const bool loadingMore = s.reviewsLoading.contains(itemId_);
    moreReviews_->setOnTap(loadingMore ? std::function<void()>() : std::function<void()>([self, id] {
        if (!self) return;
        {
            const state::Owner owner(self);
            state::spawnFor(owner)(
                [](QPointer<WorkshopItemView> view, QString id) -> QCoro::Task<> {
                    try {
                        co_await view->container()
                            .read(workshopControllerProvider.notifier())
                            .moreReviews(id);
                    } catch (...) {
                        // The list stays as it was.
                    }
                }(self, id),
                QStringLiteral("workshop reviews"));
        }
    }));
}

void WorkshopItemView::setBusy(bool busy) {
    busy_ = busy;
    markDirty();
}

void WorkshopItemView::guard(std::function<QCoro::Task<>()> action) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    setBusy(true);
    state::spawnFor(this)(
        [](QPointer<WorkshopItemView> self, std::function<QCoro::Task<>()> action,
           i18n::Translator tr) -> QCoro::Task<> {
            std::exception_ptr failure;
            try {
                co_await action();
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self) co_return;
            if (failure) ui::showStatusToast(self, workshopErrorText(tr, failure));
            self->setBusy(false);
        }(QPointer<WorkshopItemView>(this), std::move(action), tr),
        QStringLiteral("workshop action"));
}

void WorkshopItemView::report(const contracts::WorkshopItemPage& page) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    state::ProviderContainer* graph = &container();
    const QString id = page.card.id;
    const state::AliveToken alive = graph->read(workshopControllerProvider.notifier()).aliveToken();
    chat::ReportForm::Submit submit = [graph, alive, id](QString reason,
                                                         QString comment) -> QCoro::Task<net::ReportResult> {
        if (!alive) throw std::runtime_error("control_link_lost");
        return graph->read(workshopControllerProvider.notifier()).report(id, comment, reason);
    };
    QPointer<WorkshopItemView> self(this);
    chat::ReportForm::Done done = [self, tr](const char* key) {
        if (!self) return;
        ui::ToastOptions options;
        options.kind = ui::StatusToastKind::success;
        ui::showStatusToast(self, tr.t(key), options);
    };
    QWidget* host = this->window();
    const QString name = workshopPlain(page.card.name);
    state::spawnFor(this)(ui::showAppModal<bool>(this,
                                                 [=](ui::Layer& layer) -> QWidget* {
                                                     return new chat::ReportForm(layer, tr, name, submit,
                                                                                 done, host);
                                                 }),
                          QStringLiteral("workshop report"));
}

}  // namespace talemo::control
