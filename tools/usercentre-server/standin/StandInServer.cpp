#include "tools/usercentre-server/standin/StandInServer.h"

#include "tools/usercentre-server/codec/WireCodec.h"
#include "tools/usercentre-server/standin/CannedData.h"
#include "tools/usercentre-server/standin/StandInCommon.h"

#include "platform/foundation/Utf8.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

namespace ucserver {

namespace detail {

std::string textOf(const nlohmann::json& params, const char* key) {
    // Parameters may be null or an array when a client sends an odd body. These count as having no
    // keys, so handlers need no type check of their own.
    if (!params.is_object())
        return {};
    auto it = params.find(key);
    if (it == params.end())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    // Fractions, booleans and nested values are not integers and fall through to "".
    if (it->is_number_integer())
        return std::to_string(it->get<long long>());
    return {};
}

// Works on the text form, so a JSON number 12 and the string "12" give the same value. For example
// " -12abc" gives -12, while "abc" and a lone "-" give the fallback.
std::int64_t intOf(const nlohmann::json& params, const char* key, std::int64_t fallback) {
    const std::string t = textOf(params, key);
    std::size_t i = 0;
    while (i < t.size() && t[i] == ' ')
        ++i;
    const bool negative = i < t.size() && t[i] == '-';
    if (negative || (i < t.size() && t[i] == '+'))
        ++i;
    std::int64_t n = 0;
    std::size_t digits = 0;
    // Reading stops after 15 digits, which keeps the value below 10^15 and clear of overflow.
    // Further digits are ignored rather than refused.
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9' && digits < 15; ++i, ++digits)
        n = n * 10 + (t[i] - '0');
    // The digit count decides, not the value, so a text of "0" returns 0 and not the fallback.
    return digits ? (negative ? -n : n) : fallback;
}

std::string randomHex(std::size_t n) {
    // The engine is shared by the worker threads and changes with each draw. It has a mutex of its
    // own, so callers may already hold the server's mutex_, as subAccounts() does.
    static std::mutex mutex;
    static std::mt19937_64 engine{std::random_device{}()};
    static const char* hex = "0123456789abcdef";
    std::lock_guard<std::mutex> lock(mutex);
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(hex[engine() & 15]);
    return out;
}

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Unix seconds in decimal, as replies and order ids carry them.
std::string now() {
    return std::to_string(nowSeconds());
}

std::string timeText(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // The reentrant form writes to the local struct, so worker threads do not overwrite each
    // other's result.
    localtime_r(&t, &local);
    // The format yields 16 characters for a four-digit year, which fits with its terminator.
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
    return when;
}

std::string md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // MD5 gives 16 bytes, so the returned text has 32 characters.
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0xa7 becomes "a7".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::optional<std::int64_t> wholeAmount(const std::string& text) {
    // With ten digits at most, stoll below cannot overflow. The check also refuses signs, spaces
    // and decimal points, so "6.00" is no amount.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const std::int64_t n = std::stoll(text);
    // Ten digits can still exceed the limit: "1000000000" passes and "1000000001" does not. Zero
    // is refused, while leading zeros are accepted, so "007" is 7.
    if (n <= 0 || n > 1000000000)
        return std::nullopt;
    return n;
}

// Goes byte by byte, which leaves multi-byte UTF-8 characters whole, as their bytes never equal
// one of the five ASCII characters replaced. Text must pass through once only: a second pass turns
// "&lt;" into "&amp;lt;".
std::string escapeHTML(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Descends into nested objects and arrays and stops at the first bad text. Numbers, booleans and
// null hold no text and count as well-formed, so the null of an undecodable body passes here and
// is caught by the POST handler's own test.
bool wellFormedText(const nlohmann::json& value) {
    if (value.is_string())
        return platform::utf8::isValid(value.get_ref<const std::string&>());
    if (value.is_object()) {
        for (const auto& [key, member] : value.items())
            if (!platform::utf8::isValid(key) || !wellFormedText(member))
                return false;
    } else if (value.is_array()) {
        for (const auto& element : value)
            if (!wellFormedText(element))
                return false;
    }
    return true;
}

std::string shortText(const std::string& text, std::size_t max) {
    if (text.size() <= max)
        return text;
    std::size_t end = 0;
    while (end < text.size()) {
        // Advances by whole characters. With max 4 and three characters of 3 bytes each, the first
        // fits, the second would reach 6, and the cut falls at byte 3.
        const std::size_t length = platform::utf8::next(text, end).length;
        if (end + length > max)
            break;
        end += length;
    }
    // The ellipsis is added on top of the limit, so a shortened text can be up to 3 bytes longer
    // than max.
    return text.substr(0, end) + "…";
}

} // namespace detail

using namespace detail;

namespace {

constexpr const char* kNotHere = "本地用户中心不提供此功能";
constexpr const char* kBadText = "请求含有无效字符";
// A request body is a handful of short values: anything larger is refused
// (413) before it is read whole, and what it inflates to is bounded too.
constexpr std::size_t kMaxBodyBytes = 64u << 10;
constexpr std::size_t kMaxRequestText = 1u << 20;
// A request log entry keeps this many keys, each key and value cut to
// kLogText bytes; an event's texts are cut to kEventText bytes.
constexpr std::size_t kLogKeys = 24;
constexpr std::size_t kLogText = 128;
constexpr std::size_t kEventText = 1000;
// Accounts made by registration and phone logins, and the length of the
// names and passwords they are made with.
constexpr std::size_t kMaxAccounts = 10000;
constexpr std::size_t kMaxName = 32;
constexpr std::size_t kMaxPassword = 64;
// A bill keeps this much of the product name it was paid for.
constexpr std::size_t kRemarkText = 64;
// Game orders remembered for answering repeats.
constexpr std::size_t kPaidOrders = 10000;
// Bill rows kept per account.
constexpr std::size_t kBills = 200;

// Coins as yuan with two decimals.
std::string yuanOf(std::int64_t coins) {
    char buffer[32];
    // Ten coins make one yuan, so the last digit is the tenths: 1234 coins give 123 and 4 * 10,
    // written "123.40".
    std::snprintf(buffer, sizeof buffer, "%lld.%02lld", static_cast<long long>(coins / 10),
                  static_cast<long long>(coins % 10 * 10));
    return buffer;
}

// The account a request names, by the key its path uses for it.
std::string accountOf(const std::string& path, const nlohmann::json& params) {
    static const std::map<std::string, const char*> keys = {{"login/dologin", "z"},
                                                            {"Login/auto_login", "z"},
                                                            {"login/register", "z"},
                                                            {"login/logout", "z"},
                                                            {"Sdkmsg/getmsg", "z"},
                                                            {"loginxiao/xiaohao", "z"},
                                                            {"loginxiao/addxiaohao", "z"},
                                                            {"User/setRole", "z"},
                                                            {"TtbpayBillion/ttbnew", "f"},
                                                            {"TtbpayBillion/djqpay", "f"},
                                                            {"TtbpayBillion/starcoinpay", "f"},
                                                            {"AlipayappBillion/apppay", "c"},
                                                            {"AlipayappotherBillion/apppay", "c"},
                                                            {"Wxh5Billion/h5pay", "c"},
                                                            {"Wxh5otherBillion/h5pay", "c"},
                                                            {"login/setTime", "n"},
                                                            {"Pay/getUserSuccess", "z"},
                                                            {"payxiao/getcoupons", "z"},
                                                            {"PayBillion/getPayWayios", "zz"},
                                                            {"Ttbpay/getTTB", "b"},
                                                            {"Ttbpay/getDJQ", "b"},
                                                            {"login/idcheck", "i"},
                                                            {"Alipay/alipay", "c"},
                                                            {"Wxh5ptb/wxpay", "c"}};
    // Paths outside the table name their account under "username". The result is used for the
    // request observer's notice, while the handlers read their own keys.
    auto it = keys.find(path);
    return textOf(params, it != keys.end() ? it->second : "username");
}

// The keys of a request that carry a secret, by path: the log keeps their
// presence, not their value.
bool secretKey(const std::string& path, const std::string& key) {
    // The same letter means different things on different paths, so secrets are listed per path. A
    // path that starts to take a secret needs an entry here, or its value is logged.
    static const std::map<std::string, std::set<std::string>> secrets = {
        {"login/dologin", {"b"}},
        {"login/register", {"b"}},
        {"Login/auto_login", {"tk"}},
        {"Login/telregister", {"i"}},
        {"Sdkhome/forgetpassword", {"password", "yzm"}},
        {"Sdkhome/bdtel", {"newcode"}},
        {"Sdkhome/jiebang", {"code"}},
        {"login/idcheck", {"id", "r"}}};
    auto it = secrets.find(path);
    return it != secrets.end() && it->second.count(key);
}

// A refusal under every key a reply's status and message may be read from,
// for a request whatever its path.
nlohmann::json refusedEverywhere(const char* message) {
    return {{"code", 0},    {"z", 0},       {"a", 0},       {"msg", message},
            {"x", message}, {"b", message}, {"c", message}, {"d", message}};
}

// An event's texts, each cut short.
nlohmann::json shortened(nlohmann::json detail) {
    // Only texts directly in the object are cut. Numbers and nested values stay as they are, and a
    // detail that is no object is returned unchanged.
    if (detail.is_object())
        for (auto& [key, value] : detail.items())
            if (value.is_string())
                value = shortText(value.get<std::string>(), kEventText);
    return detail;
}

// "ok", or "refused: " with the reply's message.
std::string outcomeOf(const nlohmann::json& reply) {
    if (reply.is_array())
        return "ok";
    // The first status key present decides, with "z" looked at before "code" and "a". A reply such
    // as {"z": 0, "c": "余额不足"} becomes "refused: 余额不足".
    for (const char* key : {"z", "code", "a"}) {
        if (!reply.contains(key))
            continue;
        const auto& status = reply[key];
        // The status may be the number 1 or the text "1"; any other value counts as a refusal.
        if ((status.is_number_integer() && status.get<long long>() == 1) || status == "1")
            return "ok";
        // Different paths put their message under different keys, so the first one that holds a
        // non-empty text is taken.
        for (const char* message : {"x", "c", "d", "b", "msg"})
            if (reply.contains(message) && reply[message].is_string() &&
                !reply[message].get<std::string>().empty())
                return "refused: " + reply[message].get<std::string>();
        return "refused";
    }
    // A reply without any status key is a success, as with the plain sub-account list, which
    // carries only its data.
    return "ok";
}

} // namespace

// Sets up only the password and an empty nickname. Callers add the first sub-account and the
// messages that start out read.
StandInServer::Account StandInServer::newAccount(const std::string& password) {
    Account a;
    a.password = password;
    a.nickname = "";
    return a;
}

// No lock is taken while seeding, because the thread that serves requests does not exist before
// start().
StandInServer::StandInServer(std::string keys)
    : keys_(std::move(keys)), server_(std::make_unique<httplib::Server>()) {
    Account one;
    one.password = "secret1";
    // The starting coins match the gift of 1000 booked as a bill below, so the balance and the
    // bill list agree. Change the two together.
    one.coins = one.granted = 1000;
    one.nickname = "玩家一号";
    for (const auto& row : canned::voucherIncome()) {
        // The balance is summed from the same rows that become bills, so the canned data can
        // change without the two drifting apart.
        one.vouchers += row.money;
        one.bills.push_back({"djq", true, row.screen, row.remark, row.time, row.money});
    }
    for (const auto& row : canned::starCoinIncome()) {
        one.starCoins += row.money;
        one.bills.push_back({"xb", true, row.screen, row.remark, row.time, row.money});
    }
    one.bills.push_back({"ptb", true, 1, "本地试玩赠送", "2026-12-01 00:00", 1000});
    one.subs = {{1, "小号1", "player01_1", "剑心", "35", "双线1服"}, {2, "小号2", "player01_2", "", "", ""}};
    one.bookings = {501};
    for (const auto& msg : canned::messages())
        if (msg.readAtFirst)
            one.readMessages.insert(msg.id);
    accounts_["player01"] = one;
    Account two;
    two.password = "secret2";
    two.nickname = "玩家二号";
    two.subs = {{3, "小号1", "player02_1", "", "", ""}};
    for (const auto& msg : canned::messages())
        if (msg.readAtFirst)
            two.readMessages.insert(msg.id);
    accounts_["player02"] = two;
    // The sub-accounts above use ids 1 to 3. Starting at 10 makes the next id 11, clear of the
    // seeded ones.
    sequence_ = 10;
    const std::int64_t t = nowSeconds();
    for (const auto& c : canned::firstComments()) {
        Comment comment;
        // Ids follow the position in the list, counted from 1, with replies included: a comment
        // with two replies takes 1, 2 and 3, and the next comment gets 4.
        comment.id = static_cast<std::int64_t>(comments_.size()) + 1;
        comment.user = c.user;
        comment.content = c.content;
        // Times are set back from the server's start, so the comments look recent on every run: 5
        // hours ago is 18000 seconds before t.
        comment.posted = t - c.hoursAgo * 3600;
        comment.time = timeText(comment.posted);
        comment.good = c.good;
        comment.level = c.level;
        comment.goldcoin = c.goldcoin;
        comments_.push_back(comment);
        const std::int64_t parent = comment.id;
        for (const char* reply : c.replies) {
            Comment r;
            r.id = static_cast<std::int64_t>(comments_.size()) + 1;
            r.parent = parent;
            r.user = "热心玩家";
            r.content = reply;
            // A reply is dated ten minutes after the comment it answers.
            r.posted = comment.posted + 600;
            r.time = timeText(r.posted);
            comments_.push_back(r);
        }
    }
}

// The handlers capture this, so the listening thread has to be finished before the members are
// destroyed.
StandInServer::~StandInServer() {
    stop();
}

// Holds a usable port only after start() has succeeded. Callers append paths such as "Pay/wxpage"
// directly, so the base path must end in a slash.
std::string StandInServer::apiBase() const {
    return "http://127.0.0.1:" + std::to_string(port_) + kBasePath;
}

// The server's root rather than the API base, for pages that the client reaches outside it.
std::string StandInServer::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

// Sets up handlers and limits first, then binds, then starts the thread, so no request meets a
// half-configured server. Port 0 lets the system choose. Returns false when the port cannot be
// bound, and no thread is started then.
bool StandInServer::start(int port) {
    // The observer is copied under the lock and called after it is released, so it may call back
    // into events() or requests() without a deadlock. It runs on the worker thread that serves the
    // request.
    auto notify = [this](const std::string& path, const std::string& account, const std::string& result) {
        RequestObserver observer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            observer = requestObserver_;
        }
        if (observer)
            observer(path, account, result);
    };
    auto post = [this, notify](const httplib::Request& request, const std::string& body,
                               httplib::Response& response) {
        if (request.path.rfind(kBasePath, 0) != 0) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        const std::string path = request.path.substr(std::string(kBasePath).size());
        // The content type decides both ways: a form is answered in plain JSON, anything else is
        // read and answered in the wire format.
        const bool form =
            request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0;
        nlohmann::json params;
        if (form) {
            // Starts from the URL's parameters and adds those of the body. When a name occurs in
            // both, the later assignment below leaves the body's value.
            httplib::Params fields = request.params;
            httplib::detail::parse_query_text(body, fields);
            params = nlohmann::json::object();
            // Form values are all stored as texts, which is why handlers read numbers through
            // intOf() and not from the JSON type.
            for (const auto& [name, value] : fields)
                params[name] = value;
        } else if (auto decoded = decodeRequestBody(body, keys_, kMaxRequestText)) {
            params = *decoded;
        }
        // A text that is no UTF-8 is refused at the door: stored, it would
        // break every later reply that shows it.
        const bool wellFormed = wellFormedText(params);
        // Logged before any refusal, so rejected requests show up too. Ill-formed parameters are
        // logged as null, because dumping bad UTF-8 in logRequest() would throw.
        logRequest(path, wellFormed ? params : nullptr);
        // Null here means that decoding failed. A form always yields an object, even an empty one,
        // and so never ends here.
        if (!form && params.is_null()) {
            notify(path, "", "refused: not in the wire format");
            response.status = 400;
            response.set_content("the body is not in the user-centre wire format", "text/plain");
            return;
        }
        // Ill-formed text still gets an ordinary reply in the client's own format. Its path's
        // reply keys are not looked up, so the refusal is put under all of them.
        const nlohmann::json reply = wellFormed ? answer(path, params) : refusedEverywhere(kBadText);
        // The account name is left out when the text was ill-formed, so observers never receive
        // broken UTF-8 from here.
        notify(path, wellFormed ? shortText(accountOf(path, params), kLogText) : "", outcomeOf(reply));
        // Replies hold only what came in well-formed; should a text slip
        // through all the same, it is written as U+FFFD rather than failing
        // the reply.
        const std::string text = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (form)
            response.set_content(text, "application/json");
        else
            response.set_content(encodeReplyText(text, keys_), "text/html");
    };
    // Web pages: below the API base, and the two the SDK reaches at the
    // server's root (the box page and the customer-service chat).
    auto get = [this, notify](const httplib::Request& request, httplib::Response& response) {
        std::string path = request.path;
        if (path.rfind(kBasePath, 0) == 0)
            path = path.substr(std::string(kBasePath).size());
        else
            path = path.substr(1);
        std::map<std::string, std::string> query;
        // For a repeated parameter the last value wins.
        for (const auto& [name, value] : request.params)
            query[name] = value;
        auto [status, html] = page(path, query);
        // The "GET " prefix lets an observer tell page views from API calls, and the status takes
        // the place of "ok" or "refused".
        notify("GET " + path, query.count("username") ? query["username"] : "", std::to_string(status));
        response.status = status;
        response.set_content(html, "text/html; charset=utf-8");
    };
    // Only GET and POST are served; any other method is refused before its
    // body is read.
    server_->set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        // HEAD is let through because the library answers it with the GET handlers.
        if (request.method == "GET" || request.method == "HEAD" || request.method == "POST")
            return httplib::Server::HandlerResponse::Unhandled;
        response.status = 405;
        return httplib::Server::HandlerResponse::Handled;
    });
    // One request per connection, so a client that keeps its connection open does not occupy one
    // of the few workers.
    server_->set_keep_alive_max_count(1);
    server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    // A connection waits at most this long for its request to begin, and
    // each read and write of it as long.
    server_->set_keep_alive_timeout(kRequestSeconds);
    server_->set_read_timeout(kRequestSeconds, 0);
    server_->set_write_timeout(kRequestSeconds, 0);
    // A body with a declared length past the limit is read and dropped by
    // the library; one sent in chunks or with a content coding is read here
    // (decoded) until it passes the limit. Either is answered 413.
    server_->set_payload_max_length(kMaxBodyBytes);
    server_->Post(".*", [post](const httplib::Request& request, httplib::Response& response,
                               const httplib::ContentReader& content) {
        std::string body;
        // A declared length over the limit is noted up front, since the library may then fail the
        // read without ever calling the function below. A missing header parses as 0 and leaves
        // the decision to the byte count.
        bool tooLarge =
            std::strtoull(request.get_header_value("Content-Length").c_str(), nullptr, 10) > kMaxBodyBytes;
        const bool whole = content([&](const char* data, std::size_t length) {
            // Tested before appending, so the buffer itself never grows past the limit.
            if (body.size() + length > kMaxBodyBytes) {
                tooLarge = true;
                // Returning false ends the read and makes whole false. tooLarge then tells this
                // case (413) from a broken transfer (400).
                return false;
            }
            body.append(data, length);
            return true;
        });
        if (tooLarge || !whole) {
            response.status = tooLarge ? 413 : 400;
            response.set_content(tooLarge ? "the request body is too large"
                                          : "the request body could not be read",
                                 "text/plain");
            return;
        }
        post(request, body, response);
    });
    server_->Get(".*", get);
    // Binding comes before the thread starts, so port_ is final by the time a handler builds an
    // address from it.
    port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                      : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0)
        return false;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Waits until the server accepts connections, so the caller can send a request as soon as this
    // returns true.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// May be called repeatedly, or without a successful start, since a thread that is not joinable is
