/*
 * Maps class names to functions that return shared adapter and plug-in instances. Registration
 * stores such a function under the mutex; a lookup copies it out under the same mutex and calls it
 * after the release. The pointer handed back is the address of the factory's instance, so the
 * caller does not own it.
 */
#include "platform/channel/ChannelAdapter.h"

#include <map>
#include <mutex>

namespace platform {

namespace {
struct Entry {
    ChannelRegistry::ChannelFactory channel;
    ChannelRegistry::PluginFactory plugin;
};
std::mutex registryMutex;
// Built on first use and never destroyed, so static initialisers in other files can register in
// any order. Callers hold registryMutex.
std::map<std::string, Entry>& entries() {
    static auto* map = new std::map<std::string, Entry>();
    return *map;
}
} // namespace

void ChannelRegistry::registerChannel(const std::string& className, ChannelFactory sharedInstance) {
    std::lock_guard<std::mutex> lock(registryMutex);
    entries()[className].channel = std::move(sharedInstance);
}

void ChannelRegistry::registerPlugin(const std::string& className, PluginFactory sharedInstance) {
    std::lock_guard<std::mutex> lock(registryMutex);
    entries()[className].plugin = std::move(sharedInstance);
}

void ChannelRegistry::unregister(const std::string& className) {
    std::lock_guard<std::mutex> lock(registryMutex);
    entries().erase(className);
}

ChannelAdapter* ChannelRegistry::channel(const std::string& className) {
    ChannelFactory factory;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        auto it = entries().find(className);
        // A name registered just as a plug-in has an entry with an empty channel function, which
        // also gives null.
        if (it == entries().end() || !it->second.channel)
            return nullptr;
        factory = it->second.channel;
    }
    return &factory(); // outside the lock: the factory may build its instance
}

ChannelPlugin* ChannelRegistry::plugin(const std::string& className) {
    PluginFactory factory;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        auto it = entries().find(className);
        if (it == entries().end() || !it->second.plugin)
            return nullptr;
        factory = it->second.plugin;
    }
    return &factory();
}

} // namespace platform
