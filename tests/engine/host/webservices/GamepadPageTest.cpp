// Game pads on a running web page: pads attached through SDL2's own virtual
// joysticks (the machines have no /dev/uinput) in this process, where the
// engine reads them, are what the page sees through navigator.getGamepads()
// and the gamepadconnected and gamepaddisconnected events: hidden until a
// button is pressed, as in Chromium, the standard layout for a game
// controller, the raw one for another joystick, the pad's rumble through
// vibrationActuator, and a pad plugged in and out while the page runs.
#include "WebPageFixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace nimbotest {
namespace {

const char* kPage = R"(<html><body><script>
var log = [];
function describe(pad) {
  return [pad.index, pad.id, pad.mapping, pad.connected, pad.buttons.length, pad.axes.length,
          !!pad.vibrationActuator].join('|');
}
window.addEventListener('gamepadconnected', function (e) {
  log.push('connected ' + describe(e.gamepad) + (e.isTrusted ? '' : ' untrusted'));
});
window.addEventListener('gamepaddisconnected', function (e) {
  log.push('disconnected ' + describe(e.gamepad) + (e.isTrusted ? '' : ' untrusted'));
});
var first = navigator.getGamepads();
function button(i) { var b = navigator.getGamepads()[0].buttons[i]; return [b.pressed, b.touched, +b.value.toFixed(4)].join(); }
function axes() { return navigator.getGamepads()[0].axes.map(function (a) { return a.toFixed(4); }).join(); }
</script></body></html>)";

// The motors' settings, as the virtual pad was asked for them.
struct Rumble {
    std::vector<std::pair<Uint16, Uint16>> calls;
};

int SDLCALL rumbled(void* data, Uint16 low, Uint16 high) {
    static_cast<Rumble*>(data)->calls.emplace_back(low, high);
    return 0;
}

class GamepadPage : public WebPage {
protected:
    void TearDown() override {
        for (SDL_Joystick* j : open_)
            SDL_JoystickClose(j);
        while (SDL_NumJoysticks() > 0)
            if (SDL_JoystickIsVirtual(0))
                SDL_JoystickDetachVirtual(0);
            else
                break;
        WebPage::TearDown();
    }
    // Attaches a virtual pad (the engine's reading opened SDL's joysticks
    // when the page asked for the pads) and opens it to move its controls.
    SDL_Joystick* attach(SDL_JoystickType type, int axes, int buttons, int hats, const char* name,
                         Rumble* rumble = nullptr) {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = static_cast<Uint16>(type);
        desc.naxes = static_cast<Uint16>(axes);
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.nhats = static_cast<Uint16>(hats);
        desc.vendor_id = 0x045e;
        desc.product_id = 0x028e;
        desc.name = name;
        if (rumble) {
            desc.userdata = rumble;
            desc.Rumble = rumbled;
        }
        const int device = SDL_JoystickAttachVirtualEx(&desc);
        if (device < 0)
            return nullptr;
        SDL_Joystick* j = SDL_JoystickOpen(device);
        if (j)
            open_.push_back(j);
        return j;
    }
    void detach(SDL_Joystick* j) {
        const SDL_JoystickID id = SDL_JoystickInstanceID(j);
        std::erase(open_, j);
        SDL_JoystickClose(j);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id)
                SDL_JoystickDetachVirtual(i);
    }
    std::string heard() { return eval("log.splice(0).join('\\n')"); }

    std::vector<SDL_Joystick*> open_;
};

