// The wire codec against known vectors and the server's own decoding.
#include "platform/foundation/Log.h"
#include "usercentre/core/base/DNSettings.h"
#include "usercentre/core/net/DecodeGzipBase64.h"
#include "usercentre/core/uctest/ServerCodec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <sstream>

#include <string>
#include <vector>

namespace {

// Entry i is the character with code 33 + i, from '!' to '`': 64 distinct printable characters, so
// expected numbers can be worked out by hand.
const std::string kAscii64 = [] {
    std::string keys;
    for (int c = 33; c < 97; ++c)
        keys += static_cast<char>(c);
    return keys;
}();

// The key list and the log hook are shared by all tests, so both are put back around each one;
// otherwise a key list set by one test would change the numbers the next one sees.
struct CodecTest : ::testing::Test {
    std::vector<std::string> logs;
    void SetUp() override {
        DNSettings::reset();
        // The hook captures this fixture, so TearDown has to remove it before logs is destroyed.
        platform::setLogHook([this](platform::LogLevel, std::string_view line) { logs.emplace_back(line); });
    }
    void TearDown() override {
        platform::setLogHook({});
        DNSettings::reset();
    }
    // Compares are made on the text inside the gzip layer, because the compressed bytes may differ
    // between zlib builds. If encoding fails, the expectation reports it and an empty body is used
    // instead of reading a missing value.
    static std::string scrambledOf(const nlohmann::json& object) {
        auto body = DecodeGzipBase64::codingJSON(object);
        EXPECT_TRUE(body.has_value());
        return uctest::gunzipBytes(body.value_or("")).value_or("<not gzip>");
    }
};

// Each number in scrambled is a base64 character code plus the key entry at its position. With
// kAscii64, {} is "e30=" in base64, and 101+33, 51+34, 48+35, 61+36 give 134, 85, 83, 97.
struct Vector {
    const char* name;
    nlohmann::json object;
    bool defaultKeys;
    const char* scrambled;
};

} // namespace

TEST_F(CodecTest, EncodesKnownVectors) {
    const std::vector<Vector> vectors = {
        {"empty object", nlohmann::json::object(), true, "x196_164_94_129y"},
        {"one key", {{"a", "1"}}, true, "x196_234_120_172_144_143_203_189_132_130_137_99y"},
        {"non-ASCII text",
         {{"z", "中"}},
         true,
         "x196_234_120_122_144_143_203_189_108_123_168_158_179_185_92_183y"},
        {"other key list", nlohmann::json::object(), false, "x134_85_83_97y"},
        // 49 bytes of JSON: a line break after the 64th base64 character, and
        // CR and LF take key entries 0 and 1 ("!" 33 and "\"" 34).
        {"line break",
         {{"k", std::string(41, 'a')}},
         false,
         "x134_155_109_150_110_144_150_145_130_129_113_148_134_133_117_152_138_137_121_156_142_141_125_160_"
         "146_145_"
         "129_164_150_149_133_168_154_153_137_172_158_157_141_176_162_161_145_180_166_165_149_184_170_169_"
         "153_188_"
         "174_173_157_192_178_177_161_196_182_181_164_201_46_44_137_117_98_99y"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.name);
        // The setting outlives a loop step, so every vector chooses its list again before
        // encoding.
        ASSERT_TRUE(DNSettings::setWireKeyList(v.defaultKeys ? "" : kAscii64));
        EXPECT_EQ(scrambledOf(v.object), v.scrambled);
        // The server's decoder reads the body back.
        auto body = DecodeGzipBase64::codingJSON(v.object);
        // Has to use the same key list that was in force when the body was encoded. The "line
        // break" vector also shows that this decoder copes with CR LF inside the base64 text.
        EXPECT_EQ(uctest::decodeRequestBody(*body, DNSettings::wireKeyList()), v.object);
    }
}

TEST_F(CodecTest, LineBreaksComeEvery64CharactersAndKeysWrap) {
    // 48 bytes of JSON give exactly 64 base64 characters and no line break.
    const nlohmann::json fortyEight = {{"k", std::string(40, 'a')}};
    // The frame {"k":""} takes 8 bytes and the letters 40; 48 / 3 * 4 = 64 characters.
    ASSERT_EQ(fortyEight.dump().size(), 48u);
    const auto text48 = scrambledOf(fortyEight);
    // 64 numbers have 63 separators. A CR LF after the full line would add two more.
    EXPECT_EQ(std::count(text48.begin(), text48.end(), '_'), 63);

    // 308 bytes of JSON give 412 base64 characters; six CR LF pairs bring that to 424 numbers.
    const nlohmann::json big = {{"k", std::string(300, 'q')}};
    const auto text = scrambledOf(big);
    std::vector<long> numbers;
    // Cuts off the wrapper characters at both ends, so that only numbers and separators are left
    // to split.
    std::stringstream parts(text.substr(1, text.size() - 2));
    for (std::string part; std::getline(parts, part, '_');)
        numbers.push_back(std::stol(part));
    const std::string keys = DNSettings::wireKeyList();
    // Every 66th character (64 + CR LF) is a CR, then LF, at positions that keep wrapping the key list.
    for (std::size_t line = 1; line * 66 - 2 < numbers.size(); ++line) {
        // Zero-based index of the CR: 64, 130, 196 and so on. The key position runs on across
        // lines instead of restarting, so the second CR, at 130, uses entry 130 % 64 = 2.
        const std::size_t cr = line * 66 - 2;
        EXPECT_EQ(numbers[cr] - static_cast<unsigned char>(keys[cr % 64]), '\r') << cr;
        EXPECT_EQ(numbers[cr + 1] - static_cast<unsigned char>(keys[(cr + 1) % 64]), '\n') << cr;
    }
}

