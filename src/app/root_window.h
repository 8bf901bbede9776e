#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

namespace talemo::app {

// The program's main window: frameless (the application draws its own title bar), showing one root view:
// the session host once start-up has finished, or the start-up failure. Closed after a failed start-up,
// the program ends with a non-zero code (failed()).
class RootWindow : public QWidget {
public:
    RootWindow();

    // Makes `view` the window's content (the previous one is deleted).
    void setRootView(QWidget* view);
    QWidget* rootView() const { return view_; }

    // Shows the failure text with the log file's location in place of any content and shows the window.
    void showFailure(const QString& error, const std::optional<QString>& logFile, const QString& language);
    bool failed() const { return failed_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> view_;
    bool failed_ = false;
};

// The plain text shown for a failed start-up: the title, the error, and where the log file is.
QString startupFailureText(const QString& error, const std::optional<QString>& logFile,
                           const QString& language);

}  // namespace talemo::app
