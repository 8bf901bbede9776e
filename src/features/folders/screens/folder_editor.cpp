#include "features/folders/screens/folder_editor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "core/i18n/i18n_providers.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/expressions/panel/emoji_panel.h"
#include "features/folders/dm_folders_controller.h"
#include "features/folders/folder_rules.h"
#include "features/folders/lists/folder_lists.h"
#include "features/folders/refusals/refusal_explainers.h"
#include "features/folders/screens/folder_metrics.h"
#include "features/folders/screens/folder_tabs.h"
#include "features/folders/screens/sheet_parts.h"
#include "features/friends/dm_lists.h"
#include "features/friends/friends_controller.h"
#include "features/home/dm_row_actions.h"
#include "features/preferences/local_nicknames.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/counted_field.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/phone_menu.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/surfaces.h"

namespace talemo::folders {

using contracts::DmFolderPayload;
using contracts::DmPayload;

namespace {

using Ed = FolderEditorMetrics;
using Pick = FolderPickerMetrics;

constexpr int kNameMax = 12;

void refitModal(QWidget* inside);

QStringList listOf(const json::List<QString>& ids) {
    QStringList out;
    for (const QString& id : ids) out.append(id);
    return out;
}

json::List<QString> jsonListOf(const QStringList& ids) {
    return json::List<QString>(std::vector<QString>(ids.begin(), ids.end()));
}

state::ProviderContainer* containerOf(const QWidget* widget) {
    return widget ? ui::envOf(widget).container() : nullptr;
}

QString countText(const i18n::Translator& tr, const char* key, int n, int max) {
    return tr.t(key,
                {{QStringLiteral("n"), QString::number(n)}, {QStringLiteral("max"), QString::number(max)}});
}

// A section label in capitals.
ui::TextBox* caption(const QString& text) {
    auto* box = new ui::TextBox(text, ui::TextStyle::of(Ed::caption, 600)
                                          .caps()
                                          .spacing(Ed::captionLetterSpacing)
                                          .ink(ui::Ink::n400)
                                          .lines(1));
    box->setContentsMargins(0, Ed::captionAbove, 0, Ed::captionBelow);
    return box;
}

// A pressable row of an icon and a label in the accent colour (the danger colour for a danger row); 44
// high at the least on the phone, 36 on the desktop.
ui::ChromeButton* actionRow(ui::AppIconName icon, const QString& label, const QString& key,
                            std::function<void()> onTap, bool phone = false, bool danger = false) {
    auto* row = new ui::ChromeButton;
    row->setObjectName(key);
    row->setRadius(Ed::rowRadius);
    row->setMinimumHeight(phone ? Ed::phoneActionRowHeight : Ed::actionRowHeight);
    auto* layout = row->contentLayout();
    layout->setContentsMargins(Ed::rowSide, 0, Ed::rowSide, 0);
    layout->setSpacing(Ed::rowSpacing);
    const ui::Ink ink = danger ? ui::Ink::dangerInk : ui::Ink::accent;
    auto* glyph = new ui::AppIcon(icon, Ed::rowIcon);
    glyph->setInk(ink);
    layout->addWidget(glyph, 0, Qt::AlignVCenter);
    layout->addWidget(
        new ui::TextBox(label,
                        ui::TextStyle::of(phone ? Ed::phoneRowText : Ed::rowText, 500).ink(ink).lines(1)),
        1, Qt::AlignVCenter);
    row->setOnTap(std::move(onTap));
    return row;
}

// The look of a toggle row's icon on the phone: on a circle of the accent or the neutral colour.
enum class Disc { none, accent, neutral };

// A 32 circle of the disc's colour with the icon in the middle.
class DiscIcon : public QWidget {
public:
    DiscIcon(ui::AppIconName icon, Disc disc) : disc_(disc) {
        setObjectName(disc == Disc::accent ? QStringLiteral("folder-editor-disc-accent")
                                           : QStringLiteral("folder-editor-disc-neutral"));
        setFixedSize(Ed::disc, Ed::disc);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* glyph = new ui::AppIcon(icon, Ed::discIcon, std::nullopt, this);
        glyph->setInk(disc == Disc::accent ? ui::Ink::bg : ui::Ink::text);
        glyph->setGeometry((Ed::disc - Ed::discIcon) / 2, (Ed::disc - Ed::discIcon) / 2, Ed::discIcon,
                           Ed::discIcon);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(disc_ == Disc::accent ? t.accent : t.step(700));
        p.drawEllipse(QRectF(rect()));
    }

private:
    Disc disc_;
};

// A row of an icon, a label and a switch (the switch carries the key); a tap anywhere flips it. On the
// phone the row is at least 48 high and a disc puts the icon on its circle.
ui::ChromeButton* toggleRow(ui::AppIconName icon, const QString& label, const QString& key, bool value,
                            std::function<void(bool)> onChange, bool phone = false, Disc disc = Disc::none) {
    auto* row = new ui::ChromeButton;
    row->setObjectName(key + QStringLiteral("-row"));
    row->setRadius(Ed::rowRadius);
    row->setMinimumHeight(phone ? Ed::phoneToggleRowHeight : Ed::toggleRowHeight);
    auto* layout = row->contentLayout();
    layout->setContentsMargins(phone && disc != Disc::none ? Ed::discRowLeft : Ed::rowSide, 0, Ed::rowSide,
                               0);
    layout->setSpacing(phone ? Ed::phoneRowSpacing : Ed::rowSpacing);
    if (phone && disc != Disc::none) {
        layout->addWidget(new DiscIcon(icon, disc), 0, Qt::AlignVCenter);
    } else {
        auto* glyph = new ui::AppIcon(icon, Ed::rowIcon);
        glyph->setInk(ui::Ink::n300);
        layout->addWidget(glyph, 0, Qt::AlignVCenter);
    }
    layout->addWidget(
        new ui::TextBox(
            label, ui::TextStyle::of(phone ? Ed::phoneRowText : Ed::rowText).ink(ui::Ink::text).lines(1)),
        1, Qt::AlignVCenter);
    auto* toggle = new ui::ClassicSwitch(value, [onChange](bool next) { onChange(next); });
    toggle->setObjectName(key);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    row->setOnTap([onChange, value] { onChange(!value); });
    return row;
}

ui::Avatar* avatarOf(const DmPayload& chat, qreal size, state::ProviderContainer& graph) {
    ui::AvatarSpec look;
    look.imageUrl = net::mediaObjectUrlIn(graph, chat.user.avatarId);
    look.name = ui::Avatar::letterName(chat.user.displayName, chat.user.username);
    look.userId = chat.user.id;
    look.size = size;
    auto* avatar = new ui::Avatar(look);
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    return avatar;
}

// One chat of the included or excluded list, with its remove button.
QWidget* chatRow(state::ProviderContainer& graph, const DmPayload& chat, const QString& key, bool pinned,
                 const i18n::Translator& tr, std::function<void()> onRemove) {
    auto* row = new QWidget;
    row->setObjectName(key);
    row->setMinimumHeight(Ed::chatRowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(Ed::chatRowLeft, Ed::chatRowInset, Ed::chatRowInset, Ed::chatRowInset);
    layout->setSpacing(Ed::chatRowSpacing);
    layout->addWidget(avatarOf(chat, Ed::chatAvatar, graph), 0, Qt::AlignVCenter);
    layout->addWidget(new ui::TextBox(home::dmDisplayName(chat),
                                      ui::TextStyle::of(Ed::chatName).ink(ui::Ink::text).lines(1)),
                      1, Qt::AlignVCenter);
    if (pinned) {
        auto* mark = new QWidget;
        mark->setObjectName(QStringLiteral("folder-editor-pinned"));
        auto* markRow = new QHBoxLayout(mark);
        markRow->setContentsMargins(0, 0, 0, 0);
        markRow->setSpacing(Ed::pinnedSpacing);
        auto* pin = new ui::AppIcon(ui::AppIconName::pushPinFill, Ed::pinnedIcon);
        pin->setInk(ui::Ink::n400);
        markRow->addWidget(pin);
        markRow->addWidget(new ui::TextBox(tr.t("folders.pinnedMark"),
                                           ui::TextStyle::of(Ed::pinnedText).ink(ui::Ink::n400).lines(1)));
        layout->addWidget(mark, 0, Qt::AlignVCenter);
    }
    auto* remove = new ui::ChromeButton;
    remove->setObjectName(QStringLiteral("folder-editor-remove"));
    remove->setRadius(Ed::removeRadius);
    remove->setFixedSize(Ed::remove, Ed::remove);
    remove->contentLayout()->setContentsMargins(0, 0, 0, 0);
    auto* x = new ui::AppIcon(ui::AppIconName::close, Ed::removeIcon);
    x->setInk(ui::Ink::n400);
    remove->contentLayout()->addWidget(x, 0, Qt::AlignCenter);
    remove->setTooltip(tr.t("folders.removeFrom"));
    remove->setOnTap(std::move(onRemove));
    layout->addWidget(remove, 0, Qt::AlignVCenter);
    return row;
}

// A few emoji to choose the folder's mark from.
const QStringList& emojiChoices() {
    static const QStringList choices = {
        QStringLiteral("\u2b50"),     QStringLiteral("\u2764\ufe0f"),     QStringLiteral("\U0001F525"),
        QStringLiteral("\U0001F4BC"), QStringLiteral("\U0001F3E0"),       QStringLiteral("\U0001F393"),
        QStringLiteral("\U0001F3AE"), QStringLiteral("\U0001F3B5"),       QStringLiteral("\U0001F4DA"),
        QStringLiteral("\U0001F4AC"), QStringLiteral("\U0001F465"),       QStringLiteral("\U0001F680"),
        QStringLiteral("\U0001F4A1"), QStringLiteral("\U0001F4CC"),       QStringLiteral("\U0001F514"),
        QStringLiteral("\u2705"),     QStringLiteral("\U0001F389"),       QStringLiteral("\U0001F431"),
        QStringLiteral("\U0001F33F"), QStringLiteral("\u2615"),           QStringLiteral("\U0001F30D"),
        QStringLiteral("\U0001F4F7"), QStringLiteral("\U0001F6E0\ufe0f"), QStringLiteral("\U0001F48E"),
    };
    return choices;
}

// The name row: the caption, the emoji button and the name box with its counter.
class NameField : public QWidget {
public:
    NameField(DmFolderDraft* draft, const i18n::Translator& tr, bool focusNow) : draft_(draft) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(Ed::nameCaptionGap);
        column->addWidget(new ui::TextBox(
            tr.t("folders.name"), ui::TextStyle::of(Ed::nameCaption, 500).ink(ui::Ink::n400).lines(1)));
        auto* row = new QHBoxLayout;
        row->setSpacing(Ed::nameSpacing);
        emoji_ = new ui::ChromeButton;
        emoji_->setObjectName(QStringLiteral("folder-editor-emoji"));
        emoji_->setFixedSize(Ed::emojiButton, Ed::emojiButton);
        emoji_->setRadius(Ed::emojiButtonRadius);
        emoji_->setBackgroundOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.sunken; });
        emoji_->setBorderColorOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.divider; });
        emoji_->contentLayout()->setContentsMargins(0, 0, 0, 0);
        emojiText_ =
            new ui::TextBox({}, ui::TextStyle::of(Ed::emojiButtonText).lines(1).aligned(Qt::AlignCenter));
        emojiIcon_ = new ui::AppIcon(ui::AppIconName::emoji, Ed::emojiButtonIcon);
        emojiIcon_->setInk(ui::Ink::n400);
        emoji_->contentLayout()->addWidget(emojiText_, 1, Qt::AlignCenter);
        emoji_->contentLayout()->addWidget(emojiIcon_, 0, Qt::AlignCenter);
        emoji_->setTooltip(tr.t("folders.icon"));
        QPointer<NameField> self(this);
        emoji_->setOnTap([self, tr] {
            if (self) self->pickEmoji(tr);
        });
        row->addWidget(emoji_);
        field_ =
            new ui::CountedField(QStringLiteral("folder-editor-name"), kNameMax, ui::LimitUnit::codePoints);
        field_->setText(draft->name());
        field_->onChanged = [self](const QString& text) {
            if (self && self->draft_) self->draft_->setName(text);
        };
        row->addWidget(field_, 1);
        column->addLayout(row);
        if (focusNow) {
            QTimer::singleShot(0, field_, [field = QPointer<ui::CountedField>(field_)] {
                if (field) field->edit()->setFocus(Qt::OtherFocusReason);
            });
        }
        QObject::connect(draft, &DmFolderDraft::changed, this, [this] { showEmoji(); });
        showEmoji();
    }