// A game controller: unseen until its first press, then in slot 0 in the
// standard layout with its buttons, triggers, sticks and the time of its
// last change; its motors run for an effect; taken out, the page hears it
// go; one plugged in afterwards comes at once, with no press.
TEST_F(GamepadPage, ControllerComesChangesRumblesAndGoes) {
    startPage(kPage);
    EXPECT_EQ(eval("first.length + ' ' + first.every(function (p) { return p === null; })"), "8 true");
    Rumble rumble;
    SDL_Joystick* pad = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                               SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1, 0, "Nimbo Test Pad", &rumble);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    // Rest: the triggers are the axes' lowest values.
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    frames(3);
    EXPECT_EQ(heard(), "");
    EXPECT_EQ(eval("navigator.getGamepads()[0]"), "null");

    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
    ASSERT_TRUE(runUntil("log.length > 0"));
    EXPECT_EQ(heard(), "connected 0|Nimbo Test Pad (STANDARD GAMEPAD Vendor: 045e Product: 028e)|standard|"
                       "true|17|4|true");
    EXPECT_EQ(
        eval("var p = navigator.getGamepads()[0]; [p === navigator.getGamepads()[0], p instanceof Gamepad, "
             "p.timestamp > 0 && p.timestamp <= performance.now(), p.vibrationActuator.type].join()"),
        "true,true,true,dual-rumble");
    EXPECT_EQ(eval("button(0) + ' ' + button(1) + ' ' + button(7)"),
              "true,true,1 false,false,0 false,false,0");
    EXPECT_EQ(eval("axes()"), "0.0000,0.0000,0.0000,0.0000");

    // A stick pushed right and up, the right trigger fully down, the left a
    // little (below the pressed threshold), the d-pad's up and the guide.
    eval("var stamp = navigator.getGamepads()[0].timestamp;");
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 0);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -30000);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_GUIDE, 1);
    ASSERT_TRUE(runUntil("navigator.getGamepads()[0].timestamp > stamp"));
    EXPECT_EQ(eval("axes()"), "1.0000,-1.0000,0.0000,0.0000");
    EXPECT_EQ(eval("[0, 6, 7, 12, 16].map(button).join(' ')"),
              "false,false,0 false,true,0.0422 true,true,1 true,true,1 true,true,1");

    // An effect: the motors at its magnitudes, "complete" after its time.
    eval("var result = ''; navigator.getGamepads()[0].vibrationActuator.playEffect('dual-rumble', "
         "{duration: 30, strongMagnitude: 1, weakMagnitude: 0.5}).then(function (r) { result = r; });");
    ASSERT_TRUE(runUntil("result !== ''"));
    EXPECT_EQ(eval("result"), "complete");
    // Both motors at the effect's magnitudes, stopped at its end.
    ASSERT_GE(rumble.calls.size(), 2u);
    EXPECT_EQ(rumble.calls.front(), std::make_pair(Uint16{0xFFFF}, Uint16{0x8000}));
    EXPECT_EQ(rumble.calls.back(), std::make_pair(Uint16{0}, Uint16{0}));
    eval("var bad = ''; navigator.getGamepads()[0].vibrationActuator.playEffect('buzz', {})"
         ".catch(function (e) { bad = e.name; });");
    ASSERT_TRUE(runUntil("bad !== ''"));
    EXPECT_EQ(eval("bad"), "TypeError");

    eval("var held = navigator.getGamepads()[0];");
    detach(pad);
    ASSERT_TRUE(runUntil("log.length > 0"));
    EXPECT_EQ(heard(), "disconnected 0|Nimbo Test Pad (STANDARD GAMEPAD Vendor: 045e Product: 028e)|standard|"
                       "false|17|4|true");
    EXPECT_EQ(eval("[held.connected, navigator.getGamepads()[0]].join()"), "false,");

    SDL_Joystick* again = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                 SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1, 0, "Second Pad");
    ASSERT_NE(again, nullptr) << SDL_GetError();
    ASSERT_TRUE(runUntil("log.length > 0"));
    EXPECT_EQ(heard(), "connected 0|Second Pad (STANDARD GAMEPAD Vendor: 045e Product: 028e)|standard|"
                       "true|17|4|false");
    EXPECT_EQ(eval("navigator.getGamepads()[0] === held"), "false");
}

// A joystick SDL has no mapping for: its own buttons, axes and a hat as
// two more axes, and no mapping; it takes the next free slot.
TEST_F(GamepadPage, OtherJoystickIsRaw) {
    startPage(kPage);
    SDL_Joystick* stick = attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 3, 4, 1, "Nimbo Stick");
    ASSERT_NE(stick, nullptr) << SDL_GetError();
    SDL_JoystickSetVirtualButton(stick, 2, 1);
    SDL_JoystickSetVirtualAxis(stick, 1, -32768);
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_LEFTDOWN);
    ASSERT_TRUE(runUntil("log.length > 0"));
    EXPECT_EQ(heard(), "connected 0|Nimbo Stick (Vendor: 045e Product: 028e)||true|4|5|false");
    EXPECT_EQ(eval("[0, 2].map(button).join(' ') + ' ' + axes()"),
              "false,false,0 true,true,1 0.0000,-1.0000,0.0000,-1.0000,1.0000");
}

} // namespace
} // namespace nimbotest
