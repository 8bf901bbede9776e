#pragma once

// The texts of a failed join.

#include <QString>
#include <exception>
#include <optional>

#include "core/i18n/translator.h"

namespace talemo::servers::dialogs {

QString inviteErrorText(const i18n::Translator& tr, const std::exception_ptr& failure);

}  // namespace talemo::servers::dialogs
