// The accounts panel's and chat panel's rules without a window: status rows per state, which line wins,
// the code's spoken label, author colours and how a new chat list changes the rows shown.
#include "AppTestSupport.h"

#include "app/accounts/AccountsRules.h"
#include "app/chat/ChatRules.h"

#include "VavirAzozuzOda/services/PlatformClientIDs.h"

#include <QTest>

using namespace divezuz;
using namespace divezuz::accounts;
using namespace divezuz::chat;

namespace {

// Everything but the ID and the time is fixed, and messages() leaves the time at 0, so the lists
// in the table below differ by their IDs alone.
ChatMessage message(std::string id, double at = 0) {
    return ChatMessage{std::move(id), ChatPlatform::twitch, "a", "t", Date{at}, std::nullopt};
}

std::vector<ChatMessage> messages(std::initializer_list<const char*> ids) {
    std::vector<ChatMessage> list;
    for (const char* id : ids)
        list.push_back(message(id));
    return list;
}

} // namespace

class AccountsRulesTest : public QObject {
    Q_OBJECT
private slots:
    // As the cases show, a state gives in order: configured, the account's name, working, code
    // shown, and whether the operation is offered. A row's last four values are: button enabled,
    // work in progress shown, operation offered, operation enabled.
    void statusRowsFollowThePanelStates() {
        using Form = StatusRow::Form;
        const auto yt = PlatformAccount::youtube;
        const auto tw = PlatformAccount::twitch;
        const std::string registration(PlatformClientIDs::registrationMessage);
        struct Case {
            const char* name;
            PlatformAccount platform;
            PlatformState state;
            StatusRow row;
        };
        // The first case sets an account and work as well, to show that missing client IDs
        // override both. With a code shown the button stays enabled as Cancel although work is
        // going on. Once signed in, work disables the operation but leaves Sign Out pressable.
        const Case cases[] = {
            {"not configured",
             yt,
             {false, "x", true, false, true},
             {Form::notConfigured, registration, "", false, false, false, false}},
            {"youtube idle",
             yt,
             {true, {}, false, false, true},
             {Form::signedOut, "Not signed in", "Sign In", true, false, false, false}},
            {"youtube working",
             yt,
             {true, {}, true, false, true},
             {Form::signedOut, "Not signed in", "Sign In", false, true, false, false}},
            {"twitch before the code",
             tw,
             {true, {}, true, false, true},
             {Form::signedOut, "Not signed in", "Sign In", false, true, false, false}},
            {"twitch code shown",
             tw,
             {true, {}, true, true, true},
             {Form::signedOut, "Not signed in", "Cancel", true, true, false, false}},
            {"youtube signed in",
             yt,
             {true, "Chan", false, false, true},
             {Form::signedIn, "Signed in as Chan", "Sign Out", true, false, true, true}},
            {"signed in, working",
             yt,
             {true, "Chan", true, false, true},
             {Form::signedIn, "Signed in as Chan", "Sign Out", true, false, true, false}},
            {"twitch without the key fetch",
             tw,
             {true, "s", false, false, false},
             {Form::signedIn, "Signed in as s", "Sign Out", true, false, false, false}},
        };
        for (const auto& c : cases)
            QVERIFY2(statusRow(c.platform, c.state) == c.row, c.name);
    }

    void anErrorHidesTheMessage() {
        const auto yt = PlatformAccount::youtube;
        std::map<PlatformAccount, std::string> errors, messages{{yt, "done"}};
        QVERIFY((feedback(yt, errors, messages) == Feedback{"done", false}));
        // The message "done" stays in its map: the error takes precedence without erasing it. The
        // flag in the result tells the two kinds apart.
        errors[yt] = "refused";
        QVERIFY((feedback(yt, errors, messages) == Feedback{"refused", true}));
        // Twitch is in neither map, so there is no feedback at all rather than an empty line.
        QVERIFY(!feedback(PlatformAccount::twitch, errors, messages));
    }

    void theCodeIsSpokenOneCharacterAtATime() {
        // The hyphen is spoken as a character of its own, so nine characters give nine separated
        // parts after the word Code.
        QCOMPARE(codeAccessibleLabel("ABCD-EFGH"), std::string("Code A B C D - E F G H"));
        // An empty code leaves no trailing space.
        QCOMPARE(codeAccessibleLabel(""), std::string("Code"));
        // Ä takes two bytes in UTF-8 but must stay whole, so the label is split by character and
        // not by byte.
        QCOMPARE(codeAccessibleLabel("Ä1"), std::string("Code Ä 1"));
    }

    void onlyHttpsAddressesAreOpened() {
        QVERIFY(offersOpen("https://www.twitch.tv/activate"));
        // Same host and path as the accepted address, so the scheme alone decides.
        QVERIFY(!offersOpen("http://www.twitch.tv/activate"));
        QVERIFY(!offersOpen("javascript:alert(1)"));
        QVERIFY(!offersOpen("not an address"));
        QVERIFY(twitchFooter().ends_with(". Divezuz reads your stream key and reads chat."));
    }

    void authorColours() {
        // The text must be # and exactly six characters, read as a hexadecimal number that may
        // carry a sign. "#+1E90F" leaves the five digits 1E90F, giving 0x01E90F; "#-00000" is
        // still zero and passes, while "#-1E90F" is negative and gives no colour. "1E90FFF" has
        // the right length but lacks the #.
        const std::pair<std::optional<std::string>, std::optional<std::uint32_t>> cases[] = {
            {"#1E90FF", 0x1E90FF}, {"#1e90ff", 0x1E90FF},
            {"#+1E90F", 0x01E90F}, {"#-00000", 0x000000},
            {"#-1E90F", {}},       {"#1E90F", {}},
            {"#1E90FF0", {}},      {"#1G90FF", {}},
            {"1E90FFF", {}},       {"", {}},
            {std::nullopt, {}},
        };
        for (const auto& [text, rgb] : cases)
            QVERIFY2(authorColor(text) == rgb, text.value_or("none").c_str());
    }

    // A delta holds how many rows to drop from the front, the index in the new list where the rows
    // to append begin, and whether to rebuild instead. From a b c to b c d e it is 1 and 2: drop
    // a, keep b and c, append from d. Without any shared row, with a row inserted in between, or
    // with an emptied list, everything is rebuilt.
    void aNewListTrimsAndAppendsOrRebuilds() {
        struct Case {
            const char* name;
            std::vector<ChatMessage> shown, next;
            ChatDelta delta;
        };
        const Case cases[] = {
            {"first rows", {}, messages({"a", "b"}), {0, 0, false}},
            {"appended", messages({"a", "b"}), messages({"a", "b", "c"}), {0, 2, false}},
            {"trimmed and appended",
             messages({"a", "b", "c"}),
             messages({"b", "c", "d", "e"}),
             {1, 2, false}},
            {"all trimmed", messages({"a", "b"}), messages({"x", "y"}), {0, 0, true}},
            {"placed between", messages({"a", "c"}), messages({"a", "b", "c"}), {0, 0, true}},
            {"cleared", messages({"a"}), {}, {0, 0, true}},
        };
        for (const auto& c : cases)
            QVERIFY2(chatDelta(c.shown, c.next) == c.delta, c.name);
    }
};

DIVEZUZ_APP_SUITE(AccountsRulesTest);
#include "AccountsRulesTest.moc"