private:
    void showEmoji() {
        if (!draft_) return;
        const auto emoji = draft_->stored().emoji;
        const bool has = emoji && !emoji->isEmpty();
        emojiText_->setVisible(has);
        emojiIcon_->setVisible(!has);
        if (has) emojiText_->setText(*emoji);
    }

    // The emoji grid with the clear row while an emoji is set: under the button on the desktop, in a
    // bottom sheet on the phone (the clear row first there).
    void pickEmoji(const i18n::Translator& tr) {
        if (!draft_) return;
        QPointer<DmFolderDraft> draft(draft_);
        const bool offerClear = draft_->stored().emoji && !draft_->stored().emoji->isEmpty();
        auto choose = [draft](ui::Layer* layer, std::optional<QString> emoji) {
            layer->close();
            if (draft)
                draft->change([emoji](DmFolderPayload f) {
                    f.emoji = emoji;
                    return f;
                });
        };
        if (platform::isMobileShell(this)) {
            ui::PhoneSheetPart body = [choose, offerClear, tr](ui::Layer& sheet) -> QWidget* {
                ui::Layer* layer = &sheet;
                auto* column = new QWidget;
                column->setObjectName(QStringLiteral("folder-editor-emoji-sheet"));
                auto* v = new QVBoxLayout(column);
                v->setContentsMargins(0, 0, 0, 0);
                v->setSpacing(Ed::emojiSheetSpacing);
                if (offerClear) {
                    v->addWidget(actionRow(
                        ui::AppIconName::close, tr.t("folders.noIcon"),
                        QStringLiteral("folder-editor-emoji-clear"),
                        [choose, layer] { choose(layer, std::nullopt); }, true));
                }
                v->addWidget(emojiGrid([choose, layer](const QString& e) { choose(layer, e); }), 0,
                             Qt::AlignHCenter);
                return column;
            };
            ui::openPhoneSheet(emoji_, body, QStringLiteral("folder-editor-emoji-sheet"));
            return;
        }
        QPointer<QWidget> button(emoji_);
        ui::MenuRows rows = [choose, offerClear, tr, button](ui::Layer& menu) {
            std::vector<QWidget*> out;
            ui::Layer* layer = &menu;
            // The emoji panel of the composer, searchable, with every emoji of the catalog.
            expressions::EmojiPanelOptions options;
            options.onPick = [choose, layer](const QString& e) { choose(layer, e); };
            // Made beside the button, in the window whose container it watches; the menu takes it in.
            auto* panel = new expressions::EmojiPanel(std::move(options), button ? button.data() : &menu);
            panel->setObjectName(QStringLiteral("folder-editor-emoji-picker"));
            panel->setFixedSize(Ed::emojiPanel, Ed::emojiPanel);
            out.push_back(panel);
            if (offerClear) {
                out.push_back(ui::contextMenuSeparator());
                ui::MenuItem clear;
                clear.label = tr.t("folders.noIcon");
                clear.icon = ui::AppIconName::close;
                clear.key = QStringLiteral("folder-editor-emoji-clear");
                clear.onTap = [choose, layer] { choose(layer, std::nullopt); };
                out.push_back(ui::contextMenuItem(std::move(clear)));
            }
            return out;
        };
        ui::MenuOptions options;
        options.anchorRect = QRectF(QRect(emoji_->mapToGlobal(QPoint()), emoji_->size()));
        options.align = ui::AnchoredAlign::start;
        options.gap = Ed::emojiMenuGap;
        options.width = Ed::emojiMenuWidth;
        ui::openAdaptiveMenu(emoji_, std::move(rows), options);
    }

    // Eight emoji a row; a tap hands the emoji on.
    static QWidget* emojiGrid(const std::function<void(const QString&)>& pick) {
        auto* grid = new QWidget;
        grid->setObjectName(QStringLiteral("folder-editor-emoji-picker"));
        auto* cells = new QGridLayout(grid);
        cells->setContentsMargins(Ed::emojiGridPadding, Ed::emojiGridPadding, Ed::emojiGridPadding,
                                  Ed::emojiGridPadding);
        cells->setSpacing(Ed::emojiGridSpacing);
        int i = 0;
        for (const QString& emoji : emojiChoices()) {
            auto* cell = new ui::ChromeButton;
            cell->setObjectName(QStringLiteral("folder-editor-emoji:") + emoji);
            cell->setFixedSize(Ed::emojiCell, Ed::emojiCell);
            cell->setRadius(Ed::emojiCellRadius);
            cell->contentLayout()->setContentsMargins(0, 0, 0, 0);
            cell->contentLayout()->addWidget(
                new ui::TextBox(emoji,
                                ui::TextStyle::of(Ed::emojiCellText).lines(1).aligned(Qt::AlignCenter)),
                1, Qt::AlignCenter);
            cell->setOnTap([pick, emoji] { pick(emoji); });
            cells->addWidget(cell, i / Ed::emojiColumns, i % Ed::emojiColumns);
            ++i;
        }
        return grid;
    }

    QPointer<DmFolderDraft> draft_;
    ui::ChromeButton* emoji_;
    ui::TextBox* emojiText_;
    ui::AppIcon* emojiIcon_;
    ui::CountedField* field_;
};

