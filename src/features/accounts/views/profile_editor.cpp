#include "features/accounts/views/profile_editor.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <cmath>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/ops/people_ops.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/profile/profile_links.h"
#include "features/accounts/screens/profile_links_view.h"
#include "features/accounts/views/about_limit.h"
#include "features/accounts/views/account_views_metrics.h"
#include "features/accounts/views/layer_fit.h"
#include "features/preferences/privacy/privacy_controller.h"
#include "shared/error_texts/refusal_texts.h"
#include "shared/shell_slots/settings_jump.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/reorderable_list.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::accounts {

using contracts::ProfileLinkPayload;
using contracts::ProfileLinkService;
using contracts::UserProfilePayload;

const state::NotifierProvider<AccountProfileDraft> accountProfileDraftProvider("accountProfileDraftProvider",
                                                                               state::Disposal::autoDispose);

const state::Provider<std::optional<contracts::PrivacyLevel>> profileLinksPrivacyProvider(
    "profileLinksPrivacyProvider", [](state::Ref& ref) {
        return ref.watch(
            state::select(preferences::privacyControllerProvider,
                          [](const preferences::PrivacyState& s) -> std::optional<contracts::PrivacyLevel> {
                              return s.settings ? s.settings->links : std::nullopt;
                          }));
    });

void holdProfileDraft(state::ProviderContainer& graph, QObject* owner) {
    if (!owner) return;
    auto subscription = std::make_shared<state::ProviderSubscription>(
        graph.listen(accountProfileDraftProvider, [](const auto*, const auto&) {}));
    // Closed with the owner, or with the graph when that goes first.
    QObject::connect(owner, &QObject::destroyed, [subscription] { subscription->close(); });
}

namespace {

// The services in the order of the add menu.
const std::vector<ProfileLinkService>& menuOrder() {
    static const std::vector<ProfileLinkService> order = {
        ProfileLinkService::steam,   ProfileLinkService::twitch,   ProfileLinkService::vk,
        ProfileLinkService::youtube, ProfileLinkService::telegram, ProfileLinkService::github,
        ProfileLinkService::site};
    return order;
}

QString trimEnd(QString text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) --end;
    text.truncate(end);
    return text;
}

i18n::Translator translatorOf(const QWidget* widget) {
    const i18n::Translator* tr = ui::envOf(widget).translator();
    return tr ? *tr : i18n::Translator();
}

}  // namespace