// skipped. It must not be called from a request observer: that runs on a worker, which the join
// would wait for.
void StandInServer::stop() {
    if (server_)
        server_->stop();
    if (thread_.joinable())
        thread_.join();
}

// Returns a copy, oldest first, so the caller can read it while requests go on.
std::vector<StandInServer::Event> StandInServer::events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {events_.begin(), events_.end()};
}

// A request that has already copied the old observer may still call it once after this returns, so
// what the old one refers to must outlive that.
void StandInServer::setEventObserver(std::function<void(const Event&)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

std::vector<std::pair<std::string, nlohmann::json>> StandInServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {requests_.begin(), requests_.end()};
}

void StandInServer::setRequestObserver(RequestObserver observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    requestObserver_ = std::move(observer);
}

void StandInServer::logRequest(const std::string& path, const nlohmann::json& params) {
    // Short entries: the first keys, their texts cut short, so that the
    // log's size does not follow what clients send.
    nlohmann::json kept;
    if (params.is_object()) {
        kept = nlohmann::json::object();
        for (const auto& [key, value] : params.items()) {
            // With 30 keys the first 24 are kept and the marker entry reads "6 more".
            if (kept.size() == kLogKeys) {
                kept["…"] = std::to_string(params.size() - kLogKeys) + " more";
                break;
            }
            // The secret test uses the full key, before it is cut. Nested values are stored as
            // shortened JSON text, while numbers, booleans and null are kept as they are.
            kept[shortText(key, kLogText)] =
                secretKey(path, key)    ? nlohmann::json("(hidden)")
                : value.is_string()     ? nlohmann::json(shortText(value.get<std::string>(), kLogText))
                : value.is_structured() ? nlohmann::json(shortText(value.dump(), kLogText))
                                        : value;
        }
    } else if (!params.is_null()) {
        // A body that is no object, such as an array, is kept as a piece of its text. Null stays
        // null.
        kept = shortText(params.dump(), kLogText);
    }
    // The lock is taken only after the copying and cutting, so a large request does not hold up
    // the others.
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.emplace_back(path, std::move(kept));
    while (requests_.size() > kLogSize)
        requests_.pop_front();
}

