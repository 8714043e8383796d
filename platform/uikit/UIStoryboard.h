#pragma once
// Scenes and nibs by name. Screens are described in code here: each
// storyboard scene and each nib is a builder registered under the names the
// screens ask for (the storyboard's name and the scene's identifier; the
// nib's name), which makes the controller or the views and connects their
// outlets and actions. Asking for a name nothing was registered under gives
// nothing (and says so on stderr), as a missing resource would. After a
// nib's views are built each gets awakeFromNib.
#include "platform/uikit/UIViewController.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class UIStoryboard {
public:
    using SceneBuilder = std::function<std::shared_ptr<UIViewController>()>;

    // Null when no scene was registered for the storyboard.
    static std::shared_ptr<UIStoryboard> storyboardWithName(const std::string& name);
    static void registerScene(const std::string& storyboard, const std::string& identifier,
                              SceneBuilder builder);
    // The scene made by instantiateInitialViewController.
    static void setInitialScene(const std::string& storyboard, const std::string& identifier);

    const std::string& name() const { return name_; }
    std::shared_ptr<UIViewController>
    instantiateViewControllerWithIdentifier(const std::string& identifier) const;
    std::shared_ptr<UIViewController> instantiateInitialViewController() const;

private:
    std::string name_;
};

class UINib {
public:
    // Builds the nib's top-level views; `owner` is the file's owner that
    // outlets and actions are connected to (may be null).
    using Builder = std::function<std::vector<std::shared_ptr<UIView>>(void* owner)>;

    static void registerNib(const std::string& name, Builder builder);
    static bool exists(const std::string& name);
    // The top-level views, each awoken; empty when no nib has the name.
    static std::vector<std::shared_ptr<UIView>> loadNibNamed(const std::string& name, void* owner = nullptr);
};

} // namespace platform
