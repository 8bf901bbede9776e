#include "features/members/panel/member_panel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <variant>

#include "core/i18n/i18n_providers.h"
#include "core/net/rest/rest_client.h"
#include "core/permissions/permissions.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/members/members_metrics.h"
#include "features/members/menu/member_menu.h"
#include "features/members/panel/member_groups.h"
#include "features/members/profile/profile_card.h"
#include "features/members/profile/profile_voice.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/member_page.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/voice_engine.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/surfaces.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::members {

namespace {

constexpr int kHeaderHeight = MemberPanelMetrics::headerHeight;
constexpr int kRowHeight = MemberPanelMetrics::rowHeight;
constexpr int kAvatar = MemberPanelMetrics::avatar;
constexpr auto kSearchPause = std::chrono::milliseconds(250);
constexpr int kPageReach = 400;
constexpr auto kSpeakingFade = std::chrono::milliseconds(150);

struct GroupEntry {
    QString label = {};
    int count = 0;
    bool first = false;
    bool operator==(const GroupEntry&) const = default;
};
struct MemberEntry {
    contracts::ServerMemberPayload member;
    QString name = {};
    std::optional<QString> roleColor = std::nullopt;
    bool offline = false;
    bool engaged = false;
    QString avatarUrl = {};
    // The status line under the name (idle, do not disturb, in voice, streaming), with its tone.
    QString line = {};
    friends::PeerTone tone = friends::PeerTone::quiet;
    bool phone = false;  // a row of the phone panel
    bool self = false;   // the signed-in user
    // Phone rows of members in voice: the channel's name as the second line, the speaker badge, the marks.
    bool inVoice = false;
    QString voiceChannel = {};
    bool speaking = false;
    bool deafened = false;
    bool muted = false;
    bool afk = false;
    bool live = false;
    bool camera = false;
    QString afkText = {};
    QString liveText = {};
    bool operator==(const MemberEntry&) const = default;
};

// The marks that end a phone row of someone in voice, right to left: camera, live, AFK, the voice state.
void paintVoiceMarks(QPainter& p, const QRectF& row, qreal& right, const MemberEntry& e,
                     const ui::Tokens& t) {
    using M = MemberPanelMetrics;
    const qreal mid = row.center().y();
    const auto chip = [&](const QString& text, const QColor& ground, const QColor& ink) {
        const ui::TextStyle style = ui::TextStyle::of(M::voiceChipText, 600).lines(1);
        const qreal w = std::ceil(ui::measureText(text, style, 0).width()) + 2 * M::voiceChipPadding;
        const QRectF box(right - w, mid - M::voiceChipHeight / 2, w, M::voiceChipHeight);
        QPainterPath path;
        path.addRoundedRect(box, M::voiceChipHeight / 2, M::voiceChipHeight / 2);
        p.fillPath(path, ground);
        ui::paintText(
            p, box.adjusted(M::voiceChipPadding, (M::voiceChipHeight - M::voiceChipText * 1.21) / 2, 0, 0),
            text, style, ink);
        right = box.left() - M::voiceMarkGap;
    };
    const auto icon = [&](ui::AppIconName name, const QColor& ink, const char* key) {
        (void)key;
        const QRectF box(right - M::voiceMarkIcon, mid - M::voiceMarkIcon / 2, M::voiceMarkIcon,
                         M::voiceMarkIcon);
        ui::paintAppIcon(p, box, name, M::voiceMarkIcon, ink);
        right = box.left() - M::voiceMarkGap;
    };
    if (e.camera) icon(ui::AppIconName::videoCameraFill, t.step(300), "camera");
    if (e.live) chip(e.liveText, t.danger, t.bg);
    if (e.afk) chip(e.afkText, ui::tint(t.idleDot, 0.25), t.idleDot);
    if (e.deafened) {
        icon(ui::AppIconName::speakerSlash, t.danger, "deafened");
    } else if (e.muted) {
        icon(ui::AppIconName::microphoneSlash, t.danger, "muted");
    } else if (e.speaking) {
        // Three short bars in the online colour.
        const qreal w = M::voiceMarkIcon;
        const qreal bar = w / 5;
        for (int i = 0; i < 3; ++i) {
            const qreal h = i == 1 ? w * 0.8 : w * 0.5;
            p.fillRect(QRectF(right - w + bar * (2 * i), mid - h / 2, bar, h), t.online);
        }
        right -= w + M::voiceMarkGap;
    }
}
struct FooterEntry {
    bool loading = false;
    bool more = false;
    QString hint = {};
    int inset = 10;
    bool operator==(const FooterEntry&) const = default;
};
using Entry = std::variant<GroupEntry, MemberEntry, FooterEntry>;

class GroupItem final : public ui::ListItem {
public:
    explicit GroupItem(GroupEntry entry) : entry_(std::move(entry)) {}
    int layout(int) override {
        return entry_.first ? MemberPanelMetrics::firstGroupHeight : MemberPanelMetrics::groupHeight;
    }
    void paint(QPainter& p, const QRect& rect, const ui::ItemState&, const ui::Tokens& t) override {
        using M = MemberPanelMetrics;
        const auto style =
            ui::TextStyle::of(M::groupText, M::groupWeight).lines(1).spacing(M::groupLetterSpacing);
        const QString text = entry_.label.toUpper() + QStringLiteral(" — ") + QString::number(entry_.count);
        p.save();
        paintText(p,
                  QRectF(M::side, rect.height() - M::groupTextBottom, rect.width() - M::groupTextRight,
                         M::groupTextHeight),
                  text, style, t.step(500));
        p.restore();
    }
    QString accessibleName() const override { return entry_.label; }

private:
    GroupEntry entry_;
};

class MemberItem final : public ui::ListItem {
public:
    // `ring`: how much of the speaking ring shows (0 none, 1 whole), moved by the source while it fades.
    MemberItem(MemberEntry entry, QImage picture, std::shared_ptr<const double> ring)
        : entry_(std::move(entry)), picture_(std::move(picture)), ring_(std::move(ring)) {}
    int layout(int) override { return entry_.phone ? MemberPanelMetrics::phoneRowHeight : kRowHeight; }
    void paint(QPainter& p, const QRect& rect, const ui::ItemState& state, const ui::Tokens& t) override {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        using M = MemberPanelMetrics;
        const QRectF row = QRectF(rect).adjusted(M::rowInsetX, M::rowInsetY, -M::rowInsetX, -M::rowInsetY);
        if (state.hovered || entry_.engaged || state.focused) {
            QPainterPath path;
            path.addRoundedRect(row, M::rowRadius, M::rowRadius);
            p.fillPath(path, entry_.engaged ? t.step(800) : ui::tint(t.step(800), 0.7));
        }
        if (entry_.offline) p.setOpacity(0.55);
        const QRectF avatar(row.left() + M::avatarLeft, row.center().y() - kAvatar / 2.0, kAvatar, kAvatar);
        if (!picture_.isNull()) {
            QPainterPath clip;
            clip.addEllipse(avatar);
            p.save();
            p.setClipPath(clip, Qt::IntersectClip);
            p.drawImage(avatar, picture_);
            p.restore();
        } else {
            QPainterPath clip;
            clip.addEllipse(avatar);
            p.save();
            p.setClipPath(clip, Qt::IntersectClip);
            const auto colours = ui::avatarColorsFor(entry_.member.id);
            ui::paintAvatarInitials(
                p, avatar,
                ui::Avatar::fallbackText(
                    ui::Avatar::letterName(entry_.member.displayName, entry_.member.username), 1),
                colours.bg, colours.fg);
            p.restore();
        }
        const QString status = entry_.member.status.value_or(QString());
        std::optional<QColor> dot;
        if (status == u"online") dot = t.online;
        if (status == u"idle") dot = t.idleDot;
        if (status == u"dnd") dot = t.danger;
        const bool voiceBadge = entry_.phone && entry_.inVoice;
        const double ring = ring_ ? *ring_ : (entry_.speaking ? 1.0 : 0.0);
        if (voiceBadge && ring > 0) {
            QColor accent = t.accent;
            accent.setAlphaF(float(accent.alphaF() * std::clamp(ring, 0.0, 1.0)));
            p.setPen(QPen(accent, M::speakingRing));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(
                avatar.adjusted(-M::speakingRing, -M::speakingRing, M::speakingRing, M::speakingRing));
        }
        if (voiceBadge) {
            // A speaker badge at the avatar's lower right, ringed in the ground colour.
            const QRectF badge(avatar.right() - M::voiceBadge + M::voiceBadgeReach,
                               avatar.bottom() - M::voiceBadge + M::voiceBadgeReach, M::voiceBadge,
                               M::voiceBadge);
            p.setPen(Qt::NoPen);
            p.setBrush(t.surface);
            p.drawEllipse(badge);
            p.setBrush(t.online);
            p.drawEllipse(badge.adjusted(M::statusInset, M::statusInset, -M::statusInset, -M::statusInset));
            const qreal glyph = M::voiceBadge * 0.55;
            ui::paintAppIcon(
                p, QRectF(badge.center().x() - glyph / 2, badge.center().y() - glyph / 2, glyph, glyph),
                ui::AppIconName::speakerHighFill, glyph, t.bg);
        } else if (dot && !entry_.offline) {
            const QRectF ring(avatar.right() - M::statusReach, avatar.bottom() - M::statusReach,
                              M::statusRing, M::statusRing);
            p.setPen(Qt::NoPen);
            p.setBrush(t.surface);
            p.drawEllipse(ring);
            p.setBrush(*dot);
            p.drawEllipse(ring.adjusted(M::statusInset, M::statusInset, -M::statusInset, -M::statusInset));
        }
        QColor ink = t.step(200);
        if (entry_.roleColor) ink = ui::roleTextColor(*entry_.roleColor, t);
        // Offline names are muted, whatever their role's colour (on the phone the row is only faded).
        if (entry_.offline && !entry_.phone) ink = t.step(500);
        const qreal textLeft = avatar.right() + M::textGap;
        qreal textRight = row.right() - M::textRight;
        if (entry_.member.isBot) {
            const QRectF tag(textRight - M::botWidth, row.center().y() - M::botHeight / 2, M::botWidth,
                             M::botHeight);
            QPainterPath path;
            path.addRoundedRect(tag, M::botRadius, M::botRadius);
            p.fillPath(path, t.accent);
            paintText(p, tag, QStringLiteral("BOT"),
                      ui::TextStyle::of(M::botText, M::botWeight).aligned(Qt::AlignCenter).lines(1), t.bg);
            textRight = tag.left() - M::botGap;
        }
        if (entry_.phone && entry_.inVoice) paintVoiceMarks(p, row, textRight, entry_, t);
        const qreal width = std::max<qreal>(0, textRight - textLeft);
        const bool lined = !entry_.line.isEmpty();
        const qreal nameTop = lined ? row.center().y() - (M::nameHeight + M::lineHeight) / 2
                                    : row.center().y() - M::nameHeight / 2;
        const int weight = !entry_.phone ? M::nameWeight : entry_.self ? 500 : M::phoneNameWeight;
        paintText(p, QRectF(textLeft, nameTop, width, M::nameHeight), entry_.name,
                  ui::TextStyle::of(M::nameText, weight).lines(1), ink);
        if (lined) {
            const QColor lineInk = entry_.tone == friends::PeerTone::online   ? t.online
                                   : entry_.tone == friends::PeerTone::danger ? t.danger
                                   : entry_.tone == friends::PeerTone::accent ? t.accent
                                                                              : t.step(400);
            QRectF lineBox(textLeft, nameTop + M::nameHeight, width, M::lineHeight);
            if (entry_.phone && entry_.inVoice) {
                // A speaker, then the voice channel's name.
                const QRectF speaker(lineBox.left(), lineBox.center().y() - M::voiceLineIcon / 2,
                                     M::voiceLineIcon, M::voiceLineIcon);
                ui::paintAppIcon(p, speaker, ui::AppIconName::speakerHighFill, M::voiceLineIcon, lineInk);
                lineBox.setLeft(speaker.right() + M::voiceLineGap);
            }
            paintText(p, lineBox, entry_.inVoice && entry_.phone ? entry_.voiceChannel : entry_.line,
                      ui::TextStyle::of(M::lineText).lines(1), lineInk);
        }
        p.restore();
    }
    ui::ItemHit hitTest(QPoint) const override {
        ui::ItemHit hit;
        hit.cursor = Qt::PointingHandCursor;
        return hit;
    }
    QString accessibleName() const override {
        return entry_.line.isEmpty() ? entry_.name : entry_.name + QStringLiteral(", ") + entry_.line;
    }

private:
    MemberEntry entry_;
    QImage picture_;
    std::shared_ptr<const double> ring_;
};

class FooterItem final : public ui::ListItem {
public:
    explicit FooterItem(FooterEntry entry) : entry_(std::move(entry)) {}
    int layout(int) override {
        return (entry_.loading || entry_.more ? MemberPanelMetrics::footerHeight : 0) + entry_.inset;
    }
    void paint(QPainter& p, const QRect& rect, const ui::ItemState&, const ui::Tokens& t) override {
        if (!entry_.loading && !entry_.more) return;
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        using M = MemberPanelMetrics;
        const QRectF box(0, 0, rect.width(), M::footerHeight);
        if (entry_.loading) {
            const QRectF ring(box.center().x() - M::footerRing / 2, box.center().y() - M::footerRing / 2,
                              M::footerRing, M::footerRing);
            p.setPen(QPen(t.step(500), M::footerRingStroke, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(ring, 90 * 16, -270 * 16);
        } else {
            paintText(p, box.adjusted(M::footerInset, M::footerTop, -M::footerInset, 0), entry_.hint,
                      ui::TextStyle::of(M::footerText).lines(1).aligned(Qt::AlignHCenter), t.step(500));
        }
        p.restore();
    }
    QString accessibleName() const override { return entry_.hint; }

private:
    FooterEntry entry_;
};

}  // namespace

// The panel's rows: group labels, members and the footer, by key; a rebuild reports only what changed.
class MemberListSource final : public ui::VirtualListSource {
public:
    explicit MemberListSource(ui::VirtualList* list) : list_(list) { list->setSource(this); }
    ~MemberListSource() override {
        if (list_ && list_->source() == this) list_->setSource(nullptr);
    }

