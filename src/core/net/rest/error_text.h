#pragma once

#include <QString>
#include <exception>

namespace talemo::net {

// The text of a caught error for a log line: what() of a standard exception, "unknown error" otherwise.
QString errorText(const std::exception_ptr& error);

}  // namespace talemo::net
