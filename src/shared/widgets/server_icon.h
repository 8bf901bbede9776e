#pragma once

// A server's identity tile: its picture (loaded through the avatar picture loader, which the host wires to
// the media cache) or, without one or while it fails, the first letter of its name on the colours of its id.

#include <QImage>
#include <QString>
#include <QWidget>

class QPainter;

namespace talemo::ui {

class AvatarMotion;

struct ServerIconSpec {
    QString serverId;  // picks the colours of the letter tile
    QString name;
    QString imageUrl;  // the media address of the server's icon; empty: the letter tile
    qreal size = 48;
    qreal radius = 16;
    qreal fontSize = 19;
    int fontWeight = 600;
    bool operator==(const ServerIconSpec&) const = default;
};

class ServerIcon : public QWidget {
public:
    explicit ServerIcon(ServerIconSpec spec, QWidget* parent = nullptr);
    void setSpec(ServerIconSpec spec);
    const ServerIconSpec& spec() const { return spec_; }
    void setRadius(qreal radius);
    void setOpacity(qreal opacity);

    // The letter of a name: its first user-perceived character after blanks, upper-cased; "?" for a blank
    // name.
    static QString letterOf(const QString& name);
    // What the tile shows now (for tests and the review): the letter, or empty for a picture.
    QString shownLetter() const;
    bool hasPicture() const;
    // An animated picture whose frames are playing now (and the frame shown).
    bool animating() const;
    int animationFrame() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ServerIconSpec spec_;
    qreal opacity_ = 1;
    AvatarMotion* motion_ = nullptr;
};

// Paints a server tile into `box` (the description's size is ignored; its radius and font size are
// used), for tiles painted inside another widget (folder previews, tab bars). A picture not loaded yet is
// asked for and `requester` repainted when it arrives.
void paintServerIcon(QPainter& p, const QRectF& box, const ServerIconSpec& spec, QWidget* requester);

}  // namespace talemo::ui
