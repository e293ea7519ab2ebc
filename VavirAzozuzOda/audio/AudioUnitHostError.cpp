/*
 * Turns an error kind into a sentence for the user, with the reason in brackets for the two kinds
 * that carry one.
 */
#include "VavirAzozuzOda/audio/AudioUnitHostError.h"

namespace divezuz {

std::string AudioUnitHostError::message() const {
    switch (kind) {
    case Kind::instantiationFailed:
        return "The plug-in could not be opened (" + detail + ").";
    case Kind::allocationFailed:
        return "The plug-in could not prepare to render (" + detail + ").";
    case Kind::notInstalled:
        return "The plug-in is not installed on this computer.";
    case Kind::notAnEffect:
        return "The plug-in has no audio input or output.";
    case Kind::unsupportedFormat:
        return "The plug-in does not accept 48 kHz Float32 audio in mono or stereo.";
    }
    // Each enumerator returns above, so only a value outside the enum gets here.
    return {};
}

} // namespace divezuz
