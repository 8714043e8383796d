/*
 * Places payment orders, buys platform coins and reads balances, pay records and pay ways. The
 * order methods turn a DNPayOrder and the account data in ShareVale into parameters through a
 * shared builder, send them through DNRequest, and pass a parsed model to the success block or a
 * message to the failure block. The builders and replies use short keys whose meaning changes from
 * one family of requests to the next, so a key must be read together with its request. Nothing
 * here writes to ShareVale; the user, game and channel have to be in place before a call.
 */
#include "usercentre/core/net/DNPayAPI.h"

#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/DNCentreAPI.h"
#include "usercentre/core/net/DNRequest.h"
#include "usercentre/core/state/ShareVale.h"

using DNRequest::status;
using DNRequest::unreachable;

namespace {

ShareVale& share() {
    return ShareVale::sharedInstance();
}

DNString text(const nlohmann::json& reply, const char* key) {
    return DNText(DNMember(reply, key));
}

// Platform coins, vouchers and star coins answer alike: "z" 1 with the
// order, else the message "c" and the status.
template <typename Model>
DNRequest::ReplyHandler orderReply(std::function<void(const Model&)> success, DNFailedCodeBlock failed) {
    // The handler holds its own copies of both blocks, either of which may be empty. A reply of
    // {"z":3,"c":"m"} ends in failed("m", 3), the status passed on as raw JSON.
    return [success, failed](const nlohmann::json& reply) {
        if (status(reply, "z") == 1) {
            if (success)
                success(Model::responseWithDic(reply));
        } else if (failed) {
            failed(text(reply, "c"), DNMember(reply, "z"));
        }
    };
}

// The balance orders (platform coins, vouchers, star coins) share their keys.
DNParams balanceOrder(const char* kind, const DNPayOrder& o) {
    // Not interchangeable with outsideOrder(): here "c" is the device id, "d" the app and "e" the
    // channel, where that builder puts the user name, the role and the server under the same
    // letters. Order values that are absent leave their keys out.
    DNParams params = DNParams::object();
    DNSet(params, "z", kind);
    DNSet(params, "p", o.money);
    DNSet(params, "b", o.realMoney);
    DNSet(params, "cid", o.cid);
    DNSet(params, "xx", o.discount);
    DNSet(params, "sb", o.sb);
    // The stored device id, not the live advertising identifier that ptbPurchase() sends.
    DNSet(params, "c", share().idfaStr());
    DNSet(params, "d", share().appID());
    DNSet(params, "e", share().chanelid());
    DNSet(params, "f", share().userName());
    DNSet(params, "x", o.roleId);
    DNSet(params, "h", o.serverId);
    DNSet(params, "j", share().gameID());
    DNSet(params, "tr", share().subUserName());
    DNSet(params, "k", o.productName);
    DNSet(params, "l", o.productDesc);
    DNSet(params, "y", o.cpExtend);
    DNSet(params, "os", "ios");
    return params;
}

// The Alipay app, WeChat web and web-pay orders share their keys; "h" is the
// device id or the live advertising identifier depending on the order.
DNParams outsideOrder(const DNString& kind, const DNPayOrder& o, bool withSb, const std::string& deviceId) {
    // The kind may come from the caller, as it does for web pay; when it is absent, "z" is left
    // out. The caller also picks the device id, since Alipay sends the stored one while WeChat and
    // web pay send the live identifier.
    DNParams params = DNParams::object();
    DNSet(params, "z", kind);
    if (withSb)
        DNSet(params, "sb", o.sb);
    DNSet(params, "p", o.money);
    DNSet(params, "xx", o.discount);
    DNSet(params, "b", o.realMoney);
    DNSet(params, "cid", o.cid);
    DNSet(params, "c", share().userName());
    DNSet(params, "d", o.roleId);
    DNSet(params, "e", o.serverId);
    DNSet(params, "f", share().gameID());
    // The order number travels only in this builder; balanceOrder() uses "x" for the role.
    DNSet(params, "x", o.orderNumber);
    DNSet(params, "y", o.productDesc);
    DNSet(params, "j", share().appID());
    DNSet(params, "k", share().chanelid());
    DNSet(params, "tr", share().subUserName());
    DNSet(params, "h", deviceId);
    DNSet(params, "l", o.productName);
    DNSet(params, "n", o.cpExtend);
    DNSet(params, "os", "ios");
    return params;
}

// Buys coins for the account itself, so it carries the user, game and channel but no role, server
// or order number. The amount is in "b", which in the order builders holds the real money.
DNParams ptbPurchase(const char* kind, const DNString& money) {
    DNParams params = DNParams::object();
    DNSet(params, "z", kind);
    DNSet(params, "b", money);
    DNSet(params, "c", share().userName());
    DNSet(params, "os", "ios");
    DNSet(params, "h", DNRequest::advertisingIdentifier());
    DNSet(params, "j", share().gameID());
    DNSet(params, "k", share().chanelid());
    return params;
}

// Both values are kept as the JSON they arrive as, without turning them into text, so a null
// message stays null.
NotifyServer notifyWith(const nlohmann::json& url, const nlohmann::json& message) {
    NotifyServer notify;
    notify.url = url;
    notify.messge = message;
    return notify;
}

// Joins the two parts as they are, with no slash added between them. The balance, record and
// pay-way queries use it because they go through scrambledURL. The base is asked for on every
// call, so a changed one takes effect with the next query.
std::string fullURL(const char* path) {
    return DNApi::apiBase() + path;
}

} // namespace