// The rules and lists below the name: rebuilt from the draft and the chat list whenever either changes.
class EditorRules : public ui::Screen {
public:
    // `onDeleted` (the phone editor's) closes the editor once its folder was deleted from the delete row.
    EditorRules(DmFolderDraft* draft, QWidget* parent, std::function<void()> onDeleted = nullptr)
        : Screen(parent),
          draft_(draft),
          phone_(platform::isMobileShell(parent)),
          onDeleted_(std::move(onDeleted)) {
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(0, 0, 0, 0);
        watch(friends::friendsControllerProvider);
        watch(i18n::translatorProvider);
        QObject::connect(draft, &DmFolderDraft::changed, this, [this] { markDirty(); });
        refresh();
    }

protected:
    void refresh() override {
        if (!draft_) return;
        retireShown(part_);
        part_ = build();
        column_->addWidget(part_);
    }

private:
    QWidget* build() {
        auto* part = new QWidget;
        auto* column = new QVBoxLayout(part);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(Ed::rowsSpacing);
        const i18n::Translator tr = read(i18n::translatorProvider);
        const DmFolderPayload f = draft_->folder();
        std::map<QString, DmPayload> chats;
        for (const DmPayload& dm : read(friends::directChatsProvider).dms) chats[dm.conversationId] = dm;
        QPointer<DmFolderDraft> draft(draft_);
        QPointer<EditorRules> self(this);
        auto set = [draft](std::function<void(DmFolderPayload&)> edit) {
            if (!draft) return;
            draft->change([edit](DmFolderPayload folder) {
                edit(folder);
                return folder;
            });
        };
        const int limit = read(dmFolderLimitsProvider).chats;

        column->addSpacing(Ed::sectionGap);
        column->addWidget(caption(tr.t("folders.included")));
        const bool phone = phone_;
        column->addWidget(toggleRow(
            ui::AppIconName::friends, tr.t("folders.typeFriends"), QStringLiteral("folder-editor-friends"),
            f.includeFriends, [set](bool v) { set([v](DmFolderPayload& x) { x.includeFriends = v; }); },
            phone, Disc::accent));
        column->addWidget(toggleRow(
            ui::AppIconName::user, tr.t("folders.typeOthers"), QStringLiteral("folder-editor-others"),
            f.includeOthers, [set](bool v) { set([v](DmFolderPayload& x) { x.includeOthers = v; }); }, phone,
            Disc::neutral));
        auto addRow = [self, limit, tr, phone] {
            return actionRow(
                ui::AppIconName::plus, tr.t("folders.addChats"), QStringLiteral("folder-editor-add"),
                [self, limit, tr] {
                    if (self) self->pick(true, limit, tr.t("folders.addChats"));
                },
                phone);
        };
        // The add row stands above the included chats on the phone, below them on the desktop.
        if (phone) column->addWidget(addRow());
        const QStringList pinned = listOf(f.pinnedIds);
        for (const QString& id : f.includeIds) {
            const auto chat = chats.find(id);
            if (chat == chats.end()) continue;  // left the chat list: stays in the folder, unseen
            column->addWidget(chatRow(container(), chat->second, QStringLiteral("folder-editor-chat:") + id,
                                      pinned.contains(id), tr, [set, id] {
                                          set([id](DmFolderPayload& x) {
                                              x.includeIds = jsonListOf(withoutId(listOf(x.includeIds), id));
                                              x.pinnedIds = jsonListOf(withoutId(listOf(x.pinnedIds), id));
                                          });
                                      }));
        }
        if (!phone) column->addWidget(addRow());
        column->addSpacing(Ed::sectionGap);
        column->addWidget(caption(tr.t("folders.excluded")));
        column->addWidget(toggleRow(
            ui::AppIconName::bellOff, tr.t("folders.exMuted"), QStringLiteral("folder-editor-no-muted"),
            f.excludeMuted, [set](bool v) { set([v](DmFolderPayload& x) { x.excludeMuted = v; }); }, phone));
        column->addWidget(toggleRow(
            ui::AppIconName::checks, tr.t("folders.exRead"), QStringLiteral("folder-editor-no-read"),
            f.excludeRead, [set](bool v) { set([v](DmFolderPayload& x) { x.excludeRead = v; }); }, phone));
        column->addWidget(toggleRow(
            ui::AppIconName::archive, tr.t("folders.exArchived"), QStringLiteral("folder-editor-no-archived"),
            f.excludeArchived, [set](bool v) { set([v](DmFolderPayload& x) { x.excludeArchived = v; }); },
            phone));
        column->addWidget(actionRow(
            ui::AppIconName::minusCircle, tr.t("folders.excludeChats"),
            QStringLiteral("folder-editor-exclude"),
            [self, limit, tr] {
                if (self) self->pick(false, limit, tr.t("folders.excludeChats"));
            },
            phone));
        for (const QString& id : f.excludeIds) {
            const auto chat = chats.find(id);
            if (chat == chats.end()) continue;
            column->addWidget(chatRow(container(), chat->second,
                                      QStringLiteral("folder-editor-excluded:") + id, false, tr, [set, id] {
                                          set([id](DmFolderPayload& x) {
                                              x.excludeIds = jsonListOf(withoutId(listOf(x.excludeIds), id));
                                          });
                                      }));
        }
        // The phone editor deletes its folder itself; the desktop deletes from the tab menu or the settings.
        if (phone && draft_->editing()) {
            column->addSpacing(Ed::deleteAbove);
            column->addWidget(actionRow(
                ui::AppIconName::trash, tr.t("folders.delete"), QStringLiteral("folder-editor-delete"),
                [self] {
                    if (self) self->removeFolder();
                },
                true, true));
        }
        return part;
    }

