#pragma once

// The platform notice over the desktop shell (the platformNoticeBanner slot): slim strips at the top for a
// live announcement and for a required update, or a cover over the whole shell while a forced update is
// required. The cover lies above every layer of its window (what was open closes when it comes). Its button
// asks the updater for the new version, follows the check and the download, and installs the update once it
// is ready; where the program cannot update itself it tells the user to update from where they installed the
// client. Either way they can still sign out and read the logs (the logs view shows under a strip instead of
// the cover), and nothing else under the cover takes keys or presses, nor lights up under the pointer.

#include <QPointer>
#include <QString>
#include <optional>

#include "shared/widgets/kit/screen.h"

namespace talemo::notice {

class PlatformNoticeBanner : public ui::Screen {
public:
    static constexpr int kMaxWidth = 640;
    static constexpr int kTop = 8;
    // The parent's property that holds the height of what stands at its top (the guest shell's strip): the
    // strips go that much lower.
    static constexpr const char* kTopInsetProperty = "noticeTopInset";
    // The banner's own property on its parent: the height its strips take at the parent's top (with their
    // margins), 0 while it shows none. The shell lays its columns out below it, so the strips cover no
    // control.
    static constexpr const char* kHeightProperty = "noticeHeight";
    // The stored text of the announcement the user last closed: it stays closed after a restart.
    static constexpr const char* kClosedKey = "platform_notice_closed";
    static constexpr int kCoverWidth = 420;

    explicit PlatformNoticeBanner(QWidget* parent);
    ~PlatformNoticeBanner() override;

    bool covering() const { return cover_ != nullptr; }

protected:
    void bind() override;
    void refresh() override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void clear();
    void place();
    // Sets the parent's kHeightProperty when it changes.
    void tellHeight(int height);
    QWidget* makeStrip(const QString& key, int icon, const QString& text, bool maintenance, bool closable,
                       std::function<void()> onClose);
    QWidget* makeCover(const QString& required, bool canUpdate);
    bool outsideCover(QObject* target) const;
    bool blocks(QObject* watched, QEvent* event);
    void focusCover();

    std::vector<QWidget*> strips_;
    // A child of the window, above its layers; owned by the banner.
    QPointer<QWidget> cover_;
    // What the user closed: the announcement's text (kept in the preferences), the update strip for the
    // banner's life.
    std::optional<QString> closedAnnouncement_;
    bool updateClosed_ = false;
};

// Registers the banner's shell slot.
void registerNoticeScreens();

}  // namespace talemo::notice