    std::size_t count() const override { return keys_.size(); }
    QString keyAt(std::size_t index) const override { return keys_.at(index); }
    std::optional<std::size_t> indexOf(const QString& key) const override {
        auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        return it->second;
    }
    std::unique_ptr<ui::ListItem> makeItem(const QString& key) override {
        auto it = entries_.find(key);
        if (it == entries_.end()) return nullptr;
        if (const auto* g = std::get_if<GroupEntry>(&it->second)) return std::make_unique<GroupItem>(*g);
        if (const auto* f = std::get_if<FooterEntry>(&it->second)) return std::make_unique<FooterItem>(*f);
        const auto& m = std::get<MemberEntry>(it->second);
        auto ring = rings_.find(key);
        return std::make_unique<MemberItem>(m, pictureFor(m.avatarUrl),
                                            ring == rings_.end() ? nullptr : ring->second.share);
    }

    void set(std::vector<std::pair<QString, Entry>> rows) {
        state::KeyedChanges<QString> changes;
        std::unordered_map<QString, Entry> next;
        std::vector<QString> keys;
        keys.reserve(rows.size());
        next.reserve(rows.size());
        for (auto& [key, entry] : rows) {
            auto old = entries_.find(key);
            if (old == entries_.end()) {
                changes.inserted.push_back(key);
            } else if (!(old->second == entry)) {
                changes.updated.emplace_back(key, 0);
            }
            keys.push_back(key);
            next.emplace(key, std::move(entry));
        }
        for (const auto& [key, entry] : entries_) {
            if (!next.count(key)) changes.removed.push_back(key);
        }
        std::unordered_map<QString, std::size_t> index;
        index.reserve(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) index.emplace(keys[i], i);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            auto was = index_.find(keys[i]);
            if (was != index_.end() && was->second != i && next.count(keys[i]))
                changes.moved.push_back(keys[i]);
        }
        const bool first = entries_.empty();
        followRings(next);
        keys_ = std::move(keys);
        index_ = std::move(index);
        entries_ = std::move(next);
        if (!list_) return;
        if (first) {
            list_->reload();
        } else if (!changes.empty()) {
            list_->apply(changes);
        }
    }

