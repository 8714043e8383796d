// The stand-in's user-centre pages: the account page, messages, bills,
// bookings, vouchers, welfare, activities, server openings, gift packs,
// strategy articles, comments and sub-accounts, in the reply forms each page
// reads.
#include "tools/usercentre-server/standin/CannedData.h"
#include "tools/usercentre-server/standin/StandInCommon.h"
#include "tools/usercentre-server/standin/StandInServer.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace ucserver {

using namespace detail;

namespace {

// Counted in bytes, not characters: a Chinese character takes three in UTF-8, so about 333 of them
// fit.
constexpr std::size_t kMaxCommentBytes = 1000;
// Comments and replies share one list and so share this limit. It also bounds the work of a
// listing, since commentRow goes through the whole list for each row.
constexpr std::size_t kMaxComments = 2000;

// Replies whose status sits under "a", with the message under "b".
nlohmann::json refused(const std::string& message) {
    return {{"a", 0}, {"b", message}};
}

// One page holding every row (the canned lists are short): variant (a) at
// the top of the reply.
nlohmann::json topLevelPage(nlohmann::json rows, const nlohmann::json& params) {
    // A missing page number counts as 1, and so does 0 or less. A later page is empty but echoes
    // the number asked for: pagecode 3 gives no rows, now_page 3 and total_page 1.
    const bool first = intOf(params, "pagecode", 1) <= 1;
    return {{"lists", first ? std::move(rows) : nlohmann::json::array()},
            {"now_page", first ? 1 : intOf(params, "pagecode")},
            {"total_page", 1}};
}

// Variant (b): status "a", the page inside "c".
nlohmann::json innerPage(nlohmann::json rows, const nlohmann::json& params) {
    nlohmann::json page = topLevelPage(std::move(rows), params);
    return {{"a", 1}, {"b", ""}, {"c", std::move(page)}};
}

// The key of the sub-account a request names: "0" when it names none, its
// id when it is one of the account's, nothing for any other id, so that no
// state is ever kept for an id that does not exist.
std::optional<std::string> subKeyOf(const StandInServer::Account& a, const nlohmann::json& params) {
    // Ids are compared as text, so "007" does not match sub-account 7 and a value that is no
    // number simply matches nothing.
    const std::string id = textOf(params, "xiaohao_id");
    if (id.empty())
        return "0";
    for (const auto& s : a.subs)
        if (std::to_string(s.id) == id)
            return id;
    return std::nullopt;
}

// The vouchers a sub-account owns; it starts with the canned ones.
std::vector<StandInServer::OwnedVoucher>& ownedVouchers(StandInServer::Account& a, const std::string& subId) {
    // try_emplace leaves an existing list alone and reports whether it made a new one, so the
    // canned vouchers are added once, on the first use of this key. The caller holds mutex_ and
    // passes a key that came from subKeyOf or from one of the account's own ids.
    auto [it, fresh] = a.owned.try_emplace(subId);
    if (fresh)
        for (const auto& [cid, state] : canned::startingVouchers())
            it->second.push_back({cid, state});
    return it->second;
}

// The same to read: an id the account does not have owns nothing.
const std::vector<StandInServer::OwnedVoucher>& ownedOrNone(StandInServer::Account& a,
                                                            const std::optional<std::string>& subKey) {
    // One shared empty list, so that a reference can be returned in both cases. Even a read may
    // create the starting vouchers of a known sub-account, which is why the account is not const.
    static const std::vector<StandInServer::OwnedVoucher> none;
    return subKey ? ownedVouchers(a, *subKey) : none;
}

} // namespace