// One link row: the drag handle, the service's mark and name, the handle field and the remove button.
class LinkEditRow : public QWidget {
public:
    LinkEditRow(ProfileLinkService service, const QString& text, const QString& error, bool touch,
                const i18n::Translator& tr, std::function<void(const QString&)> onChanged,
                std::function<void()> onRemove)
        : service_(service),
          h_(touch ? ProfileEditorMetrics::touchLinkField : ProfileEditorMetrics::linkField) {
        const QString name = accounts::serviceName(service);
        setObjectName(QStringLiteral("profile-edit:") + name);
        setAttribute(Qt::WA_TranslucentBackground);
        auto* outer = new QHBoxLayout(this);
        // The 50-high box, 4 of space above and below it.
        const int inset = (ProfileEditorMetrics::linkRowHeight - h_) / 2;
        outer->setContentsMargins(ProfileEditorMetrics::linkLeft, ProfileEditorMetrics::linkBoxInset + inset,
                                  ProfileEditorMetrics::linkRight,
                                  ProfileEditorMetrics::linkBoxInset + inset);
        outer->setSpacing(0);
        auto* handle = new ui::AppIcon(ui::AppIconName::dotsSixVertical, ProfileEditorMetrics::linkHandle);
        handle->setInk(ui::Ink::n500);
        handle->setObjectName(QStringLiteral("profile-edit-handle:") + name);
        handle->setFixedHeight(h_);
        handle->setCursor(touch ? Qt::ArrowCursor : Qt::OpenHandCursor);
        handle->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        outer->addWidget(handle, 0, Qt::AlignVCenter);
        outer->addSpacing(ProfileEditorMetrics::linkHandleGap);
        auto* label = new QWidget;
        label->setFixedWidth(ProfileEditorMetrics::linkLabelWidth);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* labelRow = new QHBoxLayout(label);
        labelRow->setContentsMargins(0, 0, 0, 0);
        labelRow->setSpacing(ProfileEditorMetrics::linkLabelSpacing);
        auto* mark = new ui::AppIcon(accounts::serviceIcon(service), ProfileEditorMetrics::linkMark);
        mark->setInk(ui::Ink::n400);
        labelRow->addWidget(mark, 0, Qt::AlignVCenter);
        labelRow->addWidget(new ui::TextBox(accounts::serviceWords(tr, service),
                                            ui::TextStyle::of(ProfileEditorMetrics::linkLabel, 400,
                                                              ProfileEditorMetrics::linkLabelLineHeight)
                                                .ink(ui::Ink::n400)
                                                .lines(1)),
                            1, Qt::AlignVCenter);
        outer->addWidget(label, 0, Qt::AlignVCenter);
        outer->addSpacing(ProfileEditorMetrics::linkFieldGap);
        ui::InputGroup::Options options;
        options.maxLines = 1;
        options.fontSize = ProfileEditorMetrics::linkText;
        options.minHeight = h_;
        options.error = error;
        if (service == ProfileLinkService::site) {
            options.hint = QStringLiteral("https://");
        } else {
            options.prefixText = accounts::startFor(service, text);
        }
        options.onChanged = std::move(onChanged);
        field_ = new ui::InputGroup({}, options);
        field_->setObjectName(QStringLiteral("profile-edit-field:") + name);
        field_->setText(text);
        outer->addWidget(field_, 1, Qt::AlignVCenter);
        outer->addSpacing(ProfileEditorMetrics::linkRemoveGap);
        auto* remove = new ui::ChromeButton;
        remove->setObjectName(QStringLiteral("profile-edit-remove:") + name);
        remove->setFixedSize(ProfileEditorMetrics::linkRemove, ProfileEditorMetrics::linkRemove);
        remove->setRadius(ProfileEditorMetrics::linkRemoveRadius);
        remove->setTooltip(tr.t("profile.removeLink"));
        auto* x = new ui::AppIcon(ui::AppIconName::x, ProfileEditorMetrics::linkRemoveIcon);
        x->setInk(ui::Ink::n400);
        x->setAttribute(Qt::WA_TransparentForMouseEvents);
        remove->contentLayout()->addWidget(x, 0, Qt::AlignCenter);
        remove->setOnTap(std::move(onRemove));
        outer->addWidget(remove, 0, Qt::AlignVCenter);
    }

    ui::InputGroup* field() const { return field_; }
    ProfileLinkService service() const { return service_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter painter(this);
        ui::paintRoundedBox(painter,
                            QRectF(rect()).adjusted(0, ProfileEditorMetrics::linkBoxInset, 0,
                                                    -ProfileEditorMetrics::linkBoxInset),
                            ProfileEditorMetrics::linkBoxRadius, t.surface, t.step(800));
    }

private:
    ProfileLinkService service_;
    int h_;
    ui::InputGroup* field_;
};

// Who can see the links, and the way to change it: inside the settings a link to their privacy section,
// elsewhere plain text.
class SeenBy : public QWidget {
public:
    SeenBy() {
        setObjectName("profile-links-seen");
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        const ui::TextStyle style =
            ui::TextStyle::of(ProfileEditorMetrics::changeText, 400, ProfileEditorMetrics::changeLineHeight)
                .ink(ui::Ink::n500);
        who_ = new ui::TextBox({}, style);
        row->addWidget(who_, 0, Qt::AlignVCenter);
        change_ = new ui::TextBox({}, style.lines(1));
        change_->setObjectName("profile-links-change");
        row->addWidget(change_, 0, Qt::AlignVCenter);
        link_ = new ui::ChromeButton;
        link_->setObjectName("profile-links-privacy");
        link_->setRadius(ProfileEditorMetrics::changeLinkRadius);
        link_->setCursor(Qt::PointingHandCursor);
        linkText_ = new ui::TextBox({}, style.lines(1));
        linkText_->setAttribute(Qt::WA_TransparentForMouseEvents);
        link_->contentLayout()->addWidget(linkText_);
        link_->hide();
        row->addWidget(link_, 0, Qt::AlignVCenter);
        row->addStretch(1);
    }