    void removeFolder() {
        if (!draft_) return;
        auto run = [](QPointer<EditorRules> self, DmFolderPayload folder) -> QCoro::Task<> {
            const QPointer<QWidget> at(self.data());
            auto asked = confirmDeleteDmFolder(at, folder);
            const bool deleted = co_await asked;
            if (deleted && self && self->onDeleted_) self->onDeleted_();
        };
        state::spawnFor(this)(run(QPointer<EditorRules>(this), draft_->folder()),
                              QStringLiteral("folderEditor.delete"));
    }

    void pick(bool included, int limit, QString title) {
        if (!draft_) return;
        auto run = [](QPointer<EditorRules> self, QPointer<DmFolderDraft> draft, bool included, int limit,
                      QString title) -> QCoro::Task<> {
            if (!self || !draft) co_return;
            const DmFolderPayload f = draft->folder();
            const QStringList start = listOf(included ? f.includeIds : f.excludeIds);
            const QPointer<QWidget> at(self.data());
            auto shown = showFolderChatPicker(at, start, limit, title);
            const std::optional<QStringList> picked = co_await shown;
            if (!picked || !draft) co_return;
            const QStringList p = *picked;
            draft->change([included, p](DmFolderPayload folder) {
                return included ? folderWithIncluded(std::move(folder), p)
                                : folderWithExcluded(std::move(folder), p);
            });
        };
        state::spawnFor(this)(run(QPointer<EditorRules>(this), draft_, included, limit, std::move(title)),
                              QStringLiteral("folderEditor.pick"));
    }

    QPointer<DmFolderDraft> draft_;
    bool phone_;
    std::function<void()> onDeleted_;
    QVBoxLayout* column_;
    QPointer<QWidget> part_;
};

// Saves the draft once (nothing while it is busy or not savable) and closes the editor with the saved
// folder. A failure keeps the editor open with the user's changes, unless the folder is gone.
void submitDraft(QPointer<ui::Layer> editor, QPointer<DmFolderDraft> draft,
                 state::ProviderContainer* container) {
    if (!draft || !container || draft->busy() || !draft->savable()) return;
    auto run = [](QPointer<ui::Layer> editor, QPointer<DmFolderDraft> draft,
                  state::ProviderContainer* container) -> QCoro::Task<> {
        const auto explain = FolderRefusalExplainer::of(*container);
        auto& folders = container->read(dmFoldersControllerProvider.notifier());
        const DmFolderPayload folder = draft->folder();
        draft->setBusy(true);
        std::exception_ptr failure;
        std::optional<DmFolderPayload> saved;
        try {
            auto saving = state::owned(folders.aliveToken(), folders.save(folder));
            saved = co_await saving;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            if (editor) editor->close(*saved);
            co_return;
        }
        const bool gone = isFolderGone(failure);
        if (gone && editor) editor->close();
        explain(failure, QStringLiteral("folders.saveFailed"));
        if (!gone && draft) draft->setBusy(false);
    };
    state::spawnFor(container->ownerToken())(run(std::move(editor), std::move(draft), container),
                                             QStringLiteral("folderEditor.save"));
}

