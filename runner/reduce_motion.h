#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QDBusVariant;

namespace talemo::runner {

// The desktop's reduce-motion choice, read from the settings portal of the session bus (the Settings
// interface of org.freedesktop.portal.Desktop): "reduced-motion" of "org.freedesktop.appearance" (1: reduce
// motion), else GNOME's "enable-animations" of "org.gnome.desktop.interface" (false: reduce motion). Without
// a portal, or when it has neither key, motion is not reduced. Changes arrive through the portal's
// SettingChanged signal. The first read is asynchronous and bounded: the UI thread never waits for the bus.
class ReduceMotion : public QObject {
    Q_OBJECT
public:
    explicit ReduceMotion(QObject* parent = nullptr);
    ~ReduceMotion() override;

    bool reduce() const;
    // `handler` gets the value once the first read has ended (at once when it has).
    void whenRead(std::function<void(bool)> handler);
    // Called with the new value at each change after the first read.
    void setListener(std::function<void(bool)> listener) { listener_ = std::move(listener); }

private Q_SLOTS:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void store(const QString& group, const QString& key, const QVariant& value);
    void finishRead();

    std::optional<unsigned> reducedMotion_;  // org.freedesktop.appearance
    std::optional<bool> animationsEnabled_;  // org.gnome.desktop.interface
    bool read_ = false;
    std::vector<std::function<void(bool)>> waiters_;
    std::function<void(bool)> listener_;
};

}  // namespace talemo::runner
