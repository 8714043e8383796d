/*
 * Checks the message path between script and host in both directions. Script messages reach the
 * registered host functions only when the run loop is drained, while calls into script arrive at
 * nimbo_native.invokeCallback as one JSON text, either at once or on the next tick. The tests also
 * pin the registry's rules, the refusal of malformed and reserved messages, the exact event texts
 * and the masking of secrets in log lines. Much of this is compared as exact text, so a change of
 * spacing or key order in a message fails here.
 */
#include "ApiFixture.h"
#include "platform/foundation/Notification.h"
#include "support/StillTaskClock.h"

#include <rapidjson/document.h>

using namespace nimbo;
using apitest::ApiFixture;

namespace {

// Script-side recorder of invokeCallback messages.
const char* kRecorder = R"(
    var received = [];
    nimbo_native.invokeCallback = function (text) { received.push(text); };
)";

TEST_F(ApiFixture, MessagesPassBothWaysInTicks) {
    // This is about which tick delivers a message.
    nimbotest::StillTaskClock stillClock;
    host("login");
    host("pay");
    eval(kRecorder);
    // The sent flag makes later ticks return early, so the three messages go out once, on the
    // first tick.
    eval(R"(nimbo_native.onTick = function () {
        if (this.sent) return;
        this.sent = true;
        nimbo_native.sendInfoToPlugin(JSON.stringify({functionName: "login", value: "x"}));
        nimbo_native.sendInfoToPlugin(JSON.stringify({functionName: "pay", value: "{\"Amount\":\"6\"}"}));
        nimbo_native.sendInfoToPlugin(JSON.stringify({functionName: "login", value: "y"}));
    };)");
    tick();
    // Host functions never run inside the script's call.
    EXPECT_TRUE(hostCalls.empty());
    drain();
    // Deliveries keep the order in which the script sent them, also across different functions:
    // the second login comes after pay.
    EXPECT_EQ(hostCalls, (std::vector<std::string>{"login(x)", "pay({\"Amount\":\"6\"})", "login(y)"}));

    ExternalInterface::callJSLater("N2J_PLATFORM_LOGIN", R"({"status":0,"uid":"7"})", context.get());
    ExternalInterface::callJSLater("N2J_PLATFORM_PAY", "[]", context.get());
    EXPECT_EQ(eval("received.length"), "0"); // queued for the next tick
    tick();
    // The value travels as a string inside the message, so its quotes are escaped. Parsing the
    // message once and reading value gives back the text the host passed in.
    EXPECT_EQ(eval("received[0]"),
              R"({"functionName":"N2J_PLATFORM_LOGIN","value":"{\"status\":0,\"uid\":\"7\"}"})");
    EXPECT_EQ(eval("received[1]"), R"({"functionName":"N2J_PLATFORM_PAY","value":"[]"})");
    EXPECT_EQ(eval("JSON.parse(received[0]).value"), R"({"status":0,"uid":"7"})");
}

TEST_F(ApiFixture, InvokeCallbackRunsBeforeOnTick) {
    eval(R"(var order = [];
        nimbo_native.invokeCallback = function (t) { order.push("call"); };
        nimbo_native.onTick = function () { order.push("tick"); };)");
    // Queued before the tick, so both callbacks run within the same tick and their order shows in
    // the array.
    ExternalInterface::callJSLater("a", "1", context.get());
    tick();
    EXPECT_EQ(eval("order.join()"), "call,tick");
}

TEST_F(ApiFixture, ValuesAreEscapedExactly) {
    eval(kRecorder);
    // Holds a quote, a backslash, a slash, a newline, a tab, the control character 1 and the three
    // UTF-8 bytes of U+4E2D.
    std::string value = std::string("q\"b\\s/n\nt\tu\x01") + "\xE4\xB8\xAD";
    ExternalInterface::callJS("f", value, context.get());
    EXPECT_EQ(eval("JSON.parse(received[0]).value === 'q\"b\\\\s/n\\nt\\tu\\u0001\\u4e2d'"), "true");
    EXPECT_EQ(ExternalInterface::makeMessage("f", value),
              "{\"functionName\":\"f\",\"value\":\"q\\\"b\\\\s/n\\nt\\tu\\u0001\xE4\xB8\xAD\"}");
}

