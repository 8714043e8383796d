#include "tools/usercentre-server/standin/CannedData.h"

namespace ucserver::canned {

// The first row reads: voucher 101 takes 5 yuan off a payment of at least 50. The claim-all status
// in StandInServer::vouchers compares against the size of this list, so a row added here is one
// more that a sub-account needs to count as complete.
const std::vector<Voucher>& claimable() {
    static const std::vector<Voucher> list = {
        {101, 5, 50, 88, "2026-12-01至2027-01-31", "2027-01-31"},
        {102, 12, 100, 88, "2026-12-01至2027-01-31", "2027-01-31"},
        {103, 40, 300, 88, "2026-12-01至2027-02-28", "2027-02-28"},
        {104, 2, 10, 0, "2026-12-01至2027-03-31", "2027-03-31"},
    };
    return list;
}

const Voucher* voucher(std::int64_t cid) {
    // These can be owned but not claimed: the claim request checks its id against claimable(),
    // which does not hold them.
    static const std::vector<Voucher> others = {
        {105, 3, 30, 88, "2026-10-01至2026-11-30", "2026-11-30"},
        {106, 2, 20, 88, "2026-09-01至2026-10-31", "2026-10-31"},
    };
    // The ids must differ across both lists, since the first match wins. The pointer leads into a
    // static list, so the caller does not free it.
    for (const auto* list : {&claimable(), &others})
        for (const auto& v : *list)
            if (v.cid == cid)
                return &v;
    return nullptr;
}

// Pairs of voucher id and state, where state 1 is the one the pages count as usable. As 104 is
// owned from the start, claiming everything on a new sub-account adds three vouchers, not four.
std::vector<std::pair<std::int64_t, int>> startingVouchers() {
    return {{104, 1}, {105, 2}, {106, 0}};
}

const std::vector<Message>& messages() {
    static const std::vector<Message> list = {
        {1, "欢迎来到Nimbo演示", "新手礼包已放入福利页，记得领取", "2026-12-10 09:00", false,
         "欢迎来到Nimbo演示！新手礼包已放入福利页的礼包栏，领取后在游戏内输入礼包码即可。"},
        {2, "双线3服即将开启", "12月20日10:00开服，敬请期待", "2026-12-08 18:30", false,
         "双线3服将于12月20日10:00开启，开服首日登录即可领取开服礼包。"},
        {3, "账号安全提醒", "绑定手机号可以找回密码", "2026-12-01 12:00", true,
         "为了您的账号安全，请在“我的”页面绑定手机号，绑定后可通过短信验证码找回密码。"},
    };
    return list;
}

// The "id" must stay an integer, because the page of an account's bookings reads it as one to
// match it against the booked ids.
nlohmann::json bookingGames() {
    return nlohmann::json::array({
        {{"id", 501},
         {"pic1", ""},
         {"welfare", "预约送648元"},
         {"booking", "1"},
         {"box_discount", "0.1折"},
         {"downloadnum", 12800},
         {"gamesize", "856M"},
         {"gamename", "云海仙途"},
         {"fuli", {"首充双倍", "每日登录礼", "VIP直升"}}},
        {{"id", 502},
         {"pic1", ""},
         {"welfare", "上线送坐骑"},
         {"booking", "1"},
         {"box_discount", ""},
         {"downloadnum", 5300},
         {"gamesize", "1.2G"},
         {"gamename", "星河战纪"},
         {"fuli", {"开服礼包"}}},
        {{"id", 503},
         {"pic1", ""},
         {"welfare", "预约领限定皮肤"},
         {"booking", "1"},
         {"box_discount", "3折"},
         {"downloadnum", 980},
         {"gamesize", "640M"},
         {"gamename", "萌宠大作战"},
         {"fuli", {"限定皮肤", "钻石x500", "体力x100", "金币x10000", "双倍经验"}}},
    });
}

// The links are made by plain joining, so apiBase has to end in "/". Each id at the end of a link
// needs its branch in articlePage.
nlohmann::json activities(const std::string& apiBase) {
    return nlohmann::json::array({
        {{"flag", "进行中"},
         {"flag_color", "#6137E7"},
         {"post_title", "冬日充值返利活动"},
         {"post_date", "2026-12-01"},
         {"pic1", ""},
         {"openurl", apiBase + "Sdkdetail/page?id=a1"}},
        {{"flag", "预告"},
         {"flag_color", "#e6a04d"},
         {"post_title", "双线3服开服冲级赛"},
         {"post_date", "2026-12-12"},
         {"pic1", ""},
         {"openurl", apiBase + "Sdkdetail/page?id=a2"}},
    });
}

// Latest opening first. The one with status 0 is the opening that message 2 announces, so its date
// and hour have to agree with that text.
nlohmann::json serverOpenings() {
    return nlohmann::json::array({
        {{"servername", "双线3服"}, {"day", "2026-12-20"}, {"hour", "10:00"}, {"status", 0}},
        {{"servername", "双线2服"}, {"day", "2026-12-10"}, {"hour", "10:00"}, {"status", 1}},
        {{"servername", "双线1服"}, {"day", "2026-12-01"}, {"hour", "10:00"}, {"status", 1}},
    });
}

nlohmann::json articles(const std::string& apiBase) {
    return nlohmann::json::array({
        {{"post_title", "新手入门：前七天成长路线"},
         {"post_date", "2026-12-02"},
         {"pic1", ""},
         {"openurl", apiBase + "Sdkdetail/page?id=g1"}},
        {{"post_title", "平台币、代金券和星币怎么用"},
         {"post_date", "2026-12-05"},
         {"pic1", ""},
         {"openurl", apiBase + "Sdkdetail/page?id=g2"}},
        {{"post_title", "小号玩法说明"},
         {"post_date", "2026-12-09"},
         {"pic1", ""},
         {"openurl", apiBase + "Sdkdetail/page?id=g3"}},
    });
}

// Titles repeat those in activities and articles and have to be changed in both places. For an
// unknown id the two output arguments are left as they were.
bool articlePage(const std::string& id, std::string& title, std::vector<std::string>& paragraphs) {
    if (id == "a1") {
        title = "冬日充值返利活动";
        paragraphs = {"活动时间：2026年12月1日至12月31日。",
                      "活动期间单日充值满100元返利10%，满500元返利15%，返利以代金券发放。"};
    } else if (id == "a2") {
        title = "双线3服开服冲级赛";
        paragraphs = {"双线3服开服后七天内等级排名前十的玩家可获得限定称号。"};
    } else if (id == "g1") {
        title = "新手入门：前七天成长路线";
        paragraphs = {"第一天完成主线任务到20级，第二天开始每日副本。",
                      "第三天起参加公会活动，第七天挑战竞技场。"};
    } else if (id == "g2") {
        title = "平台币、代金券和星币怎么用";
        paragraphs = {"平台币：一元十个，可在充值中心直接支付。", "代金券：满额抵扣，领取后在支付时选择。",
                      "星币：通过活动获得，可当现金支付。"};
    } else if (id == "g3") {
        title = "小号玩法说明";
        paragraphs = {"一个账号可以建多个小号，每个小号是游戏里独立的角色。"};
    } else {
        return false;
    }
    return true;
}

// Ids must be unique across all types, because a claim names the pack by id alone.
const std::vector<Gift>& gifts() {
    static const std::vector<Gift> list = {
        {301, 0, "新手礼包", "新手专属，每个小号限领一次", "2027-03-31", "金币x5000，体力药水x5"},
        {302, 0, "每日签到礼包", "每日登录可领", "2027-03-31", "钻石x20"},
        {303, 1, "首充礼包", "首次充值后可领", "2027-03-31", "坐骑·云鹤，钻石x100"},
        {304, 2, "VIP3专属礼包", "VIP3及以上可领", "2027-06-30", "限定头像框，钻石x300"},
    };
    return list;
}

nlohmann::json welfare() {
    return {{"fanli", "单日充值满100元返利10%，满500元返利15%，联系客服申请"},
            {"vipList", nlohmann::json::array({{{"item1", "VIP1"}, {"item2", "10元"}},
                                               {{"item1", "VIP2"}, {"item2", "100元"}},
                                               {{"item1", "VIP3"}, {"item2", "500元"}},
                                               {{"item1", "VIP4"}, {"item2", "1000元"}},
                                               {{"item1", "VIP5"}, {"item2", "5000元"}}})},
            {"box_content",
             "\n1. 每日登录领取钻石x20。\n2. 首充任意金额送坐骑。\n3. 累计充值达标自动提升VIP等级。\n"
             "4. 节假日限时活动以活动页为准。\n"}};
}

const std::vector<CannedComment>& firstComments() {
    static const std::vector<CannedComment> list = {
        {"星辰旅人", "画面很精致，新手引导也清楚，推荐！", 72, 18, 1, 50, {"同感，引导做得很好", "已入坑"}},
        {"云中漫步", "副本难度适中，希望多出点活动。", 48, 6, 0, 0, {}},
        {"清风徐来", "小号系统很方便，一个账号能玩好几个角色。", 30, 3, 2, 20, {"确实方便"}},
    };
    return list;
}

// 30 + 20 = 50, the voucher balance that main's usage text gives for player01. Rows run from
// oldest to newest, as the bill page walks its rows backwards.
const std::vector<BillRow>& voucherIncome() {
    static const std::vector<BillRow> list = {
        {1, "后台代充", 30, "2026-12-01 10:00"},
        {2, "金币兑换", 20, "2026-12-05 20:15"},
    };
    return list;
}

// 20 + 10 = 30, the star coins in the same usage text; a changed amount has to be changed there
// too.
const std::vector<BillRow>& starCoinIncome() {
    static const std::vector<BillRow> list = {
        {1, "后台发放", 20, "2026-12-02 09:30"},
        {2, "金币兑换", 10, "2026-12-06 21:00"},
    };
    return list;
}

} // namespace ucserver::canned
