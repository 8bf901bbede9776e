// Placeholder until the Engine.IO/Socket.IO client lands: the socket never connects.
#include "core/net/socketio/socket_io_client.h"

#include <nlohmann/json.hpp>

namespace talemo::net::socketio {

class SocketIoSocket::Impl {
public:
    Json auth = Json::object();
};

SocketIoSocket::SocketIoSocket(Options, QObject* parent) : QObject(parent), impl_(std::make_unique<Impl>()) {}
SocketIoSocket::~SocketIoSocket() = default;
void SocketIoSocket::setAuth(const Json& auth) { impl_->auth = auth; }
const Json& SocketIoSocket::auth() const { return impl_->auth; }
void SocketIoSocket::connect() {}
void SocketIoSocket::disconnect() {}
void SocketIoSocket::dispose() {}
bool SocketIoSocket::connected() const { return false; }
bool SocketIoSocket::subscribed() const { return false; }
SocketIoSocket::ManagerState SocketIoSocket::managerState() const { return ManagerState::closed; }
QString SocketIoSocket::id() const { return {}; }
QString SocketIoSocket::transportName() const { return {}; }
SocketIoSocket::ListenerId SocketIoSocket::on(const QString&, Listener) { return 0; }
void SocketIoSocket::off(ListenerId) {}
SocketIoSocket::ListenerId SocketIoSocket::onManagerOpen(std::function<void()>) { return 0; }
void SocketIoSocket::offManagerOpen(ListenerId) {}
void SocketIoSocket::emit(const QString&, const Json&, AckCallback) {}

}  // namespace talemo::net::socketio
