#include "tools/usercentre-server/standin/StandInServer.h"

#include "tools/usercentre-server/codec/WireCodec.h"

#include <httplib.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <optional>
#include <random>

namespace ucserver {

namespace {

constexpr const char* kNotHere = "本地用户中心不提供此功能";

std::string textOf(const nlohmann::json& params, const char* key) {
    if (!params.is_object())
        return {};
    auto it = params.find(key);
    if (it == params.end())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_number_integer())
        return std::to_string(it->get<long long>());
    return {};
}

std::string randomHex(std::size_t n) {
    static std::mt19937_64 engine{std::random_device{}()};
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(hex[engine() & 15]);
    return out;
}

std::string now() {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// A whole number of platform coins above 0 and at most a billion.
std::optional<std::int64_t> coinCount(const std::string& text) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const std::int64_t n = std::stoll(text);
    if (n <= 0 || n > 1000000000)
        return std::nullopt;
    return n;
}

// Coins as yuan with two decimals.
std::string yuanOf(std::int64_t coins) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld.%02lld", static_cast<long long>(coins / 10),
                  static_cast<long long>(coins % 10 * 10));
    return buffer;
}

// The account a request names, by the key its path uses for it.
std::string accountOf(const std::string& path, const nlohmann::json& params) {
    static const std::map<std::string, const char*> keys = {
        {"login/dologin", "z"},     {"Login/auto_login", "z"},  {"login/register", "z"},
        {"login/logout", "z"},      {"Sdkmsg/getmsg", "z"},     {"loginxiao/xiaohao", "z"},
        {"User/setRole", "z"},      {"TtbpayBillion/ttbnew", "f"}, {"login/setTime", "n"}};
    auto it = keys.find(path);
    return textOf(params, it != keys.end() ? it->second : "username");
}

// "ok", or "refused: " with the reply's message.
std::string outcomeOf(const nlohmann::json& reply) {
    for (const char* key : {"z", "code", "a"}) {
        if (!reply.contains(key))
            continue;
        const auto& status = reply[key];
        if ((status.is_number_integer() && status.get<long long>() == 1) || status == "1")
            return "ok";
        for (const char* message : {"x", "c", "d", "b", "msg"})
            if (reply.contains(message) && reply[message].is_string() && !reply[message].get<std::string>().empty())
                return "refused: " + reply[message].get<std::string>();
        return "refused";
    }
    return "ok";
}

// A page of a list reply of the form transport.
nlohmann::json listPage(nlohmann::json rows, const nlohmann::json& params) {
    const bool first = textOf(params, "pagecode").empty() || textOf(params, "pagecode") == "1";
    return {{"a", 1},
            {"b", ""},
            {"c", {{"lists", first ? std::move(rows) : nlohmann::json::array()}, {"now_page", first ? 1 : 2},
                   {"total_page", 1}}}};
}

constexpr std::size_t kMaxCommentBytes = 1000;

} // namespace

StandInServer::StandInServer(std::string keys)
    : keys_(std::move(keys)), server_(std::make_unique<httplib::Server>()) {
    accounts_["player01"] = {"secret1", 1000, 1000};
    accounts_["player02"] = {"secret2", 0, 0};
}

StandInServer::~StandInServer() {
    stop();
}

std::string StandInServer::apiBase() const {
    return "http://127.0.0.1:" + std::to_string(port_) + kBasePath;
}

