// Pictures of view trees and the photo album they are saved to.
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIPhotoAlbum.h"
#include "platform/uikit/UIWindow.h"
#include "support/ChildProcess.h"
#include "support/FileSizeLimit.h"
#include "support/Files.h"
#include "support/HangLimit.h"
#include "support/RequiredTool.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

namespace fs = std::filesystem;

// The permission bits of a file or folder.
unsigned modeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
}

// A path without the separators that end it.
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

class PhotoAlbum : public ::testing::Test {
protected:
    nimbotest::TempDir dir;
    void SetUp() override {
        UIPhotoAlbum::reset();
        UIPhotoAlbum::setDirectory(dir.path() / "Pictures");
    }
    void TearDown() override { UIPhotoAlbum::reset(); }

    // `during` runs right after the call, before its answer is waited for.
    std::optional<UIPhotoAlbumError> save(const std::shared_ptr<UIImage>& image,
                                          const std::function<void()>& during = nullptr) {
        bool done = false;
        std::optional<UIPhotoAlbumError> error;
        UIImageWriteToSavedPhotosAlbum(image, [&](const std::optional<UIPhotoAlbumError>& e) {
            error = e;
            done = true;
        });
        if (during)
            during();
        EXPECT_FALSE(done) << "the answer comes on the main loop, not inside the call";
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return done; }, nimbotest::kHangLimit));
        return error;
    }
};

TEST_F(PhotoAlbum, PictureDrawsLaterViewsOverEarlierOnesOnAnOpaqueGround) {
    // A red window, and over it a window whose half-transparent black
    // background and blue box are drawn where they lie on the screen.
    UIWindow bottom(CGRect(0, 0, 40, 20));
    bottom.setBackgroundColor(UIColor::redColor());
    UIWindow top(CGRect(0, 0, 40, 20));
    top.setBackgroundColor(UIColor::white(0, 0.5));
    auto box = std::make_shared<UIView>(CGRect(20, 0, 20, 20));
    box->setBackgroundColor(UIColor::blueColor());
    top.addSubview(box);
    bottom.setHidden(false);
    top.setHidden(false);
    auto image = UIGraphicsImageOfViews({&bottom, &top, nullptr}, {40, 20}, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 80);
    EXPECT_EQ(image->pixelHeight(), 40);
    cairo_surface_t* s = image->surface();
    cairo_surface_flush(s);
    auto pixel = [&](int x, int y) {
        const auto* p = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4;
        return std::array<int, 4>{p[2], p[1], p[0], p[3]}; // RGBA
    };
    // Tolerance: 2 of 255 per channel for rounding.
    const auto left = pixel(10, 20), right = pixel(70, 20);
    EXPECT_NEAR(left[0], 128, 2);
    EXPECT_NEAR(left[2], 0, 2);
    EXPECT_EQ(left[3], 255);
    EXPECT_NEAR(right[0], 0, 2);
    EXPECT_NEAR(right[2], 255, 2);

    EXPECT_FALSE(UIGraphicsImageOfViews({&bottom}, {0, 20}, 1)) << "an empty picture is no picture";
    top.setHidden(true);
    bottom.setHidden(true);
}

TEST_F(PhotoAlbum, SavesPNGFilesWhileAllowedAndRefusesWhenDenied) {
    auto image = UIImage::imageWithColor(UIColor::blueColor(), {8, 4});
    EXPECT_EQ(save(image), std::nullopt);
    ASSERT_EQ(UIPhotoAlbum::savedPictures().size(), 1u);
    const auto saved = UIPhotoAlbum::savedPictures()[0];
    EXPECT_EQ(saved.parent_path(), dir.path() / "Pictures");
    auto back = UIImage::imageWithContentsOfFile(saved);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), image->pixelWidth());

    UIPhotoAlbum::setAuthorizationStatus(PHAuthorizationStatus::Denied);
    EXPECT_TRUE(save(image).has_value());
    EXPECT_EQ(UIPhotoAlbum::savedPictures().size(), 1u);
    UIPhotoAlbum::setAuthorizationStatus(PHAuthorizationStatus::Authorized);
    EXPECT_TRUE(save(nullptr).has_value());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "Pictures"),
                            std::filesystem::directory_iterator()),
              1);
}

