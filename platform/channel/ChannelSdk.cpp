/*
 * Stands between the game and one channel adapter: calls go down to the adapter, and its
 * notifications are turned into the SDK's own. Start-up picks the adapter, attaches the observers
 * and waits for the adapter's finished notification, which opens login, role reports and payment.
 * Login verification and order creation are answered locally from settings_, and plug-ins see
 * those answers before the result is posted. Flags such as initDone_ and verifying_ in the shared
 * instance decide what a call may do, until reset() clears them.
 */
#include "platform/channel/ChannelSdk.h"

#include "platform/channel/TestChannel.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/RunLoop.h"

#include <plist/plist.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace platform {

namespace {

constexpr const char* kLog = "ChannelSdk: ";

// Results count only as an integer "error" of 0.
bool errorIsZero(const nlohmann::json& info) {
    if (!info.is_object())
        return false;
    // A missing key, false, "0" or 0.0 is no integer, so each of them counts as a failure.
    auto it = info.find("error");
    return it != info.end() && it->is_number_integer() && it->get<long long>() == 0;
}

// Gives an empty string for a missing key, a value that is not text or a payload that is no
// object, so handlers can read channel payloads without a type exception.
std::string textOf(const nlohmann::json& info, const char* key) {
    if (!info.is_object())
        return {};
    auto it = info.find(key);
    return it != info.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Copies a property list node and its children into JSON, recursively. The result shares no memory
// with the plist tree, so the caller may free the root straight afterwards. A null node, as left
// by a failed parse, becomes JSON null.
nlohmann::json plistToJson(plist_t node) {
    if (!node)
        return nullptr;
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        nlohmann::json out = nlohmann::json::object();
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // The iterator signals its end with a null key, not through a return value.
            if (!key)
                break;
            out[key] = plistToJson(value);
            // The key is a copy that belongs to the caller, while the value still belongs to the
            // tree; so the key is freed here and the value is not.
            std::free(key);
        }
        std::free(it);
        return out;
    }
    case PLIST_ARRAY: {
        nlohmann::json out = nlohmann::json::array();
        for (uint32_t i = 0, n = plist_array_get_size(node); i < n; ++i)
            out.push_back(plistToJson(plist_array_get_item(node, i)));
        return out;
    }
    case PLIST_STRING: {
        char* s = nullptr;
        plist_get_string_val(node, &s);
        std::string text = s ? s : "";
        std::free(s);
        return text;
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return b != 0;
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return static_cast<std::int64_t>(v);
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    // Kinds without a case above, such as dates and raw data, become null while their key or array
    // position is kept.
    default:
        return nullptr;
    }
}

// Builds 32 hex digits, each from the low four bits of one engine output; an output ending in
// binary 1010 gives "a". The engine is static, so it is seeded once and later tokens continue its
// sequence.
std::string randomToken() {
    static std::mt19937_64 engine{std::random_device{}()};
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 32; ++i)
        out.push_back(hex[engine() & 15]);
    return out;
}

std::int64_t unixSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Copies field by field because the game's and the channel's role types are separate; note that
// creatTime becomes roleCreatTime. A new role field has to be added here to reach the adapter.
ChannelRoleInfo toChannelRole(const ChannelSdkGameRoleInfo& r) {
    ChannelRoleInfo c;
    c.serverId = r.serverId;
    c.serverName = r.serverName;
    c.gameRoleName = r.gameRoleName;
    c.gameRoleID = r.gameRoleID;
    c.gameUserBalance = r.gameUserBalance;
    c.vipLevel = r.vipLevel;
    c.gameUserLevel = r.gameUserLevel;
    c.partyName = r.partyName;
    c.roleCreatTime = r.creatTime;
    c.fightPower = r.fightPower;
    c.profession = r.profession;
    return c;
}

} // namespace

ChannelSdk& ChannelSdk::sharedInstance() {
    // Never deleted, so the observers and queued blocks that capture this keep a valid pointer
    // until the process ends.
    static auto* sdk = new ChannelSdk();
    return *sdk;
}