    const std::vector<QString>& keys() const { return keys_; }
    const Entry* entry(const QString& key) const {
        auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : &it->second;
    }

private:
    // The speaking ring of a phone row in voice fades in and out; a row that comes already speaking shows
    // it whole at once.
    struct Ring {
        std::shared_ptr<double> share;
        std::unique_ptr<ui::Tween> tween;
        bool speaking = false;
    };
    void followRings(const std::unordered_map<QString, Entry>& next) {
        for (auto it = rings_.begin(); it != rings_.end();) {
            const auto found = next.find(it->first);
            const auto* m = found == next.end() ? nullptr : std::get_if<MemberEntry>(&found->second);
            it = m && m->phone && m->inVoice ? std::next(it) : rings_.erase(it);
        }
        for (const auto& [key, entry] : next) {
            const auto* m = std::get_if<MemberEntry>(&entry);
            if (!m || !m->phone || !m->inVoice) continue;
            auto [at, added] = rings_.try_emplace(key);
            Ring& ring = at->second;
            if (added) {
                ring.share = std::make_shared<double>(m->speaking ? 1.0 : 0.0);
                ring.speaking = m->speaking;
                QPointer<ui::VirtualList> list = list_;
                ring.tween = std::make_unique<ui::Tween>([share = ring.share, list, key = key](double value) {
                    *share = value;
                    if (list) list->repaintItems({key});
                });
                continue;
            }
            if (ring.speaking == m->speaking) continue;
            ring.speaking = m->speaking;
            ring.tween->start(*ring.share, m->speaking ? 1.0 : 0.0, kSpeakingFade, ui::curves::linear);
        }
    }