// For callers that hold mutex_. The observer cannot be called here, as it might need the same
// lock, so the event waits in unheard_ until answer() delivers it.
void StandInServer::recordLocked(const std::string& kind, nlohmann::json detail) {
    Event event{kind, shortened(std::move(detail))};
    events_.push_back(event);
    while (events_.size() > kLogSize)
        events_.pop_front();
    unheard_.push_back(std::move(event));
}

// Takes mutex_ itself, so calling it with the lock held would deadlock. Handlers close their
// locked block first. The observer is called directly, after the lock is released.
void StandInServer::record(const std::string& kind, nlohmann::json detail) {
    std::function<void(const Event&)> observer;
    Event event{kind, shortened(std::move(detail))};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
        while (events_.size() > kLogSize)
            events_.pop_front();
        observer = observer_;
    }
    if (observer)
        observer(event);
}

// The pointer leads into accounts_ itself and must not be used once the caller lets go of mutex_.
StandInServer::Account* StandInServer::accountLocked(const std::string& user) {
    auto it = accounts_.find(user);
    return it == accounts_.end() ? nullptr : &it->second;
}

// Null means either that the account is unknown or that it has no live session. Callers answer
// both with the same request to log in.
StandInServer::Account* StandInServer::sessionAccountLocked(const std::string& user) {
    return sessions_.count(user) ? accountLocked(user) : nullptr;
}

