/*
 * Checks text helpers that work on Unicode rather than bytes: two ways of trimming, counting and
 * cutting by the characters a reader sees, lower-casing, and finding letters or numbers in any
 * script.
 */
#include "platform/text/UnicodeText.h"

#include <gtest/gtest.h>

using namespace divezuz;

TEST(UnicodeText, TrimsSpacesAndOptionallyLineBreaks) {
    EXPECT_EQ(trimWhitespace(" \t\u00A0\u3000abc d\u2003 "), "abc d");
    EXPECT_EQ(trimWhitespace("\nabc\r\n"), "\nabc\r\n");
    // Trimming stops at the line break, so the space behind it stays.
    EXPECT_EQ(trimWhitespace(" \n abc"), "\n abc");
    EXPECT_EQ(trimWhitespaceAndNewlines("\n\r\v\f\u0085\u2028\u2029 abc \t\n"), "abc");
    EXPECT_EQ(trimWhitespaceAndNewlines(" \n\t "), "");
    EXPECT_EQ(trimWhitespace(""), "");
    // Bytes that are not UTF-8 are kept, never trimmed away or read past.
    EXPECT_EQ(trimWhitespace("\xC2 a \xA0"), "\xC2 a \xA0");
    // The first two bytes of a three-byte sequence, as in U+2028, cut off before the third.
    EXPECT_EQ(trimWhitespaceAndNewlines("\xE2\x80"), "\xE2\x80");
}

TEST(UnicodeText, CountsAndCutsUserPerceivedCharacters) {
    EXPECT_EQ(characterCount(""), 0u);
    EXPECT_EQ(characterCount("abcd"), 4u);
    EXPECT_EQ(characterCount("e\u0301t\u00E9"), 3u);                           // e + combining accent is one
    EXPECT_EQ(characterCount("\U0001F1E9\U0001F1EA\U0001F44D\U0001F3FD"), 2u); // flag, thumbs up with tone
    EXPECT_EQ(characterCount("\r\n"), 1u);
    EXPECT_EQ(lastCharacters("abcdef", 4), "cdef");
    EXPECT_EQ(lastCharacters("abc", 4), "abc");
    // Five characters to a reader: x, accented e, flag, y and z. Keeping four drops only the x.
    EXPECT_EQ(lastCharacters("xe\u0301\U0001F1E9\U0001F1EAyz", 4), "e\u0301\U0001F1E9\U0001F1EAyz");
    EXPECT_EQ(lowercased("RTMPS"), "rtmps");
    EXPECT_EQ(lowercased("ÄÖ"), "äö");
}

TEST(UnicodeText, FindsLettersAndNumbersOfAnyScript) {
    EXPECT_TRUE(containsLetter("123a"));
    EXPECT_TRUE(containsLetter("١٢٣ж"));
    EXPECT_FALSE(containsLetter("123-_/ ."));
    EXPECT_TRUE(containsNumber("abc7"));
    EXPECT_TRUE(containsNumber("abc٣")); // Arabic-Indic digit three
    // The Roman numeral twelve is a number in Unicode though not a decimal digit.
    EXPECT_TRUE(containsNumber("Ⅻ"));
    EXPECT_FALSE(containsNumber("abc-_"));
    EXPECT_FALSE(containsLetter(""));
    EXPECT_FALSE(containsNumber("\xff\xfe"));
}