// The desktop editor: header, the scrolling body, and the count with the buttons.
class DesktopEditor : public ui::Screen {
public:
    DesktopEditor(DmFolderPayload folder, ui::Layer& modal, QWidget* parent)
        : Screen(parent), modal_(&modal) {
        setObjectName(QStringLiteral("folder-editor"));
        draft_ = new DmFolderDraft(std::move(folder), this);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        header_ = new QVBoxLayout;
        column->addLayout(header_);
        scroll_ = new QScrollArea;
        scroll_->setObjectName(QStringLiteral("folder-editor-scroll"));
        ui::makePlainScroll(scroll_);
        // The platform's bar is light whatever the scheme: the kit's thin bar instead.
        ui::styleThinScrollBar(scroll_->verticalScrollBar(), ui::tokensOf(this).step(700));
        body_ = new QWidget;
        body_->setAutoFillBackground(false);
        bodyColumn_ = new QVBoxLayout(body_);
        bodyColumn_->setContentsMargins(0, 0, Ed::scrollBarRoom, 0);
        scroll_->setWidget(body_);
        body_->setAutoFillBackground(false);  // setWidget turns it on
        column->addWidget(scroll_);
        column->addSpacing(Ed::footAbove);
        auto* foot = new QHBoxLayout;
        foot->setSpacing(Ed::footSpacing);
        count_ = new ui::TextBox({}, ui::TextStyle::of(Ed::countText).ink(ui::Ink::n400).lines(1));
        count_->setObjectName(QStringLiteral("folder-editor-count"));
        foot->addWidget(count_, 1, Qt::AlignVCenter);
        ui::Layer* layer = modal_;
        cancel_ = ui::makeSecondaryButton(
            QString(), [layer] { layer->close(); }, false);
        cancel_->setObjectName(QStringLiteral("folder-editor-cancel"));
        foot->addWidget(cancel_);
        save_ = ui::makePrimaryButton(QString(), nullptr);
        save_->setObjectName(QStringLiteral("folder-editor-save"));
        foot->addWidget(save_);
        column->addLayout(foot);
        QObject::connect(draft_, &DmFolderDraft::changed, this, [this] { markDirty(); });
        watch(i18n::translatorProvider);
        watch(dmFolderLimitsProvider);
        build();
        refresh();
    }
    DmFolderDraft* draft() const { return draft_; }

protected:
    void refresh() override {
        const i18n::Translator tr = read(i18n::translatorProvider);
        const DmFolderPayload f = draft_->folder();
        count_->setText(countText(tr, "folders.chatsCount", static_cast<int>(f.includeIds.size()),
                                  read(dmFolderLimitsProvider).chats));
        cancel_->setLabel(tr.t("common.cancel"));
        save_->setLabel(draft_->busy() ? QStringLiteral("...")
                                       : tr.t(draft_->editing() ? "common.save" : "folders.create"));
        if (draft_->savable() && !draft_->busy()) {
            QPointer<DesktopEditor> self(this);
            save_->setOnTap([self] {
                if (self) self->submit();
            });
        } else {
            save_->setOnTap(nullptr);
        }
        // At most 640 tall, less on a short window, never below 160.
        const int screen = window() ? window()->height() : Ed::fallbackWindowHeight;
        scroll_->setMaximumHeight(std::max(
            Ed::bodyLeastHeight, std::min(screen - Ed::windowRoom, Ed::bodyMostHeight) - Ed::chromeHeight));
        scroll_->setMinimumHeight(std::min(body_->sizeHint().height(), scroll_->maximumHeight()));
        refitModal(this);
    }

private:
    void build() {
        const i18n::Translator tr = read(i18n::translatorProvider);
        header_->addWidget(new ui::ModalHeader(tr.t(draft_->editing() ? "folders.edit" : "folders.new"),
                                               tr.t("folders.editorSubtitle")));
        const bool focusNow = !draft_->editing() && !platform::isMobileShell(this);
        bodyColumn_->addWidget(new NameField(draft_, tr, focusNow));
        auto* rules = new EditorRules(draft_, body_);
        bodyColumn_->addWidget(rules);
        bodyColumn_->addStretch(1);
    }

    void submit() { submitDraft(modal_, QPointer<DmFolderDraft>(draft_), &container()); }

    QPointer<ui::Layer> modal_;
    DmFolderDraft* draft_;
    QVBoxLayout* header_;
    QScrollArea* scroll_;
    QWidget* body_;
    QVBoxLayout* bodyColumn_;
    ui::TextBox* count_;
    ui::AppButton* cancel_;
    ui::AppButton* save_;
};

// Picks or unpicks the id; a pick beyond the limit explains the limit and changes nothing. True when the
// list changed.
bool togglePicked(QStringList& picked, const QString& id, int max, state::ProviderContainer& container) {
    if (picked.contains(id)) {
        picked = withoutId(picked, id);
        return true;
    }
    if (picked.size() >= max) {
        FolderRefusalExplainer::of(container).chatsLimit(max);
        return false;
    }
    picked.append(id);
    return true;
}