    void setTexts(const QString& who, const QString& change) {
        who_->setText(who + QStringLiteral(" · "));
        change_->setText(change);
        linkText_->setText(change);
        link_->setAccessibleName(change);
        linkText_->setStyle(linkText_->style().ink(ui::tokensOf(this).accent300));
    }
    // The link's target; none: plain text.
    void setJump(std::function<void()> jump) {
        const bool link = bool(jump);
        link_->setOnTap(std::move(jump));
        link_->setVisible(link);
        change_->setVisible(!link);
    }

private:
    ui::TextBox* who_;
    ui::TextBox* change_;
    ui::ChromeButton* link_;
    ui::TextBox* linkText_;
};

ProfileEditor::ProfileEditor(QString userId, QWidget* trailing, Options options, QWidget* parent)
    : ui::Screen(parent), userId_(std::move(userId)), options_(std::move(options)) {
    setObjectName("profile-editor");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget;
    content_->hide();
    outer->addWidget(content_);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    ui::InputGroup::Options about;
    about.maxLines = std::nullopt;
    about.minLines = ProfileEditorMetrics::aboutMinLines;
    about.fontSize = ProfileEditorMetrics::aboutText;
    about.minHeight = ProfileEditorMetrics::aboutMinHeight;
    about.footer = QStringLiteral("0 / %1").arg(kAboutMaxCodePoints);
    about.formatter = &limitAbout;
    about.onChanged = [this](const QString&) {
        updateCount();
        if (!filling_) keepDraft();
    };
    // The label's text comes with the translator once the editor is in its window.
    about_ = new ui::InputGroup(QString::fromLatin1(i18n::trKey("profile.about")), about);
    about_->setObjectName("profile-about-field");
    if (about_->footer()) about_->footer()->setObjectName("profile-about-count");
    // The field grows with its text, from two lines up.
    if (auto* area = about_->findChild<QPlainTextEdit*>()) {
        area->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        if (QLayout* inside = about_->box()->layout()) inside->setAlignment(area, Qt::AlignTop);
        auto fit = [this, area] {
            const qreal lines = area->document()->documentLayout()->documentSize().height();
            const int shown =
                std::max(ProfileEditorMetrics::aboutMinLines, static_cast<int>(std::ceil(lines)));
            const int height =
                shown * QFontMetrics(area->font()).lineSpacing() + ProfileEditorMetrics::aboutLinePadding;
            if (area->height() == height && area->minimumHeight() == height) return;
            area->setFixedHeight(height);
            changed();
        };
        connect(area->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, area,
                fit);
        fit();
    }
    column->addWidget(about_);
    column->addSpacing(ProfileEditorMetrics::hintAbove);
    auto* hint = new ui::TextBox(
        {}, ui::TextStyle::of(ProfileEditorMetrics::hint, 400, ProfileEditorMetrics::hintLineHeight)
                .ink(ui::Ink::n500));
    hint->setObjectName("profile-about-hint");
    column->addWidget(hint);
    column->addSpacing(ProfileEditorMetrics::linksAbove);
    auto* linksLabel = ui::makeModalFieldLabel({});
    linksLabel->setObjectName("profile-links-label");
    column->addWidget(linksLabel);
    list_ = new ui::ReorderableList;
    list_->setObjectName("profile-links-list");
    list_->setStart(options_.touch ? ui::ReorderableList::Start::delayed
                                   : ui::ReorderableList::Start::immediate);
    list_->onReorder = [this](int from, int to) { moveRow(from, to); };
    column->addWidget(list_);
    column->addSpacing(ProfileEditorMetrics::listBelow);

    ui::AppButton::Options addOptions;
    addOptions.kind = ui::AppButtonKind::outline;
    addOptions.size = ui::AppButtonSize::compact;
    addOptions.icon = ui::AppIconName::plus;
    addOptions.iconSize = ProfileEditorMetrics::addIcon;
    add_ = new ui::AppButton({}, {}, addOptions);
    add_->setObjectName("profile-add-link");
    seen_ = new SeenBy;
    if (options_.touch) {
        column->addWidget(add_, 0, Qt::AlignLeft);
        column->addSpacing(ProfileEditorMetrics::touchSeenAbove);
        column->addWidget(seen_);
        if (trailing) {
            column->addSpacing(ProfileEditorMetrics::trailingGap);
            column->addWidget(trailing, 0, Qt::AlignRight);
        }
    } else {
        auto* bottom = new QHBoxLayout;
        bottom->setContentsMargins(0, 0, 0, 0);
        bottom->setSpacing(0);
        bottom->addWidget(add_, 0, Qt::AlignVCenter);
        bottom->addSpacing(ProfileEditorMetrics::seenGap);
        bottom->addWidget(seen_, 1, Qt::AlignVCenter);
        if (trailing) {
            bottom->addSpacing(ProfileEditorMetrics::trailingGap);
            bottom->addWidget(trailing, 0, Qt::AlignVCenter);
        }
        column->addLayout(bottom);
    }
}