// Logs the entry of a public call. Callers do this before their own checks, so calls that are then
// ignored or refused are listed too, and the observer runs before the operation takes effect.
void ChannelSdk::record(const char* call) {
    calls_.emplace_back(call);
    if (callObserver_)
        callObserver_(call);
}

void ChannelSdk::post(const char* name, nlohmann::json info) {
    NotificationCenter::defaultCenter().post(name, this, std::move(info));
}

bool ChannelSdk::usesTestChannel() const {
    // Compares addresses, so the answer is false until start-up has chosen a channel.
    return channel_ == &TestChannel::sharedInstance();
}

// Takes the configuration from the settings if one is set there, otherwise from the bundled
// property list. Nothing is cached: start-up, login, orders and plug-in role checks each read it
// again. Every failure ends in an empty object, so callers can rely on getting an object from the
// file path.
nlohmann::json ChannelSdk::channelConfig() {
    if (settings_.channelConfig)
        return *settings_.channelConfig;
    auto path = Bundle::main().pathForResource(kChannelConfigResourceName, kChannelConfigResourceType);
    if (!path)
        return nlohmann::json::object();
    auto bytes = readWholeFile(*path);
    // The limit is 1 << 24, or 16777216 bytes, which also keeps the size within the 32-bit length
    // passed to the parser below.
    if (!bytes || bytes->empty() || bytes->size() > (1u << 24)) {
        logFormat(LogLevel::Warning, "%sthe channel configuration %s cannot be read", kLog, path->c_str());
        return nlohmann::json::object();
    }
    plist_t root = nullptr;
    plist_from_memory(bytes->data(), static_cast<uint32_t>(bytes->size()), &root);
    nlohmann::json out = plistToJson(root);
    if (root)
        plist_free(root);
    if (!out.is_object()) {
        // The channel may keep it in a form of its own (enciphered); it reads
        // the file itself then.
        logFormat(LogLevel::Warning, "%sthe channel configuration is not a property list; passing none",
                  kLog);
        return nlohmann::json::object();
    }
    return out;
}

void ChannelSdk::observeChannel() {
    // Start-up can run more than once; without this test a second run would attach a second set
    // and each channel result would be posted twice.
    if (!observers_.empty())
        return;
    auto& center = NotificationCenter::defaultCenter();
    // Binds a notification name to a member function that takes just the payload, and keeps the id
    // so that reset() can detach it.
    auto add = [&](const char* name, void (ChannelSdk::*handler)(const nlohmann::json&)) {
        observers_.push_back(center.addObserver(
            name, nullptr, [this, handler](const Notification& n) { (this->*handler)(n.userInfo); }));
    };
    add(kChannelInitDidFinishedNotification, &ChannelSdk::onChannelInit);
    add(kChannelLoginNotification, &ChannelSdk::onChannelLogin);
    add(kChannelLogoutNotification, &ChannelSdk::onChannelLogout);
    add(kChannelRechargeResultNotification, &ChannelSdk::onChannelRecharge);
    add(kChannelPauseDidExitNotification, &ChannelSdk::onChannelPauseExit);
    observers_.push_back(
        center.addObserver(kChannelRealAuthNotification, nullptr, [this](const Notification& n) {
            // Real-name results pass through unchanged, except that a payload which is no object
            // is replaced by an empty one.
            post(kChannelSdkRealNameNotification,
                 n.userInfo.is_object() ? n.userInfo : nlohmann::json::object());
        }));
    observers_.push_back(center.addObserver(kChannelLeavedNotification, nullptr, [this](const Notification&) {
        post(kChannelSdkLeavedNotification, {{"error", 0}, {"msg", "leaved"}});
    }));
}

