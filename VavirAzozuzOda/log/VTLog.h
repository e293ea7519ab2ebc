#pragma once
/// The studio's log: one category per area, three levels, every message masked before it is written.

#include <string>
#include <string_view>

namespace divezuz {

class VTLog {
public:
    static constexpr std::string_view subsystem = "com.maridel.Rurezov";

    explicit VTLog(std::string category) : category_(std::move(category)) {}

    void debug(std::string_view message) const;
    void info(std::string_view message) const;
    void error(std::string_view message) const;

    const std::string& category() const { return category_; }

private:
    std::string category_;
};

} // namespace divezuz
