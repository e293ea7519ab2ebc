/*
 * Turns plain account state into the texts and button states of the accounts panel, with no widget
 * involved. A status row is settled by the first case that applies: not configured, then signed
 * in, then signed out.
 */
#include "app/accounts/AccountsRules.h"

#include "VavirAzozuzOda/services/PlatformClientIDs.h"
#include "platform/text/UnicodeText.h"
#include "platform/webauth/BrowserOpener.h"

namespace divezuz::accounts {

std::string twitchFooter() {
    return "Sign-in uses a short code you enter at " + std::string(twitchActivationPage) +
           ". Divezuz reads your stream key and reads chat.";
}

StatusRow statusRow(PlatformAccount platform, const PlatformState& state) {
    StatusRow row;
    if (!state.configured) {
        row.form = StatusRow::Form::notConfigured;
        row.text = std::string(PlatformClientIDs::registrationMessage);
        row.buttonEnabled = false;
        return row;
    }
    // A known account decides the row even while busy, so a running operation disables its own
    // button but shows no progress here.
    if (state.account) {
        row.form = StatusRow::Form::signedIn;
        row.text = "Signed in as " + *state.account;
        row.button = "Sign Out";
        // YouTube's operation is offered whatever hasOperation says; Twitch's needs the flag.
        row.showsOperation = platform == PlatformAccount::youtube || state.hasOperation;
        row.operationEnabled = row.showsOperation && !state.busy;
        return row;
    }
    row.form = StatusRow::Form::signedOut;
    row.text = "Not signed in";
    row.showsProgress = state.busy;
    // For Twitch, busy without a code gives a disabled "Sign In"; busy with the code shown gives
    // an enabled "Cancel".
    const bool code = platform == PlatformAccount::twitch && state.codeShown;
    row.button = code ? "Cancel" : "Sign In";
    // Between asking for the code and showing it nothing can be done; "Cancel" stays pressable after.
    row.buttonEnabled =
        platform == PlatformAccount::youtube ? !state.busy : !(state.busy && !state.codeShown);
    return row;
}

std::optional<Feedback> feedback(PlatformAccount platform,
                                 const std::map<PlatformAccount, std::string>& errors,
                                 const std::map<PlatformAccount, std::string>& messages) {
    if (auto it = errors.find(platform); it != errors.end()) return Feedback{it->second, true};
    if (auto it = messages.find(platform); it != messages.end()) return Feedback{it->second, false};
    return std::nullopt;
}

std::string codeAccessibleLabel(std::string_view code) {
    std::string label = "Code";
    // "AB1" becomes "Code A B 1", so the characters are read out one by one instead of as a word.
    for (auto character : characters(code)) {
        label += ' ';
        label += character;
    }
    return label;
}

bool offersOpen(std::string_view verificationURI) {
    return isOpenableSignInURL(verificationURI);
}

} // namespace divezuz::accounts
