#pragma once

#include <QApplication>

namespace talemo::state {

// The process's Qt application. No exception reaches the event loop: notify catches and logs it.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace talemo::state