    // Pictures load once per address through the host's loader; a row is made again when its arrives.
    QImage pictureFor(const QString& url) {
        if (url.isEmpty()) return {};
        if (auto it = pictures_.find(url); it != pictures_.end()) return it->second;
        if (asked_.contains(url)) return {};
        asked_.insert(url);
        const auto& loader = ui::avatarPictureLoader;
        if (!loader) return {};
        QPointer<ui::VirtualList> list = list_;
        auto alive = alive_;
        loader(url, kAvatar * 2, [this, list, alive, url](QImage image) {
            if (!*alive || !list || image.isNull()) return;
            pictures_[url] = std::move(image);
            // The answer may come at once, while the list is making this very row: the rows showing the
            // picture are made again on the next turn, never inside the list's own work.
            QMetaObject::invokeMethod(
                list,
                [this, list, alive, url] {
                    if (!*alive || !list) return;
                    state::KeyedChanges<QString> changes;
                    for (const auto& [key, entry] : entries_) {
                        const auto* m = std::get_if<MemberEntry>(&entry);
                        if (m && m->avatarUrl == url) changes.updated.emplace_back(key, 0);
                    }
                    if (!changes.empty()) list->apply(changes);
                },
                Qt::QueuedConnection);
        });
        if (auto it = pictures_.find(url); it != pictures_.end()) return it->second;
        return {};
    }

