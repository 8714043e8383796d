// The stand-in's web pages: what the SDK's web view shows for the
// agreements, the tasks and customer-service tabs, the pages messages,
// activities and articles link to, the web pay page, the box page and the
// customer-service chat. Small pages of its own, in Chinese like the SDK.
#include "tools/usercentre-server/standin/CannedData.h"
#include "tools/usercentre-server/standin/StandInCommon.h"
#include "tools/usercentre-server/standin/StandInServer.h"

#include <algorithm>

namespace ucserver {

using namespace detail;

namespace {

// The title is escaped here, but the body goes in as it is, so every caller must escape the text
// it puts into the body.
std::string html(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" +
           escapeHTML(title) +
           "</title><style>"
           "body{margin:0;padding:16px;font-family:sans-serif;font-size:15px;color:#333;background:#fff}"
           "h1{font-size:20px;color:#6137E7;margin:4px 0 12px;padding-bottom:6px;border-bottom:3px solid "
           "#6137E7}"
           "p{line-height:1.6;margin:8px 0}"
           "li{line-height:1.8}"
           ".done{color:#999}.todo{color:#6137E7;font-weight:bold}"
           ".box{border:1px solid #e5e5e5;border-radius:8px;padding:10px 12px;margin:10px 0}"
           "a{color:#4988FD}"
           "</style></head><body><h1>" +
           escapeHTML(title) + "</h1>" + body + "</body></html>";
}

// Each line is escaped before it is wrapped, so the result can go straight into html() as a body.
// Plain text belongs here, since markup in a line would be shown as characters.
std::string paragraphs(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += "<p>" + escapeHTML(l) + "</p>";
    return out;
}

// A missing parameter and one sent empty both come back as "", so callers cannot tell the two
// apart.
std::string queryOf(const std::map<std::string, std::string>& query, const char* key) {
    auto it = query.find(key);
    return it == query.end() ? std::string() : it->second;
}

} // namespace

// The path arrives without the API base and without a leading slash. The result is the HTTP status
// and the whole page. A block that finds nothing for its id falls through to the 404 at the end.
std::pair<int, std::string> StandInServer::page(const std::string& path,
                                                const std::map<std::string, std::string>& query) {
    if (path == "Agreement/xieyi")
        return {200, html("用户协议", paragraphs({"欢迎使用本游戏的用户中心（本地试玩版）。",
                                                  "1. 账号仅供本人使用，请妥善保管账号和密码。",
                                                  "2. 平台币、代金券和星币仅可在本游戏内使用，不可兑换现金。",
                                                  "3. 请遵守游戏规则，文明发言。",
                                                  "本页面由本地用户中心提供，不连接任何外部服务器。"}))};
    if (path == "User/yinsi")
        return {200, html("隐私协议",
                          paragraphs({"我们只保存游戏运行所需的信息：账号名、小号、余额和您发表的评论。",
                                      "本地试玩版的全部数据只保存在本机内存中，服务器停止后即清除。",
                                      "登录密码不会写入服务器日志。"}))};
    if (path == "Agreement/Information2")
        return {200, html("防沉迷系统详情",
                          paragraphs({"根据国家相关规定，未成年人仅可在规定时间内进行游戏。",
                                      "完成实名认证后，系统将根据年龄自动适用相应的游戏时长限制。"}))};
    if (path == "Agreement/tx")
        return {200, html("用户头衔等级说明", paragraphs({"VIP头衔：按累计充值金额提升，详见福利页的VIP表。",
                                                          "充值头衔：当月充值达到一定金额后显示。"}))};
    if (path == "Agreement/yz")
        return {200, html("评论规则", paragraphs({"1. 请文明发言，禁止广告和人身攻击。",
                                                  "2. 优质评论将获得金币奖励，奖励会在评论旁显示。",
                                                  "3. 违规评论将被删除。"}))};
    if (path == "darezud/welcome/box")
        return {200, html("游戏盒子", paragraphs({"游戏盒子（本地试玩版）。",
                                                  "在手机上可下载盒子App，享受游戏预约和返利。",
                                                  "渠道：" + queryOf(query, "ag")}))};
    if (path == "webchatbot/h5chat.html")
        return {200, html("智能客服", "<div class=\"box\">您好，我是智能客服。本地试玩版不连接人工客服，"
                                      "常见问题请查看客服页。</div>")};
    if (path == "sdkservicesdk/sdk_kefu_index")
        return {200, html("客服中心",
                          "<div class=\"box\"><p>客服QQ：800800800</p><p>客服电话：400-000-0000</p>"
                          "<p>服务时间：每天 9:00-22:00</p></div>"
                          "<p>常见问题</p><ul><li>忘记密码：在“我的”页面绑定手机号后可找回。</li>"
                          "<li>充值未到账：请稍候刷新余额，或联系客服。</li>"
                          "<li>返利申请：在福利页查看返利规则。</li></ul>"
                          "<p><a href=\"" +
                              escapeHTML(origin() + "webchatbot/h5chat.html") + "\">智能客服</a></p>")};
    if (path == "Agreement/rw") {
        // The signature is the MD5 of the user name, the salt and the login time joined in exactly
        // this order, so changing either query value calls for another digest.
        const std::string user = queryOf(query, "username"), t = queryOf(query, "logintime");
        if (!taskSalt_.empty() &&
            queryOf(query, "sign") != md5Hex("username=" + user + "&appkey=" + taskSalt_ + "&logintime=" + t))
            return {403, html("任务", paragraphs({"签名校验失败，请关闭后重新打开任务页。"}))};
        // The lock stays held until the page is built, because the account pointer and the comment
        // list both belong to state that other requests change.
        std::lock_guard<std::mutex> lock(mutex_);
        // Only an account with a live session gets a task list. An unknown name and one that is
        // logged out see the same hint.
        const Account* a = sessionAccountLocked(user);
        if (!a)
            return {200, html("任务", paragraphs({"请先登录后查看任务。"}))};
        // Rows with income false are the spendings that payWithBalance() books. Seeded gifts have
        // income true and do not complete the task.
        const bool paid =
            std::any_of(a->bills.begin(), a->bills.end(), [](const Account::Bill& b) { return !b.income; });
        const bool commented =
            std::any_of(comments_.begin(), comments_.end(), [&](const Comment& c) { return c.user == user; });
        // Name and reward are escaped here, while the flag picks both the list item's style and
        // its closing words.
        auto task = [](const std::string& name, const std::string& reward, bool done) {
            return "<li class=\"" + std::string(done ? "done" : "todo") + "\">" + escapeHTML(name) + "（" +
                   escapeHTML(reward) + "）" + (done ? " 已完成" : " 未完成") + "</li>";
        };
        // The daily login shows as done without a test, since getting this far already took a live
        // session.
        return {200,
                html("任务", "<p>账号：" + escapeHTML(user) + "</p><ul>" + task("每日登录", "钻石x20", true) +
                                 task("绑定手机号", "金币x1000", !a->mobile.empty()) +
                                 task("完成实名认证", "金币x1000", a->realName) +
                                 task("完成一次充值", "代金券x1", paid) +
                                 task("发表一条评论", "金币x200", commented) + "</ul>")};
    }
    if (path == "Mynews/page") {
        // The id is compared as text, so "01" does not find message 1. An unknown id leaves the
        // loop and ends in the 404 below.
        const std::string id = queryOf(query, "id");
        for (const auto& m : canned::messages())
            if (std::to_string(m.id) == id)
                return {200, html(m.title, "<p class=\"done\">" + escapeHTML(m.addtime) + "</p>" +
                                               paragraphs({m.body}))};
    }
    if (path == "Sdkdetail/page") {
        std::string title;
        std::vector<std::string> lines;
        // The title and lines are filled in by the lookup and used only when it returns true.
        if (canned::articlePage(queryOf(query, "id"), title, lines))
            return {200, html(title, paragraphs(lines))};
    }
    if (path == "Pay/wxpage") {
        // Opening the pay page stands for paying on it.
        const std::string id = queryOf(query, "order");
        // The order list is shared with outsideOrder(), which adds to it, and webPayResult(),
        // which reads the flag set here.
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& o : webOrders_)
            if (o.id == id) {
                // Opening the page again finds the flag already set and shows the same success, so
                // a reload changes nothing.
                o.paid = true;
                return {200, html("微信支付", paragraphs({"订单 " + id, "支付成功，请返回游戏。"}))};
            }
        // An order pushed out of the bounded list by newer ones ends here as well, not just an id
        // that never existed.
        return {404, html("微信支付", paragraphs({"订单不存在或已过期。"}))};
    }
    // The path comes from the client and is shown back, which works because paragraphs() escapes
    // it.
    return {404, html("页面不存在", paragraphs({"本地用户中心没有这个页面：" + path}))};
}

} // namespace ucserver