bool StandInServer::start(int port) {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        if (request.path.rfind(kBasePath, 0) != 0) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        const std::string path = request.path.substr(std::string(kBasePath).size());
        const bool form =
            request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0;
        nlohmann::json params;
        if (form) {
            params = nlohmann::json::object();
            for (const auto& [name, value] : request.params)
                params[name] = value;
        } else if (auto decoded = decodeRequestBody(request.body, keys_)) {
            params = *decoded;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.emplace_back(path, params);
        }
        if (!form && params.is_null()) {
            RequestObserver observer;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                observer = requestObserver_;
            }
            if (observer)
                observer(path, "", "refused: not in the wire format");
            response.status = 400;
            response.set_content("the body is not in the user-centre wire format", "text/plain");
            return;
        }
        const nlohmann::json reply = answer(path, params);
        RequestObserver observer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            observer = requestObserver_;
        }
        if (observer)
            observer(path, accountOf(path, params), outcomeOf(reply));
        if (form)
            response.set_content(reply.dump(), "application/json");
        else
            response.set_content(encodeReply(reply, keys_), "text/html");
    };
    server_->set_keep_alive_max_count(1);
    server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    // A connection waits at most this long for its request to begin, and
    // each read and write of it as long.
    server_->set_keep_alive_timeout(kRequestSeconds);
    server_->set_read_timeout(kRequestSeconds, 0);
    server_->set_write_timeout(kRequestSeconds, 0);
    server_->Post(".*", handler);
    server_->Get(".*", handler);
    port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                      : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0)
        return false;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void StandInServer::stop() {
    if (server_)
        server_->stop();
    if (thread_.joinable())
        thread_.join();
}

std::vector<StandInServer::Event> StandInServer::events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

void StandInServer::setEventObserver(std::function<void(const Event&)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

std::vector<std::pair<std::string, nlohmann::json>> StandInServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void StandInServer::setRequestObserver(RequestObserver observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    requestObserver_ = std::move(observer);
}

void StandInServer::record(const std::string& kind, nlohmann::json detail) {
    std::function<void(const Event&)> observer;
    Event event{kind, std::move(detail)};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
        observer = observer_;
    }
    if (observer)
        observer(event);
}

nlohmann::json StandInServer::answer(const std::string& path, const nlohmann::json& params) {
    if (path == "Service/getkefu")
        return {{"code", 1}, {"data", {{"url", ""}, {"qq", ""}, {"tel", ""}}}};
    if (path == "login/dologin")
        return login(params, false);
    if (path == "Login/auto_login")
        return login(params, true);
    if (path == "login/register")
        return registerAccount(params, false);
    if (path == "login/oneRegister")
        return registerAccount(params, true);
    if (path == "Sdkmsg/getmsg")
        return {{"code", 1},
                {"data", {{"id", "local-1"}, {"status", "0"}, {"content", "本地用户中心：仅供开发试玩"}}}};
    if (path == "loginxiao/xiaohao") {
        const std::string user =
            textOf(params, "z").empty() ? textOf(params, "username") : textOf(params, "z");
        const std::string name = user.empty() ? "local" : user;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto session = sessions_.find(name);
            if (session != sessions_.end())
                session->second.insert(name + "_1");
        }
        return {{"data",
                 {{{"id", 1},
                   {"nickname", "小号1"},
                   {"username", name + "_1"},
                   {"sign", randomHex(32)},
                   {"login_time", now()},
                   {"lasttime", "1"}}}},
                {"headimage", ""}};
    }
    if (path == "Index/adddllog")
        return {{"a", 1}, {"b", "ok"}};
    if (path == "login/setTime")
        return {{"z", 1}};
    if (path == "login/logout") {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sessions_.erase(textOf(params, "z"));
        }
        record("logout", {{"user", textOf(params, "z")}});
        return {{"z", 1}};
    }
    if (path == "User/setRole") {
        record("role", {{"user", textOf(params, "z")},
                        {"roleId", textOf(params, "c")},
                        {"roleName", textOf(params, "d")},
                        {"zoneId", textOf(params, "f")}});
        return {{"code", 1}};
    }
    if (path == "PayBillion/getPayWayios")
        return payWays(params);
    if (path == "payxiao/getcoupons")
        return {{"code", 1}, {"data", nlohmann::json::array()}};
    if (path == "TtbpayBillion/ttbnew")
        return payWithCoins(params);
    if (path == "Sdkcomments/get")
        return comments(params);
    if (path == "Sdkcomments/commit")
        return commitComment(params);
    if (path == "Userexpand/getptblog")
        return coinLog(params, true);
    if (path == "Userexpand/payptblog")
        return coinLog(params, false);
    return {{"code", 0},     {"z", 0},        {"a", 0},       {"msg", kNotHere},
            {"x", kNotHere}, {"c", kNotHere}, {"d", kNotHere}};
}

