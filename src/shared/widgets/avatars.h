#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/state/plug.h"

namespace talemo::ui {

class AvatarMotion;
class VisualMargin;
struct Tokens;

// Where avatar pictures come from: the host wires it to the media cache (which decodes off the UI thread).
// `done` may run later or never; the avatar ignores an answer that arrives after it changed or went away.
// A null image as the answer means the picture cannot be loaded, and the avatar shows its letters.
// Set by the host (none until then); server icons load their pictures through it too.
extern state::Plug<void(const QString& url, int pixels, std::function<void(QImage)> done)>
    avatarPictureLoader;

// The picture of an avatar painted inside another widget (rows of painted lists, which have no widget per
// avatar): the picture of `url` at `pixels` from a cache shared by every painted avatar, or a null image
// while it loads or when it failed (the caller paints the letters). The loader is asked once per picture
// and `requester` repainted when it arrives.
// An animated picture gives its frame of the moment while avatars may move (the settings' flag), and
// `requester` is repainted on a shared tick while it keeps painting it.
QImage paintedAvatarPicture(const QString& url, int pixels, QWidget* requester);
// The still picture alone (its first frame), as above.
QImage paintedStillPicture(const QString& url, int pixels, QWidget* requester);
// Drops the decoded pictures of painted avatars (a cleared media cache): each is asked for again when next
// painted. Pictures still loading stay.
void clearPaintedAvatarPictures();

struct AvatarSpec {
    QString imageUrl;  // empty: letters only
    QString name;
    QString userId;  // picks the colours; empty: neutral colours
    qreal size = 32;
    std::optional<qreal> radius;  // none: a circle
    QString status;               // "online", "idle", "dnd" show a dot
    bool speaking = false;
    std::optional<int> letters;  // none: 2 above 30, else 1
    std::optional<qreal> dotSize;
    std::optional<QColor> dotBorderColor;  // none: the scheme's background
    qreal dotBorderWidth = 2;
    bool deleted = false;
};

// A person's picture or letters on a colour from the id, with a presence dot and a speaking ring painted
// outside the box (through a visual margin). The signed-in user's own avatar (the env's self id) shows one
// letter on the accent.
class Avatar : public QWidget {
public:
    explicit Avatar(AvatarSpec look, QWidget* parent = nullptr);
    ~Avatar() override;
    void setSpec(AvatarSpec look);
    const AvatarSpec& look() const { return look_; }

    // The letters of a name: the first `letters` user-perceived characters that are not blank, or "?".
    static QString fallbackText(const QString& name, int letters);
    // The name whose letters stand for a person on every screen: the display name when it is not blank,
    // else the user name. Screens pass it as `name`, so one person shows the same letters everywhere.
    static QString letterName(const QString& displayName, const QString& username);
    static qreal defaultDotSize(qreal size);
    static qreal desktopDotSize(qreal size);
    // What the avatar shows now (for tests and the review): the letters, or empty for a picture or while
    // the picture loads.
    QString shownLetters() const;
    std::pair<QColor, QColor> shownColours() const;  // fill, letters
    std::optional<QColor> dotColour() const;
    bool hasPicture() const { return !picture_.isNull(); }
    // An animated picture whose frames are playing now (and the frame shown).
    bool animating() const;
    int animationFrame() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool isSelf() const;
    bool awaitsPicture() const;
    int letterCount() const;
    void loadPicture();
    void paintOutside(QPainter& p, const QRectF& box) const;
    void paintDot(QPainter& p, const QRectF& box) const;
    void keyDot();

    AvatarSpec look_;
    QImage picture_;
    bool pictureFailed_ = false;  // the loader answered with no picture: the letters stand in
    int generation_ = 0;
    QPointer<VisualMargin> outside_;
    QPointer<VisualMargin> dot_;  // keyed "avatar-status-dot" while it shows a dot
    AvatarMotion* motion_ = nullptr;
};

// An avatar painted straight into a painted list's row: `picture` when it is not null (from
// `paintedAvatarPicture`), else the letters on their fill (or the deleted mark); then the presence dot, as
// the Avatar widget and its outside draw them. `self`: the signed-in user's own look.
void paintLetterAvatar(QPainter& p, const QRectF& box, const AvatarSpec& look, const Tokens& tokens,
                       bool self = false, const QImage& picture = QImage());

// Letters centred on a fill: upper-cased, weight 600, 0.42 of the size for one character, else 0.34 with
// a letter spacing of 1 % of the font size.
void paintAvatarInitials(QPainter& p, const QRectF& box, const QString& text, const QColor& background,
                         const QColor& foreground);

// A circle with the loudspeaker glyph, bordered in the cut-out colour.
void paintVoiceCornerBadge(QPainter& p, const QRectF& box, const QColor& cutout, qreal borderWidth,
                           qreal glyphSize, const QColor& fill, const QColor& glyph);

// An avatar whose presence dot gives way to the loudspeaker badge while the user is in a voice channel
// (desktop sizes 38, 40, 44 and 88); other sizes keep the presence dot.
class VoiceCornerAvatar : public Avatar {
public:
    struct Spec {
        qreal size = 40;
        QColor cutoutColor;
        bool inVoice = false;
        QString imageUrl, name, userId, status;
        bool deleted = false;
    };
    explicit VoiceCornerAvatar(Spec look, QWidget* parent = nullptr);
    ~VoiceCornerAvatar() override;
    const Avatar* avatar() const { return this; }
    bool showsBadge() const;

private:
    static AvatarSpec avatarSpec(const Spec& look);
    QPointer<VisualMargin> badge_;
};

// The small "bot" label beside a name.
class BotTag : public QWidget {
public:
    explicit BotTag(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace talemo::ui
