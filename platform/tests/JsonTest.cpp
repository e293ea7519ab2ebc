/*
 * Drives the JSON helpers through text: most tests parse a literal with parsed(), call readers or
 * the writer, and compare the outcome with a table or exact output. The readers come in three
 * strengths: the plain ones return a given fallback, the optional ones return nullopt, and the
 * requiring ones return a JsonError that tells a missing key from a wrong type. Fit and Point2,
 * with their conversion functions, play the part of a caller's own types for the enum and array
 * helpers. Each test builds its own documents, so their order does not matter.
 */
#include "platform/foundation/Json.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace divezuz {
namespace {

enum class Fit { fill, fit, stretch };
std::string_view toString(Fit f) {
    switch (f) {
    case Fit::fill:
        return "fill";
    case Fit::fit:
        return "fit";
    case Fit::stretch:
        return "stretch";
    }
    // Reached only by a value outside the enumerators. With no default label in the switch, a
    // compiler can still warn when a new enumerator is left unhandled.
    return "fill";
}
// The unnamed pointer carries only the enum type: overloads cannot differ by return type alone, so
// each enum needs its own tag parameter.
std::optional<Fit> fromString(std::string_view text, Fit*) {
    // Searching through toString keeps both directions in step, but a new enumerator must be added
    // to this list too, or its text would read as unknown.
    for (Fit f : {Fit::fill, Fit::fit, Fit::stretch})
        if (toString(f) == text) return f;
    return std::nullopt;
}

struct Point2 {
    double x = 0, y = 0;
    // Compares the doubles exactly, which works here because 1, 3 and 4.5 have exact binary forms.
    bool operator==(const Point2&) const = default;
};
// Stops at the first coordinate that fails and passes its error on, so {"x": "no"} fails at x and
// y is not looked at.
std::expected<Point2, JsonError> decodePoint(const Json& j) {
    auto x = json::requireDouble(j, "x");
    if (!x) return std::unexpected(x.error());
    auto y = json::requireDouble(j, "y");
    if (!y) return std::unexpected(y.error());
    return Point2{*x, *y};
}

// Uses EXPECT because gtest's ASSERT macros return without a value and do not compile in a
// function that returns one. On a parse failure the caller goes on with a null document.
Json parsed(std::string_view text) {
    auto j = json::parse(text);
    EXPECT_TRUE(j.has_value()) << text;
    return j.value_or(Json());
}

TEST(JsonReaders, LenientReadersFallBackOnMissingNullAndWrongType) {
    Json doc = parsed(R"({"s":"text","d":1.5,"i":7,"b":true,"n":null,"arr":[1]})");
    EXPECT_EQ(json::readString(doc, "s", "x"), "text");
    // The number is not turned into text: a present member of the wrong type counts the same as a
    // missing one.
    EXPECT_EQ(json::readString(doc, "d", "x"), "x");
    EXPECT_EQ(json::readString(doc, "n", "x"), "x");
    EXPECT_EQ(json::readString(doc, "missing", "x"), "x");
    EXPECT_EQ(json::readDouble(doc, "d", 9), 1.5);
    EXPECT_EQ(json::readDouble(doc, "i", 9), 7.0); // integers are numbers too
    EXPECT_EQ(json::readDouble(doc, "b", 9), 9);   // booleans are not
    EXPECT_EQ(json::readDouble(doc, "s", 9), 9);
    EXPECT_EQ(json::readBool(doc, "b", false), true);
    EXPECT_EQ(json::readBool(doc, "i", false), false);
    EXPECT_EQ(json::readBool(doc, "arr", true), true);
    // A container that is not an object has no members.
    EXPECT_EQ(json::readString(Json::array({1, 2}), "s", "x"), "x");
    // A bare string and a null as the document itself also give the fallback.
    EXPECT_EQ(json::readInt(Json("text"), "i", 3), 3);
    EXPECT_EQ(json::readInt(Json(), "i", 3), 3);
}

TEST(JsonReaders, ReadIntAcceptsOnlyWholeInRangeNumbers) {
    // Doubles as the mark for a refused input. No row holds -42 as its real value, so an expected
    // value equal to fb can only mean that the fallback was used.
    constexpr std::int64_t fb = -42;
    // The range is lopsided: 2^63 is refused, while -2^63 is the smallest int64 and is accepted,
    // whether written as an integer or as a floating literal. Whole numbers written with a
    // fraction or exponent count as integers, so 1e3 gives 1000.
    struct Case {
        const char* text;
        std::int64_t expected;
    } cases[] = {
        {"0", 0},
        {"-7", -7},
        {"3.0", 3},
        {"-3.0", -3},
        {"1e3", 1000},
        {"2.5", fb},
        {"-0.5", fb},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", fb},  // unsigned, one past the top
        {"18446744073709551615", fb}, // largest unsigned
        {"1e19", fb},                 // floating, out of range
        {"9.223372036854775808e18", fb},
        {"-9.223372036854775808e18", std::numeric_limits<std::int64_t>::min()},
        {"-1e19", fb},
        {"\"5\"", fb},
        {"true", fb},
    };
    for (const auto& c : cases) {
        // The text is spliced in as it stands, so the row with inner quotes becomes {"v":"5"}, a
        // string, and must be refused although its content is a digit.
        Json doc = parsed(std::string(R"({"v":)") + c.text + "}");
        EXPECT_EQ(json::readInt(doc, "v", fb), c.expected) << c.text;
        // The optional reader must accept the same inputs as readInt, with nullopt wherever that
        // one fell back.
        EXPECT_EQ(json::readOptionalInt(doc, "v"),
                  c.expected == fb ? std::nullopt : std::optional<std::int64_t>(c.expected))
            << c.text;
    }
}

TEST(JsonReaders, AsUnsignedCoversTheWholeUnsignedRange) {
    // These rows are whole documents, since asUnsigned takes the value itself and not a key.
    // Negative zero equals zero and is accepted, and 2^63, too large for a signed integer, is
    // still in range.
    struct Case {
        const char* text;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {"0", 0u},
        {"7.0", 7u},
        {"-0.0", 0u},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"9223372036854775808", 9223372036854775808u},
        {"1.8446744073709551616e19", std::nullopt}, // 2^64, one past the top
        {"-1", std::nullopt},
        {"2.5", std::nullopt},
        {"\"5\"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json::asUnsigned(parsed(c.text)), c.expected) << c.text;
}

TEST(JsonReaders, OptionalReadersTreatNullAndWrongTypeAsAbsent) {
    Json doc = parsed(R"({"s":"a","n":null,"num":2})");
    EXPECT_EQ(json::readOptionalString(doc, "s"), "a");
    EXPECT_EQ(json::readOptionalString(doc, "n"), std::nullopt);
    EXPECT_EQ(json::readOptionalString(doc, "num"), std::nullopt);
    EXPECT_EQ(json::readOptionalString(doc, "none"), std::nullopt);
    EXPECT_EQ(json::readOptionalDouble(doc, "num"), 2.0);
    EXPECT_EQ(json::readOptionalBool(doc, "num"), std::nullopt);
}

TEST(JsonReaders, StrictReadersNameTheKey) {
    Json doc = parsed(R"({"id":"abc","count":1.5,"n":null})");
    EXPECT_EQ(json::requireString(doc, "id").value(), "abc");

    auto missing = json::requireString(doc, "kind");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, JsonError::Kind::missingKey);
    EXPECT_NE(missing.error().message().find("\"kind\""), std::string::npos);

    // A null member is reported as missingKey, not wrongType, in line with the optional readers
    // that treat null as absent.
    auto null = json::requireBool(doc, "n");
    ASSERT_FALSE(null);
    EXPECT_EQ(null.error().kind, JsonError::Kind::missingKey);

    // 1.5 is a number but not a whole one, so the key is there and the error is wrongType.
    auto fractional = json::requireInt(doc, "count");
    ASSERT_FALSE(fractional);
    EXPECT_EQ(fractional.error().kind, JsonError::Kind::wrongType);
    EXPECT_NE(fractional.error().message().find("\"count\""), std::string::npos);

    EXPECT_FALSE(json::requireDouble(doc, "id"));
}

TEST(JsonReaders, IdentifiersDatesAndBytesRoundTrip) {
    const Uuid id = Uuid::parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8").value();
    // Random, so it differs from id in practice and a returned fallback cannot pass for a parsed
    // identifier.
    const Uuid fallbackId = Uuid::random();
    // In base64 the first three bytes give AP8Q and the last one gives YQ== with its padding.
    const Bytes data{0x00, 0xff, 0x10, 'a'};
    Json doc = Json::object();
    json::setOptional(doc, "id", std::optional<Uuid>(id));
    json::setOptional(doc, "when", std::optional<Date>(Date{86400.5}));
    json::setOptional(doc, "data", std::optional<Bytes>(data));
    json::setOptional(doc, "none", std::optional<Uuid>());
    // Members come out sorted by key, not in the order they were set, and the empty optional left
    // no "none" member.
    EXPECT_EQ(json::write(doc, {.pretty = false}).value(),
              R"({"data":"AP8QYQ==","id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","when":86400.5})");
    // Goes through text once more, this time in the default pretty layout, so that the readers see
    // parsed values and not the ones just stored.
    Json back = json::parse(json::write(doc).value()).value();
    EXPECT_EQ(json::readUuid(back, "id", fallbackId), id);
    EXPECT_EQ(json::readDate(back, "when"), Date{86400.5});
    EXPECT_EQ(json::readBytes(back, "data"), data);
    EXPECT_EQ(json::requireUuid(back, "id").value(), id);

    Json odd = parsed(R"({
        "lower": "6ba7b810-9dad-11d1-80b4-00c04fd430c8",
        "braced": "{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}",
        "intDate": 60,
        "textDate": "2001-01-01T00:00:00Z",
        "loose64": "AP8Q YQ==",
        "empty64": ""
    })");
    EXPECT_EQ(json::readUuid(odd, "lower", fallbackId), id);
    // Lower-case digits are accepted, but braces around the identifier are not, so the fallback
    // comes back.
    EXPECT_EQ(json::readUuid(odd, "braced", fallbackId), fallbackId);
    EXPECT_EQ(json::requireUuid(odd, "braced").error().kind, JsonError::Kind::wrongType);
    EXPECT_EQ(json::readOptionalUuid(odd, "intDate"), std::nullopt);
    // Dates are stored as plain numbers, so an integer works as well as a fraction, while the date
    // written as text below is refused.
    EXPECT_EQ(json::readDate(odd, "intDate"), Date{60});
    EXPECT_EQ(json::readOptionalDate(odd, "textDate"), std::nullopt);
    EXPECT_EQ(json::readBytes(odd, "loose64", Bytes{1}), Bytes{1}); // strict base64
    EXPECT_EQ(json::readOptionalBytes(odd, "empty64"), Bytes{});
    EXPECT_EQ(json::requireBytes(odd, "missing").error().kind, JsonError::Kind::missingKey);
    EXPECT_EQ(json::requireDate(odd, "textDate").error().kind, JsonError::Kind::wrongType);
}

