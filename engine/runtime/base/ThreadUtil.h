#pragma once
// Thread names and the small per-thread numbers shown in console lines.
namespace nimbo {

class ThreadUtil {
public:
    // Names the calling thread (at most 15 characters are kept).
    static void setName(const char* name);
    // 1, 2, ... in the order threads first ask; the first call on a thread
    // writes "thread_attached", the thread's end "thread_destroyed".
    static int currentThreadNumber();
};

} // namespace nimbo