// The album is where the desktop keeps pictures: the folder user-dirs.dirs
// names (the desktop's file wins over the environment, as xdg-user-dir
// reads it), else $XDG_PICTURES_DIR, else ~/Pictures. Where the desktop's
// own tool has an answer, the album agrees with it.
TEST_F(PhotoAlbum, IsThePicturesFolderTheDesktopNames) {
    UIPhotoAlbum::reset();
    const bool haveTool = nimbotest::haveCommand("xdg-user-dir");
    const fs::path home = dir / "home";
    struct Case {
        const char* what;
        std::optional<std::string> file; // user-dirs.dirs
        bool otherConfigHome;            // the file in $XDG_CONFIG_HOME, not ~/.config
        std::optional<std::string> env;  // $XDG_PICTURES_DIR
        std::string expected;            // "~" is the home folder
        bool toolAgrees;
    } cases[] = {
        {"nothing named", std::nullopt, false, std::nullopt, "~/Pictures", false},
        {"the desktop's file, in the home folder",
         "# written by "
         "xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/图片\"\n",
         false, std::nullopt, "~/图片", true},
        {"the desktop's file, an absolute folder", "XDG_PICTURES_DIR=\"/srv/相册/\"\n", false, std::nullopt,
         "/srv/相册", true},
        {"the environment only", std::nullopt, false, "/data/pics", "/data/pics", true},
        {"the file over the environment", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", false, "/data/pics",
         "~/Bilder", true},
        {"the last line", "XDG_PICTURES_DIR=\"$HOME/a\"\n  XDG_PICTURES_DIR=\"$HOME/b\"  # moved\n", false,
         std::nullopt, "~/b", true},
        {"the file in $XDG_CONFIG_HOME", "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n", true, std::nullopt, "~/Fotos",
         true},
        {"the home folder itself", "XDG_PICTURES_DIR=\"$HOME/\"\n", false, std::nullopt, "~", true},
        {"escaped characters", "XDG_PICTURES_DIR=\"$HOME/a \\\"b\\\" \\$c\"\n", false, std::nullopt,
         "~/a \"b\" $c", false},
        {"a relative folder in the file", "XDG_PICTURES_DIR=\"Pictures\"\n", false, "/data/pics",
         "/data/pics", false},
        {"another variable in the file", "XDG_PICTURES_DIR=\"$XDG_DATA_HOME/p\"\n", false, std::nullopt,
         "~/Pictures", false},
        {"a relative folder in the environment", std::nullopt, false, "pics", "~/Pictures", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home);
        fs::create_directories(home);
        nimbotest::ScopedEnv env;
        env.set("HOME", home.string());
        env.set("XDG_CONFIG_HOME",
                c.otherConfigHome ? std::optional<std::string>((dir / "config").string()) : std::nullopt);
        env.set("XDG_PICTURES_DIR", c.env);
        fs::remove_all(dir / "config");
        if (c.file)
            nimbotest::putFile((c.otherConfigHome ? dir / "config" : home / ".config") / "user-dirs.dirs",
                               *c.file);
        const std::string expected =
            c.expected[0] == '~' ? withoutTrailingSlash(home.string() + c.expected.substr(1)) : c.expected;
        EXPECT_EQ(UIPhotoAlbum::directory().string(), expected);
        if (c.toolAgrees && haveTool) {
            nimbotest::ChildProcess tool;
            ASSERT_TRUE(tool.start({"/usr/bin/xdg-user-dir", "PICTURES"}));
            ASSERT_TRUE(tool.waitForExit());
            ASSERT_EQ(tool.outLines().size(), 1u) << tool.out();
            EXPECT_EQ(withoutTrailingSlash(tool.outLines()[0]), expected);
        }
    }
    NIMBO_REQUIRE_TOOL(haveTool, "xdg-user-dir");
}