ProfileEditor::~ProfileEditor() {
    // The fields go while the editor is whole: their last change notices find it intact and keep no draft.
    filling_ = true;
    delete content_;
}

void ProfileEditor::showEvent(QShowEvent* event) {
    ui::Screen::showEvent(event);
    // Inside the settings the "seen by" line jumps to their privacy section.
    if (const shell_slots::SettingsJump* jump = shell_slots::SettingsJump::maybeOf(this)) {
        seen_->setJump([jump = QPointer<const shell_slots::SettingsJump>(jump)] {
            if (jump && jump->onJump()) jump->onJump()(shell_slots::SettingsSection::privacy);
        });
    } else {
        seen_->setJump({});
    }
    if (bound_) return;
    bound_ = true;
    watch(accounts::userProfileProvider(userId_));
    watch(i18n::translatorProvider);
    watch(profileLinksPrivacyProvider);
    refresh();
}

void ProfileEditor::refresh() {
    if (!bound_) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    about_->findChild<ui::TextBox*>("modal-field-label")->setText(tr.t("profile.about"));
    findChild<ui::TextBox*>("profile-about-hint")->setText(tr.t("profile.aboutHint"));
    findChild<ui::TextBox*>("profile-links-label")->setText(tr.t("profile.links"));
    add_->setLabel(tr.t("profile.addLink"));
    const std::optional<contracts::PrivacyLevel> level = read(profileLinksPrivacyProvider);
    QString who = tr.t("profile.seen.everyone");
    if (level == contracts::PrivacyLevel::friends) who = tr.t("profile.seen.friends");
    if (level == contracts::PrivacyLevel::nobody) who = tr.t("profile.seen.nobody");
    seen_->setTexts(who, tr.t("profile.seenChange"));

    const auto value = read(accounts::userProfileProvider(userId_));
    const std::optional<UserProfilePayload>* fetched = value.value();
    const UserProfilePayload* profile = fetched && fetched->has_value() ? &**fetched : nullptr;
    if (!profile) return;
    if (!seed_) {
        // The first profile: with the draft the user left, when there is one.
        fill(*profile, read(accountProfileDraftProvider));
        content_->show();
        changed();
        return;
    }
    // A newer profile from the server replaces the fields only while the user changed nothing. The value
    // kept while reloading is the one seen before, not a newer one: after a save it is older than the seed.
    if (value.hasData() && !(*profile == *seed_) && untouched()) {
        fill(*profile, nullptr);
        changed();
    }
}

void ProfileEditor::fill(const UserProfilePayload& profile, const ProfileDraftState& draft) {
    filling_ = true;
    seed_ = profile;
    about_->setText(draft ? draft->about : profile.about.value_or(QString()));
    rows_.clear();
    if (draft) {
        for (const contracts::ProfileDraftLink& link : draft->links)
            rows_.push_back({link.service, link.text, {}, {}});
    } else if (profile.links) {
        for (const ProfileLinkPayload& link : *profile.links)
            rows_.push_back({link.service, link.handle, {}, {}});
    }
    rebuildRows();
    updateCount();
    filling_ = false;
}

