#include "engine/host/views/NimboConsoleView.h"

#include "platform/foundation/NotificationCenter.h"

namespace nimbo {

NimboConsoleView::NimboConsoleView(const platform::CGRect& frame) : UIView(frame) {
    observer_ = platform::NotificationCenter::defaultCenter().addObserver(
        kNotification, this, [this](const platform::Notification& n) {
            const auto& info = n.userInfo;
            if (!info.is_object() || info.value("op", std::string()) != "addLog")
                return;
            auto value = info.find("value");
            if (value == info.end() || !value->is_string())
                return;
            records_.push_back(value->get<std::string>());
            while (records_.size() > kMaxRecords)
                records_.pop_front();
            if (onRecord)
                onRecord(records_.back());
        });
}

NimboConsoleView::~NimboConsoleView() {
    platform::NotificationCenter::defaultCenter().removeObserver(observer_);
}

} // namespace nimbo