// Calls one hook on each listed plug-in, in list order and before returning. The arguments are
// const, so a plug-in cannot change the answer the SDK goes on to use. A name without a registered
// plug-in is logged and skipped, and the rest still run.
void ChannelSdk::runPlugins(const char* hook, const nlohmann::json& args) {
    std::vector<std::string> names;
    // A list in the settings replaces the bundled one even when it is empty, which is the way to
    // run no plug-ins.
    if (settings_.plugins) {
        names = *settings_.plugins;
    } else if (auto path = Bundle::main().pathForResource(kChannelPluginListResource)) {
        // Parsing runs with exceptions off: an unreadable file is treated as empty text, and like
        // malformed JSON it yields a value that is no array and ends in the warning below.
        auto list = nlohmann::json::parse(readWholeFile(*path).value_or(""), nullptr, false);
        if (list.is_array()) {
            for (const auto& n : list)
                if (n.is_string())
                    names.push_back(n.get<std::string>());
        } else {
            logFormat(LogLevel::Warning, "%s%s is not a JSON array of class names", kLog,
                      kChannelPluginListResource);
        }
    }
    std::string which = hook;
    for (const auto& name : names) {
        ChannelPlugin* plugin = ChannelRegistry::plugin(name);
        if (!plugin) {
            logFormat(LogLevel::Warning, "%splug-in %s is not registered", kLog, name.c_str());
            continue;
        }
        // Any hook name other than the first two reaches the role check, so a new hook needs its
        // own branch here.
        if (which == "checkLoginResult")
            plugin->checkLoginResult(args);
        else if (which == "quickGetOrderResult")
            plugin->quickGetOrderResult(args);
        else
            plugin->comfirmAbleCreatRoleWithResult(args);
    }
}

// ---- start-up ----

void ChannelSdk::initWithConfigure(const ChannelSdkInitConfigure& configure, UIApplication* application,
                                   const nlohmann::json& launchOptions) {
    record("initWithConfigure");
    configure_ = configure;
    // The new configuration is already stored at this point, but a start in progress is neither
    // repeated nor interrupted.
    if (initRunning_) {
        logFormat(LogLevel::Warning, "%sstart-up is already running", kLog);
        return;
    }
    // The channel is looked up once and then kept until reset(). The name comes from the settings,
    // then from the environment variable if it is not empty, then from the built-in default.
    if (!channel_) {
        std::string name = settings_.channelClass;
        if (name.empty()) {
            const char* env = std::getenv("NIMBO_CHANNEL_CLASS");
            name = env && *env ? env : "ChannelBridge";
        }
        channel_ = ChannelRegistry::channel(name);
        if (!channel_) {
            // The ordinary road without the publisher's channel.
            logFormat(LogLevel::Info, "%sno channel class %s is registered; running the test channel", kLog,
                      name.c_str());
            channel_ = &TestChannel::sharedInstance();
        }
    }
    observeChannel();
    // The observers and this flag must be in place before the adapter is called, since it may post
    // its finished notification from inside initWithDictionary, and onChannelInit drops a result
    // that arrives while the flag is false.
    initRunning_ = true;
    initDone_ = false;
    channel_->initWithDictionary(channelConfig(), application,
                                 launchOptions.is_object() ? launchOptions : nlohmann::json::object());
}

void ChannelSdk::onChannelInit(const nlohmann::json& info) {
    if (!initRunning_)
        return; // not a start this SDK asked for
    // Cleared before anything is posted, so a listener that hears of a failed start can call
    // initWithConfigure again at once.
    initRunning_ = false;
    initDone_ = errorIsZero(info);
    if (!initDone_) {
        logFormat(LogLevel::Error, "%sthe channel failed to start", kLog);
        loginPending_ = false;
        post(kChannelSdkInitDidFinishedNotification, {{"error", -1}, {"msg", "channel sdk init failed"}});
        // A login asked for meanwhile fails with the start-up.
        return;
    }
    // Success is announced before the waiting login runs, so listeners learn of the start-up
    // before any login result.
    post(kChannelSdkInitDidFinishedNotification, {{"error", 0}, {"msg", "channel sdk init success"}});
    if (loginPending_) {
        loginPending_ = false;
        // Goes through the public method again, so a deferred login appears twice in the call
        // record.
        login();
    }
}

