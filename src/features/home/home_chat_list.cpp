#include "features/home/home_chat_list.h"

#include <QAccessible>
#include <QPainter>
#include <algorithm>

#include "features/friends/dm_list_model.h"
#include "features/home/home_row_metrics.h"
#include "features/home/home_sidebar_metrics.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::home {

namespace {

const QString kRowPrefix = QStringLiteral("home-row:");
const QString kArchiveKey = QStringLiteral("dm-archive");

QString elementText(QWidget* w) {
    if (auto* box = dynamic_cast<ui::TextBox*>(w)) return box->text();
    return w->accessibleName();
}

}  // namespace

// ---- stamps

HomeRowStamps::HomeRowStamps(QWidget* parent) : holder_(new QWidget(parent)) {
    holder_->setObjectName(QStringLiteral("home-row-stamps"));
    holder_->hide();
}

HomeRowStamps::~HomeRowStamps() {
    delete holder_.data();
}

QWidget* HomeRowStamps::stamp(HomeRowKind kind) {
    for (auto& [k, w] : stamps_) {
        if (k == kind && w) return w;
    }
    QWidget* made = nullptr;
    switch (kind) {
        case HomeRowKind::chat:
            made = new HomeChatRow(holder_);
            break;
        case HomeRowKind::archive:
            made = new HomeArchiveRow(holder_);
            break;
        case HomeRowKind::friendResult:
            made = new HomeFriendRow(holder_);
            break;
        case HomeRowKind::label: {
            auto* label = new ui::TextBox({},
                                          ui::TextStyle::of(HomeSidebarMetrics::sectionLabel, 600,
                                                            HomeSidebarMetrics::sectionLabelLineHeight)
                                              .spacing(HomeSidebarMetrics::sectionLabelLetterSpacing)
                                              .caps()
                                              .ink(ui::Ink::n400)
                                              .lines(1),
                                          holder_);
            label->setContentsMargins(
                HomeSidebarMetrics::sectionLabelSide, HomeSidebarMetrics::sectionLabelTop,
                HomeSidebarMetrics::sectionLabelSide, HomeSidebarMetrics::sectionLabelBottom);
            made = label;
            break;
        }
        case HomeRowKind::searchEmpty:
            made = new ui::SidebarSearchEmpty(holder_);
            break;
    }
    // A row without a tap handler would draw as disabled.
    if (auto* button = dynamic_cast<ui::ChromeButton*>(made)) button->setOnTap([] {});
    stamps_.emplace_back(kind, made);
    return made;
}

// ---- items

HomeRowItem::HomeRowItem(HomeRowStamps* stamps, HomeRowKind kind, int height,
                         std::function<void(QWidget*)> configure, QString accessible)
    : stamps_(stamps),
      kind_(kind),
      height_(height),
      configure_(std::move(configure)),
      accessible_(std::move(accessible)) {}

HomeRowItem::HomeRowItem(HomeChatRowData data, const i18n::Translator& tr)
    : kind_(HomeRowKind::chat), height_(HomeRowMetrics::height) {
    chat = data;
    painted_ = std::make_unique<HomeChatRowPaint>(std::move(data), tr);
}

HomeRowItem::~HomeRowItem() = default;

int HomeRowItem::layout(int width) {
    if (width != width_) {
        width_ = width;
        picture_ = QPixmap();
        drawn_ = false;
    }
    if (painted_) {
        painted_->layout(std::max(1, width - 2 * kSide));
        return height_ + kGap;
    }
    if (height_ <= 0) {
        QWidget* stamp = stamps_->stamp(kind_);
        configure_(stamp);
        height_ = std::max(1, stamp->heightForWidth(std::max(1, width - 2 * kSide)));
        if (stamp->heightForWidth(1) < 0) height_ = std::max(1, stamp->sizeHint().height());
    }
    return height_ + kGap;
}

