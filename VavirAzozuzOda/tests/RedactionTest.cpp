#include "VavirAzozuzOda/log/Redaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace divezuz;

namespace {

const std::string bullets4 = "\u2022\u2022\u2022\u2022";
const std::string bullets8 = bullets4 + bullets4;

class RedactionTest : public ::testing::Test {
protected:
    void SetUp() override { Redaction::unregisterAll(); }
    void TearDown() override { Redaction::unregisterAll(); }
};

} // namespace

TEST_F(RedactionTest, MasksRegisteredSecrets) {
    struct Case {
        std::vector<std::string> registered;
        std::string text, expected;
    };
    const Case cases[] = {
        // Four characters give the short mask; five or more keep only their last four characters.
        {{"wxyz"}, "key wxyz.", "key " + bullets4 + "."},
        {{"live_123456789"}, "key=live_123456789", "key=" + bullets8 + "6789"},
        {{"abcde"}, "abcde", bullets8 + "bcde"},
        // Values are trimmed before they are registered.
        {{"  live_abcdef \n"}, "key=live_abcdef end", "key=" + bullets8 + "cdef end"},
        // Under four characters after trimming nothing is registered.
        {{"abc", " ab \n", "    ", ""}, "abc ab", "abc ab"},
        // Characters are what the user sees: a letter with a combining accent counts once.
        {{"ab\u0301c"}, "ab\u0301c", "ab\u0301c"},
        {{"e\u0301e\u0301e\u0301e\u0301"}, "[e\u0301e\u0301e\u0301e\u0301]", "[" + bullets4 + "]"},
        {{"\u043A\u043B\u044E\u0447-\u0436"},
         "\u043A\u043B\u044E\u0447-\u0436",
         bullets8 + "\u044E\u0447-\u0436"},
        // Every occurrence is masked.
        {{"s3cr3t"}, "s3cr3t/s3cr3ts3cr3t", bullets8 + "cr3t/" + bullets8 + "cr3t" + bullets8 + "cr3t"},
        // A key with a query string is also masked where its part before the "?" stands alone.
        {{"live_1234?bandwidthtest=true"},
         "url live_1234?bandwidthtest=true then live_1234",
         "url " + bullets8 + "true then " + bullets8 + "1234"},
        {{"??live_9876?x"}, "live_9876", bullets8 + "9876"},
        {{"abc?defghij"}, "abc?defghij abc", bullets8 + "ghij abc"},
        // Longest first: the longer secret is masked whole, then its kept tail by the shorter one.
        {{"wxyz", "abcdwxyz"}, "k=abcdwxyz", "k=" + bullets8 + bullets4},
        {{"abcdwxyz", "wxyz"}, "k=abcdwxyz wxyz", "k=" + bullets8 + bullets4 + " " + bullets4},
        // Overlapping secrets: once the longer is masked the shorter matches only what is left of it.
        {{"XYZ12345", "2345QRS"}, "XYZ12345QRS", bullets8 + bullets8 + "5QRS"},
        {{"1234", "123456"}, "123456 1234", bullets8 + "3456 " + bullets4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Redaction::unregisterAll();
        for (const auto& value : c.registered)
            Redaction::registerSecret(value);
        EXPECT_EQ(Redaction::redact(c.text), c.expected);
    }
}

TEST_F(RedactionTest, UnregisterAllLeavesTextUnchanged) {
    EXPECT_EQ(Redaction::redact("nothing registered"), "nothing registered");
    Redaction::registerSecret("topsecret");
    EXPECT_EQ(Redaction::redact("topsecret"), bullets8 + "cret");
    Redaction::unregisterAll();
    EXPECT_EQ(Redaction::redact("topsecret"), "topsecret");
}

TEST_F(RedactionTest, MaskRevealsOnlyTheLastFourCharacters) {
    EXPECT_EQ(Redaction::mask("ab"), bullets4);
    EXPECT_EQ(Redaction::mask("abcd"), bullets4);
    EXPECT_EQ(Redaction::mask("abcde"), bullets8 + "bcde");
    EXPECT_EQ(Redaction::mask(std::string(200, 'k') + "tail"), bullets8 + "tail");
    EXPECT_EQ(Redaction::mask("x\U0001F1E9\U0001F1EAyzw"), bullets8 + "\U0001F1E9\U0001F1EAyzw");
}

// A mask may itself contain the secret (a secret of four bullets); masking must still finish.
TEST_F(RedactionTest, SecretEqualToItsOwnMaskTerminates) {
    Redaction::registerSecret(bullets4);
    EXPECT_EQ(Redaction::redact(bullets4 + "x" + bullets4), bullets4 + "x" + bullets4);
}
