// One field list read and written: defaults under lenient reading, paths under strict reading, and
// the containers and codecs the documents use.
#include "platform/foundation/JsonFields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {
namespace {

enum class Shape { square, round };
std::string_view toString(Shape s) {
    return s == Shape::round ? "round" : "square";
}
// The pointer is never read; its type alone selects this overload, since overloads cannot differ
// by return type only. Unknown text gives nullopt, which strict reading reports as unknownCase.
std::optional<Shape> fromString(std::string_view text, Shape*) {
    if (text == "square") return Shape::square;
    if (text == "round") return Shape::round;
    return std::nullopt;
}

/// A type with a form of its own, found beside it like the documents' types.
struct Tag {
    std::string text;
    bool operator==(const Tag&) const = default;
};
// A tag is written as a bare string and not as an object, the form decodeTag expects back.
Json toJson(const Tag& tag) {
    return tag.text;
}
// Refuses empty text as well as values that are not strings. The error's path is left empty here
// because the decoder doesn't know where its value sits; strict reading reports the place, as in
// "tags[1]".
std::expected<Tag, JsonError> decodeTag(const Json& value) {
    auto text = json::asString(value);
    if (!text || text->empty()) return std::unexpected(json::wrongType("", "a tag"));
    return Tag{*text};
}

// The defaults show up in lenient results, and the eight-bit count sets the limit the tests probe:
// 255 is read, 256 and 300 are not.
struct Part {
    std::string name = "part";
    std::uint8_t count = 1;
    bool operator==(const Part&) const = default;
};
// Both parameters are generic, so one list serves writing and reading. A part without a name is an
// error, while a missing count can keep its default.
constexpr auto partFields = [](auto& io, auto& p) {
    io.required("name", p.name);
    io.field("count", p.count);
};

// Holds a member of each kind the tests exercise. The initial values double as the expected
// results when a lenient read cannot use a field, and the defaulted comparison lets a whole record
// be checked at once.
struct Record {
    Uuid id;
    std::string title = "untitled";
    double level = 0.5;
    bool on = true;
    Shape shape = Shape::square;
    Date when{0};
    Bytes blob;
    std::optional<std::string> note;
    std::vector<Part> parts;
    std::map<Shape, double> sizes;
    std::optional<Tag> tag;
    std::vector<Tag> tags;
    bool operator==(const Record&) const = default;
};
// A third argument says how to treat a type that needs help: a nested field list for parts, a
// decoder for tags. The same decoder serves the optional and the list, so it deals with one value
// at a time.
constexpr auto recordFields = [](auto& io, auto& r) {
    io.required("id", r.id);
    io.field("title", r.title);
    io.field("level", r.level);
    io.field("on", r.on);
    io.field("shape", r.shape);
    io.field("when", r.when);
    io.field("blob", r.blob);
    io.field("note", r.note);
    io.field("parts", r.parts, partFields);
    io.field("sizes", r.sizes);
    io.field("tag", r.tag, decodeTag);
    io.field("tags", r.tags, decodeTag);
};

// The result is dereferenced unchecked, so the text must be valid JSON.
Json parsedFields(std::string_view text) {
    return *json::parse(text);
}

// The JSON texts in the tests repeat this identifier literally; change them together.
const Uuid someID = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");

// A complete, readable document with the optionals left out, used as the base that the strict test
// damages.
Json writtenDefaults() {
    Record r;
    r.id = someID;
    return json::writeFields(r, recordFields);
}

TEST(JsonFields, WritesEveryMemberOnceAndReadsItBack) {
    Record r;
    r.id = someID;
    r.title = "Main";
    r.level = -3.25;
    r.on = false;
    r.shape = Shape::round;
    r.when = Date{86400};
    // These three bytes are "AQID" in Base64, the text expected below.
    r.blob = Bytes{1, 2, 3};
    // The second count is the largest its member can hold, so the round trip covers the upper
    // bound.
    r.parts = {{"a", 2}, {"b", 255}};
    r.sizes = {{Shape::round, 4}};
    r.tag = Tag{"x"};
    r.tags = {{"y"}, {"z"}};
    const Json written = json::writeFields(r, recordFields);
    EXPECT_EQ(written,
              parsedFields(R"({"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "title": "Main", "level": -3.25,
        "on": false, "shape": "round", "when": 86400, "blob": "AQID",
        "parts": [{"name": "a", "count": 2}, {"name": "b", "count": 255}], "sizes": {"round": 4},
        "tag": "x", "tags": ["y", "z"]})"))
        << "an absent optional is left out";
    // A document without faults must read the same both ways, including the absent `note`.
    for (auto reading : {json::Reading::lenient, json::Reading::strict}) {
        auto read = json::readFields<Record>(written, recordFields, reading);
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(*read, r);
    }
}

TEST(JsonFields, LenientReadingKeepsDefaultsWhereAFieldCannotBeRead) {
    // Nearly every field is broken in its own way: wrong type, null, unknown case, empty tag.
    // `when` and `blob` are missing altogether, which lenient reading also accepts.
    auto read =
        json::readFields<Record>(parsedFields(R"({"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "title": 7,
        "level": null, "on": "yes", "shape": "oval", "note": 1,
        "parts": [{"name": "kept", "count": 300}, {"count": 2}, 5], "sizes": {"round": 1, "oval": 2},
        "tag": "", "tags": ["a", "", 3, "b"]})"),
                                 recordFields, json::Reading::lenient);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->title, "untitled");
    EXPECT_EQ(read->level, 0.5);
    EXPECT_TRUE(read->on);
    EXPECT_EQ(read->shape, Shape::square);
    EXPECT_EQ(read->note, std::nullopt);
    // A list keeps what reads: a count too large for its member falls back inside the part, a part
    // without its required name is dropped.
    EXPECT_EQ(read->parts, (std::vector<Part>{{"kept", 1}}));
    EXPECT_TRUE(read->sizes.empty()) << "a map reads whole or not at all";
    EXPECT_EQ(read->tag, std::nullopt);
    // The empty tag and the number are dropped one by one, and the order of the rest is kept.
    EXPECT_EQ(read->tags, (std::vector<Tag>{{"a"}, {"b"}}));

    // Leniency stops at required fields of the record itself: there is no default to fall back on,
    // so the read fails. A top level that isn't an object fails too.
    auto noID =
        json::readFields<Record>(parsedFields(R"({"title": "x"})"), recordFields, json::Reading::lenient);
    ASSERT_FALSE(noID);
    EXPECT_EQ(noID.error().kind, JsonError::Kind::missingKey);
    EXPECT_EQ(noID.error().where, "id");
    EXPECT_FALSE(json::readFields<Record>(parsedFields("[]"), recordFields, json::Reading::lenient));
}

