#pragma once

// The banner of a person's profile: two colours of one hue (the person's top colour role, else the accent
// for oneself, else the colour of the id) as a linear gradient at 120 degrees, the top corners rounded.

#include <QString>
#include <QWidget>
#include <optional>

namespace talemo::members {

class ProfileBanner : public QWidget {
public:
    ProfileBanner(int height, QWidget* parent);
    void setLook(std::optional<QString> roleColor, bool self, QString id);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<QString> roleColor_;
    bool self_ = false;
    QString id_;
};

}  // namespace talemo::members