    QPointer<ui::VirtualList> list_;
    std::vector<QString> keys_;
    std::unordered_map<QString, std::size_t> index_;
    std::unordered_map<QString, Entry> entries_;
    std::unordered_map<QString, QImage> pictures_;
    std::unordered_map<QString, Ring> rings_;
    QSet<QString> asked_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    void end() { *alive_ = false; }
};

ServerMemberPanel::ServerMemberPanel(int bottomInset, QWidget* parent, std::optional<MemberListLook> look,
                                     std::function<void()> onClose)
    : Screen(parent),
      look_(look ? *look
                 : (parent && platform::isMobileShell(parent) ? MemberListLook::phonePanel
                                                              : MemberListLook::desktop)),
      onClose_(std::move(onClose)),
      bottomInset_(look_ == MemberListLook::phonePanel ? MemberPanelMetrics::phoneBottomInset : bottomInset) {
    setObjectName(QStringLiteral("server-member-panel"));
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("members-header"));
    title_ = new ui::TextBox({},
                             ui::TextStyle::of(MemberPanelMetrics::titleText, MemberPanelMetrics::titleWeight)
                                 .lines(1)
                                 .ink(ui::Ink::text),
                             header_);
    title_->setObjectName(QStringLiteral("members-title"));
    count_ = new ui::TextBox({}, ui::TextStyle::of(MemberPanelMetrics::countText).lines(1).ink(ui::Ink::n500),
                             header_);
    count_->setObjectName(QStringLiteral("members-count"));
    searchButton_ = new ui::SidebarIconButton(
        ui::AppIconName::search, {}, [this] { openSearch(); }, MemberPanelMetrics::searchIcon, 0, {},
        header_);
    searchButton_->setObjectName(QStringLiteral("members-search-button"));
    searchBox_ = new QWidget(header_);
    searchBox_->setObjectName(QStringLiteral("members-search-box"));
    auto* row = new QHBoxLayout(searchBox_);
    row->setContentsMargins(MemberPanelMetrics::searchLeft, 0, MemberPanelMetrics::searchRight, 0);
    row->setSpacing(MemberPanelMetrics::searchSpacing);
    field_ = new QLineEdit(searchBox_);
    field_->setObjectName(QStringLiteral("member-search"));
    field_->setFrame(false);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    field_->installEventFilter(this);
    row->addWidget(field_, 1);
    searchClose_ = new ui::SidebarIconButton(
        ui::AppIconName::close, {}, [this] { closeSearch(); }, MemberPanelMetrics::searchCloseIcon, 0, {},
        searchBox_);
    searchClose_->setObjectName(QStringLiteral("member-search-close"));
    searchClose_->setFixedSize(MemberPanelMetrics::searchClose, MemberPanelMetrics::searchClose);
    row->addWidget(searchClose_);
    searchBox_->installEventFilter(this);
    searchBox_->hide();
    connect(field_, &QLineEdit::textChanged, this, [this] { searchChanged(); });
    if (phone()) {
        // The phone panel's search is always there; its button clears it instead of closing it.
        searchOpen_ = true;
        searchButton_->hide();
        searchClose_->setObjectName(QStringLiteral("member-search-clear"));
        searchClose_->setOnTap([this] { field_->clear(); });
        if (onClose_) {
            close_ = new ui::SidebarIconButton(
                ui::AppIconName::close, {},
                [this] {
                    if (onClose_) onClose_();
                },
                MemberPanelMetrics::searchIcon, 0, {}, header_);
            close_->setObjectName(QStringLiteral("members-close"));
        }
    }

