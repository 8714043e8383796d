#pragma once
// The native display list driven by the script's command buffer. Only its
// life cycle exists so far: init marks native rendering as set up on the
// current context, destroy tears it down when a context stops.
namespace nimbo {

class DisplayList {
public:
    static void init();
    static void destroy();
    static bool isInitialised() { return initialised_; }

private:
    static inline bool initialised_ = false;
};

} // namespace nimbo