TEST(JsonReaders, EnumsReadTheirRawTextAndFallBack) {
    Json doc = parsed(R"({"a":"fit","b":"Fit","c":3,"d":null})");
    EXPECT_EQ(json::readEnum(doc, "a", Fit::fill), Fit::fit);
    EXPECT_EQ(json::readEnum(doc, "b", Fit::stretch), Fit::stretch); // raw text is case-sensitive
    EXPECT_EQ(json::readEnum(doc, "c", Fit::stretch), Fit::stretch);
    EXPECT_EQ(json::readEnum(doc, "missing", Fit::fill), Fit::fill);
    EXPECT_EQ(json::readOptionalEnum<Fit>(doc, "d"), std::nullopt);
    EXPECT_EQ(json::requireEnum<Fit>(doc, "a").value(), Fit::fit);
    EXPECT_EQ(json::requireEnum<Fit>(doc, "b").error().kind, JsonError::Kind::wrongType);
    EXPECT_EQ(json::requireEnum<Fit>(doc, "zz").error().kind, JsonError::Kind::missingKey);

    for (Fit f : {Fit::fill, Fit::fit, Fit::stretch}) {
        Json out;
        out["v"] = json::writeEnum(f);
        // The fallback is picked to differ from f (stretch for fill, fill for the other two), so a
        // failed read cannot pass by returning it.
        EXPECT_EQ(json::readEnum(out, "v", Fit::fill == f ? Fit::stretch : Fit::fill), f);
    }
}