// A saved picture (a new account's password in clear) is its owner's
// only: the file is made 0600 from the start, not narrowed after it was
// written, and a folder the album makes is 0700. The umask is cleared, so
// the modes come from the album alone.
TEST_F(PhotoAlbum, SavesPicturesThatOnlyTheirOwnerCanRead) {
    struct ClearedUmask {
        mode_t old = ::umask(0);
        ~ClearedUmask() { ::umask(old); }
    } cleared;
    const auto image = UIImage::imageWithColor(UIColor::blueColor(), {8, 4});

    // A folder that is there keeps its mode; the file appears with its own.
    const fs::path shared = dir / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms(0755));
    UIPhotoAlbum::setDirectory(shared);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, shared.c_str(), IN_CREATE | IN_ATTRIB | IN_CLOSE_WRITE), 0);
    EXPECT_EQ(save(image), std::nullopt);
    ASSERT_EQ(UIPhotoAlbum::savedPictures().size(), 1u);
    const auto first = UIPhotoAlbum::savedPictures()[0];
    EXPECT_EQ(modeOf(first), 0600u);
    EXPECT_EQ(modeOf(shared), 0755u);
    // What happened in the folder, in order: no change of mode after the
    // file was made.
    std::vector<std::string> events;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            const std::string name = e->len ? e->name : "";
            if (e->mask & IN_CREATE)
                events.push_back("create " + name);
            if (e->mask & IN_ATTRIB)
                events.push_back("attrib " + name);
            if (e->mask & IN_CLOSE_WRITE)
                events.push_back("written " + name);
            p += sizeof(inotify_event) + e->len;
        }
    ::close(watch);
    const std::string name = first.filename().string();
    EXPECT_EQ(events, (std::vector<std::string>{"create " + name, "written " + name}));

    // Folders the desktop names that are not there yet are made for their
    // owner only, each of them.
    UIPhotoAlbum::reset();
    nimbotest::ScopedEnv env;
    env.set("HOME", (dir / "home").string());
    env.set("XDG_CONFIG_HOME", std::nullopt);
    env.set("XDG_PICTURES_DIR", "/nowhere");
    nimbotest::putFile(dir / "home/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/图片/注册\"\n");
    EXPECT_EQ(save(image), std::nullopt);
    ASSERT_EQ(UIPhotoAlbum::savedPictures().size(), 1u);
    const auto second = UIPhotoAlbum::savedPictures()[0];
    EXPECT_EQ(second.parent_path(), dir / "home/图片/注册");
    EXPECT_EQ(modeOf(second), 0600u);
    EXPECT_EQ(modeOf(dir / "home/图片"), 0700u);
    EXPECT_EQ(modeOf(dir / "home/图片/注册"), 0700u);
    EXPECT_TRUE(UIImage::imageWithContentsOfFile(second));

    // A folder that cannot be made (a file is in the way) is an error, and
    // nothing is written.
    nimbotest::putFile(dir / "home/blocked", "a file");
    nimbotest::putFile(dir / "home/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/blocked/p\"\n");
    const auto error = save(image);
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->detail.find((dir / "home/blocked/p").string()), std::string::npos) << error->detail;
    EXPECT_EQ(UIPhotoAlbumFailureOfErrno(ENOTDIR), UIPhotoAlbumFailure::FolderMissing);
    EXPECT_EQ(UIPhotoAlbum::savedPictures().size(), 1u);
}