// The chats to pick from (the archived ones after the others, never the chat with oneself) that match the
// search by user name or local nickname, one row each with its check mark. While the limit is reached the
// rows not picked fade; they stay tappable and say why.
QWidget* pickerRows(const ui::Screen& screen, const QStringList& picked, int max, const QString& search,
                    const std::function<void(const QString&)>& onToggle) {
    const i18n::Translator tr = screen.read(i18n::translatorProvider);
    const auto own = screen.read(dmFolderFactsProvider).facts.ownUserId;
    const QString query = search.trimmed().toLower();
    const auto& nicknames = preferences::LocalNicknames::current();
    std::vector<DmPayload> candidates;
    for (const auto& list :
         {screen.read(friends::orderedDmsProvider), screen.read(friends::archivedDmsProvider)}) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const DmPayload& dm = list[i];
            if (own && dm.user.id == *own) continue;
            if (!query.isEmpty()) {
                const auto nick = nicknames.value(QString(dm.user.id));
                const bool byName = dm.user.username.toLower().contains(query);
                const bool byNick = nick && nick->toLower().contains(query);
                if (!byName && !byNick) continue;
            }
            candidates.push_back(dm);
        }
    }
    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Pick::rowsSpacing);
    if (candidates.empty()) {
        auto* none =
            new ui::TextBox(tr.t("messageSearch.noResults"),
                            ui::TextStyle::of(Pick::emptyText).ink(ui::Ink::n400).aligned(Qt::AlignHCenter));
        none->setObjectName(QStringLiteral("folder-picker-empty"));
        none->setContentsMargins(0, Pick::emptyTopBottom, 0, Pick::emptyTopBottom);
        column->addWidget(none);
    }
    const bool full = picked.size() >= max;
    for (const DmPayload& dm : candidates) {
        const bool on = picked.contains(dm.conversationId);
        auto* row = new ui::ChromeButton;
        row->setObjectName(QStringLiteral("folder-picker:") + dm.conversationId);
        row->setRadius(Pick::rowRadius);
        row->setMinimumHeight(Pick::rowHeight);
        row->setActive(on);
        row->setBackgroundOf([on](const ui::Tokens& t) -> std::optional<QColor> {
            if (!on) return std::nullopt;
            return t.step(800);
        });
        auto* layout = row->contentLayout();
        layout->setContentsMargins(Pick::rowSide, 0, Pick::rowSide, 0);
        layout->setSpacing(Pick::rowSpacing);
        layout->addWidget(avatarOf(dm, Pick::avatar, screen.container()), 0, Qt::AlignVCenter);
        layout->addWidget(new ui::TextBox(home::dmDisplayName(dm),
                                          ui::TextStyle::of(Pick::name).ink(ui::Ink::text).lines(1)),
                          1, Qt::AlignVCenter);
        auto* check = new ui::AppIcon(on ? ui::AppIconName::checkCircleFill : ui::AppIconName::checkCircle,
                                      Pick::check);
        check->setObjectName(on ? QStringLiteral("folder-picker-checked")
                                : QStringLiteral("folder-picker-unchecked"));
        check->setInk(on ? ui::Ink::accent : ui::Ink::n600);
        layout->addWidget(check, 0, Qt::AlignVCenter);
        const QString id = dm.conversationId;
        row->setOnTap([onToggle, id] { onToggle(id); });
        if (!on && full) {
            auto* dim = new QGraphicsOpacityEffect(row);
            dim->setOpacity(Pick::fullOpacity);
            row->setGraphicsEffect(dim);
        }
        column->addWidget(row);
    }
    column->addStretch(1);
    return rows;
}

