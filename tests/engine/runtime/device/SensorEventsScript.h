#pragma once
// The game script of the sensor tests: every engine event it hears is kept
// in `got` as "<cmd> <data as JSON>".
namespace nimbotest {

inline constexpr const char* kSensorEventsScript = R"(var got = [];
    nimbo_native.invokeCallback = function (m) {
        var o = JSON.parse(m);
        var ev = typeof o.value === 'string' ? JSON.parse(o.value) : o.value;
        got.push(ev.cmd + ' ' + JSON.stringify(ev.data));
    };)";

} // namespace nimbotest