void ProfileEditor::rebuildRows() {
    list_->clear();
    const i18n::Translator tr = translatorOf(this);
    for (Row& row : rows_) {
        const ProfileLinkService service = row.service;
        auto* widget = new LinkEditRow(
            service, row.text, row.error, options_.touch, tr,
            [this, service](const QString& text) { linkChanged(service, text); },
            [this, service] { removeRow(service); });
        row.widget = widget;
        list_->addRow(widget);
    }
    list_->setVisible(!rows_.empty());
    list_->updateGeometry();
    add_->setOnTap(rows_.size() < static_cast<std::size_t>(maxLinks) ? std::function<void()>([this] {
        const state::Owner owner(this);
        state::spawnFor(owner)(addLink(), QStringLiteral("profile addLink"));
    })
                                                                     : std::function<void()>());
}

ProfileEditor::Row* ProfileEditor::rowOf(ProfileLinkService service) {
    for (Row& row : rows_) {
        if (row.service == service) return &row;
    }
    return nullptr;
}

void ProfileEditor::linkChanged(ProfileLinkService service, const QString& typed) {
    Row* row = rowOf(service);
    if (!row || !row->widget) return;
    QString text = typed;
    ui::InputGroup* field = row->widget->field();
    if (service != ProfileLinkService::site) {
        // A pasted profile address leaves only the handle.
        const QString handle = accounts::normalizeHandle(service, text);
        if (handle != text) {
            field->setText(handle);
            if (auto* line = qobject_cast<QLineEdit*>(field->field())) line->setCursorPosition(handle.size());
            text = handle;
        }
        field->setPrefixText(accounts::startFor(service, text));
    }
    row->text = text;
    if (!row->error.isEmpty()) {
        row->error.clear();
        field->setError({});
        changed();
    }
    keepDraft();
}

void ProfileEditor::removeRow(ProfileLinkService service) {
    std::erase_if(rows_, [service](const Row& row) { return row.service == service; });
    // The row's own button runs this: its widget goes once the tap is over.
    QPointer<ProfileEditor> self = this;
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            self->rebuildRows();
            self->changed();
        },
        Qt::QueuedConnection);
    keepDraft();
}

void ProfileEditor::moveRow(int from, int to) {
    if (from < 0 || from >= static_cast<int>(rows_.size())) return;
    Row moved = rows_[static_cast<std::size_t>(from)];
    rows_.erase(rows_.begin() + from);
    to = std::clamp(to, 0, static_cast<int>(rows_.size()));
    rows_.insert(rows_.begin() + to, std::move(moved));
    keepDraft();
}

QCoro::Task<> ProfileEditor::addLink() {
    QPointer<ProfileEditor> self = this;
    std::vector<ProfileLinkService> present;
    for (const Row& row : rows_) present.push_back(row.service);
    const i18n::Translator tr = read(i18n::translatorProvider);
    ui::MenuOptions options;
    options.anchorRect = ui::globalRectOf(add_);
    options.align = ui::AnchoredAlign::start;
    options.width = ProfileEditorMetrics::serviceMenuWidth;
    options.sheetTitle = tr.t("profile.addLink");
    const ui::MenuRows rows = [tr, present](ui::Layer& menu) -> std::vector<QWidget*> {
        auto* column = new QWidget;
        column->setObjectName("profile-add-menu");
        auto* box = new QVBoxLayout(column);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        QPointer<ui::Layer> layer = &menu;
        for (const ProfileLinkService service : menuOrder()) {
            const bool there = std::find(present.begin(), present.end(), service) != present.end();
            ui::MenuItem item;
            item.label = accounts::serviceWords(tr, service);
            item.icon = accounts::serviceIcon(service);
            item.enabled = !there;
            item.checked = there;
            item.key = QStringLiteral("profile-add:") + accounts::serviceName(service);
            item.onTap = [layer, service] {
                if (layer) layer->close(service);
            };
            box->addWidget(ui::contextMenuItem(std::move(item)));
        }
        return {column};
    };
    // Named: temporaries inside a co_await expression are not safe with every compiler.
    auto menu = ui::showAdaptiveMenu<ProfileLinkService>(add_, rows, options);
    const std::optional<ProfileLinkService> chosen = co_await std::move(menu);
    if (!chosen || !self || !self->isVisible() || self->rowOf(*chosen)) co_return;
    if (self->rows_.size() >= static_cast<std::size_t>(maxLinks)) co_return;
    self->rows_.push_back({*chosen, {}, {}, {}});
    self->rebuildRows();
    self->changed();
    self->keepDraft();
    if (Row* row = self->rowOf(*chosen); row && row->widget) row->widget->field()->field()->setFocus();
}