TEST_F(ApiFixture, RegistryRefusesBarAndReplacesDuplicates) {
    std::vector<nlohmann::json> notes;
    // The observer writes into the local notes, so it has to be removed before this test returns.
    // It is removed only after reset, because the reset posts a notification of its own that the
    // list below expects.
    auto id = platform::NotificationCenter::defaultCenter().addObserver(
        ExternalInterface::kNotification, nullptr,
        [&](const platform::Notification& n) { notes.push_back(n.userInfo); });

    EXPECT_FALSE(ExternalInterface::registerFunction("a|b", [](const std::string&) {}));
    EXPECT_FALSE(ExternalInterface::isRegistered("a|b"));
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(log.contains("WARNING:Warning: function name (a|b) have illegal character"));

    std::string got;
    ExternalInterface::registerFunction("f", [&](const std::string& v) { got = "first " + v; });
    // A second registration under the same name logs a warning and replaces the first function,
    // yet still posts an "add" notification, hence the two "add:f:" entries below.
    ExternalInterface::registerFunction("f", [&](const std::string& v) { got = "second " + v; });
    EXPECT_EQ(log.count("WARNING:Warning: f already exists."), 1);
    ExternalInterface::callNativeFunction("f", "v");
    drain();
    EXPECT_EQ(got, "second v");

    ExternalInterface::callNativeFunction("nobody", "v"); // no notification
    // The notification is posted when the call is queued: no tick follows, and "calljs:g:w" is
    // still expected.
    ExternalInterface::callJSLater("g", "w", context.get());
    ExternalInterface::reset();
    platform::NotificationCenter::defaultCenter().removeObserver(id);

    std::vector<std::string> ops;
    for (auto& n : notes)
        ops.push_back(n["op"].get<std::string>() + ":" + n["name"].get<std::string>() + ":" +
                      n["value"].get<std::string>());
    EXPECT_EQ(ops, (std::vector<std::string>{"add:f:", "add:f:", "callnative:f:v", "calljs:g:w", "reset::"}));
    EXPECT_FALSE(ExternalInterface::isRegistered("f"));
}

TEST_F(ApiFixture, QueuedDeliverySurvivesReplacementButNotReset) {
    std::string got;
    ExternalInterface::registerFunction("f", [&](const std::string& v) { got += "old " + v; });
    ExternalInterface::callNativeFunction("f", "1");
    // The delivery is tied to the function registered when it was queued. Replacing f afterwards
    // changes later calls only, so the result is "old 1" and not "new 1".
    ExternalInterface::registerFunction("f", [&](const std::string& v) { got += "new " + v; });
    drain();
    EXPECT_EQ(got, "old 1");

    // The owner of a host function goes away with the reset: a delivery
    // queued before it must not reach the freed owner.
    int lateCalls = 0;
    ExternalInterface::registerFunction("g", [&](const std::string&) { ++lateCalls; });
    ExternalInterface::callNativeFunction("g", "late");
    ExternalInterface::reset();
    drain();
    EXPECT_EQ(lateCalls, 0);
    // The name is free again after the reset, and only deliveries queued before it are dropped.
    ExternalInterface::registerFunction("g", [&](const std::string& v) { got += " again " + v; });
    ExternalInterface::callNativeFunction("g", "2");
    drain();
    EXPECT_EQ(got, "old 1 again 2");
}

struct BadMessage {
    const char* name;
    // Owns its text because the nesting case builds its 200000 characters at run time.
    std::string text;
    const char* logLine; // expected line (prefix match), or null for none
};

class BadInput : public ApiFixture, public ::testing::WithParamInterface<BadMessage> {};

