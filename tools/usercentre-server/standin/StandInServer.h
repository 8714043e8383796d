#pragma once
// A small stand-in for the publisher's user-centre server, for running the
// application's login, pay road and user centre on one machine. It listens
// on 127.0.0.1 only, speaks the exact wire format (scrambled JSON bodies and
// form bodies) and answers every request the SDK sends from a small canned
// data set that agrees with itself: the accounts' names and balances,
// messages, bookings, vouchers to claim and owned, star coins, activities,
// gifts, server openings, strategy articles and comments. It also serves the
// SDK's web pages (agreement, privacy, tasks, customer service, the pages
// that messages, activities and articles link to) as small pages of its own.
// It is no production server: no real publisher server is ever reached
// through it, and it keeps everything in memory.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace ucserver {

class StandInServer {
public:
    static constexpr const char* kBasePath = "/sdkapicoupon2/";
    // The SMS code every stand-in text message carries.
    static constexpr const char* kSmsCode = "123456";

    struct SubAccount {
        std::int64_t id = 0;
        std::string nickname, username;
        std::string rolename, rolelevel, zonename;
    };
    // A voucher an account (sub-account) owns: 1 usable, 2 used, 0 expired.
    struct OwnedVoucher {
        std::int64_t cid = 0;
        int state = 1;
    };
    struct Account {
        std::string password;
        std::int64_t coins = 0;     // platform coins, ten to the yuan
        std::int64_t granted = 0;   // the coins it started with
        std::int64_t vouchers = 0;  // voucher balance, whole yuan
        std::int64_t starCoins = 0; // star coins, whole yuan
        std::string nickname;
        std::string mobile; // "" while no phone is bound
        bool realName = false;
        std::vector<SubAccount> subs;
        std::set<std::int64_t> readMessages;
        std::set<std::int64_t> bookings;
        // Keyed by sub-account id ("0" when none is chosen).
        std::map<std::string, std::vector<OwnedVoucher>> owned;
        std::map<std::string, std::map<std::int64_t, std::string>> gifts; // claimed gift id -> code
        std::set<std::int64_t> liked;                                     // comment ids
        // Movements of the three balances, oldest first; "kind" is "ptb",
        // "djq" or "xb", `income` tells the two lists apart.
        struct Bill {
            std::string kind;
            bool income = false;
            int screen = 1; // the source filter it answers
            std::string remark, time;
            std::int64_t money = 0;
        };
        std::vector<Bill> bills;
    };
    // What happened, in order: "login", "payment", "role", "logout",
    // "register", "comment", "claim", "bind" with their details. Kept for the
    // last kLogSize events only.
    struct Event {
        std::string kind;
        nlohmann::json detail;
    };
    static constexpr std::size_t kLogSize = 500;

    // `keys`: the wire codec's 64-character key list.
    explicit StandInServer(std::string keys);
    ~StandInServer();
    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;

    // The canned accounts: "player01"/"secret1" with 1000 coins, 50 yuan of
    // vouchers and 30 star coins, and "player02"/"secret2" with nothing.
    // Replaced or added before start().
    std::map<std::string, Account>& accounts() { return accounts_; }
    // A new account as registration makes it (one sub-account, no balance).
    static Account newAccount(const std::string& password);

    // The tasks page checks its sign with this salt (the SDK's tasks-page
    // signing salt); empty: the sign is not checked.
    void setTaskSignSalt(std::string salt) { taskSalt_ = std::move(salt); }

    // Listens on 127.0.0.1 (port 0: a free one) on a thread of its own.
    bool start(int port = 0);
    void stop();
    int port() const { return port_; }
    // "http://127.0.0.1:<port>/sdkapicoupon2/"
    std::string apiBase() const;
    // "http://127.0.0.1:<port>/": the stand-in's own customer-service chat
    // page is this followed by "webchatbot/h5chat.html".
    std::string origin() const;