// ---- login and logout ----

void ChannelSdk::login() {
    record("login");
    if (!initDone_) {
        if (initRunning_) {
            loginPending_ = true; // runs once start-up has finished
            return;
        }
        logFormat(LogLevel::Warning, "%slogin before start-up", kLog);
        post(kChannelSdkLoginNotification, {{"error", -1}, {"msg", "channel sdk is not initialised"}});
        return;
    }
    // A plug-in may call back into login() during verification. That call is dropped without a
    // notification, as the running verification will post a result.
    if (verifying_)
        return;
    // channel_ cannot be null here: initDone_ becomes true only after a start-up that had chosen a
    // channel, and reset() clears both.
    channel_->login();
}

// Turns a channel login into an SDK login: read the adapter's values, build the verification
// answer, show it to the plug-ins, then post success or failure. The stored user changes only on
// the success path.
void ChannelSdk::onChannelLogin(const nlohmann::json& info) {
    if (!channel_)
        return;
    if (!errorIsZero(info)) {
        post(kChannelSdkLoginNotification, {{"error", -1}, {"msg", textOf(info, "msg")}});
        return;
    }
    verifying_ = true;
    std::string uid = channel_->userId();
    std::string nick = channel_->userNick();
    std::string session = channel_->sessionId();

    // The login check of the SDK's server, done here.
    nlohmann::json answer;
    int id = settings_.verifyErrorId;
    // A configured error id wins; otherwise a channel login without a user id is refused. With
    // verifyErrorId 0 and an empty uid, id becomes 30002 and the message falls back to "login
    // refused" unless one is set.
    if (id == 0 && uid.empty())
        id = 30002;
    if (id != 0) {
        answer = {{"error",
                   {{"id", id},
                    {"message", settings_.verifyErrorMessage.empty() ? "login refused"
                                                                     : settings_.verifyErrorMessage}}}};
    } else {
        std::string token = randomToken();
        nlohmann::json data = {{"uid", uid}, {"username", nick}, {"user_token", token}};
        if (settings_.stopCreateAt != 0)
            data["stop_create_at"] = settings_.stopCreateAt;
        answer = {{"error", {{"id", 0}, {"message", ""}}}, {"data", data}};
    }
    runPlugins("checkLoginResult", nlohmann::json::array({channelConfig(), answer}));
    // Lowered before the result is posted, so a listener may answer a failure with a new login()
    // straight away.
    verifying_ = false;

    if (id != 0) {
        post(kChannelSdkLoginNotification, {{"error", -1}, {"msg", answer["error"]["message"]}});
        // A refused login must not leave the channel signed in, so a channel that reported a
        // session is logged out after the failure is posted. Id 30001 is exempt, and an empty
        // session means there is nothing to end.
        if (id != 30001 && !session.empty())
            channel_->logout();
        return;
    }
    const auto& data = answer["data"];
    // The SDK's own state and the adapter's values are set before the notification, so a listener
    // that calls userId() or goes on to pay finds them in place.
    userId_ = uid;
    userToken_ = data["user_token"].get<std::string>();
    stopCreateAt_ = settings_.stopCreateAt;
    channel_->updateUserId(uid);
    channel_->updateUserNick(nick);
    channel_->updateUserDict(data);
    post(kChannelSdkLoginNotification,
         {{"error", 0}, {"msg", "login success"}, {"uid", uid}, {"user_token", userToken_}});
}

// Success is not posted here but in onChannelLogout, once the channel reports it. A non-zero
// return code is the one failure a present channel can signal directly.
void ChannelSdk::logout() {
    record("logout");
    if (!channel_) {
        post(kChannelSdkLogoutNotification, {{"error", -1}, {"msg", "channel sdk is not initialised"}});
        return;
    }
    int rc = channel_->logout();
    if (rc != 0)
        post(kChannelSdkLogoutNotification, {{"error", -1}, {"msg", "logout failed"}});
}

