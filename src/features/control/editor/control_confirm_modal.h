#pragma once

// The confirmation the control screens and the machines' controls card ask before a destructive or
// irreversible step.

#include <QCoroTask>
#include <QString>
#include <optional>

#include "core/i18n/translator.h"

class QWidget;

namespace talemo::control {

// True when confirmed, false when cancelled, none when dismissed another way (callers take anything but
// true as a refusal). Texts from outside in `title` and `body` are shown as plain text.
QCoro::Task<std::optional<bool>> showControlConfirm(QWidget* context, i18n::Translator tr,
                                                    QString confirmLabel, QString title, QString body = {},
                                                    bool danger = false);

}  // namespace talemo::control