void HomeRowItem::draw(bool hovered, qreal dpr) const {
    if (painted_) {
        painted_->layout(std::max(1, width_ - 2 * kSide));
        elements_ = painted_->elements(QPoint(kSide, 0));
        drawn_ = true;
        return;
    }
    QWidget* stamp = stamps_->stamp(kind_);
    const QSize size(std::max(1, width_ - 2 * kSide), height_);
    if (stamp->size() != size) stamp->resize(size);
    configure_(stamp);
    if (auto* button = dynamic_cast<ui::ChromeButton*>(stamp)) {
        button->setForceHovered(hovered);
        button->finishTransition();
    }
    picture_ = QPixmap(size * dpr);
    picture_.setDevicePixelRatio(dpr);
    picture_.fill(Qt::transparent);
    stamp->render(&picture_, QPoint(), QRegion(), QWidget::DrawChildren);
    pictureHovered_ = hovered;
    elements_.clear();
    for (QWidget* w : stamp->findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || !w->isVisibleTo(stamp)) continue;
        elements_.push_back({w->objectName(),
                             QRect(w->mapTo(stamp, QPoint()), w->size()).translated(kSide, 0), elementText(w),
                             w->toolTip()});
    }
    drawn_ = true;
}

void HomeRowItem::paint(QPainter& painter, const QRect&, const ui::ItemState& state,
                        const ui::Tokens& tokens) {
    // The keyboard's row shows as the pointer's does.
    const bool lit = state.hovered || state.focused;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QWidget* requester = dynamic_cast<QWidget*>(painter.device());
    // A peer's picture that arrived since the row's picture was drawn draws it again.
    const bool faceArrived = pictureAwaitsFace_ && painted_ && !painted_->face(dpr, requester).isNull();
    if (picture_.isNull() || pictureHovered_ != lit || picture_.devicePixelRatioF() != dpr ||
        pictureGround_ != tokens.bg || pictureText_ != tokens.text || faceArrived) {
        pictureGround_ = tokens.bg;
        pictureText_ = tokens.text;
        if (painted_) {
            // Drawn once into the row's picture: a row that only moves (the rows a re-ordered chat passes)
            // is then one picture copy.
            const int rowWidth = std::max(1, width_ - 2 * kSide);
            painted_->layout(rowWidth);
            picture_ = QPixmap(QSize(rowWidth, height_) * dpr);
            picture_.setDevicePixelRatio(dpr);
            picture_.fill(Qt::transparent);
            QPainter onPicture(&picture_);
            painted_->paint(onPicture, QPoint(), tokens, lit, requester);
            pictureHovered_ = lit;
            pictureAwaitsFace_ =
                !painted_->data().peerAvatarUrl.isEmpty() && painted_->face(dpr, requester).isNull();
        } else {
            draw(lit, dpr);
        }
    }
    painter.drawPixmap(kSide, 0, picture_);
}

ui::ItemHit HomeRowItem::hitTest(QPoint local) const {
    ui::ItemHit hit;
    for (const HomeRowElement& e : elements()) {
        if (e.rect.contains(local) && !e.toolTip.isEmpty()) hit.toolTip = e.toolTip;
    }
    const bool pressable = kind_ != HomeRowKind::label && kind_ != HomeRowKind::searchEmpty;
    hit.cursor = pressable ? Qt::PointingHandCursor : Qt::ArrowCursor;
    return hit;
}

QString HomeRowItem::accessibleName() const {
    if (painted_) {
        // Made when asked (assistive technology, tests), not with every row.
        const HomeChatRowData& d = painted_->data();
        if (const auto* message = std::get_if<friends::DmPreviewMessage>(&d.preview))
            return d.name + u' ' + message->text;
        return d.name;
    }
    return accessible_;
}

std::vector<ui::ListItem::Part> HomeRowItem::parts() const {
    std::vector<Part> out;
    for (const HomeRowElement& e : elements()) out.push_back({e.key, e.rect, e.text});
    return out;
}