TEST(JsonReaders, LossyArrays) {
    Json doc = parsed(R"({
        "points": [{"x": 1, "y": 1}, {"x": "no"}, 7, null, {"x": 3, "y": 4.5}],
        "notList": {"x": 1, "y": 1}
    })");
    // Elements the decoder refuses are dropped and the rest keep their order: of five, the bad x,
    // the 7 and the null go and two points stay.
    auto points = json::lossyArray(doc["points"], decodePoint);
    EXPECT_EQ(points, (std::vector<Point2>{{1, 1}, {3, 4.5}}));
    // A lone object is not taken as a list of one, even though decodePoint would accept it.
    EXPECT_TRUE(json::lossyArray(doc["notList"], decodePoint).empty());
    EXPECT_TRUE(json::lossyArray(Json(), decodePoint).empty());

    // A decoder returning std::optional works the same way.
    auto names = json::lossyArray(parsed(R"(["a",1,"b"])"), json::asString);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
}

TEST(JsonParse, ReportsWhereTheTextBreaks) {
    // Lines and columns count from 1 and point at the offending byte: in {"a": 1,} that is the
    // closing brace, the ninth. When the text ends too early, the column is one past its last
    // character, so "[1, 2" with five characters reports 6.
    struct Case {
        const char* text;
        std::size_t line, column;
    } cases[] = {
        {"", 1, 1},
        {"{\"a\": 1,}", 1, 9},
        {"{\n  \"a\": tru\n}", 2, 11}, // the newline ends the broken literal
        {"[1, 2", 1, 6},
        {"{\"a\":1} x", 1, 9},
        {"\"\xff\"", 1, 2},
    };
    for (const auto& c : cases) {
        auto r = json::parse(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().kind, JsonError::Kind::syntax);
        EXPECT_EQ(r.error().line, c.line) << c.text;
        EXPECT_EQ(r.error().column, c.column) << c.text;
        EXPECT_NE(r.error().message().find(fmt::format("line {}, column {}", c.line, c.column)),
                  std::string::npos)
            << r.error().message();
    }
}

