#pragma once
// A plain on-screen script console: the view a host may give as
// "jsConsole.view". It keeps the records that reach it through the
// notification "NimboJSConsoleEvent" ({"op": "addLog", "value": text},
// posted with this view as its object), newest last, up to a limit.
#include "platform/uikit/UIView.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace nimbo {

class NimboConsoleView : public platform::UIView {
public:
    static constexpr const char* kNotification = "NimboJSConsoleEvent";
    static constexpr std::size_t kMaxRecords = 500;

    explicit NimboConsoleView(const platform::CGRect& frame = {});
    ~NimboConsoleView() override;

    const std::deque<std::string>& records() const { return records_; }
    void clear() { records_.clear(); }
    // Called with each record as it arrives (a host may print them).
    std::function<void(const std::string&)> onRecord;

private:
    std::deque<std::string> records_;
    std::uint64_t observer_ = 0;
};

} // namespace nimbo
