/*
 * Tests the window-state file codec: encode_states turns a label-to-state map into bytes, and
 * decode_states turns bytes back into an optional map that is empty when a file is refused. A
 * 56-byte file for the one window "main", written by hand, pins the exact layout. The other tests
 * change single bytes of it to show which damage refuses the whole file, which trailing data is
 * ignored, and how a repeated label is settled.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "plugins/window_state/codec.hpp"

namespace ardenfell::window_state {
namespace {

// decode_states takes bytes, so the test text is copied into a uint8_t vector.
std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

std::optional<StateMap> decode(const std::string& text) {
    auto bytes = bytes_of(text);
    return decode_states(bytes);
}

// The field order matches the layout comments below: width, height, x, y, previous_x, previous_y,
// then maximized, visible, decorated and fullscreen.
const WindowState kMain{800, 600, 10, -20, 3, 4, false, true, true, false};

// The file for the one window "main", written out by hand.
const std::string kMainFile = std::string(
    "\x01\x00\x00\x00\x00\x00\x00\x00"  // one entry
    "\x04\x00\x00\x00\x00\x00\x00\x00"  // label length 4
    "main"
    "\x00\x00\x00\x00\x00\x00\x89\x40"  // 800.0
    "\x00\x00\x00\x00\x00\xC0\x82\x40"  // 600.0
    "\x0A\x00\x00\x00"                  // x 10
    "\xEC\xFF\xFF\xFF"                  // y -20
    "\x03\x00\x00\x00"                  // previous_x 3
    "\x04\x00\x00\x00"                  // previous_y 4
    "\x00\x01\x01\x00",                 // maximized, visible, decorated, fullscreen
    56);

// 8 for the count, 8 for the label length, 4 for "main", 2 × 8 for the doubles, 4 × 4 for the ints
// and 4 for the booleans: 56 bytes.
TEST(WindowStateCodec, OneWindowMainIs56Bytes) {
    const std::string encoded = encode_states({{"main", kMain}});
    EXPECT_EQ(encoded.size(), 56u);
    EXPECT_EQ(encoded, kMainFile);
    auto decoded = decode(kMainFile);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (StateMap{{"main", kMain}}));
}

// Round-trips an empty label with a default state, a non-ASCII label, and the extreme int values.
TEST(WindowStateCodec, RoundTrip) {
    const StateMap states{
        {"main", kMain},
        {"", WindowState{}},
        {"\xC3\xA9t\xC3\xA9", {1234.5, 0.25, INT32_MIN, INT32_MAX, -1, 0, true, false, false, true}},
    };
    auto decoded = decode(encode_states(states));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, states);
    // An empty map is only the eight-byte entry count of zero, and those eight bytes decode to an
    // empty map, not to a refusal.
    EXPECT_EQ(encode_states({}), std::string(8, '\0'));
    EXPECT_EQ(decode(std::string(8, '\0')), StateMap{});
}

TEST(WindowStateCodec, BooleanByteOtherThanZeroOrOneSpoilsTheWholeFile) {
    // 8 + 8 + 4 + 16 + 16 = 52, so offsets 52 to 55 are the four boolean bytes.
    for (std::size_t offset : {52u, 53u, 54u, 55u}) {
        for (char value : {'\x02', '\xFF'}) {
            std::string file = kMainFile;
            file[offset] = value;
            EXPECT_FALSE(decode(file)) << "offset " << offset;
        }
    }
}

TEST(WindowStateCodec, BytesAfterTheLastEntryAreIgnored) {
    // The count says one entry, so the nine bytes after it are never read.
    auto decoded = decode(kMainFile + std::string("\x02garbage\x00", 9));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (StateMap{{"main", kMain}}));
}

// Each file here gives no map: too short for the count, one byte short, cut inside the entry, a
// label length running past the end, a count larger than the entries present, or a count with
// every bit set.
TEST(WindowStateCodec, ShortOrOverrunningFilesCountAsEmpty) {
    std::string long_label = kMainFile;
    long_label[8] =
        '\x05';  // the label's length now runs one byte into the numbers, and the entry past the end
    std::string huge_label = kMainFile;
    // Offset 15 is the last byte of the eight-byte label length, so the length becomes far larger
    // than the file.
    huge_label[15] = '\x7F';
    std::string two_entries = kMainFile;
    two_entries[0] = '\x02';
    std::string endless = kMainFile;
    std::memset(endless.data(), 0xFF, 8);
    for (const std::string& file : {std::string(), std::string(7, '\0'), kMainFile.substr(0, 55),
                                    kMainFile.substr(0, 20), long_label, huge_label, two_entries, endless}) {
        EXPECT_FALSE(decode(file)) << file.size() << " bytes";
    }
}

TEST(WindowStateCodec, LabelThatIsNotUtf8SpoilsTheFile) {
    std::string file = kMainFile;
    // Offset 16 is the label's first byte, and 0xFF never occurs in UTF-8.
    file[16] = '\xFF';
    EXPECT_FALSE(decode(file));
}

TEST(WindowStateCodec, LaterEntryOfADuplicatedLabelWins) {
    const WindowState later{1024, 768, 1, 2, 3, 4, true, true, false, false};
    // The second encoding loses its eight-byte count, so its entry follows the first one directly.
    // The count is then set to two.
    std::string file = encode_states({{"main", kMain}}) + encode_states({{"main", later}}).substr(8);
    file[0] = '\x02';
    auto decoded = decode(file);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (StateMap{{"main", later}}));
}

}  // namespace
}  // namespace ardenfell::window_state