// Runs for each logout the channel posts, whether or not logout() asked for it, and forgets the
// user before telling the listeners.
void ChannelSdk::onChannelLogout(const nlohmann::json&) {
    userId_.reset();
    userToken_.clear();
    stopCreateAt_ = 0;
    post(kChannelSdkLogoutNotification, {{"error", 0}, {"msg", "logout success"}});
}

std::optional<std::string> ChannelSdk::userId() const {
    return userId_;
}

// ---- role, pay, real name, tool bar ----

void ChannelSdk::updateRoleInfoWith(const ChannelSdkGameRoleInfo& role, bool isCreate) {
    record("updateRoleInfoWith");
    if (!initDone_) {
        logFormat(LogLevel::Warning, "%srole report before start-up ignored", kLog);
        return;
    }
    channel_->updateRoleInfoWith(toChannelRole(role), isCreate);
    // Zero means that the login answer set no stop-create time, and the plug-ins are then not
    // consulted. The adapter has already received the role report by now.
    if (stopCreateAt_ != 0) {
        // The stop time travels as text under created_at: a value of 1700000000 gives {"data":
        // {"created_at": "1700000000"}}. The role's own creation time follows as element 2, with
        // "0" standing in for an empty one.
        nlohmann::json args =
            nlohmann::json::array({channelConfig(),
                                   {{"data", {{"created_at", std::to_string(stopCreateAt_)}}}},
                                   role.creatTime.empty() ? std::string("0") : role.creatTime});
        runPlugins("comfirmAbleCreatRoleWithResult", args);
    }
}

// Creates an order locally, shows it to the plug-ins and hands it to the channel. Failures before
// that point are posted with an empty orderId and the game's cpOrderId, by which the game can
// match them.
void ChannelSdk::payWithOrderInfo(const ChannelSdkPayOrderInfo& order, const ChannelSdkGameRoleInfo& role) {
    record("payWithOrderInfo");
    auto fail = [&](int error, const std::string& msg) {
        post(kChannelSdkNotiRecharge, {{"error", error},
                                       {"msg", msg},
                                       {"orderId", ""},
                                       {"cpOrderId", order.cpOrderID},
                                       {"sdkOrderId", ""}});
    };
    if (!initDone_) {
        logFormat(LogLevel::Warning, "%spay before start-up", kLog);
        fail(kChannelSdkRechargeFailed, "channel sdk is not initialised");
        return;
    }
    // The order request of the SDK's server, done here.
    std::string orderId = "CH" + std::to_string(unixSeconds()) + "-" + std::to_string(++orderSeq_);
    nlohmann::json answer;
    if (settings_.orderErrorId != 0) {
        answer = {{"error", {{"id", settings_.orderErrorId}, {"message", settings_.orderErrorMessage}}}};
    } else {
        answer = {{"error", {{"id", 0}, {"message", ""}}},
                  {"data",
                   {{"order_id", orderId},
                    {"cp_order_id", order.cpOrderID},
                    {"amount", order.amount},
                    {"goods_id", order.goodsID}}}};
    }
    runPlugins("quickGetOrderResult", nlohmann::json::array({channelConfig(), answer}));
    if (settings_.orderErrorId != 0) {
        fail(kChannelSdkRechargeFailed,
             settings_.orderErrorMessage.empty() ? "order refused" : settings_.orderErrorMessage);
        return;
    }
    ChannelProductInfo product;
    product.goodsID = order.goodsID;
    product.productName = order.productName;
    // The product carries the game's order id, whereas the id created above goes to the adapter as
    // a separate argument.
    product.productOrderID = order.cpOrderID;
    product.count = order.count;
    product.amount = order.amount;
    product.callbackUrl = order.callbackUrl;
    product.extrasParams = order.extrasParams;
    product.price = order.price;
    product.productDesc = order.productDesc;
    // Recorded before the purchase starts, because the adapter may post its recharge result from
    // inside buyOrderId and onChannelRecharge looks the order up here.
    openOrders_.emplace_back(orderId, order.cpOrderID);
    channel_->updatePayDict(answer["data"]);
    channel_->buyOrderId(orderId, product, toChannelRole(role));
}