// Answers the request whose path matches one of the branches and returns from there; when none
// does, handled goes back to false and the null result means nothing. The canned lists come first
// and take no lock, the next few pages lock for themselves, and the rest share one lock taken
// further down. mutex_ is not to be locked twice on one path, so code under it uses the helpers
// ending in Locked.
nlohmann::json StandInServer::centre(const std::string& path, const nlohmann::json& params, bool& handled) {
    handled = true;
    const std::string user = textOf(params, "username");

    // Lists that name no account.
    if (path == "Sdkdetail/fuli")
        return {{"a", 1}, {"b", ""}, {"c", canned::welfare()}};
    if (path == "Sdkdetail/gameActivity")
        return topLevelPage(canned::activities(apiBase()), params);
    if (path == "Server/lists2") {
        // This list carries one more field than the others, "auto", beside the page fields at the
        // top of the reply.
        nlohmann::json reply = topLevelPage(canned::serverOpenings(), params);
        reply["auto"] = true;
        return reply;
    }
    if (path == "Sdkdetail/gonglue")
        return topLevelPage(canned::articles(apiBase()), params);
    if (path == "Sdkhome/bookinglist")
        return topLevelPage(canned::bookingGames(), params);

    if (path == "Sdkhome/yzm") {
        // The stand-in sends no text message: every code is kSmsCode.
        const std::string phone = textOf(params, "sj"), type = textOf(params, "type");
        std::lock_guard<std::mutex> lock(mutex_);
        // Type 7 goes to the phone already bound to the logged-in account, so the number in the
        // request is not looked at. The other types need a number of exactly 11 digits.
        if (type == "7") {
            const Account* a = sessionAccountLocked(user);
            if (!a)
                return refused("请先登录");
            if (a->mobile.empty())
                return refused("该账号未绑定手机号");
            return {{"a", 1}, {"b", "验证码已发送"}};
        }
        if (phone.size() != 11 || phone.find_first_not_of("0123456789") != std::string::npos)
            return refused("请输入正确的手机号");
        // Looks through all accounts, as the request need not come from a logged-in one. An
        // unbound account has an empty mobile, which cannot equal the 11 digits checked above.
        bool bound = false;
        for (const auto& [name, a] : accounts_)
            bound = bound || a.mobile == phone;
        // Type 4 wants a number that no account has, the condition bdtel checks again when it
        // binds; type 5 wants one that some account has, as forgetpassword does.
        if (type == "4" && bound)
            return refused("该手机已绑定其他账号");
        if (type == "5" && !bound)
            return refused("该手机号未绑定账号");
        return {{"a", 1}, {"b", "验证码已发送"}};
    }
    // The account is found by its bound phone, since someone who forgot the password has no
    // session. The code and the password length are checked before the lock because they touch no
    // shared state.
    if (path == "Sdkhome/forgetpassword") {
        const std::string phone = textOf(params, "phone"), password = textOf(params, "password");
        if (textOf(params, "yzm") != kSmsCode)
            return refused("验证码错误");
        if (password.size() < 6 || password.size() > 64)
            return refused("密码不少于6位");
        std::lock_guard<std::mutex> lock(mutex_);
        // Unbound accounts all have an empty mobile, so without the test for an empty phone a
        // request that names none would match the first of them. Stopping at the first match is
        // enough because bdtel refuses a number that another account holds.
        for (auto& [name, a] : accounts_)
            if (!phone.empty() && a.mobile == phone) {
                // The loop below continues from the iterator that erase returns, as the erased one
                // may no longer be advanced.
                a.password = password;
                // Other devices' automatic logins end with the old password.
                for (auto it = tokens_.begin(); it != tokens_.end();)
                    it = it->second == name ? tokens_.erase(it) : std::next(it);
                return {{"a", 1}, {"b", "密码修改成功，请用新密码登录"}};
            }
        return refused("该手机号未绑定账号");
    }
    if (path == "login/idcheck") {
        // This page has its own field names: "i" is the account and "r" the person's name, and the
        // status of the reply sits under "z".
        const std::string id = textOf(params, "id"), name = textOf(params, "r");
        const std::string who = textOf(params, "i");
        std::lock_guard<std::mutex> lock(mutex_);
        Account* a = sessionAccountLocked(who);
        if (!a)
            return {{"z", 0}, {"b", "请先登录"}};
        // The length test comes first so that id[17] exists when it is read. The form is 17 digits
        // and then a digit or X, as in 18-character mainland ID numbers. The cast is needed
        // because isdigit is undefined for a negative char.
        const bool digits =
            id.size() == 18 && id.substr(0, 17).find_first_not_of("0123456789") == std::string::npos &&
            (std::isdigit(static_cast<unsigned char>(id[17])) || id[17] == 'X' || id[17] == 'x');
        if (name.empty() || !digits)
            return {{"z", 0}, {"b", "姓名或身份证号格式不正确"}};
        // Just the flag is kept; the name and the number are dropped once the form has been
        // checked.
        a->realName = true;
        return {{"z", 1}, {"b", "认证成功"}, {"frz", 0}, {"nrz", "1"}, {"lmit", ""}};
    }
    // Two balances in one branch: getTTB reads coins and getDJQ reads vouchers. Status and amount
    // are both sent as text here, unlike the numeric "a" of the other pages.
    if (path == "Ttbpay/getTTB" || path == "Ttbpay/getDJQ") {
        std::lock_guard<std::mutex> lock(mutex_);
        const Account* a = sessionAccountLocked(textOf(params, "b"));
        if (!a)
            return {{"z", "0"}, {"c", "请先登录"}};
        return {
            {"z", "1"}, {"b", std::to_string(path == "Ttbpay/getTTB" ? a->coins : a->vouchers)}, {"c", ""}};
    }
    if (path == "pay/payRecords") {
        std::lock_guard<std::mutex> lock(mutex_);
        const Account* a = sessionAccountLocked(textOf(params, "z"));
        if (!a)
            return {{"code", "0"}, {"msg", "请先登录"}};
        // Lists spending alone, as income rows are skipped. The kind is sent under both "z" and
        // "paytype" and the time under both "d" and "create_time". Rows keep their stored order,
        // while bill() below reverses it.
        nlohmann::json rows = nlohmann::json::array();
        for (const auto& b : a->bills)
            if (!b.income)
                rows.push_back({{"z", b.kind},
                                {"b", std::to_string(b.money)},
                                {"paytype", b.kind},
                                {"d", b.time},
                                {"create_time", b.time}});
        return {{"code", "1"}, {"msg", ""}, {"data", rows}};
    }

    // Held to the end of the function, so the account pointer and all that is reached through it
    // stay stable while the reply is built. The pointer is null without a session; most branches
    // refuse then, while the booking list and the gift packs go on with nothing owned.
    std::lock_guard<std::mutex> lock(mutex_);
    // The rest are the logged-in account's own pages.
    Account* a = sessionAccountLocked(user);
    if (path == "sdkhomexiao/index") {
        if (!a)
            return refused("请先登录");
        // Adds up the usable vouchers, state 1. A new sub-account has one of them, 104, giving
        // money 2 and count 1; an unknown sub-account id gives 0 and 0.
        std::int64_t couponMoney = 0, couponCount = 0;
        for (const auto& v : ownedOrNone(*a, subKeyOf(*a, params)))
            if (v.state == 1)
                if (const auto* info = canned::voucher(v.cid)) {
                    couponMoney += info->couponMoney;
                    ++couponCount;
                }
        // Counted from the messages rather than stored, so it falls by itself when Mynews/news
        // marks one as read.
        std::int64_t unread = 0;
        for (const auto& m : canned::messages())
            unread += a->readMessages.count(m.id) ? 0 : 1;
        // The phone is masked by keeping the first three digits and those from the eighth on:
        // 12345678901 becomes 123****8901. substr(7) throws on a text shorter than seven, which
        // the 11-digit check in bdtel rules out for numbers bound there.
        return {
            {"a", 1},
            {"b", ""},
            {"c",
             {{"uinfo",
               {{"avatar", ""},
                {"vippic", ""},
                {"paypic", ""},
                {"nicename", a->nickname},
                {"user_login", user},
                {"money", a->coins},
                {"djq", a->vouchers},
                {"starcoin", a->starCoins},
                {"ismobile", a->mobile.empty() ? 0 : 1},
                {"id_card", a->realName ? 1 : 0},
                {"mobile", a->mobile.empty() ? "" : a->mobile.substr(0, 3) + "****" + a->mobile.substr(7)},
                {"weidu", unread}}},
              {"coupon", {{"money", couponMoney}, {"count", couponCount}}}}}};
    }
    if (path == "Mynews/listnews") {
        if (!a)
            return refused("请先登录");
        nlohmann::json rows = nlohmann::json::array();
        for (const auto& m : canned::messages())
            rows.push_back({{"id", m.id},
                            {"status", a->readMessages.count(m.id) ? "1" : "0"},
                            {"title", m.title},
                            {"content", m.content},
                            {"addtime", m.addtime},
                            {"url", apiBase() + "Mynews/page?id=" + std::to_string(m.id)}});
        // Same paging rule as topLevelPage, written out because this reply names its fields
        // "nowpage" and "allnum" and puts them beside "c" instead of inside it.
        const bool first = intOf(params, "pagecode", 1) <= 1;
        return {{"a", 1},
                {"b", ""},
                {"c", first ? rows : nlohmann::json::array()},
                {"nowpage", first ? 1 : intOf(params, "pagecode")},
                {"allnum", 1}};
    }
    if (path == "Mynews/news") {
        if (!a)
            return refused("请先登录");
        const std::int64_t id = intOf(params, "id");
        for (const auto& m : canned::messages())
            if (m.id == id) {
                // Reached only for an id in the catalogue, so an invented id leaves no trace in
                // the set. Reading a message twice changes nothing.
                a->readMessages.insert(id);
                return {{"a", 1}, {"b", "已读"}};
            }
        return refused("消息不存在");
    }
    if (path == "Sdkhome/mybookinglist") {
        // Without a session the reply is an empty page, not a refusal. Rows follow the order of
        // the catalogue, not that in which the games were booked.
        nlohmann::json rows = nlohmann::json::array();
        if (a)
            for (const auto& g : canned::bookingGames())
                if (a->bookings.count(g["id"].get<std::int64_t>()))
                    rows.push_back(g);
        return topLevelPage(rows, params);
    }
    if (path == "Sdkhome/myxiaohao") {
        if (!a)
            return refused("请先登录");
        nlohmann::json rows = nlohmann::json::array();
        // "lasttime" is "1" for the first sub-account, found by comparing addresses. The loop
        // variable has to stay a reference, because a copy would have an address of its own and
        // never match.
        for (const auto& s : a->subs)
            rows.push_back({{"rolename", s.rolename},
                            {"zonename", s.zonename},
                            {"rolelevel", s.rolelevel},
                            {"lasttime", &s == &a->subs.front() ? "1" : "0"},
                            {"nickname", s.nickname},
                            {"username", s.username}});
        return {{"a", 1}, {"b", ""}, {"c", rows}};
    }
    if (path == "Sdkhome/editxiaohao") {
        if (!a)
            return refused("请先登录");
        const std::string nickname = textOf(params, "nickname");
        // The limit is in bytes, so ten Chinese characters of three bytes each still fit and
        // eleven do not.
        if (nickname.empty() || nickname.size() > 32)
            return refused("名称无效");
        // The sub-account is named by its username here, not by the "xiaohao_id" that subKeyOf
        // reads, and the search stays within the account's own ones.
        for (auto& s : a->subs)
            if (s.username == textOf(params, "xiaohao")) {
                s.nickname = nickname;
                return {{"a", 1}, {"b", "修改成功"}};
            }
        return refused("小号不存在");
    }
    if (path == "Sdkhome/bdtel") {
        if (!a)
            return refused("请先登录");
        // The request names the account only: a bound phone is never
        // replaced by a binding, so a reset goes to the owner's number.
        if (!a->mobile.empty())
            return refused("该账号已绑定手机号");
        const std::string phone = textOf(params, "tel");
        if (phone.size() != 11 || phone.find_first_not_of("0123456789") != std::string::npos)
            return refused("请输入正确的手机号");
        if (textOf(params, "newcode") != kSmsCode)
            return refused("验证码错误");
        // Keeps a number with one account, which forgetpassword counts on when it stops at the
        // first match.
        for (const auto& [name, other] : accounts_)
            if (other.mobile == phone && name != user)
                return refused("该手机已绑定其他账号");
        a->mobile = phone;
        return {{"a", 1}, {"b", "绑定成功"}};
    }
    if (path == "Sdkhome/jiebang") {
        if (!a)
            return refused("请先登录");
        if (a->mobile.empty())
            return refused("该账号未绑定手机号");
        if (textOf(params, "code") != kSmsCode)
            return refused("验证码错误");
        // An empty mobile means unbound, and bdtel binds in that state alone; changing the number
        // therefore takes this request first and then a new binding.
        a->mobile.clear();
        return {{"a", 1}, {"b", "解绑成功"}};
    }
    if (path == "Sdkdetail1/card") {
        // A bare array of the packs of one type, claimed or not by the
        // sub-account now playing.
        nlohmann::json rows = nlohmann::json::array();
        const std::int64_t type = intOf(params, "lx");
        // Stays null without a session, for an unknown sub-account and when nothing was claimed
        // yet; all three show the packs as unclaimed. The lookup uses find, so that viewing the
        // page does not create an empty entry.
        const std::map<std::int64_t, std::string>* claimed = nullptr;
        if (a)
            if (const auto key = subKeyOf(*a, params))
                if (auto found = a->gifts.find(*key); found != a->gifts.end())
                    claimed = &found->second;
        for (const auto& g : canned::gifts()) {
            if (g.type != type)
                continue;
            // The code is sent back only for a claimed pack; the others carry an empty text and
            // status 0.
            std::string code;
            bool has = false;
            if (claimed)
                if (auto found = claimed->find(g.id); found != claimed->end()) {
                    has = true;
                    code = found->second;
                }
            rows.push_back({{"id", g.id},
                            {"name", g.name},
                            {"status", has ? 1 : 0},
                            {"excerpt", g.excerpt},
                            {"end_time", g.endTime},
                            {"code", code},
                            {"card_context", g.contents}});
        }
        return rows;
    }
    if (path == "Card1/receive") {
        if (!a)
            return refused("请先登录");
        const std::int64_t id = intOf(params, "cardid");
        // The search goes by id over all types, so the request does not have to say which tab the
        // pack came from.
        const auto gift = std::find_if(canned::gifts().begin(), canned::gifts().end(),
                                       [&](const canned::Gift& g) { return g.id == id; });
        if (gift == canned::gifts().end())
            return refused("礼包不存在");
        const auto key = subKeyOf(*a, params);
        if (!key)
            return refused("小号不存在");
        // The index creates the sub-account's entry if there is none, so it comes after the pack
        // and the sub-account are known to exist.
        auto& claimed = a->gifts[*key];
        if (claimed.count(id))
            return refused("您已领取过该礼包");
        // For pack 301 the code begins with NIMBO301, followed by random hex. It is stored under
        // the pack's id, so the list above can show the same code again later.
        const std::string code = "NIMBO" + std::to_string(id) + randomHex(6);
        claimed[id] = code;
        // The Locked form, because mutex_ is still held here.
        recordLocked("claim", {{"user", user}, {"gift", id}});
        return {{"a", 1}, {"b", "领取成功，礼包码：" + code}};
    }
    // No branch matched; the caller has to look at handled, since the null returned here is not a
    // reply.
    handled = false;
    return nullptr;
}

