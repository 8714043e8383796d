#pragma once
// The device description the engine reports to game scripts (user agent,
// platform name). The values are settings of the stand-in with phone
// defaults, since games branch on them the way they would on the phone.
#include <string>

namespace platform {

enum class UIUserInterfaceIdiom { Phone, Pad };

class UIDevice {
public:
    // Header-only, so that layers below the view layer can read it.
    static UIDevice& currentDevice() {
        static UIDevice device;
        return device;
    }

    const std::string& model() const { return model_; }
    const std::string& systemName() const { return systemName_; }
    const std::string& systemVersion() const { return systemVersion_; }
    UIUserInterfaceIdiom userInterfaceIdiom() const { return idiom_; }

    void setModel(std::string model) { model_ = std::move(model); }
    void setSystemName(std::string name) { systemName_ = std::move(name); }
    void setSystemVersion(std::string version) { systemVersion_ = std::move(version); }
    void setUserInterfaceIdiom(UIUserInterfaceIdiom idiom) { idiom_ = idiom; }

private:
    std::string model_ = "iPhone";
    std::string systemName_ = "iOS";
    std::string systemVersion_ = "10.0";
    UIUserInterfaceIdiom idiom_ = UIUserInterfaceIdiom::Phone;
};

} // namespace platform