// Translates a channel's payment result and closes the matching order. An order id that is not
// open is still passed on, just without a game order id filled in.
void ChannelSdk::onChannelRecharge(const nlohmann::json& info) {
    std::string orderId = textOf(info, "orderId");
    std::string cpOrderId = textOf(info, "cpOrderId");
    for (auto it = openOrders_.begin(); it != openOrders_.end(); ++it) {
        if (it->first == orderId) {
            // The channel's own value has priority; the stored one fills the gap. For the open
            // pair ("CH1700000000-1", "A7") and a result without cpOrderId, the game receives
            // "A7".
            if (cpOrderId.empty())
                cpOrderId = it->second;
            openOrders_.erase(it);
            break;
        }
    }
    // Failure is the starting value, so a missing or non-integer error and any code without a case
    // below are reported as failed. For example, -32 becomes cancelled, while -31 stays failed.
    int error = kChannelSdkRechargeFailed;
    if (info.is_object() && info.contains("error") && info["error"].is_number_integer()) {
        switch (info["error"].get<int>()) {
        case 0:
            error = kChannelSdkRechargeSuccess;
            break;
        case -32:
            error = kChannelSdkRechargeCancelled;
            break;
        case -30:
            error = kChannelSdkRechargeBadParams;
            break;
        default:
            break;
        }
    }
    post(kChannelSdkNotiRecharge, {{"error", error},
                                   {"msg", textOf(info, "msg")},
                                   {"orderId", orderId},
                                   {"cpOrderId", cpOrderId},
                                   {"sdkOrderId", textOf(info, "sdkOrderId")}});
}

// Empty until start-up has succeeded, and also when the channel's answer is no object, so a caller
// that gets a value can look up keys directly.
std::optional<nlohmann::json> ChannelSdk::realNameInfo() {
    record("realNameInfo");
    if (!channel_ || !initDone_)
        return std::nullopt;
    nlohmann::json info = channel_->realNameInfo();
    if (!info.is_object())
        return std::nullopt;
    return info;
}

// Returns whether the player passed, and on a pass also schedules the pause-over notification.
// Without a finished start-up, or when the check fails, it returns false and schedules nothing.
bool ChannelSdk::realNameAuth() {
    record("realNameAuth");
    if (!channel_ || !initDone_)
        return false;
    std::optional<bool> passed = channel_->realNameAuth();
    // An empty optional means the channel has no check of its own; an explicit false is a refusal
    // and does not fall back to realNameInfo().
    if (!passed) {
        // Channels without an authentication of their own pass when the
        // player is already verified.
        nlohmann::json info = channel_->realNameInfo();
        passed = info.is_object() && info.value("realName", false) == true;
    }
    if (*passed) {
        // The authentication pauses the game; its end comes in a later turn.
        dispatchMainAsync([this] {
            // reset() may have run before this block gets its turn, so channel_ is tested again.
            // Without a channel the notification still goes out, with just error and msg.
            nlohmann::json info = channel_ ? channel_->realNameInfo() : nlohmann::json();
            nlohmann::json out = {{"error", 0}, {"msg", "pause over"}};
            if (info.is_object()) {
                if (info.contains("realName"))
                    out["realName"] = info["realName"];
                if (info.contains("age"))
                    out["age"] = info["age"];
            }
            post(kChannelSdkPauseOverNotification, out);
        });
    }
    return *passed;
}

void ChannelSdk::onChannelPauseExit(const nlohmann::json& info) {
    nlohmann::json out = info.is_object() ? info : nlohmann::json::object();
    // Overwrites whatever error the channel sent, while its other fields are passed on: {"error":
    // 5, "age": 20} goes out as {"error": 0, "age": 20}.
    out["error"] = 0;
    post(kChannelSdkPauseOverNotification, out);
}

