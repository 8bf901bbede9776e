#include "features/folders/screens/folders_section.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/folders/dm_folders_controller.h"
#include "features/folders/refusals/refusal_explainers.h"
#include "features/folders/screens/folder_editor.h"
#include "features/folders/screens/folder_metrics.h"
#include "features/folders/screens/folder_tabs.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/reorderable_list.h"

namespace talemo::folders {

using contracts::DmFolderPayload;

QString dmFolderSummary(const i18n::Translator& tr, const DmFolderPayload& folder) {
    QStringList parts;
    if (folder.includeFriends && folder.includeOthers) {
        parts.append(tr.t("folders.sub.everyone"));
    } else if (folder.includeFriends) {
        parts.append(tr.t("folders.typeFriends"));
    } else if (folder.includeOthers) {
        parts.append(tr.t("folders.typeOthers"));
    }
    if (!folder.includeIds.empty()) {
        parts.append(tr.t("folders.sub.chats",
                          {{QStringLiteral("count"), QString::number(folder.includeIds.size())}}));
    }
    if (folder.excludeMuted) parts.append(tr.t("folders.sub.noMuted"));
    if (folder.excludeRead) parts.append(tr.t("folders.sub.noRead"));
    if (folder.excludeArchived) parts.append(tr.t("folders.sub.noArchived"));
    return parts.join(QStringLiteral(" \u00b7 "));
}

namespace {

using Fs = FoldersSectionMetrics;

// One row of the card: the handle area, the mark, the title over the summary, and a caret for a folder.
class FolderRow : public QWidget {
public:
    FolderRow(const QString& key, ui::AppIconName icon, const std::optional<QString>& emoji,
              const QString& title, const QString& subtitle, bool last, const QString& handleKey,
              std::function<void()> onTap)
        : last_(last) {
        setObjectName(key);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(Fs::rowLeft, 0, 0, 0);
        row->setSpacing(0);
        auto* handle = new QWidget;
        handle->setFixedSize(Fs::handleWidth, Fs::rowHeight);
        if (!handleKey.isEmpty()) {
            handle->setObjectName(handleKey);
            handle->setCursor(Qt::OpenHandCursor);
            auto* grip = new ui::AppIcon(ui::AppIconName::dotsSixVertical, Fs::grip, std::nullopt, handle);
            grip->setInk(ui::Ink::n500);
            grip->setAttribute(Qt::WA_TransparentForMouseEvents);
            grip->setGeometry(Fs::gripX, Fs::gripY, Fs::grip, Fs::grip);
        }
        row->addWidget(handle);
        // The rest of the row is the pressable part; a press on the handle reaches the list and drags.
        auto* body = new ui::ChromeButton;
        body->setObjectName(key + QStringLiteral("-open"));
        body->setMinimumHeight(Fs::rowHeight);
        auto* inner = body->contentLayout();
        inner->setContentsMargins(Fs::bodyLeft, Fs::bodyTopBottom, Fs::bodyRight, Fs::bodyTopBottom);
        inner->setSpacing(Fs::bodySpacing);
        if (emoji && !emoji->isEmpty()) {
            auto* mark =
                new ui::TextBox(*emoji, ui::TextStyle::of(Fs::emojiMark).lines(1).aligned(Qt::AlignCenter));
            mark->setFixedWidth(Fs::emojiMarkWidth);
            inner->addWidget(mark, 0, Qt::AlignVCenter);
        } else {
            auto* mark = new ui::AppIcon(icon, Fs::iconMark);
            mark->setInk(ui::Ink::n300);
            inner->addWidget(mark, 0, Qt::AlignVCenter);
        }
        auto* texts = new QVBoxLayout;
        texts->setSpacing(Fs::textGap);
        texts->addWidget(
            new ui::TextBox(title, ui::TextStyle::of(Fs::rowTitle, 500).ink(ui::Ink::text).lines(1)));
        auto* sub = new ui::TextBox(subtitle, ui::TextStyle::of(Fs::rowSummary).ink(ui::Ink::n400).lines(1));
        sub->setObjectName(QStringLiteral("folders-row-sub"));
        texts->addWidget(sub);
        inner->addLayout(texts, 1);
        if (onTap) {
            auto* caret = new ui::AppIcon(ui::AppIconName::caretRight, Fs::caret);
            caret->setInk(ui::Ink::n500);
            inner->addWidget(caret, 0, Qt::AlignVCenter);
            body->setOnTap(std::move(onTap));
        }
        body->setDimWhenDisabled(false);
        row->addWidget(body, 1);
    }
    bool last() const { return last_; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (last_) return;
        QPainter p(this);
        p.fillRect(QRect(Fs::dividerStart, height() - 1, width() - Fs::dividerStart, 1),
                   ui::tokensOf(this).divider);
    }

private:
    bool last_;
};

// The card around the rows.
class Card : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        const auto& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(t.divider, 1));
        p.setBrush(t.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Fs::cardRadius, Fs::cardRadius);
    }
};

}  // namespace