nlohmann::json StandInServer::answer(const std::string& path, const nlohmann::json& params) {
    // Called without the lock, since each handler takes it for itself.
    nlohmann::json reply = route(path, params);
    std::vector<Event> heard;
    std::function<void(const Event&)> observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapping empties the queue in one step, so each event is delivered once. With requests
        // running side by side, one call may deliver an event that another has queued.
        heard.swap(unheard_);
        observer = observer_;
    }
    if (observer)
        for (const auto& e : heard)
            observer(e);
    return reply;
}

// Exact paths are tried first, then the bill set, then vouchers() and centre(). Each handler reads
// the parameter keys of its own path.
nlohmann::json StandInServer::route(const std::string& path, const nlohmann::json& params) {
    if (path == "Service/getkefu")
        return {{"code", 1}, {"data", {{"url", ""}, {"qq", "800800800"}, {"tel", "400-000-0000"}}}};
    if (path == "login/dologin")
        return login(params, false);
    if (path == "Login/auto_login")
        return login(params, true);
    if (path == "Login/telregister")
        return phoneLogin(params);
    if (path == "login/register")
        return registerAccount(params, false);
    if (path == "login/oneRegister")
        return registerAccount(params, true);
    if (path == "Sdkmsg/getmsg")
        return {{"code", 1},
                {"data", {{"id", "local-1"}, {"status", "0"}, {"content", "本地用户中心：仅供开发试玩"}}}};
    if (path == "loginxiao/xiaohao")
        return subAccounts(params, false);
    if (path == "loginxiao/addxiaohao")
        return subAccounts(params, true);
    if (path == "Index/adddllog") {
        const std::string user = textOf(params, "username"), sub = textOf(params, "xh");
        std::lock_guard<std::mutex> lock(mutex_);
        auto session = sessions_.find(user);
        if (session == sessions_.end())
            return {{"a", 0}, {"b", "请先登录"}};
        // A session knows only the sub-accounts that subAccounts() has listed to it, so this call
        // is refused until the list was fetched.
        if (!session->second.count(sub))
            return {{"a", 0}, {"b", "小号不属于该账号"}};
        return {{"a", 1}, {"b", "ok"}};
    }
    if (path == "login/setTime")
        return {{"z", 1}};
    if (path == "login/logout") {
        {
            // The inner block ends the lock before record() takes it again. Only the session goes;
            // the login tokens stay, so an automatic login still works after a logout.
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
    if (path == "TtbpayBillion/ttbnew" || path == "TtbpayBillion/djqpay" ||
        path == "TtbpayBillion/starcoinpay")
        return payWithBalance(path, params);
    if (path == "AlipayappBillion/apppay" || path == "AlipayappotherBillion/apppay" ||
        path == "Wxh5Billion/h5pay" || path == "Wxh5otherBillion/h5pay" || path == "Alipay/alipay" ||
        path == "Wxh5ptb/wxpay" || path == "H5pay/pay")
        return outsideOrder(path, params);
    if (path == "Pay/getUserSuccess")
        return webPayResult(params);
    if (path == "Sdkcomments/get")
        return comments(params, false);
    if (path == "Sdkcomments/listscomments")
        return comments(params, true);
    if (path == "Sdkcomments/commit")
        return commitComment(params);
    if (path == "Sdkcomments/good")
        return likeComment(params);
    static const std::set<std::string> bills = {"Userexpand/getptblog",   "Userexpand/payptblog",
                                                "Sdkhome/getdjqlog",      "Sdkhome/paydjqlog",
                                                "Sdkhome/getstarcoinlog", "Sdkhome/paystarcoinlog"};
    if (bills.count(path))
        return bill(path, params);
    // The flag tells a path that vouchers() or centre() does not know from one it answered,
    // whatever the reply holds.
    bool handled = false;
    nlohmann::json reply = vouchers(path, params, handled);
    if (handled)
        return reply;
    reply = centre(path, params, handled);
    if (handled)
        return reply;
    // Nothing claimed the path, so it is unknown which keys its client reads. The refusal
    // therefore uses all of them.
    return refusedEverywhere(kNotHere);
}

// Checks the password, or with automatic set a stored token, then opens the session. Refusals
// leave before any event is recorded: -2 for an unknown user, -1 for a wrong password, -10 for a
// token that does not fit.
nlohmann::json StandInServer::login(const nlohmann::json& params, bool automatic) {
    const std::string user = textOf(params, "z");
    std::string token, password;
    bool realName = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto* account = accountLocked(user);
        if (!account)
            return {{"z", -2}, {"x", "用户不存在"}};
        if (automatic) {
            auto known = tokens_.find(textOf(params, "tk"));
            // The token must also belong to the named user, so one account's token does not open
            // another.
            if (known == tokens_.end() || known->second != user)
                return {{"z", -10}, {"x", "需要登录或登录已超时"}};
            // A token serves once; the reply carries the next one.
            tokens_.erase(known);
        } else if (account->password != textOf(params, "b")) {
            return {{"z", -1}, {"x", "密码错误"}};
        }
        if (automatic) {
            // One live token per account: a new one replaces the others.
            for (auto it = tokens_.begin(); it != tokens_.end();)
                it = it->second == user ? tokens_.erase(it) : std::next(it);
            token = randomHex(32);
            tokens_[token] = user;
        }
        // Copied out because the reply is built after the lock is released, when the account
        // pointer may no longer be used.
        password = account->password;
        realName = account->realName;
        // Creates an empty session when there is none. On a repeated login the existing entry
        // stays, along with the sub-accounts already given to it.
        sessions_[user];
    }
    record("login", {{"user", user}, {"automatic", automatic}});
    // The reply of a password login gives the account's password back ("c"),
    // which the client keeps for its next automatic start; an automatic
    // login answers with the next token instead.
    nlohmann::json reply = {{"z", 1},
                            {"b", user},
                            {"d", randomHex(32)},
                            {"e", now()},
                            {"sid", randomHex(16)},
                            {"rz", 0},
                            {"isck", realName ? "1" : "0"},
                            {"nrz", realName ? "1" : "0"},
                            {"frz", 0},
                            {"url", origin() + "darezud/welcome/box"}};
    if (automatic)
        reply["tk"] = token;
    else
        reply["c"] = password;
    return reply;
}

// Finds the account bound to the number, or makes one, and hands over to login() for the session,
// the event and the reply.
nlohmann::json StandInServer::phoneLogin(const nlohmann::json& params) {
    const std::string phone = textOf(params, "z");
    if (phone.size() != 11 || phone.find_first_not_of("0123456789") != std::string::npos)
        return {{"z", 0}, {"x", "请检查手机号"}};
    if (textOf(params, "i") != kSmsCode)
        return {{"z", 0}, {"x", "验证码错误"}};
    std::string user, password;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [name, a] : accounts_)
            if (a.mobile == phone)
                user = name;
        if (user.empty()) {
            // A number no account has bound registers one, named by the
            // number unless an account has that name: that one is someone
            // else's, found by its name only, and stays as it is.
            if (accounts_.size() >= kMaxAccounts)
                return {{"z", 0}, {"x", "注册人数已满"}};
            user = phone;
            // Tries the bare number, then "sj" with the number, then the same with "-2", "-3" and
            // so on until a name is free.
            for (int n = 1; accounts_.count(user); ++n)
                user = "sj" + phone + (n > 1 ? "-" + std::to_string(n) : "");
            // The random password is never shown to the client, as "c" is taken out of the reply
            // below.
            Account a = newAccount(randomHex(12));
            a.mobile = phone;
            a.subs = {{static_cast<std::int64_t>(++sequence_), "小号1", user + "_1", "", "", ""}};
            for (const auto& msg : canned::messages())
                if (msg.readAtFirst)
                    a.readMessages.insert(msg.id);
            accounts_[user] = a;
        }
        password = accounts_[user].password;
    }
    // login() takes mutex_ itself, so the block above has to end first. The password is passed on
    // only to get through its check.
    nlohmann::json reply = login({{"z", user}, {"b", password}}, false);
    // The password stays with the server: the phone login keeps a token.
    reply.erase("c");
    // Should login() refuse after all, its reply goes out as it is and no token is made.
    if (reply.value("z", 0) == 1) {
        const std::string token = randomHex(32);
        std::lock_guard<std::mutex> lock(mutex_);
        // Drops the account's earlier tokens, keeping to the same rule of one live token as
        // login().
        for (auto it = tokens_.begin(); it != tokens_.end();)
            it = it->second == user ? tokens_.erase(it) : std::next(it);
        tokens_[token] = user;
        reply["tk"] = token;
    }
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
        // Lengths are counted in bytes: 6 to 32 for the name and 6 to 64 for the password.
        if (user.size() < 6 || password.size() < 6 || user.size() > kMaxName ||
            password.size() > kMaxPassword)
            return {{"z", 0}, {"d", "账号或密码格式不正确"}};
        if (accounts_.count(user))
            return {{"z", 0}, {"d", "账号已存在"}};
        if (accounts_.size() >= kMaxAccounts)
            return {{"z", 0}, {"d", "注册人数已满"}};
        Account a = newAccount(password);
        // Every account starts with one sub-account, named after it: "newbie1" gets "newbie1_1".
        a.subs = {{static_cast<std::int64_t>(++sequence_), "小号1", user + "_1", "", "", ""}};
        for (const auto& msg : canned::messages())
            if (msg.readAtFirst)
                a.readMessages.insert(msg.id);
        accounts_[user] = a;
    }
    record("register", {{"user", user}});
    // No session is opened here. The client has to log in with the new account next.
    return {{"z", 1}, {"b", user}, {"c", ""}, {"d", "注册成功"}};
}

