#pragma once

#include <QString>
#include <exception>

namespace talemo::state {

// The text of a caught exception: what() of a std::exception, "unknown error" for anything else.
QString errorText(const std::exception_ptr& error);

}  // namespace talemo::state