// Serves the voucher pages with the same handled contract as centre(). The lock is taken before
// the path is compared, so the lambdas below run under it. The pay centre's request differs from
// the others in naming the account under "z".
nlohmann::json StandInServer::vouchers(const std::string& path, const nlohmann::json& params, bool& handled) {
    handled = true;
    const bool payCentre = path == "payxiao/getcoupons";
    const std::string user = textOf(params, payCentre ? "z" : "username");
    std::lock_guard<std::mutex> lock(mutex_);
    Account* a = sessionAccountLocked(user);
    // Dereferences the account, so it may be called only after a branch has refused a missing
    // session.
    auto ownedOf = [&](const std::string& subId) -> std::vector<OwnedVoucher>& {
        return ownedVouchers(*a, subId);
    };
    // Amounts go out as text in these rows, while the pay centre's rows further down send them as
    // numbers. A gid of 0 means the voucher suits all games and is labelled so.
    auto row = [](const canned::Voucher& v) {
        return nlohmann::json{{"gamename", v.gid ? canned::kGameName : "通用"},
                              {"time", v.validity},
                              {"cid", v.cid},
                              {"coupon_money", std::to_string(v.couponMoney)},
                              {"pay_money", std::to_string(v.payMoney)},
                              {"end_time", v.endTime}};
    };
    // A voucher the sub-account already has in any state is not given again, so a used or expired
    // one cannot be renewed by claiming. A new one starts in state 1.
    auto claim = [&](const std::string& subId, std::int64_t cid) {
        auto& owned = ownedOf(subId);
        for (const auto& o : owned)
            if (o.cid == cid)
                return false;
        owned.push_back({cid, 1});
        return true;
    };
    if (path == "Sdkdetailxiao/couponlists") {
        if (!a)
            return refused("请先登录");
        // For an unknown sub-account this is the empty list, so all rows show as not yet claimed.
        const auto& owned = ownedOrNone(*a, subKeyOf(*a, params));
        nlohmann::json rows = nlohmann::json::array();
        for (const auto& v : canned::claimable()) {
            nlohmann::json r = row(v);
            r["is_get"] =
                std::any_of(owned.begin(), owned.end(), [&](const OwnedVoucher& o) { return o.cid == v.cid; })
                    ? "1"
                    : "0";
            rows.push_back(r);
        }
        return {{"a", 1}, {"b", ""}, {"c", {{"data", rows}}}};
    }
    if (path == "Sdkdetailxiao/getcoupon" || path == "Sdkdetailxiao/getcouponall") {
        if (!a)
            return refused("请先登录");
        // Claiming changes state, so an unknown sub-account is refused here, where the reading
        // pages treat it as owning nothing.
        const auto key = subKeyOf(*a, params);
        if (!key)
            return refused("小号不存在");
        const std::string subId = *key;
        int got = 0;
        if (path == "Sdkdetailxiao/getcoupon") {
            // Checked against the claim list and not with voucher(), which also knows 105 and 106;
            // those two are refused here.
            const std::int64_t cid = intOf(params, "cid");
            if (std::none_of(canned::claimable().begin(), canned::claimable().end(),
                             [&](const canned::Voucher& v) { return v.cid == cid; }))
                return refused("抵扣券不存在");
            if (!claim(subId, cid))
                return refused("您已领取过该抵扣券");
            got = 1;
        } else {
            // Vouchers already owned are passed over and only new ones counted. On a new
            // sub-account got is 3, since 104 is there from the start; a second request gets 0 and
            // is refused.
            for (const auto& v : canned::claimable())
                got += claim(subId, v.cid) ? 1 : 0;
            if (!got)
                return refused("没有可领取的抵扣券");
        }
        recordLocked("claim", {{"user", user}, {"vouchers", got}});
        return {{"a", 1}, {"b", "领取成功"}};
    }
    if (path == "Sdkdetailxiao/record" || path == "Sdkdetailxiao/allRecord") {
        if (!a)
            return refused("请先登录");
        const std::int64_t cid = intOf(params, "cid");
        nlohmann::json rows = nlohmann::json::array();
        // One row for each sub-account, telling whether it has the one voucher asked about or, for
        // allRecord, the whole claim list. The ids come from the account itself, so they need no
        // check by subKeyOf.
        for (const auto& s : a->subs) {
            const auto& owned = ownedOf(std::to_string(s.id));
            const bool all = path == "Sdkdetailxiao/allRecord";
            // Counting works as a test for the full set because claim adds no voucher twice. A new
            // sub-account has 1 of 4 and is shown as not claimed; after getcouponall it has 4 of
            // 4.
            const std::size_t have = static_cast<std::size_t>(
                std::count_if(owned.begin(), owned.end(), [&](const OwnedVoucher& o) {
                    return all ? std::any_of(canned::claimable().begin(), canned::claimable().end(),
                                             [&](const canned::Voucher& v) { return v.cid == o.cid; })
                               : o.cid == cid;
                }));
            const bool got = all ? have >= canned::claimable().size() : have > 0;
            rows.push_back({{"id", s.id}, {"nickname", s.nickname}, {"status", got ? "已领" : "未领"}});
        }
        return {{"a", 1}, {"b", ""}, {"c", rows}};
    }
    if (path == "Sdkhomexiao/mycoupon") {
        nlohmann::json rows = nlohmann::json::array();
        // The requested status is compared directly with the stored state, and without one the
        // usable vouchers are listed.
        const int state = static_cast<int>(intOf(params, "status", 1));
        if (a)
            for (const auto& o : ownedOrNone(*a, subKeyOf(*a, params)))
                if (o.state == state)
                    if (const auto* v = canned::voucher(o.cid))
                        rows.push_back(row(*v));
        return topLevelPage(rows, params);
    }
    if (payCentre) {
        if (!a)
            return {{"code", 0}, {"msg", "请先登录"}};
        // atof gives 0 for text that is no number, and then no voucher applies, as the least
        // payment in the canned lists is 10.
        const double money = std::atof(textOf(params, "mm").c_str());
        nlohmann::json rows = nlohmann::json::array();
        // Usable vouchers are listed even when the payment is too small, with "av" telling them
        // apart: for a payment of 60, voucher 101 (from 50) gets "1" and 102 (from 100) gets "0".
        for (const auto& o : ownedOrNone(*a, subKeyOf(*a, params)))
            if (o.state == 1)
                if (const auto* v = canned::voucher(o.cid))
                    rows.push_back({{"gamename", v->gid ? canned::kGameName : "通用"},
                                    {"cid", v->cid},
                                    {"coupon_name", "满" + std::to_string(v->payMoney) + "减" +
                                                        std::to_string(v->couponMoney)},
                                    {"pay_money", v->payMoney},
                                    {"coupon_money", v->couponMoney},
                                    {"av_time", v->validity},
                                    {"av", money >= v->payMoney ? "1" : "0"},
                                    {"gid", v->gid}});
        return {{"code", 1}, {"msg", ""}, {"data", rows}};
    }
    handled = false;
    return nullptr;
}