void DNPayAPI::doPtbPayWithMoney(const DNPayOrder& o, std::function<void(const PtbPay&)> success,
                                 DNFailedCodeBlock failed) {
    // The success block can be moved because it is used once. The failure block goes into two
    // handlers, and the order in which arguments are evaluated is not fixed, so moving it into one
    // could leave the other empty.
    DNRequest::scrambled(DNApi::kPtbPay, balanceOrder("ptb", o),
                         orderReply<PtbPay>(std::move(success), failed), unreachable(failed));
}

void DNPayAPI::doDjqPayWithMoney(const DNPayOrder& o, std::function<void(const DiscountPayWay&)> success,
                                 DNFailedCodeBlock failed) {
    // Vouchers and star coins differ only in this kind and in the path; both replies are read as
    // DiscountPayWay.
    auto params = balanceOrder("djq", o);
    DNRequest::scrambled(DNApi::kDjqPay, params, orderReply<DiscountPayWay>(std::move(success), failed),
                         unreachable(failed));
}

void DNPayAPI::doStarsPayWithMoney(const DNPayOrder& o, std::function<void(const DiscountPayWay&)> success,
                                   DNFailedCodeBlock failed) {
    auto params = balanceOrder("xb", o);
    DNRequest::scrambled(DNApi::kStarCoinPay, params, orderReply<DiscountPayWay>(std::move(success), failed),
                         unreachable(failed));
}

void DNPayAPI::doAlipayAppPayWithMoney(const DNPayOrder& o, const std::string& url,
                                       std::function<void(const AlipayInfo&)> success, DNFailedBlock failed) {
    // The literal is wrapped in a std::string because the parameter is an optional string, which
    // balanceOrder() does not use for its kind. "sb" is included for this order.
    auto params = outsideOrder(std::string("zfb"), o, true, share().idfaStr());
    DNRequest::scrambled(
        url, params,
        [success, failed](const nlohmann::json& reply) {
            // Read once because two values matter: 1 is success, and 11 is picked out below.
            const auto code = status(reply, "z");
            if (code == 1) {
                if (success)
                    success(AlipayInfo::responseWithDic(reply));
            } else if (failed) {
                // This failure block takes a text and no status, so status 11 is passed on as the
                // text "11". A reply of {"z":11,"b":"m"} gives failed("11"), while {"z":5,"b":"m"}
                // gives failed("m"). Callers can compare against "11", so the text must not
                // change.
                failed(code == 11 ? DNString("11") : text(reply, "b"));
            }
        },
        unreachable(failed));
}