void ProfileEditor::updateCount() {
    about_->setFooter(QStringLiteral("%1 / %2").arg(codePointCount(about_->text())).arg(kAboutMaxCodePoints));
}

void ProfileEditor::changed() {
    updateGeometry();
    if (options_.layoutChanged) options_.layoutChanged();
}

QString ProfileEditor::aboutText() const {
    QString text = about_->text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return trimEnd(text);
}

std::vector<ProfileLinkPayload> ProfileEditor::normalizedLinks() const {
    std::vector<ProfileLinkPayload> links;
    for (const Row& row : rows_)
        links.push_back({row.service, accounts::normalizeHandle(row.service, row.text)});
    return links;
}

bool ProfileEditor::untouched() const {
    if (!seed_) return true;
    if (aboutText() != seed_->about.value_or(QString())) return false;
    const std::vector<ProfileLinkPayload> links = normalizedLinks();
    const std::vector<ProfileLinkPayload> before =
        seed_->links ? std::vector<ProfileLinkPayload>(seed_->links->begin(), seed_->links->end())
                     : std::vector<ProfileLinkPayload>();
    return links == before;
}

void ProfileEditor::keepDraft() {
    if (filling_ || !bound_) return;
    auto& draft = container().read(accountProfileDraftProvider.notifier());
    if (untouched()) {
        draft.set(nullptr);
        return;
    }
    std::vector<contracts::ProfileDraftLink> links;
    for (const Row& row : rows_) links.push_back({row.service, row.text});
    draft.set(std::make_shared<const contracts::ProfileDraft>(
        contracts::ProfileDraft{about_->text(), json::List<contracts::ProfileDraftLink>(std::move(links))}));
}

std::optional<ProfilePatch> ProfileEditor::patch() {
    if (!seed_) return ProfilePatch{};
    const i18n::Translator tr = translatorOf(this);
    bool invalid = false;
    for (Row& row : rows_) {
        const QString handle = accounts::normalizeHandle(row.service, row.text);
        if (accounts::validHandle(row.service, handle)) {
            row.error.clear();
        } else {
            invalid = true;
            row.error =
                row.service == ProfileLinkService::site
                    ? tr.t("profile.siteInvalid")
                    : tr.t("profile.linkInvalid", {{"service", accounts::serviceWords(tr, row.service)}});
        }
        if (row.widget) row.widget->field()->setError(row.error);
    }
    changed();
    if (invalid) return std::nullopt;
    ProfilePatch patch;
    const QString about = aboutText();
    if (about != seed_->about.value_or(QString())) {
        if (about.isEmpty()) {
            patch.clearAbout = true;
        } else {
            patch.about = about;
        }
    }
    const std::vector<ProfileLinkPayload> links = normalizedLinks();
    const std::vector<ProfileLinkPayload> before =
        seed_->links ? std::vector<ProfileLinkPayload>(seed_->links->begin(), seed_->links->end())
                     : std::vector<ProfileLinkPayload>();
    if (links != before) patch.links = links;
    return patch;
}

void ProfileEditor::saved(const UserProfilePayload& profile) {
    if (bound_) container().read(accountProfileDraftProvider.notifier()).set(nullptr);
    fill(profile, nullptr);
    changed();
}

// ----- the dialog

