#pragma once
// The SDK's base controllers: DNBaseVC (back item, title label, title view
// with an icon, keyboard dismissal), DNNavigationController (a back button
// on every pushed page, the tab bar hidden below pushed pages) and
// DNBaseNav (orientation questions go to the top page; an optional
// swipe-back that starts anywhere on the page).
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITextField.h"

#include <memory>
#include <string>

class DNBaseVC : public platform::UIViewController, public platform::UITextFieldDelegate {
public:
    // Tag of the title view built by SetBarTitleViewWithTitle, by which
    // popAction finds it.
    static constexpr int kTitleViewTag = 10001;

    std::shared_ptr<platform::UILabel> titlelable;

    void viewWillAppear(bool animated) override;
    void setTitle(const std::string& title) override;
    void SetBarTitleViewWithTitle(const std::string& title, std::shared_ptr<platform::UIImage> image);
    void hiddenNavBar(bool hidden);
    void createLeftItem();
    void hiddenLeftBtn();
    // Back: dismisses the navigation controller from its root page, pops otherwise.
    virtual void popAction();

    // The return key closes the keyboard instead of typing a line break.
    bool textFieldShouldChangeCharacters(platform::UITextField& field, platform::NSRange range,
                                         const std::string& replacement) override;
    bool textFieldShouldBeginEditing(platform::UITextField&) override { return true; }

protected:
    // A view that closes the keyboard when touched outside a field.
    void loadView() override;
    void viewDidLoad() override;
};

class DNNavigationController : public platform::UINavigationController {
public:
    using UINavigationController::UINavigationController;
    static std::shared_ptr<DNNavigationController> withRoot(std::shared_ptr<platform::UIViewController> root);

    // Always animated, whatever `animated` says.
    void pushViewController(const std::shared_ptr<platform::UIViewController>& controller,
                            bool animated) override;
    void addbackBtn(platform::UIViewController& controller);
    void backBtnClick();

protected:
    void viewDidLoad() override;
};

class DNBaseNav : public platform::UINavigationController {
public:
    using UINavigationController::UINavigationController;
    static std::shared_ptr<DNBaseNav> withRoot(std::shared_ptr<platform::UIViewController> root);

    // Installs the swipe-back once per navigation controller's view: a pan to
    // the right from anywhere pops the top page.
    void overrideGesture();
    // A swipe-back may begin only above the root page and outside a transition.
    bool gestureRecognizerShouldBegin() const;

    bool shouldAutorotate() override;
    unsigned supportedInterfaceOrientations() override;

protected:
    void viewDidLoad() override;

private:
    std::shared_ptr<platform::UIPanGestureRecognizer> swipe_;
    bool transitioning_ = false;
};