// The desktop chat picker: the search, the candidate chats and the count with the buttons.
class DesktopPicker : public ui::Screen {
public:
    DesktopPicker(QString title, QStringList start, int max, ui::Layer& modal, QWidget* parent)
        : Screen(parent), picked_(std::move(start)), max_(max), modal_(&modal) {
        setObjectName(QStringLiteral("folder-picker"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        const i18n::Translator tr = read(i18n::translatorProvider);
        column->addWidget(new ui::ModalHeader(title));
        QPointer<DesktopPicker> self(this);
        search_ = new ui::CountedField(QStringLiteral("folder-picker-search"), 0, ui::LimitUnit::codePoints);
        search_->makeSearch();
        search_->setFixedHeight(Pick::searchHeight);
        search_->setHint(tr.t("search"));
        search_->onChanged = [self](const QString&) {
            if (self) self->markDirty();
        };
        column->addWidget(search_);
        column->addSpacing(Pick::listAbove);
        scroll_ = new QScrollArea;
        scroll_->setObjectName(QStringLiteral("folder-picker-scroll"));
        ui::makePlainScroll(scroll_);
        ui::styleThinScrollBar(scroll_->verticalScrollBar(), ui::tokensOf(this).step(700));
        scroll_->setMaximumHeight(Pick::listMostHeight);
        list_ = new QWidget;
        list_->setAutoFillBackground(false);
        listColumn_ = new QVBoxLayout(list_);
        listColumn_->setContentsMargins(0, 0, 0, 0);
        listColumn_->setSpacing(Pick::rowsSpacing);
        scroll_->setWidget(list_);
        list_->setAutoFillBackground(false);  // setWidget turns it on
        column->addWidget(scroll_);
        column->addSpacing(Pick::footAbove);
        auto* foot = new QHBoxLayout;
        foot->setSpacing(Pick::footSpacing);
        count_ = new ui::TextBox({}, ui::TextStyle::of(Pick::countText).ink(ui::Ink::n400).lines(1));
        count_->setObjectName(QStringLiteral("folder-picker-count"));
        foot->addWidget(count_, 1, Qt::AlignVCenter);
        ui::Layer* layer = modal_;
        auto* cancel = ui::makeSecondaryButton(
            tr.t("common.cancel"), [layer] { layer->close(); }, false);
        cancel->setObjectName(QStringLiteral("folder-picker-cancel"));
        foot->addWidget(cancel);
        auto* done = ui::makePrimaryButton(tr.t("folders.pickDone"), [self, layer] {
            if (self) layer->close(self->picked_);
        });
        done->setObjectName(QStringLiteral("folder-picker-done"));
        foot->addWidget(done);
        column->addLayout(foot);
        watch(friends::orderedDmsProvider);
        watch(friends::archivedDmsProvider);
        watch(i18n::translatorProvider);
        refresh();
    }

protected:
    void refresh() override {
        const i18n::Translator tr = read(i18n::translatorProvider);
        count_->setText(countText(tr, "folders.count", static_cast<int>(picked_.size()), max_));
        retireShown(shown_);
        QPointer<DesktopPicker> self(this);
        QWidget* rows = pickerRows(*this, picked_, max_, search_->text(), [self](const QString& id) {
            if (self && togglePicked(self->picked_, id, self->max_, self->container())) self->markDirty();
        });
        listColumn_->addWidget(rows);
        shown_ = rows;
        scroll_->setMinimumHeight(std::min(rows->sizeHint().height(), Pick::listMostHeight));
        refitModal(this);
    }

private:
    QStringList picked_;
    int max_;
    QPointer<ui::Layer> modal_;
    ui::CountedField* search_;
    QScrollArea* scroll_;
    QWidget* list_;
    QVBoxLayout* listColumn_;
    ui::TextBox* count_;
    QPointer<QWidget> shown_;
};

// ---- the phone forms

// The phone editor's body (keyed "folder-editor"): the name row, the rules and lists, the delete row.
QWidget* phoneEditorBody(QPointer<DmFolderDraft> draft, ui::Layer& sheet) {
    auto* body = new QWidget(&sheet);
    body->setObjectName(QStringLiteral("folder-editor"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!draft) return body;
    const i18n::Translator tr = ui::envOf(&sheet).container()->read(i18n::translatorProvider);
    column->addWidget(new NameField(draft, tr, false));
    QPointer<ui::Layer> layer(&sheet);
    column->addWidget(new EditorRules(draft, body, [layer] {
        if (layer) layer->close();
    }));
    column->addStretch(1);
    return body;
}

// The phone editor's foot: cancel, and save (create for a new folder) that follows the draft: dimmed
// and inert while the folder is not savable, a spinner while the save runs.
class PhoneEditorButtons : public QWidget {
public:
    PhoneEditorButtons(QPointer<DmFolderDraft> draft, ui::Layer& sheet)
        : draft_(draft), sheet_(&sheet), container_(ui::envOf(&sheet).container()) {
        tr_ = container_->read(i18n::translatorProvider);
        using ui::PhoneSheetButton;
        using ui::PhoneSheetButtonKind;
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        QPointer<ui::Layer> layer(&sheet);
        auto* cancel = new PhoneSheetButton(tr_.t("common.cancel"), PhoneSheetButtonKind::text, [layer] {
            if (layer) layer->close();
        });
        cancel->setObjectName(QStringLiteral("folder-editor-cancel"));
        save_ = new PhoneSheetButton({}, PhoneSheetButtonKind::main, nullptr);
        save_->setObjectName(QStringLiteral("folder-editor-save"));
        column->addWidget(sheetFootRow(cancel, save_));
        if (draft_) QObject::connect(draft_, &DmFolderDraft::changed, this, [this] { follow(); });
        follow();
    }

private:
    void follow() {
        if (!draft_) return;
        save_->setLabel(tr_.t(draft_->editing() ? "common.save" : "folders.create"));
        save_->setBusy(draft_->busy());
        if (draft_->savable()) {
            QPointer<ui::Layer> layer = sheet_;
            QPointer<DmFolderDraft> draft = draft_;
            state::ProviderContainer* container = container_;
            save_->setOnTap([layer, draft, container] { submitDraft(layer, draft, container); });
        } else {
            save_->setOnTap(nullptr);
        }
    }

    QPointer<DmFolderDraft> draft_;
    QPointer<ui::Layer> sheet_;
    state::ProviderContainer* container_;
    i18n::Translator tr_;
    ui::PhoneSheetButton* save_;
};

// The phone picker's list: rebuilt whenever the picks, the search or the chats change.
class PhonePickerList : public ui::Screen {
public:
    PhonePickerList(QPointer<FolderPickDraft> pick, QWidget* parent) : Screen(parent), pick_(pick) {
        setObjectName(QStringLiteral("folder-picker"));
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(0, 0, 0, 0);
        if (pick_) QObject::connect(pick_, &FolderPickDraft::changed, this, [this] { markDirty(); });
        watch(friends::orderedDmsProvider);
        watch(friends::archivedDmsProvider);
        watch(i18n::translatorProvider);
        refresh();
    }

protected:
    void refresh() override {
        if (!pick_) return;
        retireShown(shown_);
        QPointer<PhonePickerList> self(this);
        QPointer<FolderPickDraft> pick = pick_;
        shown_ = pickerRows(
            *this, pick_->picked(), pick_->max(), pick_->search(), [self, pick](const QString& id) {
                if (self && pick && togglePicked(pick->picked(), id, pick->max(), self->container()))
                    pick->notify();
            });
        column_->addWidget(shown_);
        updateGeometry();
    }

private:
    QPointer<FolderPickDraft> pick_;
    QVBoxLayout* column_;
    QPointer<QWidget> shown_;
};

// The phone picker's head: the title and the search field.
QWidget* phonePickerHead(FolderPickDraft* pick, const QString& title, const i18n::Translator& tr) {
    auto* head = new QWidget;
    auto* column = new QVBoxLayout(head);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Pick::phoneHeadSpacing);
    auto* heading = new ui::TextBox(
        title,
        ui::TextStyle::of(Pick::phoneTitle, 500, Pick::phoneTitleLineHeight).ink(ui::Ink::text).lines(1));
    heading->setObjectName(QStringLiteral("folder-picker-title"));
    column->addWidget(heading);
    auto* search = new ui::CountedField(QStringLiteral("folder-picker-search"), 0, ui::LimitUnit::codePoints);
    search->makeSearch();
    search->setFixedHeight(Pick::phoneSearchHeight);
    search->setHint(tr.t("search"));
    QPointer<FolderPickDraft> draft(pick);
    search->onChanged = [draft](const QString& text) {
        if (draft) draft->setSearch(text);
    };
    column->addWidget(search);
    // The picks and the search text live as long as the head.
    pick->setParent(head);
    return head;
}

// The phone picker's foot: the count and the done button, which closes with the picks.
QWidget* phonePickerButtons(QPointer<FolderPickDraft> pick, ui::Layer& sheet, const i18n::Translator& tr) {
    auto* foot = new QWidget;
    auto* row = new QHBoxLayout(foot);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Pick::phoneFootSpacing);
    auto* count = new ui::TextBox({}, ui::TextStyle::of(Pick::phoneCountText).ink(ui::Ink::n400).lines(1));
    count->setObjectName(QStringLiteral("folder-picker-count"));
    row->addWidget(count, 0, Qt::AlignVCenter);
    QPointer<ui::Layer> layer(&sheet);
    auto* done =
        new ui::PhoneSheetButton(tr.t("folders.pickDone"), ui::PhoneSheetButtonKind::main, [layer, pick] {
            if (layer && pick) layer->close(pick->picked());
        });
    done->setObjectName(QStringLiteral("folder-picker-done"));
    row->addWidget(done, 1);
    auto show = [count, pick, tr] {
        if (pick)
            count->setText(
                countText(tr, "folders.count", static_cast<int>(pick->picked().size()), pick->max()));
    };
    if (pick) QObject::connect(pick, &FolderPickDraft::changed, count, show);
    show();
    return foot;
}

// Places the modal around `inside` again after its content changed size.
void refitModal(QWidget* inside) {
    for (QWidget* w = inside; w; w = w->parentWidget()) {
        if (auto* layer = qobject_cast<ui::Layer*>(w)) {
            inside->updateGeometry();
            if (QLayout* layout = inside->layout()) layout->activate();
            QResizeEvent resized(layer->size(), layer->size());
            QCoreApplication::sendEvent(layer, &resized);
            return;
        }
    }
}

// Opens a modal whose content is a screen. The screen is made as a child of the opening widget, where its
// watches find the account's container, and the modal then takes it into its card.
ui::Layer* openScreenModal(QWidget* context, int width,
                           const std::function<QWidget*(ui::Layer&, QWidget*)>& make) {
    ui::ModalOptions options;
    options.width = width;
    return ui::openAppModal(
        context, [&make, context](ui::Layer& modal) -> QWidget* { return make(modal, context); }, options);
}

}  // namespace

