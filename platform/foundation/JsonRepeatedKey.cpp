#include "platform/foundation/JsonRepeatedKey.h"

#include "platform/foundation/Json.h"

#include <set>
#include <vector>

namespace divezuz::json {

namespace {

/// Walks the text's events keeping the path to the current value; stops at the first repeated name.
class RepeatFinder : public nlohmann::json_sax<Json> {
public:
    std::optional<std::string> found;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }

    bool start_object(std::size_t) override {
        if (levels_.size() >= maxParseDepth) return false;
        levels_.emplace_back().object = true;
        return true;
    }
    bool key(string_t& name) override {
        Level& level = levels_.back();
        level.key = name;
        if (level.keys.insert(name).second) return true;
        found = path();
        return false;
    }
    bool end_object() override {
        levels_.pop_back();
        return value();
    }
    bool start_array(std::size_t) override {
        if (levels_.size() >= maxParseDepth) return false;
        levels_.emplace_back().object = false;
        return true;
    }
    bool end_array() override {
        levels_.pop_back();
        return value();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    struct Level {
        bool object = false;
        std::string key;
        std::size_t index = 0;
        std::set<std::string> keys;
    };

    /// A value ended: the array holding it moves on to its next element.
    bool value() {
        if (!levels_.empty() && !levels_.back().object) ++levels_.back().index;
        return true;
    }

    std::string path() const {
        std::string text;
        for (const Level& level : levels_) {
            if (level.object) {
                if (!text.empty()) text += '.';
                text += level.key;
            } else {
                text += '[' + std::to_string(level.index) + ']';
            }
        }
        return text;
    }

    std::vector<Level> levels_;
};

} // namespace

std::optional<std::string> firstRepeatedKey(std::string_view text) {
    RepeatFinder finder;
    try {
        Json::sax_parse(text.begin(), text.end(), &finder);
    } catch (const std::exception&) {
        // Not JSON: the parser proper says where.
        return std::nullopt;
    }
    return finder.found;
}

} // namespace divezuz::json
