#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace talemo::app {

// The root navigator (objectName "root"): the single route "/" named "root", whose page is the route's
// page, with pages and dialogs that screens open pushed above it. Each push, pop, remove and replace is
// told to its observers; the first is the logging observer.
class RootNavigator : public QWidget {
    Q_OBJECT

public:
    enum class Change { push, pop, remove, replace };
    using Observer = std::function<void(Change change, const QString& routeName)>;

    explicit RootNavigator(QWidget* parent = nullptr);

    // The route's page (owned by the navigator from now on).
    void setRoutePage(QWidget* page);
    QWidget* routePage() const { return routePage_; }
    // The route's name ("root").
    static QString routeName() { return QStringLiteral("root"); }
    // The route's path ("/").
    static QString routePath() { return QStringLiteral("/"); }

    // Pushes a page named `name` above the route; pop closes the top one.
    void push(QWidget* page, const QString& name);
    void pop();
    // Removes every pushed page, top first.
    void popAll();
    int depth() const { return static_cast<int>(pushed_.size()); }

    void addObserver(Observer observer);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void tell(Change change, const QString& name);

    struct Entry {
        QWidget* page;
        QString name;
    };
    QWidget* routePage_ = nullptr;
    std::vector<Entry> pushed_;
    std::vector<Observer> observers_;
};

// The navigator observer that writes a FINE record naming the route of each change ("?" without a name).
RootNavigator::Observer loggingNavigatorObserver();

}  // namespace talemo::app
