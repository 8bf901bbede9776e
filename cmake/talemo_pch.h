// The heavy headers that most sources of a layer include, precompiled once per layer (TALEMO_PCH): the
// standard library, Qt Core, Gui and Widgets, QCoro and nlohmann JSON. Sources still include what they
// use; this only saves parsing the same headers in every translation unit.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QPainter>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <QCoroTask>

#include <nlohmann/json.hpp>
