#pragma once

// The pieces the phone voice channel page builds its layouts from: painted boxes that place their
// children, the scroll column, the dark pills and dots over video, the participants' cards and tiles, the
// voice buttons and their row or rail, the join and leave rows, and the landscape tile block and rail.
// Only the page's own sources use them.

#include <QColor>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QString>
#include <QWheelEvent>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/state/clock.h"
#include "features/calls/channel/mobile_voice_channel_build.h"
#include "features/calls/channel/mobile_voice_channel_screen.h"
#include "features/calls/phone_voice_layout.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::i18n {
class Translator;
}
namespace talemo::state {
class ProviderContainer;
}
namespace talemo::ui {
class ChromeButton;
}
namespace talemo::voice {
class VoiceController;
}

namespace talemo::calls {

namespace phone_voice {

using contracts::VoiceParticipant;

inline constexpr int kChromeHideMs = 3000;
inline constexpr int kFadeMs = 150;
inline constexpr int kLongPressMs = 500;
inline constexpr int kGap = 8;
inline constexpr int kTileRadius = 20;
inline const QColor kWhite(0xF2, 0xF3, 0xF5);

// A painted box with an optional tap and long press, which places its children at every resize.
class PhoneVoiceBox : public QWidget {
public:
    explicit PhoneVoiceBox(QWidget* parent = nullptr) : QWidget(parent) {}
    std::function<void(QPainter&, const QRectF&)> paint;
    std::function<void()> onTap;
    std::function<void(QPoint)> onLongPress;
    std::function<void(QSize)> place;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!paint) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paint(p, QRectF(rect()));
    }
    void resizeEvent(QResizeEvent*) override {
        if (place) place(size());
    }
    void showEvent(QShowEvent*) override {
        if (place) place(size());
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (!onTap && !onLongPress) {
            e->ignore();
            return;
        }
        e->accept();
        longFired_ = false;
        if (onLongPress) {
            pressAt_ = e->globalPosition().toPoint();
            longTimer_ = ui::kitClock().createTimer([this, alive = std::weak_ptr<bool>(alive_)] {
                if (alive.expired() || !onLongPress) return;
                longFired_ = true;
                onLongPress(pressAt_);
            });
            longTimer_->start(std::chrono::milliseconds(kLongPressMs));
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!onTap && !onLongPress) {
            e->ignore();
            return;
        }
        e->accept();
        if (longTimer_) longTimer_->stop();
        if (!longFired_ && onTap && rect().contains(e->position().toPoint())) onTap();
    }

private:
    std::unique_ptr<state::ClockTimer> longTimer_;
    bool longFired_ = false;
    QPoint pressAt_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

using Box = PhoneVoiceBox;

// A widget that asks for a new height at each width (a column of manually placed children).
class Column : public QWidget {
public:
    explicit Column(QWidget* parent = nullptr) : QWidget(parent) {}
    std::function<int(int width)> place;
    int placed(int width) { return place ? place(width) : 0; }
};

// A scroll area whose content is a Column as wide as the viewport, centred when it is shorter.
class ScrollColumn : public QScrollArea {
public:
    ScrollColumn(Column* content, bool centre, QWidget* parent) : QScrollArea(parent), content_(content) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(false);
        // Transparent by its palette: a style sheet here would style every tile below it, at a cost per tile.
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        QPalette clear = palette();
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base})
            clear.setColor(role, Qt::transparent);
        setPalette(clear);
        viewport()->setPalette(clear);
        setWidget(content);
        centre_ = centre;
    }
    // A phone list shows no bar; the wheel and drags scroll it only when it may scroll.
    void setScrolls(bool scrolls) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scrolls_ = scrolls;
    }

    // Places the content again at the same width (its tiles changed).
    void relayout() {
        const int w = viewport()->width();
        const int h = content_->placed(w);
        const int vh = viewport()->height();
        if (centre_ && h < vh) {
            content_->setFixedSize(w, vh);
            const int shift = (vh - h) / 2;
            for (QWidget* child : content_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                child->move(child->x(), child->y() + shift);
        } else {
            content_->setFixedSize(w, h);
        }
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QScrollArea::resizeEvent(e);
        relayout();
    }

    void wheelEvent(QWheelEvent* e) override {
        if (scrolls_)
            QScrollArea::wheelEvent(e);
        else
            e->ignore();
    }

private:
    Column* content_;
    bool centre_ = false;
    bool scrolls_ = true;
};