void DNPayAPI::doWxPayWithMoney(const DNPayOrder& o, const std::string& url,
                                std::function<void(const NotifyServer&)> success, DNFailedBlock failed) {
    // Same keys as the Alipay order, but with the live advertising identifier in "h".
    auto params = outsideOrder(std::string("wx"), o, true, DNRequest::advertisingIdentifier());
    DNRequest::scrambled(
        url, params,
        [success, failed](const nlohmann::json& reply) {
            // A JSON null has no "code" or "msg" to read, so it is answered with the general
            // server error before the fields are looked at.
            if (reply.is_null()) {
                if (failed)
                    failed(std::string(kDNServerError));
                return;
            }
            const auto code = status(reply, "code");
            if (code == 1) {
                // The "data" value itself is the address; this reply supplies no message, hence
                // the null. The other two users of notifyWith() take the address from "c" and the
                // message from "b".
                if (success)
                    success(notifyWith(DNMember(reply, "data"), nullptr));
            } else if (failed) {
                failed(code == 11 ? DNString("11") : text(reply, "msg"));
            }
        },
        unreachable(failed));
}

void DNPayAPI::doBuyPtbByAlipayWithMoney(const DNString& money,
                                         std::function<void(const AlipayInfo&)> success,
                                         DNFailedBlock failed) {
    // Pays for coins by Alipay: the parameters are only those of ptbPurchase(), and the reply has
    // the layout of the Alipay order, with its message in "b". Status 11 gets no special text
    // here.
    DNRequest::scrambled(
        DNApi::kBuyPtbAlipay, ptbPurchase("zfb", money),
        [success, failed](const nlohmann::json& reply) {
            if (status(reply, "z") == 1) {
                if (success)
                    success(AlipayInfo::responseWithDic(reply));
            } else if (failed) {
                failed(text(reply, "b"));
            }
        },
        unreachable(failed));
}

void DNPayAPI::doBuyPtbByWxWithMoney(const DNString& money, std::function<void(const NotifyServer&)> success,
                                     DNFailedBlock failed) {
    DNRequest::scrambled(
        DNApi::kBuyPtbWx, ptbPurchase("wx", money),
        [success, failed](const nlohmann::json& reply) {
            if (status(reply, "z") == 1) {
                // "b" has two uses in this reply: it goes along with the address on success and is
                // the failure text otherwise.
                if (success)
                    success(notifyWith(DNMember(reply, "c"), DNMember(reply, "b")));
            } else if (failed) {
                failed(text(reply, "b"));
            }
        },
        unreachable(failed));
}

void DNPayAPI::doGetSdkInfo(std::function<void(const nlohmann::json& data)> success, DNFailedBlock failed) {
    // DNCentreAPI builds and sends this request. Its reply arrives already parsed, so ok() stands
    // in for the status check and only the data part is handed on.
    DNCentreAPI::sdkInfo(
        [success](const DNSdkInfoReply& reply) {
            if (reply.ok() && success)
                success(reply.data);
        },
        unreachable(failed));
}

void DNPayAPI::doH5PayWithMoney(const DNPayOrder& o, const DNString& payType,
                                std::function<void(const NotifyServer&)> success, DNFailedBlock failed) {
    // Web pay is the one order without "sb", and the one whose kind is chosen by the caller.
    auto params = outsideOrder(payType, o, false, DNRequest::advertisingIdentifier());
    DNRequest::scrambled(
        DNApi::kH5Pay, params,
        [success, failed](const nlohmann::json& reply) {
            const auto code = status(reply, "z");
            if (code == 1) {
                if (success)
                    success(notifyWith(DNMember(reply, "c"), DNMember(reply, "b")));
            } else if (failed) {
                // Status 11 becomes the text "11", as in the Alipay and WeChat orders.
                failed(code == 11 ? DNString("11") : text(reply, "b"));
            }
        },
        unreachable(failed));
}

