#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "core/contracts/profile.gen.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::accounts {

// How a user's links are shown: icon marks on profile cards and the full profile, full rows in the
// direct-chat profile panel, taller rows without side inset in the phone person sheet.
enum class ProfileLinksLook { icons, rows, touchRows };

// The wire name of a service ("steam", ..., "site").
QString serviceName(contracts::ProfileLinkService service);
// The service's mark (a globe for a site).
ui::AppIconName serviceIcon(contracts::ProfileLinkService service);

// A user's profile links, from the cached profile of the window's account graph. Shows nothing (a
// zero-size box, and `section` is not called) while there is no profile, after a failed fetch without an
// earlier value, and when the profile has no links; during a refetch the previous links stay.
class ProfileLinks : public ui::Screen {
public:
    // Wraps the group of links (key "profile-links") in the caller's section frame: called with the
    // translated label "profile.links", the group and the number of links. None: the group as it is.
    using Section = std::function<QWidget*(const QString& label, QWidget* group, int count)>;

    // Made inside its window (its parent there), like every screen.
    ProfileLinks(QString userId, Section section, ProfileLinksLook look, QWidget* parent);

    // The links shown now (empty when nothing is shown).
    const std::vector<contracts::ProfileLinkPayload>& shown() const { return shown_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void refresh() override;

private:
    QWidget* buildGroup();

    QString userId_;
    Section section_;
    ProfileLinksLook look_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    std::vector<contracts::ProfileLinkPayload> shown_;
};

}  // namespace talemo::accounts
