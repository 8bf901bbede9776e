#include "app/root_navigator.h"

#include "core/logging/app_logger.h"

namespace talemo::app {

RootNavigator::RootNavigator(QWidget* parent) : QWidget(parent) {
    setObjectName(routeName());
    addObserver(loggingNavigatorObserver());
}

void RootNavigator::setRoutePage(QWidget* page) {
    delete routePage_;
    routePage_ = page;
    if (!page) return;
    page->setParent(this);
    page->setGeometry(rect());
    page->lower();
    page->show();
}

void RootNavigator::push(QWidget* page, const QString& name) {
    page->setParent(this);
    page->setGeometry(rect());
    page->raise();
    page->show();
    pushed_.push_back(Entry{page, name});
    tell(Change::push, name);
}

void RootNavigator::pop() {
    if (pushed_.empty()) return;
    const Entry top = pushed_.back();
    pushed_.pop_back();
    top.page->deleteLater();
    top.page->hide();
    tell(Change::pop, top.name);
}

void RootNavigator::popAll() {
    while (!pushed_.empty()) pop();
}

void RootNavigator::addObserver(Observer observer) {
    observers_.push_back(std::move(observer));
}

void RootNavigator::resizeEvent(QResizeEvent*) {
    if (routePage_) routePage_->setGeometry(rect());
    for (const Entry& entry : pushed_) entry.page->setGeometry(rect());
}

void RootNavigator::tell(Change change, const QString& name) {
    const auto observers = observers_;  // an observer may add another
    for (const auto& observer : observers) observer(change, name);
}

RootNavigator::Observer loggingNavigatorObserver() {
    return [](RootNavigator::Change change, const QString& routeName) {
        static const char* const words[] = {"push", "pop", "remove", "replace"};
        logging::AppLogger::root().fine(QStringLiteral("navigator ") +
                                        QString::fromLatin1(words[static_cast<int>(change)]) + u' ' +
                                        (routeName.isEmpty() ? QStringLiteral("?") : routeName));
    };
}

}  // namespace talemo::app