// Serves the bill pages from one loop, with the currency and the direction read from the path.
// There is no handled flag: a path with neither "ptb" nor "djq" in it is taken as "xb", so the
// caller must pass bill paths alone.
nlohmann::json StandInServer::bill(const std::string& path, const nlohmann::json& params) {
    const std::string user = textOf(params, "username");
    const std::string kind = path.find("ptb") != std::string::npos   ? "ptb"
                             : path.find("djq") != std::string::npos ? "djq"
                                                                     : "xb";
    const bool income = path.find("/get") != std::string::npos;
    // 0 stands for all sources; any other value keeps the rows with that number. Of the canned
    // voucher income, 2 would leave the row of 20.
    const std::int64_t screen = intOf(params, "screen");
    nlohmann::json rows = nlohmann::json::array();
    std::lock_guard<std::mutex> lock(mutex_);
    const Account* a = sessionAccountLocked(user);
    if (!a)
        return refused("请先登录");
    // Newest first.
    for (auto it = a->bills.rbegin(); it != a->bills.rend(); ++it)
        if (it->kind == kind && it->income == income && (screen == 0 || screen == it->screen))
            rows.push_back({{"time", it->time}, {"remark", it->remark}, {"money", it->money}});
    return innerPage(std::move(rows), params);
}

