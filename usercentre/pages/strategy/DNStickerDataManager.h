#pragma once
// The emoji offered by the comment input bar's emoji keyboard, kept as the
// escaped text of their UTF-16 units ("\uD83D\uDE20"), and the editing of
// emoji as whole characters.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// NSString(emoji): escaped text and characters. Each gives nothing for text
// it cannot convert (a broken or lone-surrogate escape, bytes that are not
// ASCII in escaped text, bytes that are not UTF-8 in characters), so a
// broken entry never turns into wrong characters.
namespace DNEmojiText {
std::optional<std::string> emojiImage(const std::string& escaped);
std::optional<std::string> emojiText(const std::string& characters);

// What the delete key of the emoji keyboard removes before the caret
// `caret` (in UTF-16 units) of `text`, as a UTF-16 start and length: a whole
// emoji (a flag, an emoji with its skin tone, variation selector or joined
// parts) when one ends at the caret, else one character, never half of a
// surrogate pair (a caret between the halves counts as behind both);
// length 0 at the start.
struct DeleteRange {
    std::size_t location = 0, length = 0;
};
DeleteRange deleteRangeBefore(const std::string& text, std::size_t caret);
} // namespace DNEmojiText

struct DNEmoji {
    // The emoji as characters: shown on the keyboard, inserted into the text.
    std::string image;
    // The same emoji as escaped text, the form the list is kept in.
    std::string text;
};

class DNStickerDataManager {
public:
    static DNStickerDataManager& sharedInstance();

    // The escaped texts, in the keyboard's order.
    const std::vector<std::string>& dataSource() const { return dataSource_; }
    const std::vector<DNEmoji>& allEmojis() const { return allEmojis_; }

private:
    DNStickerDataManager();
    void initEmojis();

    std::vector<std::string> dataSource_;
    std::vector<DNEmoji> allEmojis_;
};