// Lists the sub-accounts, after adding one if asked. Listing is more than reading: it gives the
// names to the session, and adddllog and balance payments refuse any other.
nlohmann::json StandInServer::subAccounts(const nlohmann::json& params, bool adding) {
    const std::string user = textOf(params, "z");
    std::lock_guard<std::mutex> lock(mutex_);
    auto session = sessions_.find(user);
    auto* account = accountLocked(user);
    if (session == sessions_.end() || !account)
        return {{"code", 0}, {"data", nlohmann::json::array()}, {"msg", "请先登录"}};
    if (adding) {
        const std::string name = textOf(params, "x");
        if (name.empty() || name.size() > 32)
            return {{"code", 0}, {"msg", "名称无效"}};
        if (account->subs.size() >= 10)
            return {{"code", 0}, {"msg", "数量已达上限"}};
        // The suffix is the new count, so the second sub-account of player01 becomes "player01_2".
        // The names stay distinct only as long as no sub-account is removed.
        account->subs.push_back({static_cast<std::int64_t>(++sequence_), name,
                                 user + "_" + std::to_string(account->subs.size() + 1), "", "", ""});
    }
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& s : account->subs) {
        // Inserting a name again has no effect, so the list can be fetched as often as the client
        // likes.
        session->second.insert(s.username);
        // The first row alone carries "lasttime" as "1", whichever sub-account was really used
        // last.
        rows.push_back({{"id", s.id},
                        {"nickname", s.nickname},
                        {"username", s.username},
                        {"sign", randomHex(32)},
                        {"login_time", now()},
                        {"lasttime", &s == &account->subs.front() ? "1" : "0"}});
    }
    if (adding)
        return {{"code", 1}, {"msg", "添加成功"}, {"data", rows}};
    nlohmann::json reply = {{"data", rows}, {"headimage", ""}};
    if (rows.empty())
        reply["msg"] = "暂无小号，请添加";
    return reply;
}

