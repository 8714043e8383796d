#pragma once
// A small stand-in for the publisher's user-centre server, for running the
// application's login and pay road on one machine. It listens on 127.0.0.1
// only, speaks the exact wire format (scrambled JSON bodies and form bodies),
// knows a few canned accounts with platform coins, takes platform-coin
// payments as orders of its own from accounts that logged in, keeps posted
// comments and lists the coin movements. Everything else it answers as "not
// available here". It is no production server: no real publisher server is
// ever reached through it.
#include <nlohmann/json.hpp>

#include <cstdint>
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

    struct Account {
        std::string password;
        std::int64_t coins = 0; // platform coins, ten to the yuan
        std::int64_t granted = 0; // the coins it started with
    };
    // What happened, in order: "login", "payment", "role", "logout",
    // "register" with their details.
    struct Event {
        std::string kind;
        nlohmann::json detail;
    };

    // `keys`: the wire codec's 64-character key list.
    explicit StandInServer(std::string keys);
    ~StandInServer();
    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;

    // The canned accounts: "player01"/"secret1" with 1000 coins and
    // "player02"/"secret2" with none. Replaced or added before start().
    std::map<std::string, Account>& accounts() { return accounts_; }

    // Listens on 127.0.0.1 (port 0: a free one) on a thread of its own.
    bool start(int port = 0);
    void stop();
    int port() const { return port_; }
    // "http://127.0.0.1:<port>/sdkapicoupon2/"
    std::string apiBase() const;

    std::vector<Event> events() const;
    // Called (on the server's thread) with each event as it happens.
    void setEventObserver(std::function<void(const Event&)> observer);
    // Every request: the path below the API base and its decoded parameters
    // (null when the body could not be decoded).
    std::vector<std::pair<std::string, nlohmann::json>> requests() const;

    // Called (on a server thread) once per request answered: the path below
    // the API base, the account it names ("" when none) and its outcome.
    using RequestObserver =
        std::function<void(const std::string& path, const std::string& account, const std::string& result)>;
    void setRequestObserver(RequestObserver observer);

    // The reply for one request, as the handler builds it (exposed for
    // tests of the stand-in itself).
    nlohmann::json answer(const std::string& path, const nlohmann::json& params);

    // Connections served at once; one that has not sent its request within
    // the time limit is closed, so that held connections cannot starve a
    // player's requests.
    static constexpr int kWorkers = 128;
    static constexpr int kRequestSeconds = 1;

private:
    void record(const std::string& kind, nlohmann::json detail);
    nlohmann::json login(const nlohmann::json& params, bool automatic);
    nlohmann::json registerAccount(const nlohmann::json& params, bool oneTap);
    nlohmann::json payWays(const nlohmann::json& params);
    nlohmann::json payWithCoins(const nlohmann::json& params);
    nlohmann::json comments(const nlohmann::json& params);
    nlohmann::json commitComment(const nlohmann::json& params);
    nlohmann::json coinLog(const nlohmann::json& params, bool income);

    std::string keys_;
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
    struct Comment {
        std::int64_t id;
        std::string user, content, time;
    };
    std::vector<Comment> comments_;
    std::string lastUser_;
    std::vector<Event> events_;
    std::vector<std::pair<std::string, nlohmann::json>> requests_;
    std::function<void(const Event&)> observer_;
    RequestObserver requestObserver_;
    std::uint64_t sequence_ = 0;
};

} // namespace ucserver