// Takes no lock although it reads comments_ and accounts_, so the caller must hold mutex_. An
// unknown viewer just sees nothing as liked.
nlohmann::json StandInServer::commentRow(const Comment& c, const std::string& viewer) const {
    std::int64_t replies = 0;
    // Replies are counted afresh for each row instead of being kept in the comment, so there is no
    // counter to update when one is added.
    for (const auto& r : comments_)
        replies += r.parent == c.id ? 1 : 0;
    bool liked = false;
    // find, not an index, so that an unknown name in a request does not create an account.
    if (auto it = accounts_.find(viewer); it != accounts_.end())
        liked = it->second.liked.count(c.id) > 0;
    return {{"id", c.id},
            {"full_name", c.user},
            {"avatar", ""},
            {"createtime", c.time},
            {"content", c.content},
            {"good", c.good},
            {"isgood", liked ? 1 : 0},
            {"level", c.level},
            {"goldcoin", c.goldcoin},
            {"vippic", ""},
            {"paypic", nlohmann::json::object()},
            {"number_reply", replies},
            {"plpic", ""}};
}

// Lists either the top-level comments or the replies to one of them, picked by the parent id,
// where 0 marks the top level. It needs no session; the user name serves only to mark what that
// viewer liked.
nlohmann::json StandInServer::comments(const nlohmann::json& params, bool replies) {
    const std::string viewer = textOf(params, "username");
    std::lock_guard<std::mutex> lock(mutex_);
    // Pointers into comments_, sorted in place of copies; they hold because the lock keeps the
    // list unchanged until the rows are built.
    std::vector<const Comment*> list;
    const std::int64_t parent = replies ? intOf(params, "comments_id") : 0;
    for (const auto& c : comments_)
        if (c.parent == parent)
            list.push_back(&c);
    // Read once, so that all ages are measured from the same moment; a clock read inside the
    // comparison could change the order while the sort is running.
    const std::int64_t t = nowSeconds();
    if (replies) {
        // Replies read in the order they were written.
    } else if (intOf(params, "px") == 1) {
        // By heat: likes weighed against age, so that a new comment is seen
        // before old ones have drowned it.
        auto heat = [t](const Comment* c) {
            // Kept from going below 0 in case a comment's time lies after t, as when the clock was
            // set back; pow of a negative base would give no number.
            const double hours = std::max<double>(0, static_cast<double>(t - c->posted)) / 3600.0;
            // The added 1 lets a comment without likes have a score, and the added 2 keeps the
            // divisor well above 0. A new comment with no likes scores 1 / 2^1.5, about 0.354; one
            // 72 hours old with 18 likes scores 19 / 74^1.5, about 0.030, and so comes after it.
            return (static_cast<double>(c->good) + 1) / std::pow(hours + 2, 1.5);
        };
        std::stable_sort(list.begin(), list.end(), [&](const Comment* x, const Comment* y) {
            // Equal scores fall back to the higher id, which is the newer comment, so the order is
            // fully fixed.
            const double hx = heat(x), hy = heat(y);
            return hx != hy ? hx > hy : x->id > y->id;
        });
    } else {
        // Ids grow as comments are added, so descending id means newest first without comparing
        // times.
        std::stable_sort(list.begin(), list.end(),
                         [](const Comment* x, const Comment* y) { return x->id > y->id; });
    }
    nlohmann::json rows = nlohmann::json::array();
    for (const Comment* c : list)
        rows.push_back(commentRow(*c, viewer));
    return innerPage(std::move(rows), params);
}