    list_ = new ui::VirtualList(this);
    list_->setObjectName(QStringLiteral("member-list"));
    list_->setEstimatedHeight(kRowHeight);
    list_->setSelectionMode(ui::VirtualList::Selection::none);
    source_ = std::make_unique<MemberListSource>(list_);
    list_->onActivated = [this](const QString& key) {
        if (key.startsWith(u"member:")) openCard(key.mid(7));
    };
    list_->onContextMenu = [this](const QString& key, QPoint global) {
        if (key.startsWith(u"member:")) openMenu(key.mid(7), global);
    };
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScrolled(); });

    debounce_ = ui::kitClock().createTimer([this] { runSearch(); });

    watch(servers::activeServerDetailProvider);
    watch(servers::memberPageProvider);
    watch(state::select(view::viewControllerProvider, [](const view::ViewState& v) {
        return std::tuple(v.view, v.serverId, v.channelId);
    }));
    watch(accounts::selfUserIdProvider);
    watch(i18n::translatorProvider);
    // The phone rows follow where members sit in voice and how (muted, speaking, live, camera).
    if (phone()) {
        watch(voice::voiceEngineProvider);
        watch(voice::voiceControllerProvider);
    }
    refresh();
}

ServerMemberPanel::~ServerMemberPanel() {
    // Children going away emit their last signals: none of them may reach the panel now.
    list_->verticalScrollBar()->disconnect(this);
    field_->disconnect(this);
    field_->removeEventFilter(this);
    if (debounce_) debounce_->stop();
    if (source_) source_->end();
}

std::vector<QString> ServerMemberPanel::rowKeys() const {
    return source_->keys();
}

const contracts::ServerMemberPayload* ServerMemberPanel::shownMember(const QString& userId) const {
    const Entry* entry = source_->entry(QStringLiteral("member:") + userId);
    if (!entry) return nullptr;
    const auto* m = std::get_if<MemberEntry>(entry);
    return m ? &m->member : nullptr;
}

void ServerMemberPanel::refresh() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const servers::ServerMembersState s = read(servers::serverMembersProvider);
    const servers::MemberPageState page = read(servers::memberPageProvider);
    const view::ViewState v = read(view::viewControllerProvider);
    const preferences::NicknameMap nicknames = read(preferences::settingsControllerProvider).localNicknames;
    // The roles sort and colour the rows, the member records the rights: the whole detail.
    const servers::DetailPtr open = read(servers::activeServerDetailProvider);
    const contracts::ServerDetailPayload* detail = open.get();
    // The rows name members by the nickname given here: each member's entry is followed.
    if (detail)
        for (const auto& member : detail->members) shownNames_.watch(*this, member.id);

    // A change of server ends a search in progress.
    const std::optional<QString> serverId = detail ? std::optional<QString>(detail->id) : std::nullopt;
    if (serverId != shownServer_) {
        const bool hadSearch = searchOpen_ || !field_->text().isEmpty();
        shownServer_ = serverId;
        if (hadSearch) {
            debounce_->stop();
            const QSignalBlocker quiet(field_);
            field_->clear();
            searchOpen_ = false;
            searchBox_->hide();
            layoutHeader();
        }
    }

    title_->setText(tr.t("channel.access.members"));
    const std::int64_t count = detail && s.holds(detail->id) ? s.count() : 0;
    count_->setText(count > 0 ? QString::number(count) : QString());
    count_->setVisible(count > 0);
    searchButton_->setTooltip(tr.t("members.search"));
    searchClose_->setTooltip(tr.t(phone() ? "members.searchClear" : "common.close"));
    if (close_) close_->setTooltip(tr.t("common.close"));
    field_->setPlaceholderText(tr.t("members.search"));

    // Members to show: the page, or with a query the server's answer and then local-nickname matches.
    std::vector<contracts::ServerMemberPayload> shown;
    const QString query = page.activeQuery(s).toLower();
    if (query.isEmpty()) {
        shown = page.members(s);
    } else if (detail) {
        shown = membersForQuery(*detail, page.ids, nicknames, query);
    }
    const contracts::ChannelPayload* openChannel = nullptr;
    if (detail && v.view == view::AppView::server && v.channelId) {
        for (const auto& c : detail->channels) {
            if (c.id == *v.channelId) openChannel = &c;
        }
    }
    const auto groups = buildMemberGroups(detail, openChannel, tr.t("offline"), tr.t("online"), shown);

    std::shared_ptr<net::RestClient> rest;
    try {
        rest = read(accounts::sharedRestClientProvider);
    } catch (const std::exception&) {
    }
    std::vector<std::pair<QString, Entry>> rows;
    const std::optional<QString> viewer = read(accounts::selfUserIdProvider);
    bool first = true;
    for (const auto& group : groups) {
        rows.emplace_back(QStringLiteral("group:") + group.id,
                          GroupEntry{group.label, static_cast<int>(group.members.size()), first});
        first = false;
        for (const auto& member : group.members) {
            MemberEntry entry{.member = member, .offline = group.offline};
            entry.phone = phone();
            entry.self = viewer && *viewer == member.id;
            const QString* nick = nicknames.find(member.id);
            entry.name = nick && !nick->isEmpty() ? *nick : permissions::memberLabel(member);
            if (auto role = permissions::topColorRole(detail, &member)) entry.roleColor = role->color;
            entry.engaged = engaged_ && *engaged_ == member.id;
            if (rest && member.avatarId)
                entry.avatarUrl = rest->mediaObjectUrl(member.avatarId).value_or(QString());
            try {
                // The phone rows say plain online and offline too, and leave streaming to the voice line.
                const MemberStatusOptions lineOptions = phone() ? MemberStatusOptions{.quietWords = true}
                                                                : MemberStatusOptions{.streaming = true};
                if (const auto line = memberStatusLine(container(), member.lastSeenAt, viewer, detail,
                                                       member.status, tr, member.id, lineOptions)) {
                    entry.line = line->text;
                    entry.tone = line->tone;
                    using K = friends::PeerStatusKind;
                    const bool voiceLine = line->kind == K::voiceElsewhere || line->kind == K::voiceWithYou ||
                                           line->kind == K::streaming;
                    if (phone() && voiceLine) followVoice(&entry, tr);
                }
            } catch (const std::exception&) {
                // A container without the presence state (tests): no second line.
            }
            rows.emplace_back(QStringLiteral("member:") + member.id, std::move(entry));
        }
    }
    rows.emplace_back(QStringLiteral("footer"), FooterEntry{.loading = page.loading,
                                                            .more = page.hasMore(s),
                                                            .hint = tr.t("members.more"),
                                                            .inset = bottomInset_});
    source_->set(std::move(rows));
    layoutHeader();
}