TEST(JsonParse, RefusesHostileInputWithoutThrowing) {
    // Well-formed as JSON, but far beyond the largest double of about 1.8e308.
    EXPECT_FALSE(json::parse("1e400"));
    EXPECT_FALSE(json::parse("// comment\n{}"));
    std::string deep(100000, '[');
    // The brackets are balanced, so depth alone is the reason for the refusal.
    EXPECT_FALSE(json::parse(deep + std::string(100000, ']')));
    std::string ok(json::maxParseDepth, '[');
    EXPECT_TRUE(json::parse(ok + std::string(json::maxParseDepth, ']')));
    // One level more than the accepted text above, again balanced, which pins the limit to exactly
    // maxParseDepth.
    EXPECT_FALSE(json::parse("[" + ok + std::string(json::maxParseDepth + 1, ']')));
}

TEST(JsonWrite, PrettySortedAndDeterministic) {
    Json doc = parsed(R"({"zeta":1,"alpha":{"b":[1,2.5],"a":"x"},"empty":{},"list":[]})");
    // Empty containers stay on one line, and nested objects are sorted as well as the outer one.
    EXPECT_EQ(json::write(doc).value(), "{\n"
                                        "  \"alpha\": {\n"
                                        "    \"a\": \"x\",\n"
                                        "    \"b\": [\n"
                                        "      1,\n"
                                        "      2.5\n"
                                        "    ]\n"
                                        "  },\n"
                                        "  \"empty\": {},\n"
                                        "  \"list\": [],\n"
                                        "  \"zeta\": 1\n"
                                        "}");
    EXPECT_EQ(json::write(doc, {.pretty = false}).value(),
              R"({"alpha":{"a":"x","b":[1,2.5]},"empty":{},"list":[],"zeta":1})");
    // Round trip of awkward numbers keeps the exact double.
    for (double d : {0.1, 1e-300, 123456789.123, -0.0, 5e300}) {
        auto text = json::write(Json(d)).value();
        EXPECT_EQ(json::parse(text).value().get<double>(), d) << text;
    }
}