void ChannelSdk::showToolBar(int position) {
    record("showToolBar");
    // The default showToolBar does nothing, so the adapter is asked first. A chosen channel is
    // enough here; start-up need not have finished.
    if (channel_ && channel_->implementsToolBar())
        channel_->showToolBar(position);
}

void ChannelSdk::hideToolBar() {
    record("hideToolBar");
    if (channel_ && channel_->implementsToolBar())
        channel_->hideToolBar();
}

// ---- life cycle and return URLs ----

void ChannelSdk::applicationWillResignActive(UIApplication*) {
    record("applicationWillResignActive");
}
void ChannelSdk::applicationDidEnterBackground(UIApplication*) {
    record("applicationDidEnterBackground");
}
void ChannelSdk::applicationWillEnterForeground(UIApplication*) {
    record("applicationWillEnterForeground");
}
void ChannelSdk::applicationDidBecomeActive(UIApplication*) {
    record("applicationDidBecomeActive");
}
void ChannelSdk::applicationWillTerminate(UIApplication*) {
    record("applicationWillTerminate");
}

void ChannelSdk::didRegisterForRemoteNotificationsWithDeviceToken(UIApplication*, const std::string&) {
    record("didRegisterForRemoteNotificationsWithDeviceToken");
}

void ChannelSdk::didFailToRegisterForRemoteNotificationsWithError(UIApplication*, const std::string& error) {
    record("didFailToRegisterForRemoteNotificationsWithError");
    logFormat(LogLevel::Warning, "%sremote notifications unavailable: %s", kLog, error.c_str());
}

bool ChannelSdk::continueUserActivity(UIApplication*, const nlohmann::json&,
                                      const std::function<void(const nlohmann::json&)>&) {
    record("continueUserActivity");
    return false; // the channels of this SDK take no user activities
}

// The three URL entry points differ in the adapter overload they select. Without a channel they
// return 0, meaning no error. Both openURL forms share one name in the call record.
int ChannelSdk::openURL(UIApplication* application, const std::string& url,
                        const std::string& sourceApplication, const nlohmann::json& annotation) {
    record("openURL");
    return channel_ ? channel_->openURL(url, sourceApplication, application, annotation) : 0;
}

int ChannelSdk::handleOpenURL(UIApplication* application, const std::string& url) {
    record("handleOpenURL");
    return channel_ ? channel_->openURL(url, application) : 0;
}

int ChannelSdk::openURL(UIApplication* application, const std::string& url, const nlohmann::json& options) {
    record("openURL");
    return channel_ ? channel_->openURL(url, application, options) : 0;
}

// Not recorded, unlike the calls above. An empty result means that there is no channel or that it
// has no opinion.
std::optional<unsigned> ChannelSdk::supportedInterfaceOrientationsForWindow(UIApplication* application,
                                                                            UIWindow* window) {
    return channel_ ? channel_->supportedInterfaceOrientationsForWindow(application, window) : std::nullopt;
}

// Returns the instance to its state before start-up; the adapter itself is not told. The next
// initWithConfigure looks the channel up again, so a different class can take over.
void ChannelSdk::reset() {
    for (auto id : observers_)
        NotificationCenter::defaultCenter().removeObserver(id);
    // observeChannel() takes a non-empty list to mean attached, so the ids must go or the next
    // start-up would hear nothing from its channel.
    observers_.clear();
    settings_ = Settings();
    configure_ = ChannelSdkInitConfigure();
    channel_ = nullptr;
    initRunning_ = initDone_ = loginPending_ = verifying_ = false;
    userId_.reset();
    userToken_.clear();
    stopCreateAt_ = 0;
    openOrders_.clear();
    calls_.clear();
    callObserver_ = nullptr;
}

} // namespace platform