// A dark translucent pill over video: its row of children.
class ScrimPill : public QWidget {
public:
    ScrimPill(const QString& key, int height, QWidget* parent, QColor fill = QColor(0, 0, 0, 140),
              std::optional<QColor> border = std::nullopt)
        : QWidget(parent), fill_(fill), border_(border) {
        setObjectName(key);
        setMinimumHeight(height);
        row_ = new QHBoxLayout(this);
        row_->setContentsMargins(10, 0, 12, 0);
        row_->setSpacing(7);
    }
    void add(QWidget* w) { row_->addWidget(w, 0, Qt::AlignVCenter); }
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(border_ ? QPen(*border_, 1) : QPen(Qt::NoPen));
        p.setBrush(fill_);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (onTap)
            e->accept();
        else
            e->ignore();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!onTap) {
            e->ignore();
            return;
        }
        e->accept();
        if (rect().contains(e->position().toPoint())) onTap();
    }

private:
    QHBoxLayout* row_;
    QColor fill_;
    std::optional<QColor> border_;
};

// A small dot (the live mark), optionally ringed.
class Dot : public QWidget {
public:
    Dot(int size, QColor colour, QWidget* parent, std::optional<QColor> ring = std::nullopt,
        qreal ringWidth = 2)
        : QWidget(parent), colour_(colour), ring_(ring), ringWidth_(ringWidth) {
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(ring_ ? QPen(*ring_, ringWidth_) : QPen(Qt::NoPen));
        p.setBrush(colour_);
        const qreal in = ring_ ? ringWidth_ / 2 : 0;
        p.drawEllipse(QRectF(rect()).adjusted(in, in, -in, -in));
    }

private:
    QColor colour_;
    std::optional<QColor> ring_;
    qreal ringWidth_;
};

// The landscape tile block: tiles flowing in centred runs, sized to the body at every resize.
class TileBlock : public QWidget {
public:
    using Make = std::function<QWidget*(int index, int w, int h, QWidget* parent)>;
    TileBlock(int count, Make make, QWidget* join, QWidget* empty, QWidget* parent)
        : QWidget(parent), count_(count), make_(std::move(make)), join_(join), empty_(empty) {
        setObjectName(QStringLiteral("voice-tile-block"));
        if (join_) join_->setParent(this);
        if (empty_) empty_->setParent(this);
    }
    const PhoneTileBlock& block() const { return block_; }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int joinH = join_ ? 16 + 48 : 0;
        const PhoneTileBlock b = phoneTileBlock(width(), height() - joinH, count_);
        if (!(b == block_) || tiles_.size() != std::size_t(count_)) {
            block_ = b;
            for (QWidget* w : tiles_) w->hide();
            tiles_.clear();
            for (int i = 0; i < count_; ++i) {
                QWidget* w = make_(i, b.tileWidth, b.tileHeight, this);
                w->show();
                tiles_.push_back(w);
            }
        }
        const int blockW = int(b.blockWidth);
        const int rowsH = count_ > 0 ? b.rows * b.tileHeight + (b.rows - 1) * kGap : 24;
        const int totalH = rowsH + joinH;
        const int top = std::max(2, (height() - totalH) / 2);
        const int left = (width() - blockW) / 2;
        for (int i = 0; i < count_; ++i) {
            const int row = i / b.columns, col = i % b.columns;
            const int inRow = std::min(b.columns, count_ - row * b.columns);
            const int rowW = inRow * b.tileWidth + (inRow - 1) * kGap;
            const int x = (width() - rowW) / 2 + col * (b.tileWidth + kGap);
            tiles_[std::size_t(i)]->move(x, top + row * (b.tileHeight + kGap));
        }
        if (empty_) empty_->setGeometry(left, top, blockW, 24);
        if (join_) join_->setGeometry(left, top + rowsH + 16, std::max(blockW, 200), 48);
    }

private:
    int count_;
    Make make_;
    QWidget* join_;
    QWidget* empty_;
    PhoneTileBlock block_{.columns = 0};
    std::vector<QWidget*> tiles_;
};

// The landscape rail: the voice buttons in rail mode, folded to fit its height.
class Rail : public QWidget {
public:
    using Make = std::function<QWidget*(RailLayout layout, QWidget* parent)>;
    Rail(bool away, Make make, QWidget* parent) : QWidget(parent), away_(away), make_(std::move(make)) {
        setObjectName(QStringLiteral("voice-rail"));
        setFixedWidth(100);
    }
    const RailLayout& layoutNow() const { return layout_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ui::tint(ui::tokensOf(this).surface, 0.6));
        p.setPen(QPen(ui::tokensOf(this).divider, 1));
        p.drawLine(QPointF(0.5, 0), QPointF(0.5, height()));
    }
    void resizeEvent(QResizeEvent*) override {
        const RailLayout next = phoneRailLayout(away_, height());
        if (!content_ || !(next == layout_)) {
            layout_ = next;
            delete content_;
            content_ = make_(next, this);
            content_->show();
        }
        content_->adjustSize();
        content_->move((width() - content_->width()) / 2, (height() - content_->height()) / 2);
    }

