#include "core/net/rest/error_text.h"

#include "core/state/error_text.h"

namespace talemo::net {

QString errorText(const std::exception_ptr& error) {
    return state::errorText(error);
}

}  // namespace talemo::net