TEST_P(BadInput, LoggedAndNothingDelivered) {
    // All three names are registered, so an empty hostCalls for them means the message was
    // refused, not that nobody was listening.
    host("login");
    host("@onState"); // the host listens for engine events; a page must not fake them
    host("@onError");
    ExternalInterface::callNative(GetParam().text);
    drain();
    EXPECT_TRUE(hostCalls.empty());
    if (GetParam().logLine) {
        bool found = false;
        // rfind with position 0 matches at the start of the line only, so a log line may carry
        // further detail after the expected text.
        for (auto& l : log.lines())
            found |= l.rfind(GetParam().logLine, 0) == 0;
        EXPECT_TRUE(found) << GetParam().logLine;
    }
}

// The first field becomes the suffix of the test's name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Messages, BadInput,
    ::testing::Values(
        BadMessage{"not_json", "{functionName:", "ERROR:ExternalInterface: message is not a JSON object"},
        BadMessage{"array", "[1,2]", "ERROR:ExternalInterface: message is not a JSON object"},
        BadMessage{"empty_name", R"({"functionName":"","value":"x"})",
                   "ERROR:ExternalInterface: length of functionName is 0."},
        BadMessage{"missing_name", R"({"value":"x"})",
                   "ERROR:ExternalInterface: length of functionName is 0."},
        BadMessage{"unknown", R"({"functionName":"nope","value":"x"})", "WARNING:nope is not found."},
        BadMessage{"deep", std::string(100000, '[') + std::string(100000, ']'),
                   "ERROR:ExternalInterface: message nested too deeply"},
        BadMessage{"engine_event", R"({"functionName":"@onState","value":"{\"state\":\"running\"}"})",
                   "ERROR:ExternalInterface: @onState is reserved for the engine."},
        BadMessage{"engine_error", R"({"functionName":"@onError","value":"x"})",
                   "ERROR:ExternalInterface: @onError is reserved for the engine."}),
    [](const auto& info) { return info.param.name; });

TEST_F(ApiFixture, TheShimsLoadingViewMessageIsTheOnlyAtNameScriptMaySend) {
    host("@nimboCustomGameStarted");
    host("@onState");
    // Goes through the script's own entry point, where BadInput calls callNative directly. Both
    // names have a host function, so the single recorded call shows that the second message was
    // refused by its name.
    eval(
        R"(nimbo_native.sendInfoToPlugin(JSON.stringify({functionName: "@nimboCustomGameStarted", value: "1"}));
        nimbo_native.sendInfoToPlugin(JSON.stringify({functionName: "@onState", value: "{}"}));)");
    drain();
    EXPECT_EQ(hostCalls, (std::vector<std::string>{"@nimboCustomGameStarted(1)"}));
}

TEST_F(ApiFixture, NonStringValueAndHugePayloadArriveWhole) {
    host("login");
    // A value that is not a string is handed over as its JSON text.
    ExternalInterface::callNative(R"({"functionName":"login","value":{"a":[1,2]}})");
    std::string big(4 * 1024 * 1024, 'z');
    ExternalInterface::callNative(R"({"functionName":"login","value":")" + big + "\"}");
    drain();
    ASSERT_EQ(hostCalls.size(), 2u);
    EXPECT_EQ(hostCalls[0], R"(login({"a":[1,2]}))");
    // The 7 extra characters are "login(" with six and ")" with one, so 4194304 characters of
    // payload give 4194311.
    EXPECT_EQ(hostCalls[1].size(), big.size() + 7);
}

