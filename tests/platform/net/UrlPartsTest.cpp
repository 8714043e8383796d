// URLs cut by libcurl's parser as the session, the SDK and the WebSocket
// client read them.
#include "platform/net/UrlParts.h"

#include <gtest/gtest.h>

#include <string>

using platform::parseUrl;

// The port field holds only what the URL states: without a port it is empty, while portOrDefault
// then gives 443 for https. A stated :80 is kept although it is the default for http. Scheme and
// host come back in lower case, and the path /x/../y keeps its dot segments.
TEST(UrlParts, CutsAbsoluteUrls) {
    struct Case {
        const char* url;
        const char* scheme;
        const char* host;
        const char* port;
        const char* portOrDefault;
        const char* path;
        const char* query; // nullptr: none
    };
    const Case cases[] = {
        {"HTTPS://Api.Example.com/v1/a?x=1&y", "https", "api.example.com", "", "443", "/v1/a", "x=1&y"},
        // Hosts as browsers read them: full-width letters folded, an IPv4
        // address's trailing dot dropped, IPv6 written in its shortest form.
        {"http://\xEF\xBD\x8C\xEF\xBD\x8F\xEF\xBD\x83\xEF\xBD\x81\xEF\xBD\x8C\xEF\xBD\x88\xEF\xBD\x8F"
         "\xEF\xBD\x93\xEF\xBD\x94:81/",
         "http", "localhost", "81", "81", "/", nullptr},
        {"http://127.0.0.1.:82/", "http", "127.0.0.1", "82", "82", "/", nullptr},
        {"ws://[0:0:0:0:0:0:0:1]:9/", "ws", "[::1]", "9", "9", "/", nullptr},
        {"http://h:8080", "http", "h", "8080", "8080", "/", nullptr},
        {"http://h:80/", "http", "h", "80", "80", "/", nullptr},
        {"ws://[::1]:9/x/../y", "ws", "[::1]", "9", "9", "/x/../y", nullptr},
        {"wss://h/?q", "wss", "h", "", "", "/", "q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto parts = parseUrl(c.url);
        ASSERT_TRUE(parts.has_value());
        EXPECT_EQ(parts->scheme, c.scheme);
        EXPECT_EQ(parts->host, c.host);
        EXPECT_EQ(parts->port, c.port);
        // The prefix matches both http and https. For ws and wss portOrDefault is not compared, so
        // the value in those rows has no effect.
        if (std::string(c.scheme).rfind("http", 0) == 0)
            EXPECT_EQ(parts->portOrDefault, c.portOrDefault);
        EXPECT_EQ(parts->path, c.path);
        EXPECT_EQ(parts->query.has_value(), c.query != nullptr);
        if (c.query)
            EXPECT_EQ(*parts->query, c.query);
        EXPECT_FALSE(parts->user.has_value());
    }
    const auto withUser = parseUrl("http://me:pw@h/#top");
    ASSERT_TRUE(withUser.has_value());
    EXPECT_EQ(withUser->user, "me");
    EXPECT_EQ(withUser->fragment, "top");
}

// The reasons for refusal differ: port 70000 is above 65535, 8x is not a number, a raw space or
// control byte may not stand in a URL, an IPv6 address may hold :: only once, and in 08 the
// leading zero announces an octal number, which has no digit 8.
TEST(UrlParts, RefusesWhatIsNoAbsoluteUrlWithAHost) {
    for (const char* url : {"", "h", "/path", "http://", "http://h:70000/", "http://h:8x/", "http://h/a b",
                            "http://h/\x01", "http://[1::2::3]/", "http://1.2.3.08/"}) {
        EXPECT_FALSE(parseUrl(url).has_value()) << url;
    }
}