// ---- the draft

DmFolderDraft::DmFolderDraft(DmFolderPayload folder, QObject* parent)
    : QObject(parent), stored_(std::move(folder)), name_(stored_.title) {}

DmFolderPayload DmFolderDraft::folder() const {
    DmFolderPayload f = stored_;
    f.title = name_.trimmed();
    return f;
}

void DmFolderDraft::change(const std::function<DmFolderPayload(DmFolderPayload)>& fn) {
    DmFolderPayload next = fn(stored_);
    if (next == stored_) return;
    stored_ = std::move(next);
    Q_EMIT changed();
}

void DmFolderDraft::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    Q_EMIT changed();
}

bool DmFolderDraft::savable() const {
    return folderSavable(folder());
}

void DmFolderDraft::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    Q_EMIT changed();
}

// ---- list edits

QStringList withoutId(QStringList ids, const QString& id) {
    ids.removeAll(id);
    return ids;
}

DmFolderPayload folderWithIncluded(DmFolderPayload folder, const QStringList& picked) {
    QStringList pins;
    for (const QString& id : folder.pinnedIds) {
        if (picked.contains(id)) pins.append(id);
    }
    QStringList excluded;
    for (const QString& id : folder.excludeIds) {
        if (!picked.contains(id)) excluded.append(id);
    }
    folder.includeIds = jsonListOf(picked);
    folder.pinnedIds = jsonListOf(pins);
    folder.excludeIds = jsonListOf(excluded);
    return folder;
}

DmFolderPayload folderWithExcluded(DmFolderPayload folder, const QStringList& picked) {
    QStringList included, pins;
    for (const QString& id : folder.includeIds) {
        if (!picked.contains(id)) included.append(id);
    }
    for (const QString& id : folder.pinnedIds) {
        if (!picked.contains(id)) pins.append(id);
    }
    folder.excludeIds = jsonListOf(picked);
    folder.includeIds = jsonListOf(included);
    folder.pinnedIds = jsonListOf(pins);
    return folder;
}

// ---- opening

QCoro::Task<std::optional<DmFolderPayload>> showDmFolderEditor(QPointer<QWidget> context,
                                                               std::optional<DmFolderPayload> folder,
                                                               std::optional<QString> withChat) {
    auto* container = containerOf(context);
    if (!container) co_return std::nullopt;
    const auto explain = FolderRefusalExplainer::of(*container);
    if (!folder) {
        const int limit = container->read(dmFolderLimitsProvider).folders;
        if (static_cast<int>(container->read(dmFoldersControllerProvider).folders.size()) >= limit) {
            explain.folderLimit(limit);
            co_return std::nullopt;
        }
    }
    DmFolderPayload start;
    if (folder) {
        start = *folder;
    } else if (withChat) {
        start.includeIds = json::List<QString>{*withChat};
    }
    if (platform::isMobileShell(context)) {
        const i18n::Translator tr = container->read(i18n::translatorProvider);
        QPointer<DmFolderDraft> draft(new DmFolderDraft(start));
        ui::PhoneSheetOptions options;
        options.maxFraction = 0.9;
        options.head = [draft, tr](ui::Layer&) -> QWidget* {
            auto* title = new ui::TextBox(
                tr.t(draft->editing() ? "folders.edit" : "folders.new"),
                ui::TextStyle::of(Ed::phoneTitle, 500, Ed::phoneTitleLineHeight).ink(ui::Ink::text).lines(1));
            title->setObjectName(QStringLiteral("folder-editor-title"));
            // The draft lives as long as the sheet's head: nothing of it outlives the editor.
            draft->setParent(title);
            return title;
        };
        options.foot = [draft](ui::Layer& sheet) -> QWidget* { return new PhoneEditorButtons(draft, sheet); };
        auto shown = ui::showPhoneSheet<DmFolderPayload>(
            context, [draft](ui::Layer& sheet) { return phoneEditorBody(draft, sheet); },
            QStringLiteral("folder-editor"), options);
        const std::optional<DmFolderPayload> saved = co_await shown;
        co_return saved;
    }
    ui::Layer* layer =
        openScreenModal(context, Ed::desktopWidth, [start](ui::Layer& modal, QWidget* parent) -> QWidget* {
            return new DesktopEditor(start, modal, parent);
        });
    const std::optional<DmFolderPayload> saved = co_await layer->result<DmFolderPayload>();
    co_return saved;
}

QCoro::Task<std::optional<QStringList>> showFolderChatPicker(QPointer<QWidget> context, QStringList start,
                                                             int max, QString title) {
    auto* container = containerOf(context);
    if (!container) co_return std::nullopt;
    if (platform::isMobileShell(context)) {
        const i18n::Translator tr = container->read(i18n::translatorProvider);
        auto* pick = new FolderPickDraft(start, max);
        QPointer<FolderPickDraft> held(pick);
        ui::PhoneSheetOptions options;
        options.maxFraction = 0.9;
        options.head = [pick, title, tr](ui::Layer&) { return phonePickerHead(pick, title, tr); };
        options.foot = [held, tr](ui::Layer& sheet) { return phonePickerButtons(held, sheet, tr); };
        auto shown = ui::showPhoneSheet<QStringList>(
            context, [held](ui::Layer& sheet) -> QWidget* { return new PhonePickerList(held, &sheet); },
            QStringLiteral("folder-chat-picker"), options);
        const std::optional<QStringList> picked = co_await shown;
        co_return picked;
    }
    ui::Layer* layer = openScreenModal(context, Pick::desktopWidth,
                                       [start, max, title](ui::Layer& modal, QWidget* parent) -> QWidget* {
                                           return new DesktopPicker(title, start, max, modal, parent);
                                       });
    const std::optional<QStringList> picked = co_await layer->result<QStringList>();
    co_return picked;
}

}  // namespace talemo::folders