const std::vector<HomeRowElement>& HomeRowItem::elements() const {
    if (!drawn_ && width_ > 0) draw(pictureHovered_, picture_.isNull() ? 1.0 : picture_.devicePixelRatioF());
    return elements_;
}

const HomeRowElement* HomeRowItem::element(const QString& key) const {
    for (const HomeRowElement& e : elements()) {
        if (e.key == key) return &e;
    }
    return nullptr;
}

// ---- source

HomeChatsSource::HomeChatsSource(std::shared_ptr<friends::DmListModel> model, Make make)
    : model_(std::move(model)), make_(std::move(make)) {}

state::KeyedChanges<QString> HomeChatsSource::rowChangesOf(const state::KeyedChanges<QString>& changes) {
    state::KeyedChanges<QString> rows;
    rows.reset = changes.reset;
    rows.inserted.reserve(changes.inserted.size());
    for (const QString& id : changes.inserted) rows.inserted.push_back(rowKey(id));
    for (const QString& id : changes.removed) rows.removed.push_back(rowKey(id));
    for (const auto& [id, flags] : changes.updated) rows.updated.emplace_back(rowKey(id), flags);
    for (const QString& id : changes.moved) rows.moved.push_back(rowKey(id));
    return rows;
}

state::KeyedChanges<QString> HomeChatsSource::rowChanges(const state::KeyedChanges<QString>& changes) {
    state::KeyedChanges<QString> rows;
    rows.reset = changes.reset;
    if (changes.reset) {
        rowKeys_.clear();
        ids_.clear();
    }
    rows.inserted.reserve(changes.inserted.size());
    for (const QString& id : changes.inserted) rows.inserted.push_back(keyOf(id));
    for (const QString& id : changes.removed) {
        const auto it = rowKeys_.constFind(id);
        rows.removed.push_back(it == rowKeys_.constEnd() ? rowKey(id) : *it);
        if (it != rowKeys_.constEnd()) {
            ids_.remove(*it);
            rowKeys_.erase(it);
        }
    }
    for (const auto& [id, flags] : changes.updated) rows.updated.emplace_back(keyOf(id), flags);
    for (const QString& id : changes.moved) rows.moved.push_back(keyOf(id));
    return rows;
}

QString HomeChatsSource::keyOf(const QString& conversationId) const {
    auto it = rowKeys_.find(conversationId);
    if (it == rowKeys_.end()) {
        it = rowKeys_.insert(conversationId, rowKey(conversationId));
        ids_.insert(*it, conversationId);
    }
    return *it;
}

QString HomeChatsSource::idOf(const QString& key) const {
    const auto it = ids_.constFind(key);
    if (it != ids_.constEnd()) return *it;
    return conversationOf(key);
}

QString HomeChatsSource::rowKey(const QString& conversationId) {
    return kRowPrefix + conversationId;
}

QString HomeChatsSource::conversationOf(const QString& key) {
    return key.startsWith(kRowPrefix) ? key.mid(kRowPrefix.size()) : QString();
}

void HomeChatsSource::useModel(bool archiveOpen) {
    release();
    keyed_ = true;
    archiveOpen_ = archiveOpen;
    keys_.clear();
    recount();
}

void HomeChatsSource::useKeys(std::vector<QString> keys, std::size_t pinnedFrom, std::size_t pinnedTo) {
    release();
    keyed_ = false;
    keys_ = std::move(keys);
    pinnedFrom_ = pinnedFrom;
    pinnedTo_ = pinnedTo;
    archiveRow_ = false;
}

void HomeChatsSource::recount() {
    if (!keyed_) return;
    const auto& order = model_->active();
    const auto& store = model_->store();
    active_ = order.size();
    archived_ = model_->archived().size();
    std::size_t i = 0;
    while (i < active_ && store.at(order.at(i)).dm.user.system) ++i;
    system_ = i;
    while (i < active_ && store.at(order.at(i)).self) ++i;
    selfEnd_ = i;
    while (i < active_ && store.at(order.at(i)).dm.pinPosition.has_value()) ++i;
    pinnedFrom_ = system_;
    pinnedTo_ = system_ + (i - selfEnd_);
    archiveRow_ = archived_ > 0;
}

