#include "app/root_window.h"

#include <QLabel>
#include <QResizeEvent>
#include <exception>

#include "core/i18n/translator.h"

namespace talemo::app {

RootWindow::RootWindow() {
    setObjectName(QStringLiteral("RootWindow"));
    setWindowFlag(Qt::FramelessWindowHint);
}

void RootWindow::setRootView(QWidget* view) {
    delete view_;
    view_ = view;
    if (!view) return;
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
}

void RootWindow::resizeEvent(QResizeEvent*) {
    if (view_) view_->setGeometry(rect());
}

QString startupFailureText(const QString& error, const std::optional<QString>& logFile,
                           const QString& language) {
    // The tables are built into the program; should they be unreadable, the texts fall back to the keys.
    std::shared_ptr<const i18n::I18nData> tables;
    try {
        tables = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    } catch (const std::exception&) {
    }
    const i18n::Translator tr(tables, language);
    const QString body = logFile ? tr.t("startup.failed.body", {{QStringLiteral("path"), *logFile}})
                                 : tr.t("startup.failed.noLog");
    return tr.t("startup.failed.title") + QStringLiteral("\n\n") + error + QStringLiteral("\n\n") + body;
}

void RootWindow::showFailure(const QString& error, const std::optional<QString>& logFile,
                             const QString& language) {
    failed_ = true;
    setWindowFlag(Qt::FramelessWindowHint, false);  // the failure view draws no title bar of its own
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("startup-failure"));
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    label->setMargin(32);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(startupFailureText(error, logFile, language));
    setRootView(label);
    if (size().isEmpty() || !testAttribute(Qt::WA_Resized)) resize(720, 360);
    show();
    raise();
    activateWindow();
}

}  // namespace talemo::app
