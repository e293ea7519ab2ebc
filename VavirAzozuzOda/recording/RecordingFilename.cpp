/*
 * Turns a template or a proposed name into a file name that fits the folder. Expansion fills in
 * the tokens and hands the result to the cleaning step, which works character by character so that
 * none is cut in half. The search for a free name cleans its input too, then tests candidates
 * through the same function that builds part names. Nothing here creates a file, so a name found
 * free is only free at the moment of the test.
 */
#include "VavirAzozuzOda/recording/RecordingFilename.h"

#include "platform/text/UnicodeText.h"

#include <array>
#include <ctime>
#include <fmt/format.h>
#include <utility>

namespace divezuz::RecordingFilename {

namespace {

bool isHostile(std::string_view c) {
    return c.size() == 1 && std::string_view("/\\:*?\"<>|").find(c[0]) != std::string_view::npos;
}

/// Decodes the scalars of one character; malformed bytes count as themselves.
template <typename Visit> void forEachScalar(std::string_view c, Visit visit) {
    // The lead byte gives the length and its low bits start the value; each following byte adds
    // six bits. E2 80 A8 gives 2, then 0x80, then 0x2028, the line separator.
    for (std::size_t i = 0; i < c.size();) {
        const auto b = static_cast<unsigned char>(c[i]);
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the text is read as one byte, which keeps the reads
        // below inside the view.
        if (i + n > c.size()) n = 1;
        char32_t v = n == 1 ? b : n == 2 ? (b & 0x1f) : n == 3 ? (b & 0x0f) : (b & 0x07);
        for (std::size_t k = 1; k < n; ++k)
            v = (v << 6) | (static_cast<unsigned char>(c[i + k]) & 0x3f);
        visit(v, i == 0);
        i += n;
    }
}

bool isControlCharacter(std::string_view c) {
    bool control = false;
    // One control scalar anywhere marks the whole character, whereas the line separator test looks
    // only at the first scalar.
    forEachScalar(c, [&](char32_t v, bool) {
        if (v <= 0x1f || (v >= 0x7f && v <= 0x9f)) control = true;
    });
    return control;
}

bool startsWithLineSeparator(std::string_view c) {
    bool separator = false;
    forEachScalar(c, [&](char32_t v, bool first) {
        if (first && (v == 0x2028 || v == 0x2029)) separator = true;
    });
    return separator;
}

std::string trimSpacesAndDots(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '.'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '.'))
        --e;
    return std::string(s.substr(b, e - b));
}

} // namespace

DateFields DateFields::local(Date date) {
    const auto t = static_cast<std::time_t>(date.unixTime());
    std::tm tm{};
    // Without a converted time every field stays 0. Otherwise `tm` counts years from 1900 and
    // months from 0, hence the offsets.
    if (!localtime_r(&t, &tm)) return {};
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string_view canvasToken(CanvasID canvas) {
    return canvas == CanvasID::landscape ? "16x9" : "9x16";
}

std::string expand(std::string_view nameTemplate, const DateFields& date, std::optional<CanvasID> canvas,
                   std::string_view scene, std::string_view profile) {
    const std::array<std::pair<std::string_view, std::string>, 10> tokens = {{
        {"%canvas", canvas ? std::string(canvasToken(*canvas)) : std::string()},
        {"%profile", std::string(profile)},
        {"%scene", std::string(scene)},
        {"%CCYY", fmt::format("{:04d}", date.year)},
        {"%YY", fmt::format("{:02d}", date.year % 100)},
        {"%MM", fmt::format("{:02d}", date.month)},
        {"%DD", fmt::format("{:02d}", date.day)},
        {"%hh", fmt::format("{:02d}", date.hour)},
        {"%mm", fmt::format("{:02d}", date.minute)},
        {"%ss", fmt::format("{:02d}", date.second)},
    }};
    std::string out;
    for (std::size_t i = 0; i < nameTemplate.size();) {
        bool matched = false;
        if (nameTemplate[i] == '%') {
            // The first token that the rest of the template starts with wins. Case matters: %MM is
            // the month and %mm the minute.
            for (const auto& [token, value] : tokens) {
                if (nameTemplate.substr(i).starts_with(token)) {
                    // The value goes straight to the output and is not scanned again, so a scene
                    // called "%DD" stays as it is.
                    out += value;
                    i += token.size();
                    matched = true;
                    break;
                }
            }
        }
        // A percent sign that starts no known token is copied like ordinary text.
        if (!matched) out += nameTemplate[i++];
    }
    return sanitize(out);
}

std::string sanitize(std::string_view name) {
    std::string out;
    bool previousSpace = false;
    for (auto c : characters(name)) {
        std::string_view emitted = c;
        if (isHostile(c))
            emitted = "-";
        else if (isControlCharacter(c) || startsWithLineSeparator(c))
            emitted = " ";
        // Replaced characters count as spaces too, so a tab followed by a space leaves a single
        // space.
        const bool space = emitted == " ";
        if (!(space && previousSpace)) out += emitted;
        previousSpace = space;
    }
    out = trimSpacesAndDots(out);
    while (!out.empty() && out.front() == '.')
        out.erase(0, 1);
    if (out.size() > maxBaseBytes) {
        std::string cut;
        // Adds whole characters while they fit: with 199 bytes taken, a two-byte character ends
        // the cut at 199.
        for (auto c : characters(out)) {
            if (cut.size() + c.size() > maxBaseBytes) break;
            cut += c;
        }
        // The cut can expose a space or dot at the new end, so the name is trimmed again.
        out = trimSpacesAndDots(cut);
    }
    return out.empty() ? std::string(fallbackName) : out;
}

std::filesystem::path partURL(const std::filesystem::path& folder, std::string_view baseName,
                              std::string_view ext, int part) {
    std::string name(baseName);
    // Parts below 2 carry no number, so the first file keeps the plain name even if no second part
    // follows.
    if (part >= 2) name += fmt::format(" ({})", part);
    name += ".";
    name += ext;
    return folder / name;
}

bool fileExists(const std::filesystem::path& path) {
    std::error_code ec;
    // The overload with an error code does not throw; a failed query reads as "does not exist".
    return std::filesystem::exists(path, ec);
}

std::optional<std::string> uniqueBaseName(std::string_view proposed, const std::filesystem::path& folder,
                                          std::string_view ext, const ExistsTest& exists) {
    const auto base = sanitize(proposed);
    auto candidate = base;
    // Bounded: a folder path the system reads differently from ours (one holding a NUL names its
    // parent) can answer "exists" for every name.
    for (int n = 2; n <= maxUniqueNameTries + 1; ++n) {
        // Part 2 must be free as well, so that a recording that splits later does not run into an
        // existing file.
        if (!exists(partURL(folder, candidate, ext, 1)) && !exists(partURL(folder, candidate, ext, 2)))
            return candidate;
        // The suffix goes on the cleaned base, not on the last candidate, giving Show-2 and Show-3
        // rather than Show-2-3. It is added after the length limit, so a result can exceed 200
        // bytes by the suffix.
        candidate = fmt::format("{}-{}", base, n);
    }
    return std::nullopt;
}

} // namespace divezuz::RecordingFilename