nlohmann::json StandInServer::payWays(const nlohmann::json& params) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The balances are the account's own: only its live login sees them,
    // as only it pays.
    const Account* account = sessionAccountLocked(textOf(params, "zz"));
    if (!account)
        return {{"code", 0}, {"msg", "请先登录"}};
    const std::int64_t coins = account->coins, vouchers = account->vouchers, stars = account->starCoins;
    return {{"code", 1},
            {"data", nlohmann::json::array({{{"z", 1}, {"b", "平台币"}, {"c", 0}},
                                            {{"z", 4}, {"b", "代金券"}, {"c", 0}},
                                            {{"z", 10}, {"b", "星币"}, {"c", 0}},
                                            {{"z", 5}, {"b", "支付宝"}, {"c", 0}},
                                            {{"z", 6}, {"b", "微信支付"}, {"c", 0}}})},
            {"djq", std::to_string(vouchers)},
            {"ttb", std::to_string(coins)},
            {"starcoin", stars},
            {"discount", 1},
            {"b_discount", 1},
            {"billion", 0},
            {"coupon", 0}};
}

// Balance payments: platform coins ("ttbnew", the charge in coins), the
// voucher balance ("djqpay") and star coins ("starcoinpay", both in whole
// yuan). The request carries no session, token or sign: the payer must have
// a live login here, for a sub-account given to that login, and the game
// order (the attachment "y") is charged once.
nlohmann::json StandInServer::payWithBalance(const std::string& path, const nlohmann::json& params) {
    const bool coinsWay = path == "TtbpayBillion/ttbnew";
    // These are the codes the bills carry too, so the payment's row shows up in the matching list.
    const std::string kind = coinsWay ? "ptb" : path == "TtbpayBillion/djqpay" ? "djq" : "xb";
    const std::string user = textOf(params, "f");
    const std::string gameOrder = textOf(params, "y");
    // Amount and order number are checked before the lock is taken, since neither check needs
    // shared state.
    const auto needed = wholeAmount(textOf(params, "b"));
    if (!needed)
        return {{"z", 0}, {"c", "金额格式异常"}};
    if (gameOrder.empty() || gameOrder.size() > 128)
        return {{"z", 0}, {"c", "缺少游戏订单号"}};
    nlohmann::json order, reply;
    {
        // Held from the session check to the stored reply. Without that, two copies of one request
        // could both pass the repeat check and charge twice.
        std::lock_guard<std::mutex> lock(mutex_);
        // Sub-accounts ("<user>_<n>") pay from their account's balance.
        auto it = accounts_.find(user);
        if (it == accounts_.end()) {
            // The full name is tried first, so an account whose own name has an underscore is
            // found as it is. Otherwise the last part goes: "player01_2" becomes "player01".
            const auto cut = user.rfind('_');
            if (cut != std::string::npos)
                it = accounts_.find(user.substr(0, cut));
        }
        if (it == accounts_.end())
            return {{"z", -2}, {"c", "用户不存在"}};
        // Sessions are kept under the account's name, so the lookup uses the name found and not
        // the one sent.
        auto session = sessions_.find(it->first);
        if (session == sessions_.end())
            return {{"z", -10}, {"c", "请先登录"}};
        const std::string sub = textOf(params, "tr");
        if (sub.empty())
            return {{"z", -10}, {"c", "请先选择小号"}};
        // Only names that subAccounts() gave to this session are accepted, so a client must have
        // listed them since logging in.
        if (!session->second.count(sub))
            return {{"z", -10}, {"c", "小号不属于该账号"}};
        if (auto paid = paidOrders_.find(gameOrder); paid != paidOrders_.end()) {
            // The same order number from another account is refused, so the stored reply reaches
            // only the one who paid.
            if (paid->second.user != it->first)
                return {{"z", 0}, {"c", "订单号已被使用"}};
            // A repeat gets the first reply again, with no charge, no bill and no event.
            return paid->second.reply;
        }
        Account& account = it->second;
        // A reference, so the subtraction below changes the account itself.
        std::int64_t& balance = kind == "ptb"   ? account.coins
                                : kind == "djq" ? account.vouchers
                                                : account.starCoins;
        // Comes before the voucher step, so a payment that fails for lack of money does not use up
        // the voucher.
        if (balance < *needed)
            return {{"z", 3}, {"c", "余额不足"}};
        // A chosen voucher is spent with the payment.
        const std::int64_t cid = intOf(params, "cid");
        // No voucher was chosen when "cid" is missing, is not a number or is 0.
        if (cid) {
            std::string subId = "0";
            for (const auto& s : account.subs)
                if (s.username == sub)
                    subId = std::to_string(s.id);
            bool spent = false;
            // Vouchers are held per sub-account. The first use of an id creates its list and fills
            // it with the starting set; later calls find it with the spent ones marked.
            auto [owned, fresh] = account.owned.try_emplace(subId);
            if (fresh)
                for (const auto& [startCid, state] : canned::startingVouchers())
                    owned->second.push_back({startCid, state});
            // State 1 can be spent and 2 is spent, so the same voucher does not serve a second
            // payment.
            for (auto& v : owned->second)
                if (v.cid == cid && v.state == 1) {
                    v.state = 2;
                    spent = true;
                    break;
                }
            if (!spent)
                return {{"z", 0}, {"c", "抵扣券不可用"}};
        }
        // The last refusal is behind, so from here on the charge, the bill and the stored reply
        // all go through under the same lock.
        balance -= *needed;
        // The sequence number keeps two orders made within one second apart.
        const std::string orderId = "SO" + now() + "-" + std::to_string(++sequence_);
        account.bills.push_back(
            {kind, false, 1, shortText(textOf(params, "k"), kRemarkText), timeText(nowSeconds()), *needed});
        // One row is added per payment, so dropping the oldest one is enough to stay at the limit.
        if (account.bills.size() > kBills)
            account.bills.erase(account.bills.begin());
        // "amount" is in the balance's own unit and "money" in yuan: 60 coins and 6 vouchers both
        // give "6.00".
        order = {{"orderId", orderId},
                 {"way", kind},
                 {"user", it->first},
                 {"amount", *needed},
                 {"money", coinsWay ? yuanOf(*needed) : std::to_string(*needed) + ".00"},
                 {"roleId", textOf(params, "x")},
                 {"serverId", textOf(params, "h")},
                 {"product", textOf(params, "k")},
                 {"attach", gameOrder},
                 {"left", balance},
                 {"time", now()}};
        if (coinsWay) {
            order["coins"] = *needed;
            order["coinsLeft"] = balance;
        }
        reply = {{"z", 1}, {"b", orderId}, {"c", "支付成功"}};
        // The map answers repeats and the queue remembers the age of its keys, so both are updated
        // together. Only recent orders, up to the limit, are recognised as repeats.
        paidOrders_[gameOrder] = {it->first, reply};
        paidOrderAge_.push_back(gameOrder);
        while (paidOrderAge_.size() > kPaidOrders) {
            paidOrders_.erase(paidOrderAge_.front());
            paidOrderAge_.pop_front();
        }
    }
    // The order is declared outside the locked block, so that it can be recorded once the lock is
    // free.
    record("payment", order);
    return reply;
}

