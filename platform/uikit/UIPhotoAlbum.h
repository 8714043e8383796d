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

// Why a picture did not reach the album, in the kinds a person can act on.
enum class UIPhotoAlbumFailure {
    NoImage,       // nothing to save
    Denied,        // the person closed the album to the application
    FolderMissing, // the folder is not there (a link to a gone disk, a file in its place)
    ReadOnly,      // the folder is on a read-only file system
    DiskFull,      // no room left (the disk, the quota, the file size limit)
    NoPermission,  // the folder is not the application's to write
    Other,
};

struct UIPhotoAlbumError {
    UIPhotoAlbumFailure reason = UIPhotoAlbumFailure::Other;
    // The album's folder as it is named (the link, not its target); empty
    // when there is none.
    std::filesystem::path folder;
    // The system's own account of it (paths, the system's error text), for
    // the log rather than the person.
    std::string detail;
};

// The kind of a failed file-system step's errno.
UIPhotoAlbumFailure UIPhotoAlbumFailureOfErrno(int error);

// Adds the image to the album as a new PNG file (mode 0600; missing folders
// are made 0700). The completion runs on the main run loop with nullopt on
// success, else why.
void UIImageWriteToSavedPhotosAlbum(
    const std::shared_ptr<UIImage>& image,
    std::function<void(const std::optional<UIPhotoAlbumError>& error)> completion);

} // namespace platform