TEST(JsonFields, StrictReadingNamesThePathOfTheFirstBadValue) {
    const std::string id = R"("id": "6F9619FF-8B86-D011-B42D-00C04FC964FF")";
    struct Case {
        std::string text;
        JsonError::Kind kind;
        std::string where;
    };
    // Each row gives a patch, the kind of error and its path. Paths join members with dots and
    // count list places from zero, so the second part's count is "parts[1].count".
    const Case cases[] = {
        {R"({"title": "x"})", JsonError::Kind::missingKey, "id"},
        {"{" + id + R"(, "level": "loud"})", JsonError::Kind::wrongType, "level"},
        {"{" + id + R"(, "shape": "oval"})", JsonError::Kind::unknownCase, "shape"},
        {"{" + id + R"(, "note": false})", JsonError::Kind::wrongType, "note"},
        {"{" + id + R"(, "parts": [{"name": "a", "count": 1}, {"name": "b", "count": 256}]})",
         JsonError::Kind::wrongType, "parts[1].count"},
        {"{" + id + R"(, "parts": [{"count": 1}]})", JsonError::Kind::missingKey, "parts[0].name"},
        {"{" + id + R"(, "sizes": {"round": "big"}})", JsonError::Kind::wrongType, "sizes.round"},
        {"{" + id + R"(, "tags": ["a", ""]})", JsonError::Kind::wrongType, "tags[1]"},
    };
    for (const Case& c : cases) {
        // Every member but the broken one is there, so that the first failure is the one meant.
        Json value = writtenDefaults();
        const Json patch = parsedFields(c.text);
        // Members are replaced whole, not merged: a patch with `parts` puts its list in place of
        // the empty default one.
        for (auto& [key, member] : patch.items())
            value[key] = member;
        // The base always has an id, so a patch without one would otherwise never produce the
        // missing key its row expects.
        if (!patch.contains("id")) value.erase("id");
        auto read = json::readFields<Record>(value, recordFields, json::Reading::strict);
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().kind, c.kind) << c.text;
        EXPECT_EQ(read.error().where, c.where) << c.text;
    }

    // The same null in `level`, which is not optional, is a value the lenient test has to replace
    // by a default.
    Json withNull = writtenDefaults();
    withNull["note"] = nullptr;
    EXPECT_TRUE(json::readFields<Record>(withNull, recordFields, json::Reading::strict))
        << "an optional member may be null";
}

} // namespace
} // namespace divezuz