void HomeChatsSource::hold() {
    if (!keyed_ || held_) return;
    const std::size_t n = count();
    heldKeys_.clear();
    heldKeys_.reserve(n);
    heldAt_.clear();
    heldAt_.reserve(static_cast<qsizetype>(n));
    for (std::size_t i = 0; i < n; ++i) {
        heldKeys_.push_back(keyAt(i));
        heldAt_.insert(heldKeys_.back(), i);
    }
    held_ = true;
}

std::optional<std::vector<QString>> HomeChatsSource::holdAdding() {
    if (!held_) return std::nullopt;
    held_ = false;
    recount();
    std::vector<QString> now;
    now.reserve(count());
    for (std::size_t i = 0; i < count(); ++i) now.push_back(keyAt(i));
    held_ = true;
    const std::vector<QString> order = ui::heldOrder(heldKeys_, now);
    if (order.size() < heldKeys_.size() || !std::equal(heldKeys_.begin(), heldKeys_.end(), order.begin()))
        return std::nullopt;
    std::vector<QString> added(order.begin() + static_cast<std::ptrdiff_t>(heldKeys_.size()), order.end());
    for (const QString& key : added) {
        heldAt_.insert(key, heldKeys_.size());
        heldKeys_.push_back(key);
    }
    return added;
}

void HomeChatsSource::release() {
    held_ = false;
    heldKeys_.clear();
    heldAt_.clear();
}

std::size_t HomeChatsSource::count() const {
    if (held_) return heldKeys_.size();
    if (!keyed_) return keys_.size();
    return system_ + (active_ - selfEnd_) + (archiveRow_ ? 1 : 0) +
           (archiveRow_ && archiveOpen_ ? archived_ : 0);
}

QString HomeChatsSource::keyAt(std::size_t index) const {
    if (held_) return heldKeys_.at(index);
    if (!keyed_) return keys_.at(index);
    if (index < system_) return keyOf(model_->active().at(index));
    index -= system_;
    if (index < active_ - selfEnd_) return keyOf(model_->active().at(selfEnd_ + index));
    index -= active_ - selfEnd_;
    if (index == 0 && archiveRow_) return kArchiveKey;
    return keyOf(model_->archived().at(index - 1));
}

std::optional<std::size_t> HomeChatsSource::indexOf(const QString& key) const {
    if (held_) {
        const auto it = heldAt_.constFind(key);
        if (it == heldAt_.constEnd()) return std::nullopt;
        return *it;
    }
    if (!keyed_) {
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (keys_[i] == key) return i;
        }
        return std::nullopt;
    }
    const std::size_t head = system_ + (active_ - selfEnd_);
    if (key == kArchiveKey) {
        if (archiveRow_) return head;
        return std::nullopt;
    }
    const QString id = idOf(key);
    if (id.isEmpty()) return std::nullopt;
    if (const auto at = model_->active().indexOf(id)) {
        if (*at < system_) return at;
        if (*at < selfEnd_) return std::nullopt;
        return system_ + (*at - selfEnd_);
    }
    if (archiveRow_ && archiveOpen_) {
        if (const auto at = model_->archived().indexOf(id)) return head + 1 + *at;
    }
    return std::nullopt;
}

std::unique_ptr<ui::ListItem> HomeChatsSource::makeItem(const QString& key) {
    return make_(key);
}

QStringList HomeChatsSource::pinnedIds() const {
    QStringList ids;
    for (std::size_t i = pinnedFrom_; i < pinnedTo_; ++i) ids.append(idOf(keyAt(i)));
    return ids;
}

}  // namespace talemo::home