private:
    bool away_;
    Make make_;
    RailLayout layout_;
    QWidget* content_ = nullptr;
};

// ---- the button row

struct ButtonLook {
    bool accent = false, afk = false, danger = false, liveDot = false, rail = false;
};

voice::VoiceController& controllerOf(state::ProviderContainer& graph);
void startPhoneShare(state::ProviderContainer& graph, const i18n::Translator& tr);
void toggleShare(state::ProviderContainer& graph, const i18n::Translator& tr, bool sharing);
// The page's round or stadium button, its icon keyed after it ("<key>-icon").
ui::ChromeButton* roundButton(QWidget* parent, const QString& key, ui::AppIconName icon, int width,
                              int height, int iconSize, QColor fill, QColor ink, std::function<void()> onTap,
                              const QString& label = {}, std::optional<QColor> border = std::nullopt);
// The running time since `startedAt` (an ISO time) behind a label: "label · 01:05", or the time alone for
// an empty label; the label alone without a readable time.
QWidget* timerText(const std::optional<QString>& startedAt, const QString& label, ui::TextStyle style,
                   QWidget* parent);
// The avatar of a participant, in a ring that shows while speaking.
QWidget* avatarOf(const MobileVoiceChannelScreen::Build& b, const VoiceParticipant& p, int size,
                  QWidget* parent);
// The name on a card: the name (and " · you" for the user), then the host's crown and the away chip.
QWidget* cardName(const MobileVoiceChannelScreen::Build& b, const VoiceParticipant& p, qreal size,
                  QWidget* parent);
// The state line: the voice state mark with its text, or an empty line 14 high.
QWidget* stateLine(const MobileVoiceChannelScreen::Build& b, const VoiceParticipant& p, QWidget* parent);
// The long press of a participant's card or tile: the voice participant menu at the press.
std::function<void(QPoint)> participantMenu(MobileVoiceChannelScreen* screen,
                                            const servers::DisplayNames& names, const VoiceParticipant& p);
// The card shell: at least 68 high, corners 20, the surface, the accent ring while speaking.
Box* cardShell(bool speaking, QWidget* parent, int radius = 20);
QWidget* compactPersonCard(MobileVoiceChannelScreen* screen, const MobileVoiceChannelScreen::Build& b,
                           const VoiceParticipant& p, QWidget* parent);
QWidget* personOverviewCard(MobileVoiceChannelScreen* screen, const MobileVoiceChannelScreen::Build& b,
                            const VoiceParticipant& p, QWidget* parent);
QWidget* ownStreamCard(MobileVoiceChannelScreen* screen, const MobileVoiceChannelScreen::Build& b,
                       const VoiceParticipant& p, QWidget* parent);
ui::ChromeButton* inviteCard(std::function<void()> invite, const i18n::Translator& tr, QWidget* parent);
QWidget* inviteRow(std::function<void()> invite, const i18n::Translator& tr, QWidget* parent);
QWidget* hiddenInside(int headcount, const i18n::Translator& tr, QWidget* parent);
QWidget* voiceButton(QWidget* parent, const QString& key, ui::AppIconName icon, const QString& label,
                     std::function<void()> onTap, ButtonLook look, int size, bool labels,
                     std::optional<QString> accessible = std::nullopt);
// The row (or, in rail mode, the column) of the voice buttons.
QWidget* buttonRow(MobileVoiceChannelScreen* screen, const MobileVoiceChannelScreen::Build& b, int size,
                   bool labels, bool rail, int gap, RailFold fold, std::function<void()> menu,
                   QWidget* parent);
QWidget* leaveRow(state::ProviderContainer* graph, const QString& text, QWidget* parent);
QWidget* joinButton(const QString& text, std::function<void()> onJoin, QWidget* parent);
// The phone header's chat button with its mark.
QWidget* chatButton(const MobileVoiceChannelScreen::Build& b, std::function<void()> onTap, QWidget* parent);
// The video tile of the landscape block and of the portrait overview's streams and cameras.
QWidget* videoTile(MobileVoiceChannelScreen* screen, const MobileVoiceChannelScreen::Build& b,
                   const VoiceParticipant& p, int width, int height, bool stageAction, QWidget* parent);
// The page of the portrait and landscape layouts, on a faint vertical gradient of the scheme.
Box* gradientPage(const QString& key, QWidget* parent);

}  // namespace phone_voice
}  // namespace talemo::calls
