#pragma once
// Alerts and action sheets: a title, a message, actions and, for alerts,
// text fields. Presented like any controller;
// it dims what is below. Tapping an action dismisses the alert and then
// runs the action's handler.
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class UIAlertController;

enum class UIAlertActionStyle { Default, Cancel, Destructive };
enum class UIAlertControllerStyle { ActionSheet, Alert };

class UIAlertAction {
public:
    using Handler = std::function<void(UIAlertAction&)>;
    UIAlertAction(std::string title, UIAlertActionStyle style, Handler handler = nullptr)
        : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}
    static std::shared_ptr<UIAlertAction> make(std::string title, UIAlertActionStyle style,
                                               Handler handler = nullptr) {
        return std::make_shared<UIAlertAction>(std::move(title), style, std::move(handler));
    }
    const std::string& title() const { return title_; }
    UIAlertActionStyle style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }
    // An action without a handler only closes the alert.
    bool onlyCloses() const { return !handler_; }
    void run() {
        if (handler_)
            handler_(*this);
    }

private:
    std::string title_;
    UIAlertActionStyle style_;
    Handler handler_;
    bool enabled_ = true;
};

class UIAlertController : public UIViewController {
public:
    UIAlertController(std::string title, std::string message, UIAlertControllerStyle style);
    static std::shared_ptr<UIAlertController>
    make(std::string title, std::string message,
         UIAlertControllerStyle style = UIAlertControllerStyle::Alert) {
        return std::make_shared<UIAlertController>(std::move(title), std::move(message), style);
    }

    const std::string& message() const { return message_; }
    void setMessage(const std::string& m);
    UIAlertControllerStyle preferredStyle() const { return style_; }
    void addAction(const std::shared_ptr<UIAlertAction>& action);
    // Actions in the order shown: a cancel action at the left of two
    // buttons side by side, else at the bottom.
    std::vector<std::shared_ptr<UIAlertAction>> actions() const;
    // Text fields only exist on alerts; on an action sheet this is refused.
    bool addTextField(const std::function<void(UITextField&)>& configure = nullptr);
    const std::vector<std::shared_ptr<UITextField>>& textFields() const { return fields_; }
    // As if the action's button were tapped: dismisses, then runs the handler.
    void tapAction(const std::shared_ptr<UIAlertAction>& action);
    // What the desktop's Escape answers the alert with: its cancel action,
    // or else its one action that only closes it (a cancel styled as
    // destructive); null when neither is there.
    std::shared_ptr<UIAlertAction> escapeAction() const;
    // What Return answers it with: its one action of the default style;
    // null when it has none or several.
    std::shared_ptr<UIAlertAction> returnAction() const;

    // The box in the controller's view.
    UIView* contentView() const { return box_.get(); }

protected:
    void loadView() override;

private:
    void build();
    void layoutBox();
    // The first text field takes the keys as the alert is shown; a field
    // beneath it gives them up.
    void focusFirstField();

    std::string message_;
    UIAlertControllerStyle style_;
    std::vector<std::shared_ptr<UIAlertAction>> actions_;
    std::vector<std::shared_ptr<UITextField>> fields_;
    std::shared_ptr<UIView> box_;
    bool dismissing_ = false;
};

} // namespace platform
