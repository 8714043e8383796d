/*
 * Reduces the platform's reachability flags to the three status values and passes changes of value
 * to one callback. The constructor reads the flags once for a first status and then subscribes;
 * later notifications go through onFlags(), which drops those that leave the status as it was.
 * NetworkStateListener owns an instance but reads and registers through the process-wide pointer,
 * so it talks to whichever instance registered itself last.
 */
#include "engine/services/network/NetworkReachability.h"

#include "engine/runtime/base/Logger.h"
#include "platform/net/Reachability.h"

namespace nimbo {

namespace {
NetworkReachability* gInstance = nullptr;
}

NetworkReachability::NetworkReachability() : reachability_(platform::Reachability::forInternet()) {
    uint32_t flags = 0;
    status_ = reachability_->getFlags(flags) ? statusFromFlags(flags) : 0;
    reachability_->startNotifier([this](uint32_t newFlags) { onFlags(newFlags); });
    gInstance = this;
}

NetworkReachability::~NetworkReachability() {
    reachability_->stopNotifier();
    // An older instance destroyed after a newer one was made must leave the newer one's
    // registration alone.
    if (gInstance == this)
        gInstance = nullptr;
}

NetworkReachability* NetworkReachability::instance() {
    return gInstance;
}

std::string NetworkReachability::flagText(uint32_t f) {
    auto c = [f](uint32_t bit, char letter) { return (f & bit) ? letter : '-'; };
    std::string text = "Reachability Flag Status: ";
    text += c(platform::kReachabilityIsWWAN, 'W');
    text += c(platform::kReachabilityReachable, 'R');
    text += ' ';
    text += c(platform::kReachabilityTransientConnection, 't');
    text += c(platform::kReachabilityConnectionRequired, 'c');
    text += c(platform::kReachabilityConnectionOnTraffic, 'C');
    text += c(platform::kReachabilityInterventionRequired, 'i');
    text += c(platform::kReachabilityConnectionOnDemand, 'D');
    text += c(platform::kReachabilityIsLocalAddress, 'l');
    text += c(platform::kReachabilityIsDirect, 'd');
    return text;
}

int NetworkReachability::statusFromFlags(uint32_t flags) {
    Logger::log(LOG_DEBUG, "%s", flagText(flags).c_str());
    if (!(flags & platform::kReachabilityReachable))
        return 0;
    // Tested before the connection-required bits, so a cellular route gives 1 even while its
    // connection has yet to be set up.
    if (flags & platform::kReachabilityIsWWAN)
        return 1;
    // A connection still to be set up counts only if traffic or demand can raise it without the
    // user: reachable with connection-required alone gives 0, on-demand added gives 2,
    // intervention-required on top gives 0 again.
    if ((flags & platform::kReachabilityConnectionRequired) &&
        ((flags & platform::kReachabilityInterventionRequired) ||
         !(flags & (platform::kReachabilityConnectionOnTraffic | platform::kReachabilityConnectionOnDemand))))
        return 0;
    return 2;
}

void NetworkReachability::onFlags(uint32_t flags) {
    int status = statusFromFlags(flags);
    if (status == status_)
        return;
    status_ = status;
    if (callback_)
        callback_(status);
}

NetworkStateListener::NetworkStateListener() : reachability_(std::make_shared<NetworkReachability>()) {}

int NetworkStateListener::getStatus() const {
    NetworkReachability* r = NetworkReachability::instance();
    return r ? r->status() : 0;
}

void NetworkStateListener::setStatusChangeCallback(NetworkReachability::ChangeCallback callback) {
    if (NetworkReachability* r = NetworkReachability::instance())
        r->setChangeCallback(std::move(callback));
}

} // namespace nimbo
