// The address parser behind the URL class and every request: addresses
// parsed and resolved as the URL standard says (the answers are the
// standard's, as browsers give them).
#include "platform/foundation/WebUrl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::parseWebUrl;
using platform::resolveWebUrl;

TEST(WebUrl, ResolvesAsTheStandardSays) {
    const struct {
        const char* input;
        const char* base; // "" for none
        const char* href; // "" when refused
    } cases[] = {
        // Where the authority ends: at "/", "\", "?" or "#" for special schemes.
        {"http://127.0.0.1:81\\@127.0.0.1:82/x", "", "http://127.0.0.1:81/@127.0.0.1:82/x"},
        {"http://127.0.0.1:81\\x@127.0.0.1:82/x", "", "http://127.0.0.1:81/x@127.0.0.1:82/x"},
        {"http://a@b@c/", "", "http://a%40b@c/"},
        {"http://u:p:q@h/", "", "http://u:p%3Aq@h/"},
        {"foo://a\\@b/x", "", "foo://a%5C@b/x"},
        // Same-scheme addresses without slashes are relative; backslashes
        // are slashes; tabs and newlines vanish, outer blanks and controls go.
        {"http:h2/x", "http://h/dir/page", "http://h/dir/h2/x"},
        {"https:h2/x", "http://h/dir/page", "https://h2/x"},
        {"\\\\h2/x", "http://h/dir/page", "http://h2/x"},
        {"http://h\t:8\n1/x", "", "http://h:81/x"},
        {"\x01 http://h/x \x1f", "", "http://h/x"},
        {"http://h/a\\..\\..\\x", "", "http://h/x"},
        {"http:\\\\h\\a", "", "http://h/a"},
        {"http:/h/a", "", "http://h/a"},
        // Relative paths, dot segments (also escaped), query and fragment.
        {"b/./c/../d?q#f", "http://h/a/p", "http://h/a/b/d?q#f"},
        {"../../../../x", "http://h/a/b/p", "http://h/x"},
        {"/a/%2e%2E/.%2e/x/.", "http://h/", "http://h/x/"},
        {"?z", "http://h/a/p?q#f", "http://h/a/p?z"},
        {"#g", "http://h/a/p?q#f", "http://h/a/p?q#g"},
        {"", "http://h/a/p?q#f", "http://h/a/p?q"},
        {"//h2", "https://h/a", "https://h2/"},
        // More slashes before a web address's authority go; a file address
        // and other schemes keep an empty host.
        {"///127.0.0.1:81/x", "http://h/a", "http://127.0.0.1:81/x"},
        {"/\\/h2:82/x?q", "https://h/a", "https://h2:82/x?q"},
        {"///x/y", "file:///a/b", "file:///x/y"},
        {"///x/y", "foo://h/a", "foo:///x/y"},
        // Hosts: IPv4 forms, IPv6, case, ports.
        {"HTTP://EXAMPLE.com:80/", "", "http://example.com/"},
        {"http://0x7f.1:8080", "", "http://127.0.0.1:8080/"},
        {"http://2130706433/", "", "http://127.0.0.1/"},
        {"http://[0:0::1]:0443/", "", "http://[::1]:443/"},
        {"https://h:443/", "", "https://h/"},
        {"ws://h:80/", "", "ws://h/"},
        // Escapes stay; other bytes are encoded by part.
        {"http://h/%7e%zz/\xC3\xA9 {x}^|?a b'\"#c d`", "",
         "http://h/%7e%zz/%C3%A9%20%7Bx%7D%5E|?a%20b%27%22#c%20d%60"},
        {"foo://h/?a'", "", "foo://h/?a'"},
        // Other schemes.
        {"mailto:Me@X.org", "", "mailto:Me@X.org"},
        {"data:text/plain,a b", "", "data:text/plain,a b"},
        {"non-spec:/a/../b", "", "non-spec:/b"},
        {"non-spec:/.//p", "", "non-spec:/.//p"},
        {"file:///tmp/a b", "", "file:///tmp/a%20b"},
        {"file://localhost/x", "", "file:///x"},
        // Refused.
        {"x", "", ""},
        {"http://h:65536/", "", ""},
        {"http://h:8a/", "", ""},
        {"http://exa mple/", "", ""},
        {"http://[::1/", "", ""},
        {"http:///x", "", "http://x/"},
        {"http://", "", ""},
        {"http://u@/x", "", ""},
        {"http://:80/", "", ""},
        {"x", "mailto:a", ""},
        {"x", "not a base", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveWebUrl(c.input, c.base).value_or(""), c.href)
            << "[" << c.input << "] against [" << c.base << "]";
    // A NUL inside is one more byte to escape.
    EXPECT_EQ(resolveWebUrl(std::string_view("a\0b", 3), "http://h/").value_or(""), "http://h/a%00b");
}

TEST(WebUrl, PartsAndSerialisationWithoutFragment) {
    const auto url = parseWebUrl("HTTPS://us%65r:p@ss@Host.example:8443/a/b/../c?x=1#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->username, "us%65r");
    EXPECT_EQ(url->password, "p%40ss");
    EXPECT_EQ(url->host.value_or("<none>"), "host.example");
    EXPECT_EQ(url->port, "8443");
    EXPECT_EQ(url->pathname(), "/a/c");
    EXPECT_EQ(url->query.value_or("<none>"), "x=1");
    EXPECT_EQ(url->fragment.value_or("<none>"), "frag");
    EXPECT_EQ(url->href(false), "https://us%65r:p%40ss@host.example:8443/a/c?x=1");
    // A serialisation reads back as itself.
    EXPECT_EQ(resolveWebUrl(url->href()).value_or(""), url->href());
    EXPECT_EQ(resolveWebUrl("http://h/a#f", "", false).value_or(""), "http://h/a");
}

} // namespace
