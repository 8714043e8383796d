/*
 * Checks how Url splits an address into scheme, host, path, query and fragment, writes it back as
 * one canonical text, resolves references against a base and derives cache names. A part that is
 * absent is a null pointer and one that is there but empty is "", and the tests keep the two
 * apart. The path is held without its leading slash, and toString() leaves the fragment out, so
 * fragments are checked through their own getter. Tables of input and expected output drive the
 * larger tests.
 */
#include "engine/runtime/base/Url.h"
#include "engine/runtime/base/MD5.h"

#include <gtest/gtest.h>

using nimbo::Url;

namespace {

// Gives an absent part a visible text, so that null and "" compare as different and no std::string
// is built from a null pointer.
std::string orNull(const char* p) {
    return p ? std::string(p) : std::string("<null>");
}

// The leading blank is dropped, scheme and host are lowercased, and "a/./b/../c" shrinks to "a/c"
// because ".." takes "b" with it.
TEST(UrlTest, ParsesPartsInPlace) {
    Url u(" HTTP://HoSt/a/./b/../c?x#y");
    ASSERT_TRUE(u.isValid());
    EXPECT_STREQ(u.scheme(), "http");
    EXPECT_STREQ(u.host(), "host");
    EXPECT_STREQ(u.path(), "a/c");
    EXPECT_STREQ(u.query(), "x");
    EXPECT_STREQ(u.fragment(), "y");
    EXPECT_EQ(u.toString(), "http://host/a/c?x");
}

// Hosts of web addresses are read as browsers read them, so one server has
// one address (and one cache name); hosts browsers refuse make no address.
TEST(UrlTest, HostsOfWebAddressesAreCanonical) {
    // The two three-byte characters in front of ".com" are folded to plain "ex", while the user
    // name and the port stay.
    EXPECT_EQ(Url("http://u@\xEF\xBC\xA5\xEF\xBC\xB8.com:8/p").toString(), "http://u@ex.com:8/p");
    EXPECT_EQ(Url("https://127.0.0.1./x").toString(), "https://127.0.0.1/x");
    EXPECT_EQ(Url("ws://[0:0:0:0:0:0:0:1]:9").toString(), "ws://[::1]:9/");
    // The reference brings its own host and takes only the scheme from the base. 0x7f is 127, and
    // the last number of a short IPv4 address fills the remaining three bytes, so "1" becomes
    // 0.0.1.
    EXPECT_EQ(Url("http://example.com/", "//0x7f.1/a").toString(), "http://127.0.0.1/a");
    EXPECT_EQ(Url("user://A.B/c").toString(), "user://a.b/c");
    // One address has "::" twice, one has "08", which is read as octal and has a digit octal
    // lacks, and one has a blank in the host.
    for (const char* refused : {"http://[1::2::3]/", "http://1.2.3.08/", "http://a b/"})
        EXPECT_FALSE(Url(refused).isValid()) << refused;
}

// A lone "?" gives an empty query that the text keeps, while no "?" gives null. The first "#" ends
// everything before it, so in "#f?q/p" the question mark belongs to the fragment. Lowercasing
// spares the user name and password. Without "//", a scheme such as data takes the text up to the
// first slash as its host: "data:image/png" has host "image" and path "png".
TEST(UrlTest, PartsTable) {
    const struct {
        const char* in;
        const char* scheme;
        const char* host;
        const char* path;
        const char* query;
        const char* fragment;
        const char* text;
    } cases[] = {
        {"http://h", "http", "h", "", nullptr, nullptr, "http://h/"},
        {"http://h/", "http", "h", "", nullptr, nullptr, "http://h/"},
        {"http://h?", "http", "h", "", "", nullptr, "http://h/?"},
        {"http://h#f?q/p", "http", "h", "", nullptr, "f?q/p", "http://h/"},
        {"http://h?q/p#f", "http", "h", "", "q/p", "f", "http://h/?q/p"},
        {"https://User:PW@Example.COM:8080/A/B", "https", "User:PW@example.com:8080", "A/B", nullptr, nullptr,
         "https://User:PW@example.com:8080/A/B"},
        {"file:///a/b", "file", "", "a/b", nullptr, nullptr, "file:///a/b"},
        {"mailto:Me@X.org", "mailto", "Me@x.org", nullptr, nullptr, nullptr, "mailto://Me@x.org/"},
        {"data:image/png;base64,iVBOR+/=", "data", "image", "png;base64,iVBOR+/=", nullptr, nullptr,
         "data://image/png;base64,iVBOR+/="},
        {"a+b-c.d:x", "a+b-c.d", "x", nullptr, nullptr, nullptr, "a+b-c.d://x/"},
        // Web addresses are read as the URL class reads them: "http:/x" names
        // the host x, as in a browser.
        {"http:/x", "http", "x", "", nullptr, nullptr, "http://x/"},
    };
    for (const auto& c : cases) {
        Url u(c.in);
        ASSERT_TRUE(u.isValid()) << c.in;
        EXPECT_EQ(orNull(u.scheme()), orNull(c.scheme)) << c.in;
        EXPECT_EQ(orNull(u.host()), orNull(c.host)) << c.in;
        EXPECT_EQ(orNull(u.path()), orNull(c.path)) << c.in;
        EXPECT_EQ(orNull(u.query()), orNull(c.query)) << c.in;
        EXPECT_EQ(orNull(u.fragment()), orNull(c.fragment)) << c.in;
        EXPECT_EQ(u.toString(), c.text) << c.in;
    }
}

TEST(UrlTest, InvalidAddresses) {
    // A scheme has to start with a letter and may go on with letters, digits, "+", "-" and "."; a
    // slash ahead of the colon, as in "a/b:c", means there is no scheme at all.
    for (const char* in : {"", "   ", "no-colon-here", "1http://x", "ht tp://x", "ht_tp://x", ":x", "-a:b",
                           "\xC3\xA9:x", "a/b:c"}) {
        Url u(in);
        EXPECT_FALSE(u.isValid()) << in;
        EXPECT_EQ(u.scheme(), nullptr);
        EXPECT_EQ(u.toString(), "") << in;
    }
    Url none(static_cast<const char*>(nullptr));
    EXPECT_FALSE(none.isValid());
}

// A "." segment vanishes and ".." removes the segment before it, or nothing at the root:
// "a/../../b" loses "a", then has nothing left to lose, and gives "b". At the end both leave the
// slash, so "x/a/.." is "x/". The empty segment in "a//../b" counts as one, which is why "a"
// survives. Names that merely contain dots, such as "..." or ".x", are left alone.
TEST(UrlTest, DotSegments) {
    const struct {
        const char* in;
        const char* path;
    } cases[] = {
        {"http://h/a/./b", "a/b"},    {"http://h/a/.", "a/"},
        {"http://h/./a", "a"},        {"http://h/.", ""},
        {"http://h/a/b/../c", "a/c"}, {"http://h/x/a/..", "x/"},
        {"http://h/a/..", ""},        {"http://h/../a", "a"},
        {"http://h/a/../../b", "b"},  {"http://h/.../.x/x.", ".../.x/x."},
        {"http://h/a//../b", "a/b"},  {"http://h/a/b/..?q", "a/"},
    };
    for (const auto& c : cases) {
        Url u(c.in);
        ASSERT_TRUE(u.isValid()) << c.in;
        EXPECT_EQ(orNull(u.path()), c.path) << c.in;
    }
}

// A relative path replaces what follows the last slash of the base path, here "a.html", and drops
// the base's query: "../x.js" becomes "g/../x.js" and then "x.js". A reference that is only a
// query keeps the path and replaces the query; an empty one or a bare fragment keeps both.
TEST(UrlTest, Resolution) {
    const char* base = "http://Site.com/g/a.html?b=1#top";
    const struct {
        const char* ref;
        const char* out;
    } cases[] = {
        {"img/p.png", "http://site.com/g/img/p.png"},
        {"./img/../p.png", "http://site.com/g/p.png"},
        {"../x.js", "http://site.com/x.js"},
        {"../../../x.js", "http://site.com/x.js"},
        {"/x", "http://site.com/x"},
        {"/x/../y?z", "http://site.com/y?z"},
        {"//cdn.example/x", "http://cdn.example/x"},
        {"///127.0.0.1:81/x", "http://127.0.0.1:81/x"},
        {"  img/p.png", "http://site.com/g/img/p.png"},
        {"HTTPS://Other/Path", "https://other/Path"},
        {"data:image/png;base64,AAAA", "data://image/png;base64,AAAA"},
        // Same-document references keep the base's file name.
        {"?v=2", "http://site.com/g/a.html?v=2"},
        {"#x", "http://site.com/g/a.html?b=1"},
        {"", "http://site.com/g/a.html?b=1"},
        {"?", "http://site.com/g/a.html?"},
        {"x?y#z", "http://site.com/g/x?y"},
    };
    for (const auto& c : cases) {
        Url u(base, c.ref);
        ASSERT_TRUE(u.isValid()) << c.ref;
        EXPECT_EQ(u.toString(), c.out) << '"' << c.ref << '"';
    }
    // The table compares toString(), which has no fragment, so the fragment of a resolved address
    // needs its own check.
    Url frag(base, "#x");
    EXPECT_STREQ(frag.fragment(), "x");
    EXPECT_STREQ(frag.path(), "g/a.html");

    // A base without path or file name.
    EXPECT_EQ(Url("http://h", "a/b").toString(), "http://h/a/b");
    EXPECT_EQ(Url("http://h", "?q").toString(), "http://h/?q");
    // The path ends in a slash, so there is no file name and the query is attached to the
    // directory itself.
    EXPECT_EQ(Url("http://h/dir/", "?q").toString(), "http://h/dir/?q");
    EXPECT_EQ(Url("http://h/file", "x").toString(), "http://h/x");
    // An invalid base leaves relative references invalid; absolute ones still work.
    EXPECT_FALSE(Url("not a url", "a/b").isValid());
    EXPECT_FALSE(Url(nullptr, "a/b").isValid());
    EXPECT_EQ(Url("junk", "http://h/x").toString(), "http://h/x");
    // A null reference acts like an empty one and yields the base.
    EXPECT_EQ(Url("http://h/a", nullptr).toString(), "http://h/a");

    // References are read as the script's URL class reads them: a backslash
    // ends the authority, a same-scheme address without slashes is relative,
    // tabs vanish; what the class refuses is no address (never a path below
    // the base's), while the engine's own schemes keep their reading.
    EXPECT_EQ(Url("http://h:81/d/", "http://h:81\\@e:82/x").toString(), "http://h:81/@e:82/x");
    EXPECT_EQ(Url("http://h/d/", "http:e/x").toString(), "http://h/d/e/x");
    EXPECT_EQ(Url("http://h/d/", "\\\\e/x").toString(), "http://e/x");
    EXPECT_EQ(Url("http://h/d/", "http://e\t:82/x").toString(), "http://e:82/x");
    // In turn: a port above 65535, a blank in the host, a bracket that is never closed, and a port
    // without a host.
    for (const char* refused : {"http://e:99999/x", "http://exa mple/x", "http://[::1/x", "http://:82/x"})
        EXPECT_FALSE(Url("http://h/d/", refused).isValid()) << refused;
    EXPECT_EQ(Url("http://h/d/", "user://a/b").toString(), "user://a/b");
}

// Everything after the last slash goes, but the query stays, as the copy shows below. A path
// without a slash is removed entirely and becomes null rather than "".
TEST(UrlTest, RemoveLastPathSegmentAndCopies) {
    Url u("http://h/a/b/c.html?q");
    u.removeLastPathSegment();
    EXPECT_STREQ(u.path(), "a/b/");
    Url flat("http://h/file");
    flat.removeLastPathSegment();
    EXPECT_EQ(flat.path(), nullptr);
    EXPECT_EQ(flat.toString(), "http://h/");

    Url copy = u;
    Url moved = std::move(copy);
    // Parsing a new address into u must not disturb the copy taken from it, nor the object that
    // copy was moved into; the part pointers of moved have to lead to text of its own.
    u.assign("ftp://x/y");
    EXPECT_STREQ(moved.path(), "a/b/");
    EXPECT_STREQ(moved.query(), "q");
    EXPECT_STREQ(u.scheme(), "ftp");
}

// The first name includes the query, set off by "#/", and the second leaves it out. A path that is
// empty or ends in a slash gets "#index", an empty query "#null", and an empty segment inside a
// path "#". In these cases an escaped character becomes "#0" and the last hex digit of its code:
// ":" is 0x3A and gives "#0A", "|" is 0x7C and gives "#0C". Dots are escaped only at the start or
// end of a segment, so "b.png" stays as it is.
TEST(UrlTest, CacheNames) {
    const struct {
        const char* url;
        const char* full;
        const char* base;
    } cases[] = {
        {"http://h.com/a/b.png", "http/h.com/a/b.png", "http/h.com/a/b.png"},
        {"http://h.com/", "http/h.com/#index", "http/h.com/#index"},
        {"http://h.com", "http/h.com/#index", "http/h.com/#index"},
        {"http://h.com/dir/", "http/h.com/dir/#index", "http/h.com/dir/#index"},
        {"http://h.com:8080/a", "http/h.com#0A8080/a", "http/h.com#0A8080/a"},
        {"http://h.com/a?v=1", "http/h.com/a#/v=1", "http/h.com/a"},
        {"http://h.com/a?", "http/h.com/a#/#null", "http/h.com/a"},
        {"http://h.com/a?x/y", "http/h.com/a#/x#0Fy", "http/h.com/a"},
        {"http://h.com/.x/y.", "http/h.com/#0Ex/y#0E", "http/h.com/#0Ex/y#0E"},
        {"http://h.com/a./b", "http/h.com/a#0E/b", "http/h.com/a#0E/b"},
        {"http://h.com/a//b", "http/h.com/a/#/b", "http/h.com/a/#/b"},
        {"http://h.com/a*b|c", "http/h.com/a#0Ab#0Cc", "http/h.com/a#0Ab#0Cc"},
        // Names are the server's: a path's escapes are undone (the address
        // itself is written with them, as the URL class writes it), except
        // an escaped "/" or NUL.
        {"http://h.com/a b/\xE5\x9B\xBE.png", "http/h.com/a b/\xE5\x9B\xBE.png",
         "http/h.com/a b/\xE5\x9B\xBE.png"},
        {"http://h.com/a%20b/%E5%9B%BE.png", "http/h.com/a b/\xE5\x9B\xBE.png",
         "http/h.com/a b/\xE5\x9B\xBE.png"},
        {"http://h.com/a%2Fb%00%zz", "http/h.com/a%2Fb%00%zz", "http/h.com/a%2Fb%00%zz"},
    };
    for (const auto& c : cases) {
        Url u(c.url);
        auto [full, base] = u.toCachePath();
        EXPECT_EQ(full, c.full) << c.url;
        EXPECT_EQ(base, c.base) << c.url;
    }
    // This query is replaced by its MD5 digest, 32 hex digits, which bounds the length of the file
    // name. The short queries in the table stay readable.
    std::string longQuery(40, 'q');
    auto [full, base] = Url(("http://h/a?" + longQuery).c_str()).toCachePath();
    EXPECT_EQ(full, "http/h/a#/" + nimbo::MD5::hex(longQuery));
}

} // namespace
