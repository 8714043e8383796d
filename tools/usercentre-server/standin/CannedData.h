#pragma once
// The stand-in's canned catalogue: what the publisher's server would hold for
// the one game it serves here (vouchers, messages, games open for booking,
// activities, server openings, gift packs, strategy articles, welfare texts
// and the first comments). Each list is fixed; what a player does with them
// (claims, reads, likes, posts) the server keeps per account.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace ucserver::canned {

inline constexpr const char* kGameName = "Nimbo演示";

struct Voucher {
    std::int64_t cid;
    int couponMoney;      // yuan off
    int payMoney;         // least payment, yuan
    std::int64_t gid;     // 0: every game
    const char* validity; // as the claim list shows it
    const char* endTime;
};
// Vouchers of the claim list, in order.
const std::vector<Voucher>& claimable();
// Every voucher an account can own (the claimable ones and those it starts
// with), by id; nullptr for an unknown id.
const Voucher* voucher(std::int64_t cid);
// What a new account (sub-account) owns at first: one usable voucher that
// is also on the claim list, one used and one expired.
std::vector<std::pair<std::int64_t, int>> startingVouchers();

struct Message {
    std::int64_t id;
    const char* title;
    const char* content;
    const char* addtime;
    bool readAtFirst;
    const char* body; // the page the message links to
};
const std::vector<Message>& messages();

// Games open for booking (rows of the booking list, "id" included).
nlohmann::json bookingGames();
// Activities, server openings, strategy articles: rows as the lists send
// them; `origin` is the stand-in's API base, for the pages they link to.
nlohmann::json activities(const std::string& apiBase);
nlohmann::json serverOpenings();
nlohmann::json articles(const std::string& apiBase);
// The page an activity or article links to: title and paragraphs; false
// when there is no such id.
bool articlePage(const std::string& id, std::string& title, std::vector<std::string>& paragraphs);

struct Gift {
    std::int64_t id;
    int type; // 0 普通, 1 充值, 2 VIP
    const char* name;
    const char* excerpt;
    const char* endTime;
    const char* contents;
};
const std::vector<Gift>& gifts();

// The welfare overview ("c" of its reply).
nlohmann::json welfare();

struct CannedComment {
    const char* user;
    const char* content;
    std::int64_t hoursAgo;
    std::int64_t good;
    int level;
    std::int64_t goldcoin;
    std::vector<const char*> replies;
};
const std::vector<CannedComment>& firstComments();

// Bill rows that every account starts with: (source filter, remark, amount).
struct BillRow {
    int screen;
    const char* remark;
    std::int64_t money;
    const char* time;
};
const std::vector<BillRow>& voucherIncome();  // sums to the starting voucher balance
const std::vector<BillRow>& starCoinIncome(); // sums to the starting star coins

} // namespace ucserver::canned