nlohmann::json StandInServer::commitComment(const nlohmann::json& params) {
    const std::string user = textOf(params, "username");
    const std::string content = textOf(params, "content");
    const std::int64_t parent = intOf(params, "pid");
    {
        // The inner block ends the lock before record() is called further down; recordLocked is
        // the form for callers that still hold it. Checks and append share this one lock, so the
        // limit and the new id cannot be upset by another request in between.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!sessions_.count(user))
            return refused("请先登录");
        // Refuses text made up of spaces, tabs and line ends as well as empty text.
        if (content.find_first_not_of(" \t\r\n") == std::string::npos)
            return refused("评论内容不能为空");
        if (content.size() > kMaxCommentBytes)
            return refused("评论内容过长");
        // A reply must point to a top-level comment, which keeps threads one level deep; a reply
        // to a reply is refused. A parent of 0 is a new top-level comment and skips the search.
        if (parent && std::none_of(comments_.begin(), comments_.end(),
                                   [&](const Comment& c) { return c.id == parent && c.parent == 0; }))
            return refused("评论不存在");
        if (comments_.size() >= kMaxComments)
            return refused("评论已满");
        Comment comment;
        // Ids start at 1, which leaves 0 free to mean no parent. They stay unique because comments
        // are appended and not removed; a removal would make the next id repeat one in use.
        comment.id = static_cast<std::int64_t>(comments_.size()) + 1;
        comment.parent = parent;
        comment.user = user;
        comment.content = content;
        comment.posted = nowSeconds();
        // Made from the same moment as posted, so the time shown and the age used by the heat
        // order agree.
        comment.time = timeText(comment.posted);
        comments_.push_back(comment);
    }
    record("comment", {{"user", user}, {"content", content}, {"pid", parent}});
    return {{"a", 1}, {"b", parent ? "回复成功" : "评论成功"}};
}

nlohmann::json StandInServer::likeComment(const nlohmann::json& params) {
    const std::string user = textOf(params, "username");
    const std::int64_t id = intOf(params, "comments_id");
    std::lock_guard<std::mutex> lock(mutex_);
    Account* a = sessionAccountLocked(user);
    if (!a)
        return refused("请先登录");
    // Replies can be liked too, as the search does not look at the parent.
    auto it = std::find_if(comments_.begin(), comments_.end(), [&](const Comment& c) { return c.id == id; });
    if (it == comments_.end())
        return refused("评论不存在");
    // insert both tests and marks: its second member is false when the account had liked this
    // comment before. It runs after the comment was found, so the set holds no invented ids, and
    // the count rises once per account.
    if (!a->liked.insert(id).second)
        return refused("您已经点过赞了");
    ++it->good;
    return {{"a", 1}, {"b", "点赞成功"}};
}

} // namespace ucserver