TEST_F(CodecTest, DecodesServerRepliesOfAnyLength) {
    // An array is accepted at the top level just like an object, and the 500 letters make base64
    // text far longer than 64 characters.
    const std::vector<nlohmann::json> replies = {
        nlohmann::json::object(),
        {{"z", 1}, {"b", "玩家"}, {"x", "登录成功"}},
        nlohmann::json::array({1, "two", nullptr}),
        {{"data", std::string(500, 'd')}, {"code", "1"}},
    };
    for (const auto& reply : replies) {
        auto decoded = DecodeGzipBase64::decodingJSON(uctest::encodeReply(reply, DNSettings::wireKeyList()));
        ASSERT_TRUE(decoded.has_value()) << reply.dump();
        EXPECT_EQ(*decoded, reply);
    }
}

TEST_F(CodecTest, OwnRequestBodiesDecodeOnlyUpTo48Bytes) {
    // The decoder does not accept line breaks, so the encoder's output of a
    // longer JSON text cannot be read back by it (the server's replies are
    // one line).
    const nlohmann::json small = {{"k", std::string(40, 'a')}};
    // One letter more makes 49 bytes, hence 68 base64 characters and a CR LF after the 64th.
    const nlohmann::json large = {{"k", std::string(41, 'a')}};
    EXPECT_EQ(DecodeGzipBase64::decodingJSON(*DecodeGzipBase64::codingJSON(small)), small);
    EXPECT_FALSE(DecodeGzipBase64::decodingJSON(*DecodeGzipBase64::codingJSON(large)).has_value());
}

TEST_F(CodecTest, DecodingQuirksOfTheFormat) {
    const std::string keys = DNSettings::wireKeyList();
    // Key entry for position i, as the number that the encoder adds there.
    const auto k = [&](std::size_t i) { return static_cast<long>(static_cast<unsigned char>(keys[i % 64])); };
    // "e30=" is {}: numbers that wrap modulo 65536, any wrapper characters,
    // and leading blanks and signs in the numbers are all read.
    const std::string wrapped = "A" + std::to_string('e' + k(0) + 65536) + "_" + std::to_string('3' + k(1)) +
                                "_ " + std::to_string('0' + k(2)) + "_+" + std::to_string('=' + k(3)) + "B";
    // With the default list the first number is normally 196; here it is 65732, which is 196 again
    // modulo 65536.
    EXPECT_EQ(DecodeGzipBase64::decodingJSON(uctest::gzipBytes(wrapped)), nlohmann::json::object());
    // The same from below: 196 - 65536 = -65340 stands for the same 16-bit value as 196.
    const std::string negative = "x" + std::to_string('e' + k(0) - 65536) + "_" + std::to_string('3' + k(1)) +
                                 "_" + std::to_string('0' + k(2)) + "_" + std::to_string('=' + k(3)) + "y";
    EXPECT_EQ(DecodeGzipBase64::decodingJSON(uctest::gzipBytes(negative)), nlohmann::json::object());
    // A zlib stream is accepted as well as gzip.
    auto zlibStream = [](const std::string& data) {
        // compressBound is the worst case. compress then stores the real size in length, and the
        // resize drops the unused tail.
        std::string out(compressBound(data.size()), '\0');
        uLongf length = out.size();
        compress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(data.data()),
                 data.size());
        out.resize(length);
        return out;
    };
    EXPECT_EQ(DecodeGzipBase64::decodingJSON(zlibStream(wrapped)), nlohmann::json::object());
}