int ServerMemberPanel::headerHeight() const {
    using M = MemberPanelMetrics;
    return phone() ? M::phoneHeaderHeight + M::search + M::phoneSearchBottom : kHeaderHeight;
}

void ServerMemberPanel::resizeEvent(QResizeEvent*) {
    layoutHeader();
    list_->setGeometry(0, headerHeight(), width(), std::max(0, height() - headerHeight()));
}

void ServerMemberPanel::layoutHeader() {
    header_->setGeometry(0, 0, width(), headerHeight());
    if (phone()) {
        // The title and count over the always visible field, the close button at the right.
        using M = MemberPanelMetrics;
        const int top = M::phoneHeaderHeight;
        int right = width() - M::searchInset;
        if (close_) {
            close_->setGeometry(right - M::search, (top - M::search) / 2, M::search, M::search);
            right -= M::search;
        }
        title_->show();
        const int titleWidth =
            std::min(title_->sizeHint().width() + M::titleRoom, std::max(0, right - M::side - M::countWidth));
        title_->setGeometry(M::side, (top - M::titleHeight) / 2, titleWidth, M::titleHeight);
        count_->setGeometry(M::side + titleWidth + M::countGap, (top - M::countHeight) / 2 + M::countDrop,
                            M::countWidth, M::countHeight);
        count_->setVisible(!count_->text().isEmpty());
        searchBox_->setGeometry(M::searchInset, top, std::max(0, width() - 2 * M::searchInset), M::search);
        searchBox_->show();
        return;
    }
    if (searchOpen_) {
        title_->hide();
        count_->hide();
        searchButton_->hide();
        searchBox_->setGeometry(
            MemberPanelMetrics::searchInset, (headerHeight() - MemberPanelMetrics::search) / 2,
            std::max(0, width() - 2 * MemberPanelMetrics::searchInset), MemberPanelMetrics::search);
        searchBox_->show();
        return;
    }
    searchBox_->hide();
    title_->show();
    searchButton_->show();
    using M = MemberPanelMetrics;
    const int buttonX = width() - M::searchInset - M::search;
    searchButton_->setGeometry(buttonX, (kHeaderHeight - M::search) / 2, M::search, M::search);
    const int titleWidth =
        std::min(title_->sizeHint().width() + M::titleRoom, std::max(0, buttonX - M::side - M::countWidth));
    title_->setGeometry(M::side, (kHeaderHeight - M::titleHeight) / 2, titleWidth, M::titleHeight);
    count_->setGeometry(M::side + titleWidth + M::countGap,
                        (kHeaderHeight - M::countHeight) / 2 + M::countDrop, M::countWidth, M::countHeight);
    count_->setVisible(!count_->text().isEmpty());
}

void ServerMemberPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto& t = ui::tokensOf(this);
    p.fillRect(QRectF(0, headerHeight() - 1, width(), 1), t.divider);
    if (searchOpen_) {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(searchBox_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, MemberPanelMetrics::searchRadius, MemberPanelMetrics::searchRadius);
        p.fillPath(path, t.bg);
        p.setPen(QPen(field_->hasFocus() ? t.accent : t.step(800), 1));
        p.drawPath(path);
    }
}

bool ServerMemberPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            if (phone())
                field_->clear();
            else
                closeSearch();
            return true;
        }
    }
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return Screen::eventFilter(watched, event);
}

