/*
 * Gives each asking thread a number from a shared counter and keeps it in a pthread slot, whose
 * destructor reports the thread's end.
 */
#include "engine/runtime/base/ThreadUtil.h"

#include "engine/runtime/base/Logger.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <pthread.h>

namespace nimbo {

namespace {

pthread_once_t g_once = PTHREAD_ONCE_INIT;
pthread_key_t g_key;
std::atomic<int> g_counter{0};

void threadEnded(void* value) {
    // The slot is already cleared here, so calling currentThreadNumber() would hand out a new
    // number.
    int number = static_cast<int>(reinterpret_cast<intptr_t>(value));
    Logger::writeToConsole(number, "NimboNative", "thread_destroyed");
}

void makeKey() {
    pthread_key_create(&g_key, threadEnded);
}

} // namespace

void ThreadUtil::setName(const char* name) {
    if (!name)
        return;
    // Linux takes at most 16 bytes including the NUL and rejects longer names, hence the cut.
    char buf[16];
    std::strncpy(buf, name, sizeof buf - 1);
    buf[sizeof buf - 1] = '\0';
    pthread_setname_np(pthread_self(), buf);
}

int ThreadUtil::currentThreadNumber() {
    pthread_once(&g_once, makeKey);
    void* value = pthread_getspecific(g_key);
    if (value)
        return static_cast<int>(reinterpret_cast<intptr_t>(value));
    // Numbers start at 1 because a null slot means that the thread has none yet.
    int number = ++g_counter;
    Logger::writeToConsole(number, "NimboNative", "thread_attached");
    pthread_setspecific(g_key, reinterpret_cast<void*>(static_cast<intptr_t>(number)));
    return number;
}

} // namespace nimbo
