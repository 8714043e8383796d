#pragma once
// The user-centre pages over a logged-in player, against the loopback
// server: helpers to count requests, find toasts and answer the account
// request.
#include "usercentre/core/ui/ScreenTest.h"

#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UILabel.h"
#include "usercentre/core/ui/HVNMessage.h"

#include <string>
#include <vector>

namespace pagestest {

class PagesTest : public uitest::ScreenTest {
protected:
    void SetUp() override {
        uitest::ScreenTest::SetUp();
        share().setUserName(std::string("player1"));
        share().setXiaohao_nickName(std::string("小号一"));
        share().setXiaohao_id(nlohmann::json(42));
        share().setChanelid(std::string("77"));
    }

    std::size_t requestsTo(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : server->requests())
            n += r.path == path;
        return n;
    }
    // Until the server has seen `n` requests to the path, then a while for
    // the last reply to come back and be handled.
    void waitRequestsTo(const std::string& path, std::size_t n) {
        waitUntil([&] { return requestsTo(path) >= n; });
        waitQuiet();
    }

    // Texts of the toasts on screen, oldest first.
    std::vector<std::string> toasts() const {
        std::vector<std::string> out;
        for (auto* w : ui->windows())
            collectToasts(w, out);
        return out;
    }
    bool hasToast(const std::string& text) const {
        for (const auto& t : toasts())
            if (t == text)
                return true;
        return false;
    }
    // Lets the toasts fade away.
    void clearToasts() { ui->advance(3); }

    // The account reply: the player's account with what `uinfo` changes.
    static nlohmann::json accountReply(const nlohmann::json& uinfo = nlohmann::json::object(),
                                       const nlohmann::json& coupon = {{"money", "5"}, {"count", "3"}}) {
        nlohmann::json info = {{"avatar", ""},
                               {"vippic", ""},
                               {"paypic", ""},
                               {"nicename", "阿星"},
                               {"user_login", "player1"},
                               {"money", "12"},
                               {"djq", "30.5"},
                               {"starcoin", "7"},
                               {"ismobile", "0"},
                               {"id_card", "0"},
                               {"mobile", ""},
                               {"weidu", "0"}};
        for (auto it = uinfo.begin(); it != uinfo.end(); ++it)
            info[it.key()] = it.value();
        return {{"a", 1}, {"b", "成功"}, {"c", {{"uinfo", info}, {"coupon", coupon}}}};
    }

    static std::string text(const std::shared_ptr<platform::UILabel>& label) {
        return label ? label->text() : "";
    }

private:
    static void collectToasts(platform::UIView* v, std::vector<std::string>& out) {
        if (v->accessibilityIdentifier() == HVNMessage::kToastId) {
            for (const auto& sub : v->subviews())
                if (auto* l = dynamic_cast<platform::UILabel*>(sub.get()))
                    out.push_back(l->text());
            return;
        }
        for (const auto& sub : v->subviews())
            collectToasts(sub.get(), out);
    }
};

} // namespace pagestest
