/*
 * Turns addLog notifications posted for this view into a bounded queue of texts, passing each one
 * to onRecord.
 */
#include "engine/host/views/NimboConsoleView.h"

#include "platform/foundation/NotificationCenter.h"

namespace nimbo {

NimboConsoleView::NimboConsoleView(const platform::CGRect& frame) : UIView(frame) {
    observer_ = platform::NotificationCenter::defaultCenter().addObserver(
        kNotification, this, [this](const platform::Notification& n) {
            if (platform::userInfoText(n, "op") != "addLog")
                return;
            auto value = platform::userInfoText(n, "value");
            if (!value)
                return;
            records_.push_back(std::move(*value));
            // Record 501 pushes out the oldest, so back() below is still the new one.
            while (records_.size() > kMaxRecords)
                records_.pop_front();
            if (onRecord)
                onRecord(records_.back());
        });
}

NimboConsoleView::~NimboConsoleView() {
    // The handler captures a bare this, so it must not outlive the view.
    platform::NotificationCenter::defaultCenter().removeObserver(observer_);
}

} // namespace nimbo