// Orders paid outside (the payment provider's app, a web pay page): the
// stand-in hands out a signed order text or its own pay page; a web order
// counts as paid once its page has been opened.
nlohmann::json StandInServer::outsideOrder(const std::string& path, const nlohmann::json& params) {
    // These two paths carry no game order. Their order number stays empty, so nothing is
    // remembered for them and each call makes a new order.
    const bool purchase = path == "Alipay/alipay" || path == "Wxh5ptb/wxpay";
    const bool web = path.find("Wx") != std::string::npos || path == "H5pay/pay";
    const std::string user = textOf(params, "c");
    const std::string gameOrder = purchase ? "" : textOf(params, "n");
    std::lock_guard<std::mutex> lock(mutex_);
    // The refusal has to use the keys the path's client reads: "code" and "msg" for the two h5pay
    // paths, "z" and "b" for the rest. The success replies below split the same way.
    if (!sessionAccountLocked(user))
        return web && !purchase && path != "H5pay/pay" ? nlohmann::json{{"code", 0}, {"msg", "请先登录"}}
                                                       : nlohmann::json{{"z", 0}, {"b", "请先登录"}};
    // The table is shared with payWithBalance(). Asking again for the same game order returns the
    // stored reply, so a web order keeps its first id and page.
    if (!gameOrder.empty())
        if (auto paid = paidOrders_.find(gameOrder); paid != paidOrders_.end() && paid->second.user == user)
            return paid->second.reply;
    const std::string id = "WO" + now() + "-" + std::to_string(++sequence_);
    nlohmann::json reply;
    if (web) {
        // Starts out unpaid. The page behind the address below sets the flag when it is opened,
        // and webPayResult() reports it.
        webOrders_.push_back({user, id, false});
        // The oldest order makes room, and its page then answers that the order does not exist.
        if (webOrders_.size() > kPaidOrders)
            webOrders_.erase(webOrders_.begin());
        const std::string url = apiBase() + "Pay/wxpage?order=" + id;
        if (path == "Wxh5Billion/h5pay" || path == "Wxh5otherBillion/h5pay")
            reply = {{"code", 1}, {"data", url}, {"msg", ""}};
        else
            reply = {{"z", 1}, {"c", url}, {"b", "请在打开的页面完成支付"}};
    } else {
        const std::string money = purchase ? textOf(params, "b") : textOf(params, "b");
        const std::string text = "out_trade_no=" + id + "&total_amount=" + money + "&subject=stand-in";
        // The digest covers the whole text before "&sign=" is added, so the order of its fields
        // matters.
        reply = {{"z", 1}, {"c", text + "&sign=" + md5Hex(text)}};
    }
    if (!gameOrder.empty()) {
        // Stored although nothing is paid yet, so that a repeat gets the same order text or page
        // address.
        paidOrders_[gameOrder] = {user, reply};
        paidOrderAge_.push_back(gameOrder);
        while (paidOrderAge_.size() > kPaidOrders) {
            paidOrders_.erase(paidOrderAge_.front());
            paidOrderAge_.pop_front();
        }
    }
    return reply;
}

nlohmann::json StandInServer::webPayResult(const nlohmann::json& params) {
    const std::string user = textOf(params, "z");
    std::lock_guard<std::mutex> lock(mutex_);
    // Searched from the newest, and only the account's latest order counts. If an earlier one was
    // paid and a new one opened since, the answer is to wait. Asking again after success gives the
    // same result, as nothing is removed here.
    for (auto it = webOrders_.rbegin(); it != webOrders_.rend(); ++it)
        if (it->user == user)
            return it->paid ? nlohmann::json{{"z", 1}, {"x", "支付成功"}}
                            : nlohmann::json{{"z", 0}, {"x", "等待支付"}};
    return {{"z", 0}, {"x", "没有待确认的订单"}};
}

} // namespace ucserver
