/*
 * Keeps a table of builder functions for scenes and nibs and runs them on request. Builders must
 * be registered before they are asked for; a storyboard object carries just its name, and its
 * scenes are looked up at the time of the call. Nothing built is cached, so each request runs the
 * builder again.
 */
#include "platform/uikit/UIStoryboard.h"

#include "platform/foundation/Log.h"

#include <cstdio>

namespace platform {

namespace {

struct Registry {
    std::map<std::string, std::map<std::string, UIStoryboard::SceneBuilder>> scenes;
    std::map<std::string, std::string> initial;
    std::map<std::string, UINib::Builder> nibs;
};

// Made on the first call, so static initialisers in other files can register builders whatever
// order they run in.
Registry& registry() {
    static Registry r;
    return r;
}

// Wakes a view before its subviews. The list is copied after the view has woken, so subviews it
// added are included, and a child may change the list during the loop.
void awaken(UIView& v) {
    v.awakeFromNib();
    auto children = v.subviews();
    for (auto& c : children)
        awaken(*c);
}

} // namespace

std::shared_ptr<UIStoryboard> UIStoryboard::storyboardWithName(const std::string& name) {
    if (!registry().scenes.count(name)) {
        logFormat(LogLevel::Error, "UIKit: no storyboard named %s", name.c_str());
        return nullptr;
    }
    auto board = std::shared_ptr<UIStoryboard>(new UIStoryboard());
    board->name_ = name;
    return board;
}

void UIStoryboard::registerScene(const std::string& storyboard, const std::string& identifier,
                                 SceneBuilder builder) {
    registry().scenes[storyboard][identifier] = std::move(builder);
}

void UIStoryboard::setInitialScene(const std::string& storyboard, const std::string& identifier) {
    registry().initial[storyboard] = identifier;
}

std::shared_ptr<UIViewController>
UIStoryboard::instantiateViewControllerWithIdentifier(const std::string& identifier) const {
    auto& scenes = registry().scenes[name_];
    auto it = scenes.find(identifier);
    // An empty builder counts as missing, since calling it would throw.
    if (it == scenes.end() || !it->second) {
        logFormat(LogLevel::Error, "UIKit: storyboard %s has no scene %s", name_.c_str(), identifier.c_str());
        return nullptr;
    }
    return it->second();
}

std::shared_ptr<UIViewController> UIStoryboard::instantiateInitialViewController() const {
    auto it = registry().initial.find(name_);
    if (it == registry().initial.end())
        return nullptr;
    return instantiateViewControllerWithIdentifier(it->second);
}

void UINib::registerNib(const std::string& name, Builder builder) {
    registry().nibs[name] = std::move(builder);
}

bool UINib::exists(const std::string& name) {
    return registry().nibs.count(name) > 0;
}

std::vector<std::shared_ptr<UIView>> UINib::loadNibNamed(const std::string& name, void* owner) {
    auto it = registry().nibs.find(name);
    if (it == registry().nibs.end() || !it->second) {
        logFormat(LogLevel::Error, "UIKit: no nib named %s", name.c_str());
        return {};
    }
    auto views = it->second(owner);
    // Null entries are not woken but stay in the result.
    for (auto& v : views)
        if (v)
            awaken(*v);
    return views;
}

} // namespace platform
