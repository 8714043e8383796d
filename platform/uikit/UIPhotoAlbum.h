#pragma once
// Pictures of views and the photo album. A picture is drawn from the view
// tree like the screen is, on an opaque black ground. The album is a
// directory (the desktop's pictures folder unless set); the person's
// permission to add to it is a setting that starts as granted, and a denied
// album refuses every picture with an error. Pictures may show what only
// their owner should see (a new account's password): each file is readable
// by its owner only, and a folder the album has to make is the owner's only.
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIView.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The views and their subtrees, drawn in order (the first at the bottom),
// as one opaque picture of `size` points at `scale` pixels per point; each
// view is placed by its frame (windows by their place on the screen).
std::shared_ptr<UIImage> UIGraphicsImageOfViews(const std::vector<UIView*>& views, CGSize size, double scale);

enum class PHAuthorizationStatus { Authorized, Denied };

class UIPhotoAlbum {
public:
    static PHAuthorizationStatus authorizationStatus();
    static void setAuthorizationStatus(PHAuthorizationStatus status);
    // Unless set, the pictures folder as xdg-user-dir names it:
    // XDG_PICTURES_DIR from user-dirs.dirs in the configuration folder
    // ($XDG_CONFIG_HOME, else ~/.config), else from the environment, else
    // ~/Pictures. Empty when the account has no home folder.
    static std::filesystem::path directory();
    static void setDirectory(std::optional<std::filesystem::path> directory);
    // Pictures written by this process, oldest first.
    static std::vector<std::filesystem::path> savedPictures();
    static void reset();
};

// Adds the image to the album as a new PNG file (mode 0600; missing folders
// are made 0700). The completion runs on the main run loop with nullopt on
// success, else the reason.
void UIImageWriteToSavedPhotosAlbum(const std::shared_ptr<UIImage>& image,
                                    std::function<void(const std::optional<std::string>& error)> completion);

} // namespace platform