    std::vector<Event> events() const;
    // Called (on the server's thread) with each event as it happens.
    void setEventObserver(std::function<void(const Event&)> observer);
    // The last kLogSize requests: the path below the API base and its
    // decoded parameters (null when the body could not be decoded or held
    // text that is not UTF-8), each entry cut short, with passwords, SMS
    // codes, tokens and signs blanked out.
    std::vector<std::pair<std::string, nlohmann::json>> requests() const;

    // Called (on a server thread) once per request answered: the path below
    // the API base, the account it names ("" when none) and its outcome.
    using RequestObserver =
        std::function<void(const std::string& path, const std::string& account, const std::string& result)>;
    void setRequestObserver(RequestObserver observer);

    // The reply for one request, as the handler builds it (exposed for
    // tests of the stand-in itself).
    nlohmann::json answer(const std::string& path, const nlohmann::json& params);
    // A web page (path below the origin, query parameters): status and HTML.
    std::pair<int, std::string> page(const std::string& path,
                                     const std::map<std::string, std::string>& query);

    // Connections served at once; one that has not sent its request within
    // the time limit is closed, so that held connections cannot starve a
    // player's requests.
    static constexpr int kWorkers = 128;
    static constexpr int kRequestSeconds = 1;

private:
    struct Comment {
        std::int64_t id = 0;
        std::int64_t parent = 0; // 0 for a comment, else the comment replied to
        std::string user, content, time;
        std::int64_t posted = 0; // Unix seconds
        std::int64_t good = 0;
        int level = 0;
        std::int64_t goldcoin = 0;
    };
    struct PaidOrder {
        std::string user;
        nlohmann::json reply;
    };
    struct WebOrder {
        std::string user, id;
        bool paid = false;
    };

    void record(const std::string& kind, nlohmann::json detail);
    // The same while mutex_ is held: the observer hears of it when the
    // request's answer is done.
    void recordLocked(const std::string& kind, nlohmann::json detail);
    nlohmann::json route(const std::string& path, const nlohmann::json& params);
    void logRequest(const std::string& path, const nlohmann::json& params);
    Account* accountLocked(const std::string& user);
    Account* sessionAccountLocked(const std::string& user);
    nlohmann::json login(const nlohmann::json& params, bool automatic);
    nlohmann::json phoneLogin(const nlohmann::json& params);
    nlohmann::json registerAccount(const nlohmann::json& params, bool oneTap);
    nlohmann::json subAccounts(const nlohmann::json& params, bool adding);
    nlohmann::json payWays(const nlohmann::json& params);
    nlohmann::json payWithBalance(const std::string& path, const nlohmann::json& params);
    nlohmann::json outsideOrder(const std::string& path, const nlohmann::json& params);
    nlohmann::json webPayResult(const nlohmann::json& params);
    nlohmann::json comments(const nlohmann::json& params, bool replies);
    nlohmann::json commitComment(const nlohmann::json& params);
    nlohmann::json likeComment(const nlohmann::json& params);
    nlohmann::json bill(const std::string& path, const nlohmann::json& params);
    nlohmann::json centre(const std::string& path, const nlohmann::json& params, bool& handled);
    nlohmann::json vouchers(const std::string& path, const nlohmann::json& params, bool& handled);
    nlohmann::json commentRow(const Comment& c, const std::string& viewer) const;

    std::string keys_;
    std::string taskSalt_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, Account> accounts_;
    // Automatic-login tokens to user names.
    std::map<std::string, std::string> tokens_;
    // Accounts with a live login, each with the sub-accounts given to it;
    // payments and comments need one, a logout ends it.
    std::map<std::string, std::set<std::string>> sessions_;
    std::vector<Comment> comments_;
    // Game orders (the attachment each payment carries) already charged.
    std::map<std::string, PaidOrder> paidOrders_;
    std::deque<std::string> paidOrderAge_;
    std::vector<WebOrder> webOrders_;
    std::deque<Event> events_;
    std::deque<std::pair<std::string, nlohmann::json>> requests_;
    std::vector<Event> unheard_;
    std::function<void(const Event&)> observer_;
    RequestObserver requestObserver_;
    std::uint64_t sequence_ = 0;
};

} // namespace ucserver
