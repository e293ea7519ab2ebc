#pragma once
/// The frequency and level of a test-tone source.

namespace divezuz {

struct ToneSettings {
    double frequency = 1000;
    double levelDBFS = -18;

    friend bool operator==(const ToneSettings&, const ToneSettings&) = default;
};

} // namespace divezuz