DmFoldersSection::DmFoldersSection(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("folders-section"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Fs::spacing);
    // On the phone the section starts with a word on what folders are for.
    if (platform::isMobileShell(parent)) {
        note_ = new ui::TextBox({}, ui::TextStyle::of(Fs::note).ink(ui::Ink::n400));
        note_->setObjectName(QStringLiteral("folders-note"));
        column->addWidget(note_);
    }
    auto* head = new QHBoxLayout;
    yours_ = new ui::TextBox(
        {},
        ui::TextStyle::of(Fs::title, 600).caps().spacing(Fs::titleLetterSpacing).ink(ui::Ink::n400).lines(1));
    count_ =
        new ui::TextBox({}, ui::TextStyle::of(Fs::count).ink(ui::Ink::n500).lines(1).aligned(Qt::AlignRight));
    count_->setObjectName(QStringLiteral("folders-count"));
    head->addWidget(yours_, 1);
    head->addWidget(count_);
    column->addLayout(head);
    auto* card = new Card;
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(Fs::cardBorder, Fs::cardBorder, Fs::cardBorder, Fs::cardBorder);
    cardColumn->setSpacing(0);
    allRow_ = new QWidget;
    new QVBoxLayout(allRow_);
    allRow_->layout()->setContentsMargins(0, 0, 0, 0);
    cardColumn->addWidget(allRow_);
    list_ = new ui::ReorderableList(reorder::Axis::vertical);
    list_->setObjectName(QStringLiteral("folders-list"));
    QPointer<DmFoldersSection> self(this);
    list_->onReorder = [self](int from, int to) {
        if (self) self->reorder(from, to);
    };
    cardColumn->addWidget(list_);
    column->addWidget(card);
    auto* add = new ui::ChromeButton;
    add->setObjectName(QStringLiteral("folders-new"));
    add->setRadius(Fs::addRadius);
    add->setMinimumHeight(Fs::addHeight);
    add->contentLayout()->setContentsMargins(Fs::addSide, 0, Fs::addSide, 0);
    add->contentLayout()->setSpacing(Fs::addSpacing);
    auto* plus = new ui::AppIcon(ui::AppIconName::plusCircle, Fs::addIcon);
    plus->setInk(ui::Ink::accent);
    add->contentLayout()->addWidget(plus, 0, Qt::AlignVCenter);
    newLabel_ = new ui::TextBox({}, ui::TextStyle::of(Fs::addLabel, 500).ink(ui::Ink::accent).lines(1));
    add->contentLayout()->addWidget(newLabel_, 1, Qt::AlignVCenter);
    add->setOnTap([self] {
        if (self) {
            const state::Owner owner(self.data());
            state::spawnFor(owner)(
                showDmFolderEditor(QPointer<QWidget>(self.data()), std::nullopt, std::nullopt),
                QStringLiteral("foldersSection.new"));
        }
    });
    column->addWidget(add, 0, Qt::AlignLeft);
    hint_ = new ui::TextBox({}, ui::TextStyle::of(Fs::hint).ink(ui::Ink::n400));
    hint_->setObjectName(QStringLiteral("folders-hint"));
    column->addWidget(hint_);
    column->addStretch(1);
    watch(state::select(dmFoldersControllerProvider, [](const DmFoldersState& s) { return s.folders; }));
    watch(dmFolderLimitsProvider);
    watch(i18n::translatorProvider);
    refresh();
}

void DmFoldersSection::refresh() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const auto folders = read(dmFoldersControllerProvider).folders;
    yours_->setText(tr.t("folders.yours"));
    count_->setText(tr.t("folders.count",
                         {{QStringLiteral("n"), QString::number(folders.size())},
                          {QStringLiteral("max"), QString::number(read(dmFolderLimitsProvider).folders)}}));
    newLabel_->setText(tr.t("folders.new"));
    hint_->setText(tr.t("folders.orderHint"));
    if (note_) note_->setText(tr.t("folders.note"));
    if (list_->dragging()) return;
    QStringList ids;
    for (const DmFolderPayload& f : folders) ids.append(f.id);
    shownIds_ = ids;
    const AllLook all{tr.t("folders.all"), tr.t("folders.allSub"), folders.empty()};
    if (allLook_ != all) {
        allLook_ = all;
        if (auto* old = allRow_->layout()->takeAt(0)) {
            if (QWidget* w = old->widget()) {
                w->setParent(nullptr);
                w->deleteLater();
            }
            delete old;
        }
        allRow_->layout()->addWidget(new FolderRow(QStringLiteral("folders-row:all"),
                                                   ui::AppIconName::chatsCircle, std::nullopt, all.title,
                                                   all.subtitle, all.alone, QString(), nullptr));
    }
    // The folders by id: a row whose look is unchanged stays, a changed one is made again.
    QPointer<DmFoldersSection> self(this);
    std::vector<QWidget*> rows;
    std::map<QString, std::pair<QPointer<QWidget>, RowLook>> kept;
    bool changed = static_cast<int>(folders.size()) != list_->count();
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const DmFolderPayload& f = folders[i];
        RowLook look{f, dmFolderSummary(tr, f), i + 1 == folders.size()};
        auto found = rows_.find(f.id);
        QWidget* row = nullptr;
        if (found != rows_.end() && found->second.first && found->second.second == look) {
            row = found->second.first;
        } else {
            const DmFolderPayload folder = f;
            row = new FolderRow(
                QStringLiteral("folders-row:") + f.id, ui::AppIconName::folderSimple, f.emoji, f.title,
                look.summary, look.last, QStringLiteral("folders-row-handle:") + f.id, [self, folder] {
                    if (self) {
                        const state::Owner owner(self.data());
                        state::spawnFor(owner)(
                            showDmFolderEditor(QPointer<QWidget>(self.data()), folder, std::nullopt),
                            QStringLiteral("foldersSection.edit"));
                    }
                });
        }
        changed = changed || list_->indexOf(row) != static_cast<int>(i);
        rows.push_back(row);
        kept.emplace(f.id, std::make_pair(QPointer<QWidget>(row), std::move(look)));
    }
    rows_ = std::move(kept);
    if (changed) list_->setRows(rows);
    list_->setFixedHeight(list_->sizeHint().height());
    list_->setVisible(!folders.empty());
}

void DmFoldersSection::reorder(int from, int to) {
    const QStringList ids = movedIds(shownIds_, from, to);
    if (ids == shownIds_) return;
    saveFolderOrder(container(), ids);
}

}  // namespace talemo::folders
