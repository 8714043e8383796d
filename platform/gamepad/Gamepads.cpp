/*
 * Opens SDL joysticks into a fixed set of slots and turns each one's state into button and axis
 * lists. After start() succeeds, each poll() frees the slots of detached devices, then opens new
 * ones, then rereads every occupied slot, so a new pad already has its readings when poll()
 * returns. The arrays handles_, controller_, instance_ and slots_ run in parallel by slot number.
 * A null handle marks a free slot, and controller_ tells which SDL type the untyped handle must be
 * cast to.
 */
#include "platform/gamepad/Gamepads.h"

#include <SDL.h>

#include <cstdio>

namespace platform {

namespace {

// Chromium's threshold for an analog button (a trigger) to count as pressed.
constexpr double kPressedThreshold = 30.0 / 255.0;

// A full axis (-32768 to 32767) to -1 to 1, as Chromium scales a device's
// range (so the centre is a hair above 0, as it is there).
double fullAxis(int value) {
    // A raw 0 gives 65536 / 65535 - 1, about 0.000015, so a centred stick never compares equal to
    // 0.
    return 2.0 * (value + 32768.0) / 65535.0 - 1.0;
}

GamepadButton digital(bool down) {
    GamepadButton b;
    b.pressed = b.touched = down;
    b.value = down ? 1.0 : 0.0;
    return b;
}

// A small pull is touched but not pressed: a raw trigger of 3000 gives about 0.092, under the
// threshold of about 0.118, while 4000 gives about 0.122 and counts as pressed.
GamepadButton analog(double value) {
    GamepadButton b;
    b.value = value;
    b.pressed = value > kPressedThreshold;
    b.touched = b.pressed || value > 0;
    return b;
}

// Values are compared exactly, with no tolerance, so a trigger moving by one raw step already
// counts as a change.
bool sameButtons(const std::vector<GamepadButton>& a, const std::vector<GamepadButton>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].pressed != b[i].pressed || a[i].touched != b[i].touched || a[i].value != b[i].value)
            return false;
    return true;
}

std::string describe(SDL_Joystick* joystick, bool standard) {
    const char* name = SDL_JoystickName(joystick);
    // The longest text is 44 characters plus the terminator, as the vendor and product are 16-bit
    // and take four hex digits each. Its closing bracket matches the one opened in the return
    // below.
    char ids[64];
    std::snprintf(ids, sizeof ids, "%sVendor: %04x Product: %04x)", standard ? "STANDARD GAMEPAD " : "",
                  SDL_JoystickGetVendor(joystick), SDL_JoystickGetProduct(joystick));
    return std::string(name ? name : "Unknown Gamepad") + " (" + ids;
}

} // namespace

Gamepads& Gamepads::shared() {
    static Gamepads pads;
    return pads;
}

// A repeated call returns early, so the subsystem is initialised once for the one quit in stop().
bool Gamepads::start() {
    if (started_)
        return true;
    // The program keeps its own handling of SIGINT and SIGTERM, and reads
    // the pads itself rather than through SDL's event queue; the pads are
    // read whether or not SDL thinks a window of its own has the focus.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // SDL installs its signal handlers during initialisation, so the hint must be set by now. On
    // failure started_ stays false and a later call tries again.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return false;
    // With events ignored, SDL no longer refreshes the pads by itself; poll() has to call
    // SDL_JoystickUpdate().
    SDL_JoystickEventState(SDL_IGNORE);
    SDL_GameControllerEventState(SDL_IGNORE);
    started_ = true;
    return true;
}

void Gamepads::stop() {
    if (!started_)
        return;
    for (int slot = 0; slot < kSlots; ++slot) {
        if (!handles_[slot])
            continue;
        if (controller_[slot])
            SDL_GameControllerClose(static_cast<SDL_GameController*>(handles_[slot]));
        else
            SDL_JoystickClose(static_cast<SDL_Joystick*>(handles_[slot]));
        handles_[slot] = nullptr;
        slots_[slot] = Gamepad{};
    }
    // The handles belong to this subsystem, so they are all closed before it quits.
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    started_ = false;
    // Lets a reader that compares versions notice the emptied slots. nextSerial_ is not reset, so
    // serials stay unique across a restart.
    ++version_;
}