nlohmann::json StandInServer::login(const nlohmann::json& params, bool automatic) {
    const std::string user = textOf(params, "z");
    std::string token, password;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto account = accounts_.find(user);
        if (account == accounts_.end())
            return {{"z", -2}, {"x", "用户不存在"}};
        if (automatic) {
            auto known = tokens_.find(textOf(params, "tk"));
            if (known == tokens_.end() || known->second != user)
                return {{"z", -10}, {"x", "需要登录或登录已超时"}};
            // A token serves once; the reply carries the next one.
            tokens_.erase(known);
            token = randomHex(32);
            tokens_[token] = user;
        } else if (account->second.password != textOf(params, "b")) {
            return {{"z", -1}, {"x", "密码错误"}};
        }
        password = account->second.password;
        sessions_[user];
        lastUser_ = user;
    }
    record("login", {{"user", user}, {"automatic", automatic}});
    // The reply of a password login gives the account's password back ("c"),
    // which the client keeps for its next automatic start; an automatic
    // login answers with the next token instead.
    nlohmann::json reply = {{"z", 1},    {"b", user},      {"d", randomHex(32)}, {"e", now()}, {"sid", randomHex(16)},
                            {"rz", 0},   {"isck", "1"},    {"nrz", "2"},         {"frz", 0},   {"url", ""}};
    if (automatic)
        reply["tk"] = token;
    else
        reply["c"] = password;
    return reply;
}

nlohmann::json StandInServer::registerAccount(const nlohmann::json& params, bool oneTap) {
    std::string user = textOf(params, "z");
    const std::string password = textOf(params, "b");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (oneTap) {
            // Only a free name to propose; the account is made by the
            // registration that follows.
            do
                user = "dn" + std::to_string(10000000 + (++sequence_ * 7919) % 90000000);
            while (accounts_.count(user));
            return {{"z", 1}, {"b", user}};
        }
        if (user.size() < 6 || password.size() < 6)
            return {{"z", 0}, {"d", "账号或密码格式不正确"}};
        if (accounts_.count(user))
            return {{"z", 0}, {"d", "账号已存在"}};
        accounts_[user] = {password, 0};
    }
    record("register", {{"user", user}});
    return {{"z", 1}, {"b", user}, {"c", ""}, {"d", "注册成功"}};
}

nlohmann::json StandInServer::payWays(const nlohmann::json&) {
    std::int64_t coins = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The pay-way request names no user: the balance is the last login's.
        auto it = accounts_.find(lastUser_);
        if (it != accounts_.end())
            coins = it->second.coins;
    }
    return {{"code", 1},       {"data", nlohmann::json::array({{{"z", 1}, {"b", "平台币"}, {"c", 0}}})},
            {"djq", "0"},      {"ttb", std::to_string(coins)},
            {"starcoin", 0},   {"discount", 1},
            {"b_discount", 1}, {"billion", 0},
            {"coupon", 0}};
}