TEST_F(CodecTest, BadReplyBodiesGiveNothing) {
    const std::string keys = DNSettings::wireKeyList();
    // Two of the bad bodies are cut from this valid reply, so the cut is their only defect.
    const std::string good = uctest::encodeReply({{"z", 1}}, keys);
    // The cases go inwards through the layers: gzip, wrapper and numbers, base64, then JSON. The
    // last 8 bytes of a gzip stream are its checksum and length, so that case has all its data but
    // no proof of it. A bare string or number is valid JSON, yet is refused because a reply must
    // be an object or array.
    const std::vector<std::pair<const char*, std::string>> bodies = {
        {"empty", ""},
        {"plain text page", "<html>502 Bad Gateway</html>"},
        {"truncated gzip", good.substr(0, good.size() / 2)},
        {"gzip without its end", good.substr(0, good.size() - 8)},
        {"one character", uctest::gzipBytes("x")},
        {"only the wrapper", uctest::gzipBytes("xy")},
        {"compressed, not scrambled", uctest::gzipBytes(R"({"z":1})")},
        {"not base64 after unscrambling", uctest::gzipBytes("x1_2_3_4y")},
        {"bare string", uctest::encodeReplyText(R"("text")", keys)},
        {"bare number", uctest::encodeReplyText("1", keys)},
        {"not JSON", uctest::encodeReplyText("{z:1", keys)},
        {"not UTF-8 inside", uctest::encodeReplyText("{\"z\":\"\xff\"}", keys)},
        {"not UTF-8 outside", uctest::gzipBytes("x\xff\xfey")},
    };
    for (const auto& [name, body] : bodies) {
        EXPECT_FALSE(DecodeGzipBase64::decodingJSON(body).has_value()) << name;
    }
    // The uncut body still decodes, so the refusals above come from the damage and not from the
    // key list.
    EXPECT_TRUE(DecodeGzipBase64::decodingJSON(good).has_value());
}

TEST_F(CodecTest, CompressedOnlyReader) {
    EXPECT_EQ(DecodeGzipBase64::hvn_decodingJSON(uctest::gzipBytes(R"({"z":1})")),
              (nlohmann::json{{"z", 1}}));
    // After inflating, this text is still scrambled numbers, which this reader does not undo, so
    // JSON parsing fails.
    EXPECT_FALSE(
        DecodeGzipBase64::hvn_decodingJSON(uctest::encodeReply({{"z", 1}}, DNSettings::wireKeyList())));
    EXPECT_FALSE(DecodeGzipBase64::hvn_decodingJSON("not gzip"));
    // Drops lines logged by the calls above, so the count below belongs to the empty input alone.
    logs.clear();
    EXPECT_FALSE(DecodeGzipBase64::hvn_decodingJSON(""));
    ASSERT_EQ(logs.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(logs[0].rfind("JSON序列化失败----", 0), 0u);
}

TEST_F(CodecTest, OversizedInflationIsRefused) {
    // One byte over the limit, and so repetitive that it compresses to a small body: the limit has
    // to apply to the output, not to the input.
    const std::string bomb = uctest::gzipBytes(std::string(DecodeGzipBase64::kMaxInflatedSize + 1, '0'));
    EXPECT_LT(bomb.size(), 100000u);
    EXPECT_FALSE(DecodeGzipBase64::inflate(bomb).has_value());
}

TEST_F(CodecTest, UnserialisableObjectsAreNotEncoded) {
    logs.clear();
    // The JSON library cannot serialise text that is not UTF-8; the failure must end as an empty
    // result and a log line, not as an exception.
    EXPECT_FALSE(DecodeGzipBase64::codingJSON({{"bad", "\xff\xfe"}}).has_value());
    // Valid JSON, but neither an object nor an array.
    EXPECT_FALSE(DecodeGzipBase64::codingJSON("a bare text").has_value());
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].rfind("JSON序列化失败----", 0), 0u);
}

TEST_F(CodecTest, KeyListIsASettingWithAValidatedValue) {
    EXPECT_EQ(DNSettings::wireKeyList(), DNSettings::defaultWireKeyList());
    EXPECT_EQ(DecodeGzipBase64::getArray().size(), 64u);
    EXPECT_FALSE(DNSettings::setWireKeyList(kAscii64.substr(1)));          // 63 entries
    EXPECT_FALSE(DNSettings::setWireKeyList(kAscii64.substr(1) + "\""));   // a repeated entry
    EXPECT_FALSE(DNSettings::setWireKeyList(kAscii64.substr(1) + "\x7f")); // not printable
    // A refused value leaves the list in force untouched.
    EXPECT_EQ(DNSettings::wireKeyList(), DNSettings::defaultWireKeyList());
    ASSERT_TRUE(DNSettings::setWireKeyList(kAscii64));
    EXPECT_EQ(DecodeGzipBase64::getArray().front(), "!");

    // CR and LF come out as two entries, which fits the encoder spending one key entry on each.
    EXPECT_EQ(DecodeGzipBase64::getArrayFromStr(u"a\r\n中"),
              (std::vector<std::u16string>{u"a", u"\r", u"\n", u"中"}));
    EXPECT_TRUE(DecodeGzipBase64::getArrayFromStr(u"").empty());
}
