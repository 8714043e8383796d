#pragma once
// The game pads plugged into the machine, read through SDL2's joystick and
// game controller layers: a pad SDL's mapping database knows (or one that
// describes itself as a game controller) is given in the web's standard
// layout (17 buttons, 4 axes), any other joystick as its raw buttons, axes
// and hats. Nothing is opened until start(); after it, each poll() reads
// the devices once, finds pads plugged in or pulled out, and keeps them in
// slots (a new pad takes the lowest free one). Main thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct GamepadButton {
    bool pressed = false;
    bool touched = false;
    double value = 0;
};

struct Gamepad {
    // Different for every pad plugged in, also for one plugged in again.
    std::uint64_t serial = 0;
    // "<name> (STANDARD GAMEPAD Vendor: 045e Product: 028e)" for the
    // standard layout, "<name> (Vendor: ... Product: ...)" otherwise.
    std::string id;
    bool standard = false;
    std::vector<GamepadButton> buttons;
    std::vector<double> axes;
    // The pad has two rumble motors (a strong, low-frequency one and a weak one).
    bool rumble = false;
    // The poll's time when the pad came or its buttons or axes last moved.
    double timestamp = 0;
};

class Gamepads {
public:
    static constexpr int kSlots = 8;

    static Gamepads& shared();

    // Opens SDL's joystick layer (without its signal handlers or event
    // queue). False when it cannot start; then no pad is ever seen.
    bool start();
    bool started() const { return started_; }
    // Reads the devices; true when a pad came, went or changed. `now` is
    // the time a pad that did so is stamped with.
    bool poll(double now);
    // The count of polls that changed something.
    std::uint64_t version() const { return version_; }
    // The pads by slot; a slot without one has serial 0.
    const std::array<Gamepad, kSlots>& slots() const { return slots_; }
    // Runs the pad's motors for `ms` (0 stops them), magnitudes 0 to 1.
    // False when the slot has no pad that can rumble.
    bool rumble(int slot, double strong, double weak, unsigned ms);
    // Closes every pad and SDL's joystick layer.
    void stop();

private:
    void readPad(int slot);
    // The slot's SDL_Joystick*.
    void* joystickOf(int slot) const;

    bool started_ = false;
    std::uint64_t version_ = 0;
    std::uint64_t nextSerial_ = 1;
    std::array<Gamepad, kSlots> slots_;
    // SDL's handle (an SDL_GameController* or SDL_Joystick*) per slot and
    // its instance id.
    std::array<void*, kSlots> handles_{};
    std::array<bool, kSlots> controller_{};
    std::array<std::int32_t, kSlots> instance_{};
};

} // namespace platform