namespace {

class SaveRun {
public:
    static QCoro::Task<> run(QPointer<ProfileEditor> editor, QPointer<ui::AppButton> button,
                             QPointer<ui::TextBox> error, QString userId) {
        if (!editor) co_return;
        state::ProviderContainer* graph = ui::envOf(editor).container();
        if (!graph) co_return;
        const i18n::Translator tr = graph->read(i18n::translatorProvider);
        const std::optional<ProfilePatch> patch = editor->patch();
        if (error) error->hide();
        if (!patch || !patch->hasChange() || !button) co_return;
        const QString label = button->label();
        button->setLabel(QStringLiteral("..."));
        button->setOnTap({});
        const net::PeopleOps ops = graph->read(net::peopleOpsProvider);
        std::optional<json::List<ProfileLinkPayload>> links;
        if (patch->links) links = json::List<ProfileLinkPayload>(*patch->links);
        std::optional<UserProfilePayload> answer;
        QString failure;
        // The save belongs to the editor and the account it was opened in: when either goes, it ends at its
        // await (nothing of it is shown without the editor).
        const state::Owner owner(editor.data(), graph->ownerToken());
        try {
            auto saving = state::owned(owner, ops.setProfile(patch->about, patch->clearAbout, links));
            answer = co_await saving;
        } catch (const std::exception& e) {
            failure = error_texts::linkFailureText(tr, e).value_or(tr.t("profile.saveFailed"));
        }
        if (ui::envOf(editor).container() != graph) co_return;
        if (button) {
            button->setLabel(label);
            button->setOnTap([editor, button, error, userId] {
                const state::Owner owner(editor.data());
                state::spawnFor(owner)(run(editor, button, error, userId), QStringLiteral("profile save"));
            });
        }
        if (!answer) {
            // What the user typed stays; the line under the editor says why.
            if (error) {
                error->setText(failure);
                error->show();
            }
            editor->updateGeometry();
            co_return;
        }
        graph->invalidate(accounts::userProfileProvider(userId));
        editor->saved(*answer);
        ui::ToastOptions toast;
        toast.kind = ui::StatusToastKind::notice;
        graph->read(ui::statusToastsProvider.notifier()).show(tr.t("profile.saved"), toast);
    }
};

}  // namespace

ui::Layer* openProfileEditor(QWidget* from) {
    ui::Env& env = ui::envOf(from);
    state::ProviderContainer& graph = env.requireContainer();
    const std::optional<QString> self = graph.read(accounts::selfUserIdProvider);
    if (!self) return nullptr;
    const QString userId = *self;
    const i18n::Translator tr = graph.read(i18n::translatorProvider);
    ui::ModalOptions options;
    options.width = ProfileEditorMetrics::width;
    ui::Layer* layer = ui::openAppModal(
        from,
        [&](ui::Layer& modal) -> QWidget* {
            QPointer<ui::Layer> layer = &modal;
            auto* column = new QWidget;
            column->setObjectName("profile-editor-dialog");
            auto* box = new QVBoxLayout(column);
            box->setContentsMargins(0, 0, 0, 0);
            box->setSpacing(0);
            box->addWidget(new ui::ModalHeader(tr.t("profile.editor.title")));
            ui::AppButton::Options saveOptions;
            saveOptions.size = ui::AppButtonSize::compact;
            auto* save = new ui::AppButton(tr.t("profile.save"), {}, saveOptions);
            save->setObjectName("profile-save");
            ProfileEditor::Options editorOptions;
            editorOptions.layoutChanged = [layer] {
                if (layer) refitLayerOf(layer);
            };
            auto* editor = new ProfileEditor(userId, save, editorOptions);
            box->addWidget(editor);
            auto* error = ui::makeModalErrorText({});
            error->setObjectName("profile-save-error");
            error->setContentsMargins(0, ProfileEditorMetrics::saveErrorAbove, 0, 0);
            error->hide();
            box->addWidget(error);
            QPointer<ProfileEditor> editorPtr = editor;
            QPointer<ui::AppButton> button = save;
            QPointer<ui::TextBox> errorPtr = error;
            save->setOnTap([editorPtr, button, errorPtr, userId] {
                const state::Owner owner(editorPtr.data());
                state::spawnFor(owner)(SaveRun::run(editorPtr, button, errorPtr, userId),
                                       QStringLiteral("profile save"));
            });
            return column;
        },
        options);
    holdProfileDraft(graph, layer);
    return layer;
}

}  // namespace talemo::accounts
