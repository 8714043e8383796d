#pragma once
// Values the SDK used to carry built in: the user-centre server's address and
// the shared secrets of its peers. Each is a setting whose default is the
// value the peers expect, so a deployment can change it without a new build
// and nothing has to be compiled in to talk to another server.
//
// Thread-safe: the codec reads the key list from transfer threads.
#include <string>

class DNSettings {
public:
    // The API base: an http or https URL ending in "/", to which request paths
    // are appended unchanged. Taken from setApiBase() if called, else from the
    // "DURNEL_API_BASE" key of "DN.plist", else kDefaultApiBase.
    static constexpr const char* kDefaultApiBase = "http://127.0.0.1:8080/sdkapicoupon2/";
    static std::string apiBase();
    // Refuses (and logs) anything but an absolute http/https URL; a missing
    // trailing "/" is added. An empty text goes back to DN.plist/default.
    static bool setApiBase(const std::string& url);

    // The 64 one-character entries of the wire codec's key list, as one text.
    static const char* defaultWireKeyList();
    static std::string wireKeyList();
    // Refuses (and logs) a text that is not 64 different printable ASCII
    // characters. An empty text restores the default.
    static bool setWireKeyList(const std::string& keys);

    // Key of the DES-encrypted channel configuration file.
    static constexpr const char* kDefaultDesKey = "plomarith";
    static std::string desKey();
    static void setDesKey(const std::string& key); // empty restores the default

    // The customer-service chat page that the account page opens: an http or
    // https URL. Taken from setServiceChatPage() if called, else from the
    // "DURNEL_SERVICE_CHAT" key of "DN.plist", else kDefaultServiceChatPage.
    static constexpr const char* kDefaultServiceChatPage =
        "https://webchat.durnel.com/webchatbot/h5chat.html";
    static std::string serviceChatPage();
    // Refuses (and logs) anything but an http/https URL; empty restores the
    // DN.plist value or the default.
    static bool setServiceChatPage(const std::string& url);

    // Salt of the sign that the in-SDK web pages carry.
    static constexpr const char* kDefaultWebSignSalt = "u8jzPde0I";
    static std::string webSignSalt();
    static void setWebSignSalt(const std::string& salt); // empty restores the default

    // Salt of the tasks page's sign, which the server holds too. The sign
    // only shows the link was made by a client: a token issued by the server
    // is what would tie the page to the logged-in player.
    static constexpr const char* kDefaultTaskSignSalt = "rwSdkT9x4Lq2";
    static std::string taskSignSalt();
    static void setTaskSignSalt(const std::string& salt); // empty restores the default

    // Every setting back to its default (tests).
    static void reset();
};

// Whether the text is an absolute http or https URL with a host.
bool DNIsHttpURL(const std::string& url);