// A failed save says what kind of trouble it met, one the person can act on
// (the folder is not there, is read-only, the disk is full, the folder is
// not theirs), names the folder as it was given, and keeps the system's own
// words for the log. The failures that can be made here are made for real:
// a link to a disk that is gone, a file where the folder should be, the
// file size limit (what a full disk or quota says to a writer); the tests
// run as root, whom no mode keeps out and no mount can be made for without
// privileges CI lacks, so the rest is the errno each one gives.
TEST_F(PhotoAlbum, AFailedSaveSaysWhichKindOfTroubleItMet) {
    const auto image = UIImage::imageWithColor(UIColor::blueColor(), {64, 64});
    struct Case {
        const char* what;
        fs::path folder;
        UIPhotoAlbumFailure reason;
        std::string detailHas;
    };
    const fs::path link = dir / "Pictures";
    fs::create_directory_symlink(dir / "unplugged-disk/Pictures", link);
    nimbotest::putFile(dir / "a-file", "not a folder");
    const Case made[] = {
        {"a link to a disk that is gone", link, UIPhotoAlbumFailure::FolderMissing,
         link.string() + " is a link to " + (dir / "unplugged-disk/Pictures").string()},
        {"a link inside the path", link / "Registrations", UIPhotoAlbumFailure::FolderMissing,
         link.string() + " is a link to "},
        {"a file in the folder's place", dir / "a-file", UIPhotoAlbumFailure::FolderMissing,
         std::strerror(ENOTDIR)},
        {"a file on the folder's road", dir / "a-file/Pictures", UIPhotoAlbumFailure::FolderMissing,
         std::strerror(ENOTDIR)},
    };
    for (const auto& c : made) {
        SCOPED_TRACE(c.what);
        UIPhotoAlbum::setDirectory(c.folder);
        const auto error = save(image);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->reason, c.reason);
        EXPECT_EQ(error->folder, c.folder);
        EXPECT_NE(error->detail.find(c.detailHas), std::string::npos) << error->detail;
    }
    EXPECT_FALSE(fs::exists(dir / "unplugged-disk")) << "a gone disk's folder is not made anew";

    {
        SCOPED_TRACE("no room for the file");
        const fs::path folder = dir / "full";
        UIPhotoAlbum::setDirectory(folder);
        // The writer may write 16 bytes; past them the system refuses.
        std::optional<nimbotest::FileSizeLimit> limit(std::in_place, 16);
        ASSERT_TRUE(limit->ok());
        const auto error = save(image, [&] { limit.reset(); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->reason, UIPhotoAlbumFailure::DiskFull);
        EXPECT_EQ(error->folder, folder);
        EXPECT_NE(error->detail.find(std::strerror(EFBIG)), std::string::npos) << error->detail;
        EXPECT_TRUE(fs::is_empty(folder)) << "the part written is taken away";
    }
    if (::geteuid() != 0) {
        SCOPED_TRACE("a folder that is not the writer's");
        const fs::path folder = dir / "closed";
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms(0500));
        UIPhotoAlbum::setDirectory(folder);
        const auto error = save(image);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->reason, UIPhotoAlbumFailure::NoPermission);
        fs::permissions(folder, fs::perms(0700));
    }
    EXPECT_TRUE(UIPhotoAlbum::savedPictures().empty());

    // What the system says when a folder is read-only, full, or another's.
    const std::pair<int, UIPhotoAlbumFailure> kinds[] = {
        {ENOENT, UIPhotoAlbumFailure::FolderMissing}, {ENOTDIR, UIPhotoAlbumFailure::FolderMissing},
        {ELOOP, UIPhotoAlbumFailure::FolderMissing},  {EROFS, UIPhotoAlbumFailure::ReadOnly},
        {ENOSPC, UIPhotoAlbumFailure::DiskFull},      {EDQUOT, UIPhotoAlbumFailure::DiskFull},
        {EFBIG, UIPhotoAlbumFailure::DiskFull},       {EACCES, UIPhotoAlbumFailure::NoPermission},
        {EPERM, UIPhotoAlbumFailure::NoPermission},   {EIO, UIPhotoAlbumFailure::Other},
    };
    for (const auto& [error, kind] : kinds)
        EXPECT_EQ(UIPhotoAlbumFailureOfErrno(error), kind) << std::strerror(error);

    // Denied and empty pictures are their own kinds.
    UIPhotoAlbum::setAuthorizationStatus(PHAuthorizationStatus::Denied);
    EXPECT_EQ(save(image)->reason, UIPhotoAlbumFailure::Denied);
    UIPhotoAlbum::setAuthorizationStatus(PHAuthorizationStatus::Authorized);
    EXPECT_EQ(save(nullptr)->reason, UIPhotoAlbumFailure::NoImage);
}

} // namespace