void ServerMemberPanel::openSearch() {
    searchOpen_ = true;
    layoutHeader();
    update();
    field_->setFocus(Qt::OtherFocusReason);
}

void ServerMemberPanel::closeSearch() {
    debounce_->stop();
    const bool hadText = !field_->text().isEmpty();
    {
        const QSignalBlocker quiet(field_);
        field_->clear();
    }
    searchOpen_ = false;
    layoutHeader();
    update();
    if (hadText) {
        state::spawnFor(this)(container().read(servers::memberPageProvider.notifier()).search(QString()),
                              QStringLiteral("members.search"));
    }
}

void ServerMemberPanel::searchChanged() {
    debounce_->stop();
    debounce_->start(kSearchPause);
}

void ServerMemberPanel::followVoice(MemberEntryRef entryRef, const i18n::Translator& tr) {
    MemberEntry& entry = *static_cast<MemberEntry*>(entryRef);
    const std::optional<friends::PeerVoice> presence = peerVoiceOf(container(), entry.member.id, false);
    if (!presence) return;
    const auto voice = read(voice::voiceControllerProvider);
    entry.inVoice = true;
    entry.voiceChannel = presence->channel.channelName;
    entry.speaking = voice.isSpeaking(entry.member.id);
    entry.afk = entry.member.status == QStringLiteral("idle");
    entry.live = presence->streaming;
    for (const auto& participant : voice.rosterOf(presence->channelId)) {
        if (participant.userId != entry.member.id) continue;
        entry.deafened = participant.deafened;
        entry.muted = participant.muted;
        entry.live = entry.live || participant.streaming;
        entry.camera = participant.videoOn;
    }
    entry.afkText = QStringLiteral("AFK");
    entry.liveText = tr.t("voice.live");
}

void ServerMemberPanel::runSearch() {
    state::spawnFor(this)(container().read(servers::memberPageProvider.notifier()).search(field_->text()),
                          QStringLiteral("members.search"));
}

void ServerMemberPanel::onScrolled() {
    QScrollBar* bar = list_->verticalScrollBar();
    if (bar->value() < bar->maximum() - kPageReach) return;
    const servers::MemberPageState page = read(servers::memberPageProvider);
    if (page.loading || !page.hasMore(read(servers::serverMembersProvider))) return;
    state::spawnFor(this)(container().read(servers::memberPageProvider.notifier()).loadMore(),
                          QStringLiteral("members.page"));
}

std::optional<QRectF> ServerMemberPanel::besidePanel(const QString& userId) const {
    const QRect row = list_->itemRect(QStringLiteral("member:") + userId);
    if (row.isEmpty() || !isVisible()) return std::nullopt;
    const QPoint top = list_->viewport()->mapToGlobal(row.topLeft());
    const qreal left = mapToGlobal(QPoint(0, 0)).x();
    return QRectF(left, top.y(), 0, row.height());
}

void ServerMemberPanel::openCard(const QString& userId) {
    engage(userId, false, {});
}

void ServerMemberPanel::openMenu(const QString& userId, QPoint globalPos) {
    if (!read(servers::activeServerDetailProvider)) return;
    engage(userId, true, globalPos);
}

void ServerMemberPanel::engage(const QString& userId, bool menu, QPoint globalPos) {
    const contracts::ServerMemberPayload* found = shownMember(userId);
    if (!found) return;
    const contracts::ServerMemberPayload member = *found;
    const std::optional<QRectF> anchor = besidePanel(userId);
    engaged_ = userId;
    markDirty();
    auto run = [](QPointer<ServerMemberPanel> self, QString userId, bool menu, QPoint globalPos,
                  contracts::ServerMemberPayload member, std::optional<QRectF> anchor) -> QCoro::Task<> {
        auto release = [&self, &userId] {
            if (!self || self->engaged_ != userId) return;
            self->engaged_.reset();
            self->markDirty();
        };
        try {
            if (menu) {
                const QString serverId =
                    member.id.isEmpty() ? QString() : self->shownServer_.value_or(QString());
                MemberMenuArgs args{.globalPosition = QPointF(globalPos),
                                    .member = member,
                                    .profileAt = anchor,
                                    .serverId = serverId};
                auto shown = showMemberMenu(self, std::move(args));
                co_await std::move(shown);
            } else {
                const QPointF at = anchor ? anchor->topLeft() : QPointF(0, 0);
                auto shown = showProfileCard(self, anchor, at, member);
                co_await std::move(shown);
            }
        } catch (...) {
            release();
            throw;
        }
        release();
    };
    state::spawnFor(this)(run(QPointer<ServerMemberPanel>(this), userId, menu, globalPos, member, anchor),
                          QStringLiteral("members.engage"));
}

}  // namespace talemo::members
