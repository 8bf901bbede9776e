#pragma once

// What lets the phone viewer fly a picture out of its chat bubble and back: every bubble's media is a
// `MediaFlightSource` registered under a tag (the attachment's id, else its url) in the account's
// `MediaFlightRegistry`, which tells the viewer where on screen a tag is shown, and hides the bubble's
// media, keeping its place, while the viewer shows the same tag (`airborne`).

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/state/provider.h"

namespace talemo::chat {

class MediaFlightRegistry : public QObject {
    Q_OBJECT
public:
    struct Found {
        QRectF rect;  // global
        double radius = 0;
        bool operator==(const Found&) const = default;
    };
    // The newest registered view of `tag` that is shown, laid out and overlaps a screen of `screen` size.
    std::optional<Found> find(const QString& tag, QSize screen) const;
    void add(const QString& tag, QWidget* view);
    void remove(const QString& tag, QWidget* view);
    // A painted list's tiles have no widget of their own: the list's finder gives a tag's global
    // rectangle and radius among the tiles it shows now. Kept while `owner` lives; one per owner.
    using Finder = std::function<std::optional<Found>(const QString& tag)>;
    void addFinder(QWidget* owner, Finder finder);
    bool hasFinder(const QWidget* owner) const;
    bool has(const QString& tag) const { return sources_.count(tag) > 0; }

    const std::optional<QString>& airborne() const { return airborne_; }
    void setAirborne(std::optional<QString> tag);

Q_SIGNALS:
    void airborneChanged();

private:
    std::map<QString, std::vector<QPointer<QWidget>>> sources_;
    std::vector<std::pair<QPointer<QWidget>, Finder>> finders_;
    std::optional<QString> airborne_;
};

// The account's registry, kept for the container's life.
extern const state::Provider<std::shared_ptr<MediaFlightRegistry>> mediaFlightRegistryProvider;

// A bubble's media under its tag: registered while it exists, its child hidden (its place kept) while the
// registry's airborne tag is its own.
class MediaFlightSource : public QWidget {
public:
    MediaFlightSource(std::shared_ptr<MediaFlightRegistry> registry, QString tag, double radius,
                      QWidget* child, QWidget* parent = nullptr);
    ~MediaFlightSource() override;
    void setTag(const QString& tag);
    const QString& tag() const { return tag_; }
    double radius() const { return radius_; }
    QWidget* child() const { return child_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();

    std::weak_ptr<MediaFlightRegistry> registry_;
    QString tag_;
    double radius_;
    QPointer<QWidget> child_;
};

}  // namespace talemo::chat