nlohmann::json StandInServer::payWithCoins(const nlohmann::json& params) {
    const std::string user = textOf(params, "f");
    // The charge ("b") comes in platform coins, ten to the yuan.
    const auto needed = coinCount(textOf(params, "b"));
    if (!needed)
        return {{"z", 0}, {"c", "金额格式异常"}};
    nlohmann::json order;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Sub-accounts ("<user>_<n>") pay from their account's coins.
        auto it = accounts_.find(user);
        if (it == accounts_.end()) {
            const auto cut = user.rfind('_');
            if (cut != std::string::npos)
                it = accounts_.find(user.substr(0, cut));
        }
        if (it == accounts_.end())
            return {{"z", -2}, {"c", "用户不存在"}};
        // Only an account that logged in pays, for a sub-account given to it.
        auto session = sessions_.find(it->first);
        if (session == sessions_.end())
            return {{"z", -10}, {"c", "请先登录"}};
        const std::string sub = textOf(params, "tr");
        if (!sub.empty() && !session->second.count(sub))
            return {{"z", -10}, {"c", "小号不属于该账号"}};
        if (it->second.coins < *needed)
            return {{"z", 3}, {"c", "余额不足"}};
        it->second.coins -= *needed;
        order = {{"orderId", "SO" + now() + "-" + std::to_string(++sequence_)},
                 {"user", it->first},
                 {"coins", *needed},
                 {"money", yuanOf(*needed)},
                 {"roleId", textOf(params, "x")},
                 {"serverId", textOf(params, "h")},
                 {"product", textOf(params, "k")},
                 {"attach", textOf(params, "y")},
                 {"coinsLeft", it->second.coins},
                 {"time", now()}};
    }
    record("payment", order);
    return {{"z", 1}, {"b", order["orderId"]}, {"c", "支付成功"}};
}

} // namespace ucserver

namespace ucserver {

nlohmann::json StandInServer::comments(const nlohmann::json& params) {
    nlohmann::json rows = nlohmann::json::array();
    std::lock_guard<std::mutex> lock(mutex_);
    // Newest first, whichever order was asked for: nobody likes them here.
    for (auto it = comments_.rbegin(); it != comments_.rend(); ++it)
        rows.push_back({{"id", it->id},
                        {"full_name", it->user},
                        {"avatar", ""},
                        {"createtime", it->time},
                        {"content", it->content},
                        {"good", 0},
                        {"isgood", 0},
                        {"level", 0},
                        {"goldcoin", 0},
                        {"vippic", ""},
                        {"paypic", nlohmann::json::object()},
                        {"number_reply", 0},
                        {"plpic", ""}});
    return listPage(std::move(rows), params);
}

nlohmann::json StandInServer::commitComment(const nlohmann::json& params) {
    const std::string user = textOf(params, "username");
    const std::string content = textOf(params, "content");
    Comment comment;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!sessions_.count(user))
            return {{"a", 0}, {"b", "请先登录"}};
        if (content.empty())
            return {{"a", 0}, {"b", "评论内容不能为空"}};
        if (content.size() > kMaxCommentBytes)
            return {{"a", 0}, {"b", "评论内容过长"}};
        std::time_t t = std::time(nullptr);
        char when[32];
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", std::localtime(&t));
        comment = {static_cast<std::int64_t>(comments_.size() + 1), user, content, when};
        comments_.push_back(comment);
    }
    record("comment", {{"user", user}, {"content", content}});
    return {{"a", 1}, {"b", "评论成功"}};
}

nlohmann::json StandInServer::coinLog(const nlohmann::json& params, bool income) {
    const std::string user = textOf(params, "username");
    nlohmann::json rows = nlohmann::json::array();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!sessions_.count(user))
        return {{"a", 0}, {"b", "请先登录"}};
    if (income) {
        auto it = accounts_.find(user);
        if (it != accounts_.end() && it->second.granted > 0)
            rows.push_back({{"time", "2026-01-01 00:00"}, {"remark", "本地试玩赠送"}, {"money", it->second.granted}});
    } else {
        for (const auto& e : events_)
            if (e.kind == "payment" && e.detail.value("user", "") == user) {
                std::time_t t = static_cast<std::time_t>(std::stoll(e.detail.value("time", "0")));
                char when[32];
                std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", std::localtime(&t));
                rows.push_back({{"time", when}, {"remark", e.detail.value("product", "")}, {"money", e.detail["coins"]}});
            }
    }
    return listPage(std::move(rows), params);
}

} // namespace ucserver