TEST(JsonWrite, SlashesEscapedOnlyInsideStringsWhenAsked) {
    // A braced list of pairs that each begin with a string becomes an object, so the path/key
    // entry puts a slash in a key as well as in a value.
    Json doc = {{"path/key", "a/b"}, {"q", "say \"/\" \\/ end"}, {"u", "\x01/"}};
    auto plain = json::write(doc, {.pretty = false}).value();
    EXPECT_EQ(plain, R"({"path/key":"a/b","q":"say \"/\" \\/ end","u":"\u0001/"})");
    auto escaped = json::write(doc, {.pretty = false, .escapeSlashes = true}).value();
    EXPECT_EQ(escaped, R"({"path\/key":"a\/b","q":"say \"\/\" \\\/ end","u":"\u0001\/"})");
    EXPECT_EQ(json::parse(escaped).value(), doc);
}

TEST(JsonWrite, RefusesNonFiniteNumbersAndSaysWhere) {
    // The position is a path of keys and indexes in which a slash inside a key is written ~1, so
    // key x/y and index 1 give /x~1y/1. The root itself is reported as a single slash.
    struct Case {
        Json value;
        const char* where;
    } cases[] = {
        {Json(std::nan("")), "/"},
        {Json{{"a", 1}, {"b", {{"c", std::numeric_limits<double>::infinity()}}}}, "/b/c"},
        {Json{{"x/y", Json::array({1.0, -std::numeric_limits<double>::infinity()})}}, "/x~1y/1"},
    };
    for (const auto& c : cases) {
        for (bool pretty : {true, false}) {
            auto r = json::write(c.value, {.pretty = pretty});
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind, JsonError::Kind::nonFiniteNumber);
            EXPECT_EQ(r.error().where, c.where);
        }
    }
}

TEST(JsonWrite, RefusesTextThatIsNotUtf8) {
    // The byte c3 opens a two-byte UTF-8 sequence that the string ends before completing. The
    // well-formed é ahead of it must not be blamed.
    Json doc = {{"ok", "é"}, {"bad", std::string("a\xc3")}};
    auto r = json::write(doc);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, JsonError::Kind::invalidText);
    EXPECT_EQ(r.error().where, "/bad");
    // Multi-byte characters pass through unescaped, and the slash right after one is still found.
    EXPECT_EQ(json::write(Json{{"é", "ü/"}}, {.pretty = false, .escapeSlashes = true}).value(),
              "{\"é\":\"ü\\/\"}");
}

TEST(JsonWrite, SetOptionalLeavesOutEmptyValues) {
    Json doc = Json::object();
    json::setOptional(doc, "a", std::optional<int>());
    json::setOptional(doc, "b", std::optional<std::string>("x"));
    // An enum is stored as its toString text, not as a number.
    json::setOptional(doc, "c", std::optional<Fit>(Fit::stretch));
    json::setOptional(doc, "d", std::optional<double>(0.5));
    EXPECT_EQ(json::write(doc, {.pretty = false}).value(), R"({"b":"x","c":"stretch","d":0.5})");
}

} // namespace
} // namespace divezuz