void DNPayAPI::GetMyPtbMoneyWithsuccess(std::function<void(const GetMyPtbResult&)> success,
                                        DNFailedBlock failed) {
    DNParams params = DNParams::object();
    // The field helper stores an empty text for an absent value, so "z" and "b" are present in
    // every query, where DNSet would leave them out.
    DNParamFields::setObjectForField(params, share().appID(), "z");
    DNParamFields::setObjectForField(params, share().userName(), "b");
    DNRequest::scrambledURL(
        fullURL(DNApi::kGetTTB), params,
        [success, failed](const nlohmann::json& reply) {
            // The queries from here on test the status with statusIsText1() instead of comparing
            // status() with 1.
            if (DNRequest::statusIsText1(reply, "z")) {
                if (success)
                    success(GetMyPtbResult::responseWithDic(reply));
            } else if (failed) {
                failed(text(reply, "c"));
            }
        },
        unreachable(failed, kDNCannotConnect));
}

// The coin balance query with the game added in "c"; the reply uses the same keys, "z" for the
// status and "c" for the message.
void DNPayAPI::GetMyDiscountMoneyWithsuccess(std::function<void(const GetMyDiscountResult&)> success,
                                             DNFailedBlock failed) {
    DNParams params = DNParams::object();
    DNParamFields::setObjectForField(params, share().appID(), "z");
    DNParamFields::setObjectForField(params, share().userName(), "b");
    DNParamFields::setObjectForField(params, share().gameID(), "c");
    DNRequest::scrambledURL(
        fullURL(DNApi::kGetDJQ), params,
        [success, failed](const nlohmann::json& reply) {
            if (DNRequest::statusIsText1(reply, "z")) {
                if (success)
                    success(GetMyDiscountResult::responseWithDic(reply));
            } else if (failed) {
                failed(text(reply, "c"));
            }
        },
        unreachable(failed, kDNCannotConnect));
}

void DNPayAPI::payRecordsWithStatus(const DNString& recordStatus, const DNString& page,
                                    std::function<void(const OrderRecords&)> success, DNFailedBlock failed) {
    // The user goes in "z" and the app in "b", the reverse of the two balance queries above.
    // Status filter and page are sent as the texts given, or as empty texts when absent.
    DNParams params = DNParams::object();
    DNParamFields::setObjectForField(params, share().userName(), "z");
    DNParamFields::setObjectForField(params, share().appID(), "b");
    DNParamFields::setObjectForField(params, recordStatus, "c");
    DNParamFields::setObjectForField(params, page, "d");
    DNRequest::scrambledURL(
        fullURL(DNApi::kPayRecords), params,
        [success, failed](const nlohmann::json& reply) {
            // This reply names its fields "code" and "msg", as the pay-way reply does, rather than
            // "z" and "c".
            if (DNRequest::statusIsText1(reply, "code")) {
                if (success)
                    success(OrderRecords::responseWithDic(reply));
            } else if (failed) {
                failed(text(reply, "msg"));
            }
        },
        unreachable(failed, kDNCannotConnect));
}

void DNPayAPI::GetPayWayssuccess(std::function<void(const nlohmann::json& d)> success, DNFailedBlock failed) {
    DNParams params = DNParams::object();
    DNParamFields::setObjectForField(params, share().appID(), "z");
    DNParamFields::setObjectForField(params, share().gameID(), "b");
    // Sent for this query only among the four; it names the device and the game but no user, so it
    // does not need a signed-in account.
    DNParamFields::setObjectForField(params, DNRequest::advertisingIdentifier(), "h");
    DNParamFields::setObjectForField(params, std::string("ios"), "os");
    DNRequest::scrambledURL(
        fullURL(DNApi::kPayWays), params,
        [success, failed](const nlohmann::json& reply) {
            if (!DNRequest::statusIsText1(reply, "code")) {
                if (failed)
                    failed(text(reply, "msg"));
                return;
            }
            const auto& ways = DNMember(reply, "data");
            if (!ways.is_array())
                return;
            // Hands over the "d" part of the first entry whose "z" is 2. With entries of "z" 1, 2
            // and 2, the second one's "d" is passed on.
            for (const auto& way : ways) {
                if (DNIntValue(DNMember(way, "z")) == 2) {
                    if (success)
                        success(DNMember(way, "d"));
                    // Leaves after the first match, so the success block runs at most once even
                    // when several entries have "z" 2.
                    return;
                }
            }
        },
        unreachable(failed, kDNCannotConnect));
}