bool Gamepads::poll(double now) {
    if (!started_)
        return false;
    // Refreshes both the attached state and the values that the passes below read.
    SDL_JoystickUpdate();
    bool changed = false;
    // Pads pulled out free their slots.
    for (int slot = 0; slot < kSlots; ++slot) {
        if (!handles_[slot])
            continue;
        SDL_Joystick* joystick = static_cast<SDL_Joystick*>(joystickOf(slot));
        if (SDL_JoystickGetAttached(joystick))
            continue;
        if (controller_[slot])
            SDL_GameControllerClose(static_cast<SDL_GameController*>(handles_[slot]));
        else
            SDL_JoystickClose(joystick);
        // Cleared here, the slot can be taken by a new device in this same poll.
        handles_[slot] = nullptr;
        slots_[slot] = Gamepad{};
        changed = true;
    }
    // Pads plugged in take the lowest free slot.
    const int count = SDL_NumJoysticks();
    for (int device = 0; device < count; ++device) {
        // A device index shifts as devices come and go; the instance id stays the same while the
        // device is connected, so pads are matched by it.
        const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(device);
        bool known = false;
        // The handle test is needed because a freed slot keeps its old instance_, and the initial
        // 0 is itself a valid id.
        for (int slot = 0; slot < kSlots && !known; ++slot)
            known = handles_[slot] && instance_[slot] == instance;
        if (known || instance < 0)
            continue;
        int free = 0;
        while (free < kSlots && handles_[free])
            ++free;
        // With all slots taken the remaining devices wait; later polls walk the list again and
        // open them once a slot is free.
        if (free == kSlots)
            break;
        const bool standard = SDL_IsGameController(device);
        SDL_Joystick* joystick = nullptr;
        void* handle = nullptr;
        if (standard) {
            SDL_GameController* controller = SDL_GameControllerOpen(device);
            handle = controller;
            joystick = controller ? SDL_GameControllerGetJoystick(controller) : nullptr;
        } else {
            joystick = SDL_JoystickOpen(device);
            handle = joystick;
        }
        if (!handle || !joystick)
            continue;
        handles_[free] = handle;
        controller_[free] = standard;
        instance_[free] = instance;
        Gamepad& pad = slots_[free];
        pad = Gamepad{};
        // Counting starts at 1, which leaves 0 to mean an empty slot.
        pad.serial = nextSerial_++;
        pad.standard = standard;
        pad.id = describe(joystick, standard);
        pad.rumble = SDL_JoystickHasRumble(joystick) == SDL_TRUE;
        pad.timestamp = now;
        changed = true;
    }
    for (int slot = 0; slot < kSlots; ++slot) {
        if (!handles_[slot])
            continue;
        Gamepad& pad = slots_[slot];
        // The last reading is moved out for comparison before readPad() refills the lists. For a
        // pad just opened it is empty.
        std::vector<GamepadButton> oldButtons = std::move(pad.buttons);
        std::vector<double> oldAxes = std::move(pad.axes);
        readPad(slot);
        if (!sameButtons(oldButtons, pad.buttons) || oldAxes != pad.axes) {
            pad.timestamp = now;
            changed = true;
        }
    }
    // One step per poll, however many pads changed.
    if (changed)
        ++version_;
    return changed;
}

// Does not check for an empty slot; callers test handles_ first. For a controller the joystick
// belongs to the controller handle and is not closed separately.
void* Gamepads::joystickOf(int slot) const {
    return controller_[slot] ? SDL_GameControllerGetJoystick(static_cast<SDL_GameController*>(handles_[slot]))
                             : static_cast<SDL_Joystick*>(handles_[slot]);
}

void Gamepads::readPad(int slot) {
    Gamepad& pad = slots_[slot];
    if (controller_[slot]) {
        auto* c = static_cast<SDL_GameController*>(handles_[slot]);
        auto button = [c](SDL_GameControllerButton b) {
            return digital(SDL_GameControllerGetButton(c, b) != 0);
        };
        // Dividing keeps a released trigger at exactly 0; fullAxis() would give a hair more, and
        // analog() would report it as touched.
        auto trigger = [c](SDL_GameControllerAxis a) {
            return analog(SDL_GameControllerGetAxis(c, a) / 32767.0);
        };
        // The standard layout's order.
        pad.buttons = {button(SDL_CONTROLLER_BUTTON_A),
                       button(SDL_CONTROLLER_BUTTON_B),
                       button(SDL_CONTROLLER_BUTTON_X),
                       button(SDL_CONTROLLER_BUTTON_Y),
                       button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER),
                       button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER),
                       trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT),
                       trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT),
                       button(SDL_CONTROLLER_BUTTON_BACK),
                       button(SDL_CONTROLLER_BUTTON_START),
                       button(SDL_CONTROLLER_BUTTON_LEFTSTICK),
                       button(SDL_CONTROLLER_BUTTON_RIGHTSTICK),
                       button(SDL_CONTROLLER_BUTTON_DPAD_UP),
                       button(SDL_CONTROLLER_BUTTON_DPAD_DOWN),
                       button(SDL_CONTROLLER_BUTTON_DPAD_LEFT),
                       button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT),
                       button(SDL_CONTROLLER_BUTTON_GUIDE)};
        pad.axes = {fullAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX)),
                    fullAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY)),
                    fullAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX)),
                    fullAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY))};
        return;
    }
    // Hats follow all the plain axes: with 3 axes, the first hat fills entries 3 and 4.
    auto* j = static_cast<SDL_Joystick*>(handles_[slot]);
    pad.buttons.clear();
    pad.axes.clear();
    for (int i = 0, n = SDL_JoystickNumButtons(j); i < n; ++i)
        pad.buttons.push_back(digital(SDL_JoystickGetButton(j, i) != 0));
    for (int i = 0, n = SDL_JoystickNumAxes(j); i < n; ++i)
        pad.axes.push_back(fullAxis(SDL_JoystickGetAxis(j, i)));
    // A hat is two axes, as the device reports it.
    for (int i = 0, n = SDL_JoystickNumHats(j); i < n; ++i) {
        // The hat is a bit mask, so a diagonal sets both axes: left and up together give -1 and
        // -1.
        const Uint8 hat = SDL_JoystickGetHat(j, i);
        pad.axes.push_back((hat & SDL_HAT_LEFT) ? -1.0 : (hat & SDL_HAT_RIGHT) ? 1.0 : 0.0);
        pad.axes.push_back((hat & SDL_HAT_UP) ? -1.0 : (hat & SDL_HAT_DOWN) ? 1.0 : 0.0);
    }
}

bool Gamepads::rumble(int slot, double strong, double weak, unsigned ms) {
    if (slot < 0 || slot >= kSlots || !handles_[slot] || !slots_[slot].rumble)
        return false;
    SDL_Joystick* joystick = static_cast<SDL_Joystick*>(joystickOf(slot));
    // Clamps to 0 to 1 and rounds to SDL's 16-bit range: 0.5 becomes 32768.
    auto level = [](double v) {
        return static_cast<Uint16>(v <= 0 ? 0 : v >= 1 ? 0xFFFF : v * 0xFFFF + 0.5);
    };
    return SDL_JoystickRumble(joystick, level(strong), level(weak), ms) == 0;
}

} // namespace platform