TEST_F(ApiFixture, GlobalEventTexts) {
    // With null data the "data" key is left out altogether. Otherwise the data text goes in as raw
    // JSON, so {"h":1} becomes an object and not a quoted string.
    EXPECT_EQ(ExternalInterface::makeGlobalEvent("AudioInterruptionBegin", nullptr),
              R"({"cmd": "AudioInterruptionBegin"})");
    EXPECT_EQ(ExternalInterface::makeGlobalEvent("CompassChange", R"({"h":1})"),
              R"({"cmd": "CompassChange","data":{"h":1}})");
    // Any command text gives valid JSON.
    std::string odd = ExternalInterface::makeGlobalEvent("a\"b\\c\n", nullptr);
    rapidjson::Document doc;
    doc.Parse(odd.c_str());
    ASSERT_FALSE(doc.HasParseError()) << odd;
    EXPECT_STREQ(doc["cmd"].GetString(), "a\"b\\c\n");

    eval(kRecorder);
    // Needs no tick: the event reaches invokeCallback during this call, under the fixed name
    // RTGlobalEvent and with the event text as its string value.
    ExternalInterface::sendGlobalEvent("AudioInterruptionEnd", nullptr);
    EXPECT_EQ(eval("received[0]"),
              R"({"functionName":"RTGlobalEvent","value":"{\"cmd\": \"AudioInterruptionEnd\"}"})");
}

TEST_F(ApiFixture, HostEventTexts) {
    host("@onState");
    host("@onError");
    ExternalInterface::reportState("starting");
    // The host gets url and code but not path, and the number 404 arrives as the string "404". The
    // null report after it delivers nothing, so only two calls are recorded.
    ExternalInterface::reportLoadError(R"({"url":"http://h/a.html","path":"/x","code":404})");
    ExternalInterface::reportLoadError(nullptr);
    drain();
    EXPECT_EQ(hostCalls, (std::vector<std::string>{
                             R"(@onState({"state":"starting"}))",
                             R"(@onError({"error":"load","url":"http://h/a.html","code":"404"}))"}));
    log.clear();
    ExternalInterface::reportJSError("boom"); // not registered
    EXPECT_TRUE(log.contains("WARNING:@onJSError is not found."));
}

TEST_F(ApiFixture, ScriptCallsWithoutAContext) {
    ExternalInterface::callJS("f", "v", nullptr);
    EXPECT_TRUE(log.contains("WARNING:ExternalInterface is unregistered"));
    stop(); // the host's calls after a destroy have no context
    log.clear();
    // After stop the call is dropped with a warning that names the function; callJS with a null
    // context, above, logs a different line.
    ExternalInterface::callJSLater("f", "v", NativeContext::current());
    EXPECT_TRUE(log.contains("WARNING:ExternalInterface: no running context, call of f dropped."));
}

TEST_F(ApiFixture, DebugLinesMaskSecrets) {
    // The level is process-wide and is put back by TearDown, while debugMode goes away with the
    // context.
    context->debugMode = true;
    Logger::setMinLevel(LOG_DEBUG);
    host("J2N_PLATFORM_LOGIN");
    eval(kRecorder);
    ExternalInterface::callNative(
        R"({"functionName":"J2N_PLATFORM_LOGIN","value":"{\"user\":\"a\",\"pwd\":\"p4ss\"}"})");
    ExternalInterface::callJS("N2J_PLATFORM_LOGIN", R"({"uid":"1","token":"T0K3N"})", context.get());
    drain();
    EXPECT_TRUE(log.contains(R"(INFO:External: ToNative -> J2N_PLATFORM_LOGIN({"user":"a","pwd":"***"}))"));
    EXPECT_TRUE(log.contains(R"(INFO:External: ToJS -> N2J_PLATFORM_LOGIN({"uid":"1","token":"***"}))"));
    // The payloads themselves are untouched.
    EXPECT_EQ(hostCalls, (std::vector<std::string>{R"(J2N_PLATFORM_LOGIN({"user":"a","pwd":"p4ss"}))"}));
    EXPECT_EQ(eval("JSON.parse(received[0]).value"), R"({"uid":"1","token":"T0K3N"})");
    // Looks through every captured line, so a secret also fails the test when it appears in some
    // line other than the two expected above.
    for (auto& l : log.lines()) {
        EXPECT_EQ(l.find("p4ss"), std::string::npos) << l;
        EXPECT_EQ(l.find("T0K3N"), std::string::npos) << l;
    }
}

} // namespace
