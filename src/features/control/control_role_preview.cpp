// The role preview's rules and loader.
#include "features/control/control_role_preview.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "shared/error_texts/control_error_text.h"

namespace talemo::control {

const std::vector<QStringList>& controlRightGroups() {
    static const std::vector<QStringList> kGroups{
        {QStringLiteral("control_view"), QStringLiteral("control_feed"), QStringLiteral("control_console")},
        {QStringLiteral("control_run"), QStringLiteral("control_create"), QStringLiteral("control_edit")},
        {QStringLiteral("control_machine"), QStringLiteral("control_manage")},
    };
    return kGroups;
}

std::vector<contracts::RolePayload> previewRoleOrder(const json::List<contracts::RolePayload>& roles) {
    std::vector<contracts::RolePayload> out(roles.begin(), roles.end());
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a.isDefault != b.isDefault) return !a.isDefault;
        return a.position > b.position;
    });
    return out;
}

QStringList previewButtonNames(const contracts::ControlRolePreview& preview) {
    QStringList out;
    for (const auto& s : preview.scenarios)
        if (s.button && s.run) out.push_back(s.name);
    return out;
}

ControlRolePreviewLoader::ControlRolePreviewLoader(net::ControlCardOps ops, QString channelId)
    : ops_(std::move(ops)), channelId_(std::move(channelId)) {}

ControlRolePreviewLoader::~ControlRolePreviewLoader() {
    *alive_ = false;
}

void ControlRolePreviewLoader::notify() {
    if (changed) changed();
}

bool ControlRolePreviewLoader::wantsPick(const QString& roleId) const {
    if (roleId != view_.picked) return true;
    return !roleId.isEmpty() && view_.error.has_value() && !view_.loading;
}

QCoro::Task<> ControlRolePreviewLoader::pick(QString roleId) {
    const std::shared_ptr<bool> alive = alive_;
    const std::uint64_t number = ++request_;
    view_.picked = roleId;
    view_.preview.reset();
    view_.error.reset();
    view_.loading = !roleId.isEmpty();
    notify();
    if (roleId.isEmpty()) co_return;
    std::optional<contracts::ControlRolePreview> answer;
    std::exception_ptr failure;
    try {
        auto task = ops_.controlRolePreview(channelId_, roleId);
        answer = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive || number != request_) co_return;
    if (answer)
        view_.preview = std::move(answer);
    else
        view_.error = error_texts::controlErrorCode(failure);
    view_.loading = false;
    notify();
}

}  // namespace talemo::control
